/*
 * Spreads one MIDI input over sixteen outputs by one of three rules, read once per block. Each
 * block first applies requested clears, then sends the note-offs queued by start(), then ends
 * sounding notes if the mode changed, and only then routes its events. What goes out passes
 * through the output's room in sounding_, which is how a mode change can later end the notes.
 * Parameter changes reach the render state through atomics alone.
 */
#include "modules/routing/MIDISplitter.h"

namespace kestro {

namespace {
namespace midi_splitter {

constexpr const char* kSplitModes[] = {"Channel", "Program Change", "Note"};

} // namespace midi_splitter
} // namespace

MIDISplitter::MIDISplitter()
    : KitModule({.typeId = "com.kestro.MidiSplitter", .typeName = "MIDI Splitter",
                 .ports = {.midiIn = 1, .midiOut = kOutputs}}) {
    declare(SplitById, ChoiceDecl{.name = "Split By", .choices = midi_splitter::kSplitModes});
    declare(CloseNotesId, FlagDecl{.name = "Close Notes on Program Changes", .value = true});
    declare(CloseSustainId, FlagDecl{.name = "Close Sustain Pedal on Program Changes"});
    // start() queues at most one note-off per output, so this reserve covers the longest possible
    // list.
    pending_.reserve(kOutputs);
    closing_.reserve(MIDINoteRoom::kPortRoom);
    noteToOutput_.fill(-1);
    outputToNote_.fill(-1);
}

void MIDISplitter::initDSP() {
    KitModule::initDSP();
    inUse_.fill(0);
    sustainMask_ = 0;
}

// Turns every output still held by note routing into a queued note-off and frees the tables. The
// status nibble carries the output number, which process() uses to pick the port: output 3 holding
// note 60 queues 0x83 with data1 60.
void MIDISplitter::start() {
    KitModule::start();
    pending_.clear();
    for (std::uint32_t i = 0; i < kOutputs; ++i) {
        if (!inUse_[i])
            continue;
        MIDIEvent off;
        off.status = static_cast<std::uint8_t>(0x80 | i);
        off.data1 = static_cast<std::uint8_t>(outputToNote_[i] < 0 ? 0 : outputToNote_[i]);
        pending_.push_back(off);
        inUse_[i] = 0;
    }
    noteToOutput_.fill(-1);
    outputToNote_.fill(-1);
    flushPending_ = true;
}

void MIDISplitter::readSplitMode() {
    // Only program-change routing feeds the monitor, so its notes are stale once that mode is
    // left. The clear is just flagged here, because the monitor belongs to the render thread.
    const std::int32_t mode = value<std::int32_t>(SplitById, ByChannel);
    if (splitMode_ == ByProgramChange && mode != ByProgramChange)
        forgetNotes_.store(true, std::memory_order_release);
    splitMode_ = mode;
}

void MIDISplitter::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id == SplitById || id == ParamAllChanged)
        readSplitMode();
    if (id == CloseNotesId || id == ParamAllChanged)
        closeNotes_ = value<bool>(CloseNotesId, true);
    if (id == CloseSustainId || id == ParamAllChanged) {
        closeSustain_ = value<bool>(CloseSustainId, false);
        if (id == CloseSustainId && !closeSustain_)
            forgetSustain_.store(true, std::memory_order_release);
    }
}

void MIDISplitter::routeByProgramChange(const MIDIEvent& e) {
    const std::uint8_t kind = e.status & 0xF0;
    const std::uint8_t channel = e.status & 0x0F;
    // Controller 64 means pedal down from value 64 up, which is bit 0x40. Each channel has one
    // mask bit, so a pedal down on channel nibble 2 sets 0x0004.
    if (kind == 0xB0 && closeSustain_ && (e.data1 & 0x7F) == 64) {
        const auto bit = static_cast<std::uint16_t>(1u << channel);
        sustainMask_ = (e.data2 & 0x40) ? (sustainMask_ | bit) : (sustainMask_ & ~bit);
    }
    // Programs below 16 are consumed as switches; higher ones fall through and are forwarded like
    // other events.
    if (kind == 0xC0 && e.data1 < kOutputs) {
        const auto old = static_cast<std::uint32_t>(currentOutput_);
        // Controllers 123 and 120 go out only on the program change's channel, while the monitor's
        // note-offs cover all sixteen. All of it must go to the old output, so currentOutput_
        // changes last.
        if (closeNotes_) {
            send(old, makeMIDIEvent(static_cast<std::uint8_t>(0xB0 | channel), 123, 0, e.offset));
            send(old, makeMIDIEvent(static_cast<std::uint8_t>(0xB0 | channel), 120, 0, e.offset));
            closing_.clear();
            for (std::uint32_t ch = 0; ch < 16; ++ch)
                monitor_.closeNotes(closing_, e.offset, ch);
            sounding_[old].append(midiOut[old], closing_);
        }
        if (closeSustain_) {
            for (std::uint8_t ch = 0; ch < 16; ++ch)
                if (sustainMask_ & (1u << ch))
                    send(old, makeMIDIEvent(static_cast<std::uint8_t>(0xB0 | ch), 64, 0, e.offset));
            sustainMask_ = 0;
        }
        currentOutput_ = e.data1;
        return;
    }
    // Only the notes the output let through are closed at the next change.
    if (send(static_cast<std::uint32_t>(currentOutput_), e))
        monitor_.monitorEvent(e);
}

