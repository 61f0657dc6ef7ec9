/*
 * Routes events by on/off switches held as atomics. The constructor lays out the parameter ids,
 * parameterChanged copies changed flags into the atomics, and process asks the subclass which
 * switch governs an event and turns the answer into an output. The ids run from 0 to switchCount_
 * - 1, with the extra switch, if there is one, at switchCount_.
 */
#include "modules/midi/MIDISwitchFilter.h"

#include <algorithm>

namespace kestro {

MIDISwitchFilter::MIDISwitchFilter(const ModuleShape& shape, const std::vector<std::string>& names, bool defaultOn,
                                   const char* extraName, bool noteOffsFollow)
    : MIDIModule(shape), switchCount_(static_cast<std::int32_t>(std::min<std::size_t>(names.size(), kMaxSwitches))),
      hasExtra_(extraName != nullptr), noteOffsFollow_(noteOffsFollow) {
    // Names beyond kMaxSwitches get no switch, as the array has no room for them. Entries from
    // switchCount_ on are not set here, and process does not read them.
    for (std::int32_t i = 0; i < switchCount_; ++i) {
        declare(i, FlagDecl{.name = names[static_cast<std::size_t>(i)].c_str(), .value = defaultOn});
        switches_[i] = defaultOn ? 1 : 0;
    }
    // The extra switch takes the next free id: with 128 program switches it is parameter 128.
    if (hasExtra_)
        declare(switchCount_, FlagDecl{.name = extraName, .value = false});
}

// An id at or above switchCount_ is taken as the extra switch, so the caller must have checked the
// id first, as parameterChanged does with last.
void MIDISwitchFilter::readSwitch(std::int32_t id) {
    const std::uint8_t on = value<bool>(id, false) ? 1 : 0;
    if (id < switchCount_)
        switches_[id] = on;
    else
        othersToRejected_ = on;
}

void MIDISwitchFilter::parameterChanged(std::int32_t id, Parameter* parameter) {
    MIDIModule::parameterChanged(id, parameter);
    const std::int32_t last = hasExtra_ ? switchCount_ : switchCount_ - 1;
    if (id == ParamAllChanged) {
        for (std::int32_t i = 0; i <= last; ++i)
            readSwitch(i);
    } else if (id >= 0 && id <= last) {
        readSwitch(id);
    }
}

void MIDISwitchFilter::process() {
    for (const MIDIEvent& e : input()) {
        // Drop is the one answer that sends nothing, and it leaves before routes_ is asked, so a
        // dropped note-on is not recorded.
        const int s = switchFor(e);
        if (s == Drop)
            continue;
        // Starting from false covers Reject and an index with no switch: both end at the rejected
        // output without a branch of their own.
        bool pass = false;
        if (s >= 0 && s < switchCount_)
            pass = switches_[s] != 0;
        else if (s == Others)
            pass = othersToRejected_ == 0;
        std::uint8_t output = pass ? FilteredOut : RejectedOut;
        // A switch flipped while a note is held still ends it where it sounds.
        if (noteOffsFollow_ && isNote(e))
            output = routes_.follow(e, isNoteOn(e), output);
        send(output, e);
    }
}

} // namespace kestro
