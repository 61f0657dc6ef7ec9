#pragma once

#include "engine/idle/GuiIdleRegistration.h"
#include "engine/module/OSCTextHandOver.h"
#include "engine/module/TwinModule.h"
#include "modules/maths/FormulaHandover.h"
#include "platform/formulc/library/Formulc.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestro {

// Computes a formula f(x, y, z) of its three inputs, written as text in
// "f(x,y,z)=" and compiled by the formula library formulc: sample by sample
// (audio variants, also one sample at a time) or at every moment an input
// brings an event (discrete variants). The recursive variants also offer
// prevX, prevY, prevZ and prevR (the last four values of each input and of
// the result); every variant has round, trunc and log10.
//
// Compiling happens on the GUI thread: a change of the formula posts the
// command "VF_setFunction" to the instance, whose idle handler runs it. A
// successful compile renames the module to the formula; a rejected one logs
// and posts the library's error and silences the module. The render thread
// takes each newly compiled formula whole at the start of a block, and the
// one it let go is freed on the GUI thread afterwards, so a recompile never
// changes a formula under evaluation and nothing is kept.
//
// "function_set" over OSC hands its whole text to the GUI thread, which
// sets the formula there.
//
// round halves up (2.5 gives 3, -2.5 gives -2) through 64 bits, trunc
// through 32; beyond those ranges they give the nearest limit, NaN gives 0.
//
// Variants (constructor argument): 0 "com.kestro.Function", 1
// "com.kestro.RecursiveFunction", 2 "com.kestro.discrete.Function", 3
// "com.kestro.discrete.RecursiveFunction"; the build without the discrete
// kind makes 2 and 3 as 0 and 1.
class VorbelFunction : public TwinModule<VorbelFunction>, public GuiIdleListener {
public:
    enum ParameterIds : std::int32_t { FormulaId = 0 };
    enum Inputs : std::uint32_t { XIn, YIn, ZIn };
    enum Outputs : std::uint32_t { ResultOut };
    enum Variant : std::int32_t { Plain, Recursive, DiscretePlain, DiscreteRecursive };

    // GUI thread.
    explicit VorbelFunction(int variant = Plain);
    ~VorbelFunction() override;

    // GUI thread. Binds the formula library (once per process) and requests
    // the first compile; false, with the library's log lines and no compile,
    // when the library cannot be bound.
    bool init(VorbelContext* context, DSPInfo* dspInfo) override;
    void initDSP() override;
    void dspInfoChanged() override;
    // Clears the histories.
    void stop() override;

    // Any thread: requests a compile for the formula (id 0 or all).
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // GUI thread: "VF_setFunction" compiles; "VF_setFunctionText" sets the
    // formula handed over by OSC.
    bool executeCommand(const std::string& name, const std::string& argument) override;

    // OSC receive thread: "function_set" hands the text to the GUI thread.
    void handleOSCMethod(std::int32_t id, const std::vector<OSCArgument>& arguments) override;

    // GUI thread: frees formulas the render thread let go.
    void OnIdle(double elapsedMs) override;

    bool isRecursive() const { return recursive_; }
    // Tests: formulas alive in the handover.
    int liveFormulaCount() const { return handover_.liveCount(); }

private:
    friend class TwinModule<VorbelFunction>;

    static constexpr int kHistory = 4;

    // Render thread.
    void processAudio();
    void processAudioSample();
#if VORBEL_HAS_DISCRETE
    void processDiscrete();
#endif
    double evaluate(const LoadedFormula& f, double x, double y, double z);
    void pushHistory(double* history, double v);

    void compile();
    void fillFunctionTable();
    void allocateFloatBlocks();

    static double previous(const double* history, double k);
    static double prevX(void* module, double k);
    static double prevY(void* module, double k);
    static double prevZ(void* module, double k);
    static double prevR(void* module, double k);

    const bool recursive_;
    FormulaHandover handover_;
    bool compiling_ = false;
    FormulaFunctionEntry functionTable_[FORMULC_TABLE_ENTRIES] = {};
    // Working memory of the evaluators: FORMULC_ARRAY_AREAS areas; the
    // per-sample form uses the first.
    std::unique_ptr<double[]> scratch_;
    void* areas_[FORMULC_ARRAY_AREAS] = {};
    double historyX_[kHistory] = {};
    double historyY_[kHistory] = {};
    double historyZ_[kHistory] = {};
    double historyR_[kHistory] = {};
    std::vector<float> floatInputs_;  // three blocks, x then y then z
    std::vector<float> floatOutput_;
    GuiIdleRegistration idle_{this};

    // OSC thread to GUI thread: the latest "function_set" text, until the
    // GUI thread takes it (several messages before then: the last wins).
    OSCTextHandOver oscText_;
};

} // namespace kestro