// Gives each sounding note the lowest free output and rewrites the channel to match. With nothing
// sounding, note 60 takes output 0 as 0x90, and note 64 then takes output 1 as 0x91. The incoming
// channel is ignored, and a repeated note-on reuses the output its note already holds.
void MIDISplitter::routeByNote(const MIDIEvent& e) {
    const std::uint8_t kind = e.status & 0xF0;
    const auto note = static_cast<std::uint8_t>(e.data1 & 0x7F);
    if (kind == 0x90 && (e.data2 & 0x7F) != 0) {
        std::int32_t o = noteToOutput_[note];
        if (o < 0) {
            for (std::uint32_t k = 0; k < kOutputs && o < 0; ++k)
                if (!inUse_[k])
                    o = static_cast<std::int32_t>(k);
            if (o < 0)
                return;  // all sixteen sound: dropped
            inUse_[o] = 1;
            outputToNote_[o] = note;
            noteToOutput_[note] = static_cast<std::int16_t>(o);
        }
        MIDIEvent copy = e;
        copy.status = static_cast<std::uint8_t>(0x90 | o);
        send(static_cast<std::uint32_t>(o), copy);
        return;
    }
    // A note-on with velocity 0 also lands here as a note end. The output is freed at the first
    // end, so a second end for the same note finds -1 and is dropped.
    if (kind == 0x80 || kind == 0x90) {
        const std::int32_t o = noteToOutput_[note];
        if (o < 0)
            return;
        if (inUse_[o]) {
            inUse_[o] = 0;
            outputToNote_[o] = -1;
        }
        noteToOutput_[note] = -1;
        MIDIEvent copy = e;
        copy.status = static_cast<std::uint8_t>(kind | o);
        send(static_cast<std::uint32_t>(o), copy);
        return;
    }
    // Events not tied to an allocation are copied to all outputs, each on its own channel. System
    // messages, 0xF0 and up, match no branch and are not forwarded.
    if (kind >= 0xA0 && kind <= 0xE0)
        for (std::uint32_t k = 0; k < kOutputs; ++k) {
            MIDIEvent copy = e;
            copy.status = static_cast<std::uint8_t>(kind | k);
            send(k, copy);
        }
}

void MIDISplitter::process() {
    if (forgetNotes_.exchange(false, std::memory_order_acquire))
        monitor_.forgetAll();
    if (forgetSustain_.exchange(false, std::memory_order_acquire))
        sustainMask_ = 0;
    // The Note Offs of the notes the last stop left sounding go out first;
    // this block's input is routed after them, not lost.
    if (flushPending_) {
        for (const MIDIEvent& e : pending_)
            send(e.status & 0x0Fu, e);
        pending_.clear();
        flushPending_ = false;
    }
    const std::int32_t mode = splitMode_;
    if (mode != routedMode_) {
        // Must run before routedMode_ is updated, because it checks the old mode to decide whether
        // to empty the note tables.
        endSoundingNotes();
        routedMode_ = mode;
    }
    for (const MIDIEvent& e : midiIn[0]) {
        switch (mode) {
        case ByChannel:
            send(e.status & 0x0Fu, e);
            break;
        case ByProgramChange:
            routeByProgramChange(e);
            break;
        case ByNote:
            routeByNote(e);
            break;
        default:
            break;
        }
    }
}

// Whether the room accepted the event is read from the growth of the port's list. Program-change
// routing relies on this, so that the monitor hears only of events that went out.
bool MIDISplitter::send(std::uint32_t output, const MIDIEvent& e) {
    std::vector<MIDIEvent>& out = midiOut[output];
    const std::size_t before = out.size();
    sounding_[output].add(out, e);
    return out.size() != before;
}

void MIDISplitter::endSoundingNotes() {
    for (std::uint32_t k = 0; k < kOutputs; ++k)
        sounding_[k].endOpenNotes(midiOut[k]);
    if (routedMode_ == ByNote) {
        inUse_.fill(0);
        noteToOutput_.fill(-1);
        outputToNote_.fill(-1);
    }
}

} // namespace kestro
