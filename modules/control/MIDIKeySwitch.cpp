/*
 * Keeps two tables that mirror each other: channelToNote_ lets assignKeySwitch undo a channel's
 * former choice, and noteToChannel_ is what process looks up for each event. Parameter changes
 * write the tables and options as atomics. current_, sustainMask_ and closing_ are plain members
 * worked on by process and its helpers, so stop and parameterChanged pass their requests through
 * stopPending_ and clearSustain_, which process takes before it reads the block's input. Output
 * goes through send, which keeps to the port's room.
 */
#include "modules/control/MIDIKeySwitch.h"

#include "engine/midi/NoteNameTable.h"
#include "engine/parameters/Parameter.h"
#include "modules/maths/IntegerConversion.h"

#include <algorithm>
#include <cstdio>

namespace kestro {

namespace {
namespace keyswitch {

// Entry n is note n and entry 128 is "Not Used", so a choice index is also the note number or
// kNotUsed.
ChoiceList noteChoices() {
    ChoiceList choices;
    choices.reserve(129);
    char text[32];
    for (int n = 0; n < 128; ++n) {
        std::snprintf(text, sizeof text, "%s Note:%3d", noteNames[n], n);
        choices.emplace_back(text);
    }
    choices.emplace_back("Not Used");
    return choices;
}

} // namespace keyswitch
} // namespace

MIDIKeySwitch::MIDIKeySwitch()
    : KitModule({.typeId = "com.kestro.MIDIKeySwitch", .typeName = "MIDI Key Switch",
                 .ports = {.midiIn = 1, .midiOut = 1}}),
      MIDINoteMonitor(kChannels) {
    // The names must exist before noteChoices copies them into the labels.
    if (noteNames[0][0] == '\0')
        buildNoteNameTable();
    // The arrays start as zeros, which would map all 128 notes to channel 0.
    for (auto& c : noteToChannel_)
        c.store(kNone, std::memory_order_relaxed);
    for (auto& n : channelToNote_)
        n.store(kNotUsed, std::memory_order_relaxed);
    const ChoiceList choices = keyswitch::noteChoices();
    char name[32];
    for (std::int32_t i = 0; i < kChannels; ++i) {
        std::snprintf(name, sizeof name, "KS Channel %2d", i + 1);
        Parameter* p = declare(FirstChannelId + i, NumberDecl{.name = name, .value = 128.0, .min = 0.0, .max = 128.0,
                                                              .precision = 0, .gui = GuiChoice});
        if (p)
            p->addChoices(choices);
    }
    declare(CloseNotesId, FlagDecl{.name = "Close Notes On Key Switch"});
    declare(CloseSustainId, FlagDecl{.name = "Close Sustain Pedal On Key Switch"});
    declare(AllNotesOffId, FlagDecl{.name = "Send All Notes Off On Key Switch", .value = true});
    closing_.reserve(MIDINoteRoom::kPortRoom);
}

void MIDIKeySwitch::stop() {
    clearChannels(1, PortKind::AllKinds);
    // Only a request: process does the silencing at its next call, since that writes to the
    // output.
    stopPending_.store(true, std::memory_order_release);
}

void MIDIKeySwitch::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id >= FirstChannelId && id < FirstChannelId + kChannels)
        assignKeySwitch(id - FirstChannelId);
    if (id == ParamAllChanged)
        for (std::int32_t i = 0; i < kChannels; ++i)
            assignKeySwitch(i);
    if (id == CloseNotesId || id == ParamAllChanged)
        closeNotes_ = value(CloseNotesId, false);
    if (id == CloseSustainId || id == ParamAllChanged) {
        closeSustain_ = value(CloseSustainId, false);
        // sustainMask_ is not atomic and belongs to the render thread, so process clears it when
        // it sees this flag.
        if (!closeSustain_)
            clearSustain_.store(true, std::memory_order_release);
    }
    if (id == AllNotesOffId || id == ParamAllChanged)
        allNotesOff_ = value(AllNotesOffId, true);
}

void MIDIKeySwitch::assignKeySwitch(std::int32_t channel) {
    const std::int32_t v = std::clamp(saturatedInt32(value(FirstChannelId + channel, 128.0)), 0, 128);
    const std::uint8_t previous = channelToNote_[channel].load(std::memory_order_relaxed);
    // Cleared only while the note still points at this channel; once another channel has taken it,
    // the entry is no longer this one's to clear.
    if (previous != kNotUsed && noteToChannel_[previous].load(std::memory_order_relaxed) == channel)
        noteToChannel_[previous].store(kNone, std::memory_order_relaxed);
    if (v == kNotUsed) {
        channelToNote_[channel].store(kNotUsed, std::memory_order_relaxed);
        return;
    }
    // If channel 3 picks note 60 held by channel 0, the nested call finds 128 for channel 0 and
    // clears its side of both tables; the stores at the end then give note 60 to channel 3.
    const std::uint8_t owner = noteToChannel_[v].load(std::memory_order_relaxed);
    if (owner != kNone && owner != channel) {
        // Taken from the other channel, which forgets it at once (its update
        // comes back here).
        if (Parameter* p = getParameter(FirstChannelId + owner)) {
            setParameter(p, 128.0);
            fireParameterUpdate(p, true);
        }
    }
    noteToChannel_[v].store(static_cast<std::uint8_t>(channel), std::memory_order_relaxed);
    channelToNote_[channel].store(static_cast<std::uint8_t>(v), std::memory_order_relaxed);
}

