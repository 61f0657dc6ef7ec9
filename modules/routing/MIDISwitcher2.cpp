/*
 * Sends a MIDI stream to one active output and moves that output on request or on a program
 * change. Parameter changes only set atomics and flags; process() picks them up at the start of a
 * block, closes what the former output still carries, and then routes events one by one. Program
 * changes switch in mid-block through switchByProgram(), which does its own closing at the event's
 * offset. The monitor, the pedal mask and the tracked notes are what make those closings and the
 * routing of late note-offs possible.
 */
#include "modules/routing/MIDISwitcher2.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/module/MIDINoteMonitor.h"
#include "engine/module/NumberedTypeId.h"
#include "engine/parameters/Parameter.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace kestro {

namespace {
namespace midi_switcher {

std::string typeIdFor(std::int32_t count) {
    return count == 16 ? std::string("com.kestro.MIDISwitcher2") : numberedTypeId("MIDISwitcher2", count);
}

// Strict order by channel, then note, then cents: channel 0 note 61 comes before channel 1 note 0.
// tracked_ is searched and filled by this order, so changing it here changes both.
bool trackedBefore(std::uint8_t channel, std::uint8_t note, float cents, std::uint8_t c2, std::uint8_t n2, float k2) {
    if (channel != c2)
        return channel < c2;
    if (note != n2)
        return note < n2;
    return MIDINoteMonitor::centsBefore(cents, k2);
}

} // namespace midi_switcher
} // namespace

// The count is clamped to 1 to 128 in each base argument, and count_ is what the option ids build
// on. They follow directly after the output count: 16 outputs give 17, 18 and 19.
MIDISwitcher2::MIDISwitcher2(std::int32_t outputs)
    : SwitcherModule({.typeId = midi_switcher::typeIdFor(std::clamp(outputs, 1, 128)).c_str(),
                      .typeName = "MIDI Switcher 2 ports",
                      .ports = {.midiIn = 2, .midiOut = static_cast<std::uint32_t>(std::clamp(outputs, 1, 128))}},
                     std::clamp(outputs, 1, 128)),
      singleInput_(false), closeNotesId_(count_ + 1), keepTrackId_(count_ + 2), closeSustainId_(count_ + 3) {
    declare(closeNotesId_, FlagDecl{.name = "Close Notes on Output Change", .value = true});
    declare(keepTrackId_, FlagDecl{.name = "Keep Track of Notes by Output, No Automatic Closing"});
    declare(closeSustainId_, FlagDecl{.name = "Close Sustain Pedal on Output Change"});
    tracked_.reserve(kTrackedNotes);
}

// This form declares no tracking option. The id of -1 makes the checks in parameterChanged() pass
// over it, so keepTrack_ stays false.
MIDISwitcher2::MIDISwitcher2(SingleInput)
    : SwitcherModule({.typeId = "com.kestro.MIDISwitcher", .typeName = "MIDI Switcher",
                      .ports = {.midiIn = 1, .midiOut = 16}},
                     16),
      singleInput_(true), closeNotesId_(17), keepTrackId_(-1), closeSustainId_(18) {
    declare(closeNotesId_, FlagDecl{.name = "Close Notes on Output Change", .value = true});
    declare(closeSustainId_, FlagDecl{.name = "Close Sustain Pedal on Output Change"});
}

void MIDISwitcher2::updateChannelNames() {
    KitModule::updateChannelNames();
    if (singleInput_ || inputs.size() < 2)
        return;
    inputs[0].name = "MIDI to send to output";
    inputs[1].name = "MIDI to control switcher";
}

