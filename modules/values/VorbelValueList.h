#pragma once

#include "engine/module/RenderHandOff.h"
#include "engine/module/TwinModule.h"
#include "engine/threads/MutexOLD.h"
#include "modules/values/SampleRunLock.h"
#include "modules/values/ShuffledList.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// Steps through a typed list of numbers on trigger inputs (next, reset,
// previous) and outputs the current entry; "Value List 2" also outputs the
// index, the count and a trigger on every wrap. The list may be used in a
// shuffled order; the position may be kept over stop and saved.
class VorbelValueList : public TwinModule<VorbelValueList> {
public:
    enum ParameterIds : std::int32_t {
        ValuesId = 0, SavePositionId = 1, UseShuffledId = 2, ShuffleId = 3, ShuffledVersionId = 4
    };
    enum Inputs : std::uint32_t { NextIn, ResetIn, PreviousIn };
    enum Outputs : std::uint32_t { ValueOut, IndexOut, CountOut, WrapOut };

    // GUI thread. secondForm: "Value List 2".
    VorbelValueList(bool secondForm = false, int discrete = 0);

    // "Values", "Use shuffled version" and "Shuffle" changed on the render
    // thread (over a link) are taken by the module command it posts.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    bool executeCommand(const std::string& name, const std::string& argument) override;
    void stop() override;
    void preSave() override;
    void postLoad() override;
    void updateCurrentPreset() override;
    void recallPreset(std::uint32_t index) override;
    // OSC receive thread: "value_list_set" sets the values text.
    void handleOSCMethod(std::int32_t id, const std::vector<OSCArgument>& arguments) override;

    // Render thread, around a run of one-sample calls.
    void beginSampleMode() override;
    void endSampleMode() override;

    std::uint64_t position() const { return position_.load(std::memory_order_relaxed); }

private:
    friend class TwinModule<VorbelValueList>;
    struct Step {
        double value;
        bool wrapped;
    };

    void processAudio();
    void processAudioSample();
#if VORBEL_HAS_DISCRETE
    void processDiscrete();
#endif
    // Render thread, list lock held: applies one sample's triggers.
    Step stepLocked(bool next, bool reset, bool previous);
    // A position at or beyond the list reads as 0 (list lock held).
    void clampPositionLocked();
    // Not the render thread: "Values" parsed into the list.
    void takeValues();
    // Not the render thread: the change of "Values", "Use shuffled
    // version" or "Shuffle" taken.
    void takeChange(std::int32_t id);
    void restorePosition();
    void storePosition();

    const bool secondForm_;
    MutexOLD mutex_{"VVL"};
    ShuffledList lists_;  // guarded by mutex_
    std::atomic<std::uint64_t> position_{0};
    std::atomic<bool> savePosition_{false};
    RenderHandOff onRender_;  // slots: the ids changed there
    SampleRunLock sampleRun_{mutex_};
    // Render thread: what the outputs hold while the lock is busy.
    double lastValue_ = 0.0;
    std::uint64_t lastCount_ = 0;
    bool countEmitted_ = false;
    Parameter* values_ = nullptr;
    Parameter* shuffledVersion_ = nullptr;
};

} // namespace kestro