bool MIDIKeySwitch::write(const MIDIEvent& event) {
    MIDIEvent e = event;
    // Keeps the message type and replaces the channel: 0x93 with current_ at 5 becomes 0x95.
    e.status = static_cast<std::uint8_t>((event.status & 0xF0) | current_);
    return send(e);
}

// A flood could outgrow the room the port took: what does not fit is
// dropped rather than allocated here, never the note-off of a note that
// went out.
bool MIDIKeySwitch::send(const MIDIEvent& e) {
    std::vector<MIDIEvent>& out = midiOut[0];
    const std::size_t before = out.size();
    room_.add(out, e, std::max(out.capacity(), MIDINoteRoom::kPortRoom));
    return out.size() > before;
}

// Gathers the note-offs in closing_ first, so that each passes through send and its room rule
// instead of going straight to the port.
void MIDIKeySwitch::writeCloses(std::int32_t offset, std::uint8_t channel) {
    closing_.clear();
    closeNotes(closing_, offset, channel);
    for (const MIDIEvent& e : closing_)
        send(e);
    closing_.clear();
}

void MIDIKeySwitch::writeControl(std::uint8_t channel, std::uint8_t controller, std::int32_t offset) {
    MIDIEvent e;
    e.status = static_cast<std::uint8_t>(0xB0 | channel);
    e.data1 = controller;
    e.data2 = 0;
    e.offset = offset;
    send(e);
}

// Sends All Notes Off (controller 123) whatever allNotesOff_ says; closeNotes_ still decides
// whether single note-offs follow.
void MIDIKeySwitch::silenceAfterStop() {
    writeControl(current_, 123, 0);
    if (closeNotes_)
        writeCloses(0, current_);
    else
        clearChannel(current_);
}

// Saves the old channel before replacing current_, since the closing messages are addressed to it.
// They carry the offset of the key-switch note that caused them.
void MIDIKeySwitch::switchTo(std::uint8_t channel, std::int32_t offset) {
    const std::uint8_t left = current_;
    current_ = channel;
    if (closeNotes_)
        writeCloses(offset, left);
    else
        clearChannel(left);
    if (closeSustain_) {
        // Controller 64 with value 0 lifts the pedal, and is sent only if the pedal was seen down
        // there: leaving channel 2 tests bit 2 and sends status 0xB2.
        if (sustainMask_ & (1ull << left))
            writeControl(left, 64, offset);
        sustainMask_ &= ~0xFFFFull;
    }
    if (allNotesOff_)
        writeControl(left, 123, offset);
}

void MIDIKeySwitch::process() {
    if (clearSustain_.exchange(false, std::memory_order_acq_rel))
        sustainMask_ &= ~0xFFFFull;
    // After a restart the current channel is silenced first; the block's
    // input is then processed as usual, so nothing played now is lost.
    if (stopPending_.exchange(false, std::memory_order_acq_rel))
        silenceAfterStop();
    for (const MIDIEvent& event : midiIn[0]) {
        if (event.status >= 0xF0)
            continue;
        const std::uint8_t kind = event.status & 0xF0;
        // Masking to seven bits keeps the table index within 0 to 127.
        const std::uint8_t k = event.data1 & 0x7F;
        const std::uint8_t v = event.data2 & 0x7F;
        const std::uint8_t target = noteToChannel_[k].load(std::memory_order_relaxed);
        if (kind == 0xB0) {
            if (closeSustain_ && k == 64) {
                if (v >= 64)
                    sustainMask_ |= 1ull << current_;
                else
                    sustainMask_ &= ~(1ull << current_);
            }
            write(event);
        } else if (kind == 0x90 || kind == 0x80) {
            // Note-offs and velocity-0 note-ons of a key-switch note are consumed without
            // switching, as is a press for the channel already selected.
            if (target != kNone) {
                if (kind == 0x90 && v > 0 && target != current_)
                    switchTo(target, event.offset);
                continue;
            }
            // Monitored only if it went out: after a drop, back() would be an earlier event, or
            // the list could be empty.
            if (write(event))
                monitorEvent(midiOut[0].back());
        } else {
            write(event);
        }
    }
}

} // namespace kestro