void MIDISwitcher2::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    followOutputRequest(id);
    if (id == ActiveOutputId || id == ParamAllChanged) {
        closeNotes_ = value<bool>(closeNotesId_, true);
        if (keepTrackId_ >= 0)
            keepTrack_ = value<bool>(keepTrackId_, false);
        closeSustain_ = value<bool>(closeSustainId_, false);
        return;
    }
    // Ids up to count_ need nothing beyond followOutputRequest() above; the options start after
    // them.
    if (id >= FirstModeId && id <= count_)
        return;
    if (id == closeNotesId_) {
        closeNotes_ = value<bool>(closeNotesId_, true);
        // Closing notes and tracking them by output exclude each other, so switching one on sets
        // the other's parameter to false. Both must be on for this to act, so switching one off
        // leaves the other alone.
        if (closeNotes_ && keepTrack_ && keepTrackId_ >= 0)
            if (Parameter* p = getParameter(keepTrackId_)) {
                setParameter(p, false);
                fireParameterUpdate(p, true);
            }
    } else if (id == keepTrackId_ && keepTrackId_ >= 0) {
        keepTrack_ = value<bool>(keepTrackId_, false);
        if (keepTrack_ && closeNotes_) {
            if (Parameter* p = getParameter(closeNotesId_)) {
                setParameter(p, false);
                fireParameterUpdate(p, true);
            }
        }
        if (!keepTrack_)
            forgetTracked_.store(true, std::memory_order_release);
    } else if (id == closeSustainId_) {
        closeSustain_ = value<bool>(closeSustainId_, false);
        if (!closeSustain_)
            forgetSustain_.store(true, std::memory_order_release);
    }
}

// --- render thread ----------------------------------------------------------------------------------

void MIDISwitcher2::closeOn(std::int32_t output, std::int32_t offset) {
    // The monitor is fed events without their output, so the caller has to name the output those
    // notes went to.
    for (std::uint32_t ch = 0; ch < 16; ++ch)
        monitor_.closeNotes(midiOut[output], offset, ch);
}

// Releases each held pedal once, then empties the mask: a mask of 0x0005 sends controller 64 with
// value 0 as 0xB0 and 0xB2.
void MIDISwitcher2::pedalsOffOn(std::int32_t output, std::int32_t offset) {
    for (std::uint8_t ch = 0; ch < 16; ++ch)
        if (sustainMask_ & (1u << ch))
            midiOut[output].push_back(makeMIDIEvent(static_cast<std::uint8_t>(0xB0 | ch), 64, 0, offset));
    sustainMask_ = 0;
}

void MIDISwitcher2::switchByProgram(const MIDIEvent& pc, std::int32_t newOutput) {
    const auto channel = static_cast<std::uint8_t>(pc.status & 0x0F);
    std::vector<MIDIEvent>& old = midiOut[active_];
    if (closeNotes_) {
        for (std::uint8_t number : {std::uint8_t{123}, std::uint8_t{120}}) {
            MIDIEvent cc = makeMIDIEvent(static_cast<std::uint8_t>(0xB0 | channel), number, 0, singleInput_ ? 0 : pc.offset);
            if (singleInput_) {
                // The one-input form keeps the program change's further fields.
                cc.port = pc.port;
                cc.timeStamp = pc.timeStamp;
                cc.cents = pc.cents;
                cc.reservedPointer = pc.reservedPointer;
                cc.reservedWord = pc.reservedWord;
            }
            old.push_back(cc);
        }
        closeOn(active_, pc.offset);
    }
    if (closeSustain_)
        pedalsOffOn(active_, pc.offset);
    // The output moves only after the closing events are written, since those belong on the old
    // one. previous_ is left to the end of process(), so the next block does not close the same
    // switch again.
    active_ = newOutput;
    publishOutputModes(active_);
}

