#pragma once

#include "engine/module/RenderHandOff.h"
#include "engine/threads/MutexOLD.h"
#include "modules/midiconv/MIDIParamsModule.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace kestro {

// "Note On To Value List": each note-on steps through the numbers of
// "Values" (";"-separated) and publishes the entry, clamped to the user
// range, as "Modulation"; a trigger sample of 1.0 resets the walk to entry
// 0, once, at its position. The list is rebuilt under a lock the render
// thread only tries; at most kMaxValues entries are kept.
class MIDINoteOnToValueList : public MIDIParamsModule<KitModule> {
public:
    enum ParameterIds : std::int32_t { ModulationId = 0, ValuesId = 1 };
    static constexpr std::size_t kMaxValues = 4096;

    explicit MIDINoteOnToValueList(bool passthrough = false);

    void initDSP() override;
    void dspInfoChanged() override;
    // "Values" changed on the render thread (over a link) is taken by the
    // module command it posts.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    bool executeCommand(const std::string& name, const std::string& argument) override;
    // OSC receive thread: "value_list_set" sets the values text (none clears it).
    void handleOSCMethod(std::int32_t id, const std::vector<OSCArgument>& arguments) override;
    // Render thread.
    void stop() override;

    std::uint64_t currentIndex() const { return currentIndex_.load(std::memory_order_relaxed); }

protected:
    void decode(const std::vector<MIDIEvent>& events) override;
    bool hasTickInput() const override;

private:
    void swapInputs();
    void rebuild();
    void output(double x);
    void resetTo0(std::size_t n);

    MutexOLD lock_{"MNOVL"};
    std::vector<double> values_;
    std::atomic<std::uint64_t> currentIndex_{0};
    RenderHandOff valuesOnRender_;
    Parameter* modulation_ = nullptr;
};

} // namespace kestro
