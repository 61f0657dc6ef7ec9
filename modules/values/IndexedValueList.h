#pragma once

#include "engine/module/RenderHandOff.h"
#include "engine/module/TwinModule.h"
#include "engine/threads/MutexOLD.h"
#include "modules/values/SampleRunLock.h"
#include "modules/values/ShuffledList.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// Outputs the entry of a typed list of numbers that the index input
// selects, and the number of entries; optionally from a shuffled copy
// whose order is saved as text.
class IndexedValueList : public TwinModule<IndexedValueList> {
public:
    enum ParameterIds : std::int32_t { ValuesId = 0, UseShuffledId = 1, ShuffleId = 2, ShuffledVersionId = 3 };
    enum Inputs : std::uint32_t { IndexIn };
    enum Outputs : std::uint32_t { ValueOut, CountOut };

    // GUI thread.
    explicit IndexedValueList(int discrete = 0);

    // "Values", "Use shuffled version" and "Shuffle" changed on the render
    // thread (over a link) are taken by the module command it posts.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    bool executeCommand(const std::string& name, const std::string& argument) override;
    void recallPreset(std::uint32_t index) override;
    // OSC receive thread: "value_list_set" sets the values text.
    void handleOSCMethod(std::int32_t id, const std::vector<OSCArgument>& arguments) override;

    // Render thread, around a run of one-sample calls.
    void beginSampleMode() override;
    void endSampleMode() override;

private:
    friend class TwinModule<IndexedValueList>;
    void processAudio();
    void processAudioSample();
#if VORBEL_HAS_DISCRETE
    void processDiscrete();
#endif
    // Not the render thread: "Values" parsed into the list; all: with the
    // shuffled order saved, as at a load.
    void takeValues(bool all);
    // Not the render thread: the change of "Values", "Use shuffled
    // version" or "Shuffle" taken.
    void takeChange(std::int32_t id);
    // Render thread, lock held: one index to its output value.
    void lookUpLocked(double index);

    MutexOLD mutex_{"VIVL"};
    ShuffledList lists_;  // guarded by mutex_, with the held state below
    std::int64_t heldIndex_ = -1;
    double heldValue_ = 0.0;
    double heldCount_ = 0.0;
    bool parsed_ = false;
    SampleRunLock sampleRun_{mutex_};
    RenderHandOff onRender_;  // slots: the ids changed there
    Parameter* values_ = nullptr;
    Parameter* shuffledVersion_ = nullptr;
};

} // namespace kestro
