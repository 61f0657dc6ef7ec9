#pragma once

#include "engine/module/KitModule.h"
#include "engine/module/OSCTextHandOver.h"
#include "modules/spectral/SpectrumHandOver.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace kestro {

// Holds a spectrum: while the gate is on it sends the frames captured when
// the gate rose (or a trigger came) instead of the live ones, and on "Save"
// writes the held frames as a phase-vocoder analysis file that it hands to
// the media pool.
class SpectralFreeze final : public KitModule {
public:
    enum ParameterIds : std::int32_t {
        FreezeFrequenciesId = 0,
        FreezeMagnitudesId = 1,
        ForceGateId = 2,
        FileId = 3,
        SaveId = 4,
        NeverOverwriteId = 5,
    };
    enum Inputs : std::uint32_t { GateIn = 0, TriggerIn = 1 };

    static constexpr const char* kSaveCommand = "SF_saveFile";

    SpectralFreeze();

    // GUI thread, processing held off: the held planes, zeroed.
    void initDSP() override;
    void dspInfoChanged() override;
    // Render thread.
    void process() override;
    // Any thread.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // GUI thread: the save, the OSC file name and the first gate's "Save".
    bool executeCommand(const std::string& name, const std::string& argument) override;
    // OSC receive thread: "filename_set" takes paths inside the product's
    // folders only.
    void handleOSCMessage(const std::string& address, const std::vector<OSCArgument>& arguments) override;

    // The path a save writes to for the "PVOC File" text: with overwriting
    // refused and the file there, the file name gets "_" and a time stamp
    // before its extension ("pv" when it has none), and a counter from 2
    // when that name is taken too. Not the render thread.
    static std::string savePath(const std::string& file, bool neverOverwrite);

private:
    void allocatePlanes();
    // Render thread: one plane's block (step 5 and 6 of a block).
    void holdPlane(float** in, float** out, std::vector<float>& held, bool freeze, std::atomic<bool>& captured);
    // GUI thread.
    void save();
    void setText(std::int32_t id, const std::string& text);

    std::vector<float> frozenMagnitudes_;  // frames x bins
    std::vector<float> frozenFrequencies_;
    SpectrumHandOver saved_;
    OSCTextHandOver oscFile_;

    std::atomic<bool> freezeFrequencies_{true};
    std::atomic<bool> freezeMagnitudes_{true};
    std::atomic<bool> forceGate_{false};
    std::atomic<bool> neverOverwrite_{false};
    std::atomic<bool> frequenciesCaptured_{false};
    std::atomic<bool> magnitudesCaptured_{false};
    bool gate_ = false;     // render thread
    bool capture_ = false;  // render thread
    bool saveOffered_ = false;  // render thread: "Save" asked to become editable
};

} // namespace kestro
