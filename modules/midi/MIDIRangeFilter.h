#pragma once

#include "modules/midi/GivenNotes.h"
#include "modules/midi/MIDIModule.h"

#include <cstdint>

namespace kestro {

// Sorts events of one kind by whether one of their values lies in the range
// of parameters 0 and 1 (either order, ends included): inside to "Filtered
// Output", outside to "Rejected Output". Events of other kinds are rejected,
// or, with the extra switch (parameter 2), sent where it says. A note-off
// goes to the output its note-on went to, whatever its own value.
class MIDIRangeFilter : public MIDIModule {
public:
    enum ParameterIds : std::int32_t { MinId = 0, MaxId = 1, OthersToRejectedId = 2 };

    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Render thread.
    void process() override;

protected:
    // GUI thread. maxValue bounds the tested value; declareRange makes the
    // "Min Value" and "Max Value" sliders (a subclass with parameters of
    // its own passes false); hasExtraSwitch reads parameter 2.
    MIDIRangeFilter(const ModuleShape& shape, std::int32_t maxValue, bool declareRange, bool hasExtraSwitch);

    // Render thread: the tested value of e, or -1 for an event of another kind.
    virtual std::int32_t testedValue(const MIDIEvent& e) const = 0;

private:
    const std::int32_t maxValue_;
    const bool hasExtra_;
    RelaxedAtomic<std::int32_t> low_{0};
    RelaxedAtomic<std::int32_t> high_;
    RelaxedAtomic<std::uint8_t> othersToRejected_{1};
    GivenNotes routes_;  // render thread: the output of each held note
};

} // namespace kestro
