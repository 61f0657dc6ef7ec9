/*
 * Gives each event a due position in quarter notes, its own place in the block plus the delay, and
 * queues it until a block covers that position. Input is queued before leave() empties what is
 * due, so an event with no delay goes out in its own block. The position keeps advancing while the
 * source is stopped, so events already queued still come due.
 */
#include "modules/midiseq/MIDISyncedDelay.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/sync/SyncInfo.h"
#include "modules/midiseq/FrameDelayLine.h"
#include "modules/midiseq/QuarterNoteLine.h"

#include <algorithm>
#include <cmath>

namespace kestro {

MIDISyncedDelay::MIDISyncedDelay()
    : KitModule({.typeId = "com.kestro.MIDISyncedDelay", .typeName = "MIDI Synced Delay",
                 .ports = {.midiIn = 1, .midiOut = 1}, .capabilitiesOn = CapSyncFollower}) {
    declare(DelayTimeId, NumberDecl{.name = "Delay time", .value = 0.0, .min = 0.0, .max = kMaxDelay, .step = 0.01,
                                    .unit = "quarternotes", .precision = 3});
    queue_.reserve(FrameDelayLine::kRoom, FrameDelayLine::kNoteOffRoom);
}

void MIDISyncedDelay::parameterChanged(std::int32_t id, Parameter* parameter) {
    KitModule::parameterChanged(id, parameter);
    if (id == DelayTimeId || id == ParamAllChanged) {
        const double d = value(DelayTimeId, 0.0);
        // clamp would let a NaN through, and an event due at NaN never compares as due, so it
        // would hold up the queue.
        delay_ = std::isnan(d) ? 0.0 : std::clamp(d, 0.0, kMaxDelay);
    }
}

void MIDISyncedDelay::start() {
    KitModule::start();
    queue_.clear();
    held_.forgetAll();
    position_ = 0.0;
}

void MIDISyncedDelay::process() {
    namespace line = quarter_note_line;
    const SyncInfo* info = getSyncSource() ? getSyncInfo() : nullptr;
    const std::int32_t b = dspInfo->bufferSize;
    const double p = position_;
    const double tempo = line::checkedTempo(info ? info->tempo : line::kFreeTempo);
    const double q = line::blockQuarterNotes(b, dspInfo->sampleRate, tempo);
    // position_ now holds the next block's start; events of this block are placed from p.
    position_ = line_.after(p, b, dspInfo->sampleRate, tempo);

    std::vector<MIDIEvent>& out = midiOut[0];
    const bool stopped = info && !info->playing;
    if (stopped && info->transportChanged)
        for (std::uint32_t channel = 0; channel < 16; ++channel)
            held_.closeNotes(out, 0, channel);
    const double delay = delay_;
    for (const MIDIEvent& e : midiIn[0]) {
        // Stopped, only note offs are taken: the note on of one may still
        // be waiting, and would sound on for good without it.
        if (stopped && !DueQueue<double>::isNoteOff(e))
            continue;
        // Without room in the queue a note off goes out at once, undelayed, so that its note can
        // still end; other events are dropped.
        if (!queue_.push(line::positionOf(e.offset, p, q, b) + delay, e) && DueQueue<double>::isNoteOff(e)) {
            held_.monitorEvent(e);
            out.push_back(e);
        }
    }
    leave(p, q, b);
}

void MIDISyncedDelay::leave(double p, double q, std::int32_t b) {
    std::vector<MIDIEvent>& out = midiOut[0];
    while (!queue_.empty() && quarter_note_line::dueIn(queue_.front().due, p, q, b) &&
           DueQueue<double>::hasRoom(out)) {
        MIDIEvent e = queue_.front().event;
        // With p = 4, q = 0.02 and 480 samples, an event due at 4.005 leaves at offset 120. One
        // held back by a full output is overdue in the next block and leaves at 0.
        e.offset = quarter_note_line::offsetOf(queue_.front().due, p, q, b);
        queue_.pop();
        held_.monitorEvent(e);
        out.push_back(e);
    }
}

} // namespace kestro
