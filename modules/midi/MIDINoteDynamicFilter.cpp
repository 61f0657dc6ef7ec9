/*
 * Keeps one chosen note on the first output and the remaining held notes on the second. process()
 * takes over the requested mode, reselects if it changed, then hands note messages to noteOn() or
 * noteOffEvent(). current_ is the note sounding on the first output and held_ lists the others;
 * the current note is not in the list. A note that moves gets a note-off on the output it leaves
 * and a note-on where it enters.
 */
#include "modules/midi/MIDINoteDynamicFilter.h"

#include "engine/module/MIDINoteMonitor.h"

namespace kestro {

namespace {
namespace note_dynamic_filter {

constexpr const char* kOutputNames[] = {"Filtered note", "Other notes"};
// The order must match the Mode enum, since the index of the choice is used as the mode.
const std::vector<std::string> kModes = {"Lowest Note", "Highest Note", "Quietest Note", "Loudest Note"};

} // namespace note_dynamic_filter
} // namespace

MIDINoteDynamicFilter::MIDINoteDynamicFilter()
    : MIDIModule({.typeId = "com.kestro.MIDINoteDynamicFilter", .typeName = "Note Filter (Dynamic)",
                  .ports = {.midiIn = 1, .midiOut = 2}, .outputNames = note_dynamic_filter::kOutputNames}) {
    declareChoices(ModeId, "Filter mode", note_dynamic_filter::kModes, 0.0, nullptr);
    held_.reserve(kHeldBound);
}

void MIDINoteDynamicFilter::parameterChanged(std::int32_t id, Parameter* parameter) {
    MIDIModule::parameterChanged(id, parameter);
    if (id == ModeId || id == ParamAllChanged) {
        // Only a request is stored here: current_ and held_ belong to the render thread, which
        // does the reselecting in process().
        requestedMode_ = intInRange(ModeId, Lowest, Loudest);
        modeChanged_ = 1;
    }
}

// The velocity modes come last in the enum, hence the >= test. The low bit of the mode gives the
// direction in better(), so Loudest (3) compares data2 with > and Lowest (0) compares note numbers
// with <.
std::int32_t MIDINoteDynamicFilter::keyOf(const MIDIEvent& e) const {
    return mode_ >= Quietest ? e.data2 & 0x7F : e.data1 & 0x7F;
}

// The comparison is strict, so the earliest of equal keys wins: in Loudest, held velocities 40,
// 90, 90 give index 1.
std::ptrdiff_t MIDINoteDynamicFilter::select() const {
    std::int32_t best = startValue();
    std::ptrdiff_t choice = -1;
    for (std::size_t i = 0; i < held_.size(); ++i) {
        const std::int32_t key = keyOf(held_[i]);
        if (better(key, best)) {
            best = key;
            choice = static_cast<std::ptrdiff_t>(i);
        }
    }
    return choice;
}

// The copy keeps the note-on's status, channel, number and cents, so it matches the note it ends;
// velocity 0 is what makes it a note-off.
MIDIEvent MIDINoteDynamicFilter::noteOff(const MIDIEvent& note, std::int32_t offset) {
    MIDIEvent off = note;
    off.data2 = 0;
    off.offset = offset;
    return off;
}

void MIDINoteDynamicFilter::hold(const MIDIEvent& note) {
    // Testing the capacity keeps push_back from reallocating on the render thread.
    if (held_.size() < held_.capacity())
        held_.push_back(note);
}

// The held note at index moves to "Filtered note" at offset and becomes current.
void MIDINoteDynamicFilter::takeHeld(std::ptrdiff_t index, std::int32_t offset) {
    // Copied by value, as the erase below would invalidate a reference.
    MIDIEvent chosen = held_[static_cast<std::size_t>(index)];
    send(OthersOut, noteOff(chosen, offset));
    held_.erase(held_.begin() + index);
    // The stored offset dates from the block in which the note arrived, so it is replaced before
    // sending.
    chosen.offset = offset;
    current_ = chosen;
    hasCurrent_ = true;
    send(SelectedOut, current_);
}

void MIDINoteDynamicFilter::reselect() {
    const std::ptrdiff_t s = select();
    if (s < 0) {
        if (hasCurrent_) {
            current_.offset = 0;
            send(SelectedOut, noteOff(current_, 0));
            hasCurrent_ = false;
        }
        return;
    }
    if (hasCurrent_) {
        current_.offset = 0;
        send(SelectedOut, noteOff(current_, 0));
        const MIDIEvent chosen = held_[static_cast<std::size_t>(s)];
        send(OthersOut, noteOff(chosen, 0));
        send(OthersOut, current_);
        // Erasing before hold() frees a place, so the old current note fits even when the list was
        // full.
        held_.erase(held_.begin() + s);
        hold(current_);
        current_ = chosen;
        current_.offset = 0;
        send(SelectedOut, current_);
        return;
    }
    takeHeld(s, 0);
}

// In Lowest with 60 current, an incoming 55 takes over and 60 joins the held notes, while an
// incoming 64 is held at once.
void MIDINoteDynamicFilter::noteOn(const MIDIEvent& e) {
    const std::int32_t k = keyOf(e);
    const std::int32_t r = hasCurrent_ ? keyOf(current_) : startValue();
    if (better(k, r)) {
        if (hasCurrent_) {
            current_.offset = e.offset;
            // The old note ends before the new one starts, so the first output does not overlap
            // them.
            send(SelectedOut, noteOff(current_, e.offset));
            send(OthersOut, current_);
            hold(current_);
        }
        current_ = e;
        hasCurrent_ = true;
        send(SelectedOut, e);
    } else if (better(r, k)) {
        hold(e);
        send(OthersOut, e);
    }
}

std::ptrdiff_t MIDINoteDynamicFilter::lastHeld(const MIDIEvent& e) const {
    const std::uint8_t number = e.data1 & 0x7F;
    // Searching from the back finds the latest of several equal notes. The index is tested before
    // it is decremented, so the unsigned loop ends after 0 and an empty list gives -1.
    for (std::size_t i = held_.size(); i-- > 0;) {
        const MIDIEvent& h = held_[i];
        if ((h.status & 0x0F) == (e.status & 0x0F) && (h.data1 & 0x7F) == number &&
            MIDINoteMonitor::sameCents(h.cents, e.cents))
            return static_cast<std::ptrdiff_t>(i);
    }
    return -1;
}

void MIDINoteDynamicFilter::noteOffEvent(const MIDIEvent& e) {
    const std::uint8_t number = e.data1 & 0x7F;
    const std::ptrdiff_t own = lastHeld(e);
    // A note-off of another channel ends the current note only while no note
    // of its own channel is held: ending the current one would leave that
    // held note on for good, and the next selection would bring it back.
    const bool endsCurrent = hasCurrent_ && (current_.data1 & 0x7F) == number &&
                             MIDINoteMonitor::sameCents(current_.cents, e.cents) &&
                             (channelOf(current_) == channelOf(e) || own < 0);
    if (endsCurrent) {
        current_.offset = e.offset;
        send(SelectedOut, noteOff(current_, e.offset));
        // The ending note is not in held_, so the choice is among the notes that remain.
        const std::ptrdiff_t s = select();
        if (s >= 0)
            takeHeld(s, e.offset);
        else
            hasCurrent_ = false;
        return;
    }
    if (own >= 0)
        held_.erase(held_.begin() + own);
    // Sent even when nothing matched, which also ends a note that was played here but not held
    // because the list was full.
    send(OthersOut, e);
}

void MIDINoteDynamicFilter::process() {
    // Read once per block, so that keyOf() and better() agree for all of its events.
    mode_ = requestedMode_;
    if (modeChanged_) {
        modeChanged_ = 0;
        reselect();
    }
    for (const MIDIEvent& e : input()) {
        if (!isNote(e))
            continue;
        if (isNoteOn(e))
            noteOn(e);
        else
            noteOffEvent(e);
    }
}

} // namespace kestro