// Picks the output while notes are tracked. A note-on goes to the active output and is recorded
// with it, and its end goes to the recorded output and removes the entry. A note started on output
// 2 and ended after a switch to 5 still ends on 2. Other events follow the active output.
std::int32_t MIDISwitcher2::trackedOutput(const MIDIEvent& e) {
    const std::uint8_t kind = e.status & 0xF0;
    const auto channel = static_cast<std::uint8_t>(e.status & 0x0F);
    const auto note = static_cast<std::uint8_t>(e.data1 & 0x7F);
    auto at = std::lower_bound(tracked_.begin(), tracked_.end(), e, [&](const Tracked& t, const MIDIEvent&) {
        return midi_switcher::trackedBefore(t.channel, t.note, t.cents, channel, note, e.cents);
    });
    const bool found = at != tracked_.end() && at->channel == channel && at->note == note &&
                       MIDINoteMonitor::sameCents(at->cents, e.cents);
    if (kind == 0x90 && (e.data2 & 0x7F) != 0) {
        // The cap keeps the insert within the storage reserved by the constructor. A note beyond
        // it still goes out, but its end then follows the active output.
        if (!found && tracked_.size() < kTrackedNotes)
            tracked_.insert(at, Tracked{channel, note, e.cents, active_});
        return active_;
    }
    if ((kind == 0x80 || kind == 0x90) && found) {
        // Copied out first, because erase() invalidates the iterator.
        const std::int32_t output = at->output;
        tracked_.erase(at);
        return output;
    }
    return active_;
}

void MIDISwitcher2::route(const MIDIEvent& e) {
    const std::int32_t output = keepTrack_ && !singleInput_ ? trackedOutput(e) : active_;
    if ((e.status & 0xF0) == 0xB0 && closeSustain_ && (e.data1 & 0x7F) == 64) {
        const auto bit = static_cast<std::uint16_t>(1u << (e.status & 0x0F));
        sustainMask_ = (e.data2 & 0x40) ? (sustainMask_ | bit) : (sustainMask_ & ~bit);
    }
    midiOut[output].push_back(e);
    monitor_.monitorEvent(e);
}

void MIDISwitcher2::process() {
    if (forgetTracked_.exchange(false, std::memory_order_acquire))
        tracked_.clear();
    if (forgetSustain_.exchange(false, std::memory_order_acquire))
        sustainMask_ = 0;
    // A negative result means no request is waiting. A request takes effect before any event of
    // the block is routed.
    const std::int32_t requested = takeOutputRequest();
    if (requested >= 0)
        active_ = clampedOutput(requested);
    // previous_ is the output the last block ended on, so only a switch requested between blocks
    // shows up here. Its closings go out at offset 0, ahead of the block's events.
    if (active_ != previous_) {
        if (closeNotes_)
            closeOn(previous_, 0);
        if (closeSustain_)
            pedalsOffOn(previous_, 0);
    }
    // A gap past the end of our last block, however long that block was:
    // a host's blocks may be short of the block size.
    if (lastBlockTime_ != 0 && lastBlockTime_ + static_cast<std::uint64_t>(lastBlockFrames_) < currentTime)
        publishOutputModes(active_);
    // Replaced only after the gap test, which needs the former block's values. After a block at
    // 1000 with 64 frames, a start at 1064 is continuous, while one at 1100 publishes the modes
    // again.
    lastBlockTime_ = currentTime;
    lastBlockFrames_ = dspInfo->bufferSize;

    if (singleInput_) {
        for (const MIDIEvent& e : midiIn[0]) {
            if ((e.status & 0xF0) == 0xC0)
                switchByProgram(e, e.data1 % 16);
            else
                route(e);
        }
    } else {
        // Both inputs in offset order, the stream first at equal offsets;
        // only program changes of the control input switch.
        const std::vector<MIDIEvent>& stream = midiIn[0];
        const std::vector<MIDIEvent>& control = midiIn[1];
        std::size_t s = 0, c = 0;
        while (s < stream.size() || c < control.size()) {
            // Skipping other control events first means the comparison below meets only program
            // changes.
            if (c < control.size() && (control[c].status & 0xF0) != 0xC0) {
                ++c;
                continue;
            }
            // The merge relies on each input being in offset order. With stream events at 0, 10
            // and 20 and a program change at 10, the first two go to the old output and the third
            // to the new one.
            const bool takeStream = s < stream.size() && (c >= control.size() || stream[s].offset <= control[c].offset);
            if (takeStream) {
                route(stream[s++]);
            } else {
                // Programs wrap around the output count: with 8 outputs, program 10 selects output
                // 2.
                switchByProgram(control[c], control[c].data1 % count_);
                ++c;
            }
        }
    }
    previous_ = active_;
}

} // namespace kestro
