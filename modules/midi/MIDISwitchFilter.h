#pragma once

#include "modules/midi/GivenNotes.h"
#include "modules/midi/MIDIModule.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestro {

// Sorts each event to "Filtered Output" or "Rejected Output" by one on/off
// switch (bool parameter i = switch i) that the subclass picks for it;
// events of no switch go to the output the optional extra switch (the
// parameter after the last switch) names, or are rejected or dropped as the
// subclass says. Events are never changed. A note-off goes to the output
// its note-on went to, unless the subclass sorts note-offs by their own
// switch.
class MIDISwitchFilter : public MIDIModule {
public:
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Render thread.
    void process() override;

protected:
    // What switchFor answers besides a switch index.
    static constexpr int Others = -1;  // follows the extra switch
    static constexpr int Reject = -2;
    static constexpr int Drop = -3;
    static constexpr int kMaxSwitches = 128;

    // GUI thread: declares switches 0 .. names.size() - 1 and, when
    // extraName is not null, the extra switch (default off).
    MIDISwitchFilter(const ModuleShape& shape, const std::vector<std::string>& names, bool defaultOn,
                     const char* extraName, bool noteOffsFollow = true);

    // Render thread: the switch that governs e, or Others, Reject or Drop.
    virtual int switchFor(const MIDIEvent& e) const = 0;

private:
    void readSwitch(std::int32_t id);

    const std::int32_t switchCount_;
    const bool hasExtra_;
    const bool noteOffsFollow_;
    RelaxedAtomic<std::uint8_t> switches_[kMaxSwitches];
    RelaxedAtomic<std::uint8_t> othersToRejected_{0};
    GivenNotes routes_;  // render thread: the output of each held note
};

} // namespace kestro
