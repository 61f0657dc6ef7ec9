/*
 * Runs the loop one block at a time: the parameters give its start and end as a pair, the sample
 * line turns a block of samples into a span of quarter notes, and runMode handles the events of
 * that span and returns the next position. A successful tryBeginBlock leaves storeMutex_ locked,
 * so both ways out after it must unlock.
 */
#include "modules/midiseq/MIDISyncedBuffer.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/sync/SyncInfo.h"
#include "modules/midiseq/QuarterNoteLine.h"

#include <algorithm>
#include <cmath>

namespace kestro {

MIDISyncedBuffer::MIDISyncedBuffer()
    : MIDIBufferBase({.typeId = "com.kestro.MIDISyncedBuffer", .typeName = "MIDI Synced Buffer",
                      .ports = {.midiIn = 1, .midiOut = 1}, .capabilitiesOn = CapSyncFollower},
                     kSyncedIds, "VMSB", 8.0, 100.0, "quarternotes") {}

void MIDISyncedBuffer::updateLengths() {
    const double length = clampedValue(ids_.length, 1.0, 300000.0, 8.0);
    const double in = clampedValue(ids_.loopIn, 0.0, 100.0, 0.0), out = clampedValue(ids_.loopOut, 0.0, 100.0, 100.0);
    // Loop in and out are percentages of the length and may come in either order: with a length of
    // 8, in at 75 and out at 25 give the loop from 2 to 6.
    points_.store(length * 0.01 * std::min(in, out), length * 0.01 * std::max(in, out));
}

void MIDISyncedBuffer::start() {
    MIDIBufferBase::start();
    position_ = points_.first();
    loop_.forgetHeld();
}

void MIDISyncedBuffer::runBlock(const BlockState& state) {
    std::vector<MIDIEvent>& out = midiOut[0];
    points_.tryLoad(blockStart_, blockEnd_);
    const double loopStart = blockStart_, loopEnd = blockEnd_;
    double position = 0.0;
    const SyncInfo* info = getSyncSource() ? getSyncInfo() : nullptr;
    if (!tryBeginBlock(state, loop_, position_, position, loopStart, loopEnd, out)) {
        if (!info || info->playing)
            passWhileBusy(state.mode, out);
        else
            passNoteOffs(state.mode, out);
        // running_ stays as it was, so when the transport stops during such a block, the next
        // stopped block that gets past tryBeginBlock still closes the held notes.
        return;
    }
    if (info && !info->playing) {
        if (running_)
            loop_.closeHeld(out, 0);
        passNoteOffs(state.mode, out);
        storeMutex_.unlock();
        running_ = false;
        return;
    }
    const std::int32_t b = dspInfo->bufferSize;
    const double tempo = quarter_note_line::checkedTempo(info ? info->tempo : quarter_note_line::kFreeTempo);
    if (!running_)
        position = loopStart;
    const double end = line_.after(position, b, dspInfo->sampleRate, tempo);
    const double n = end - position;
    const MIDILoop<double>::Window w{position, n, n / b, loopStart, loopEnd, b - 1};
    const double next = runMode(state.mode, loop_, w, out);
    // Unwrapped, the line's own end: a sum rounded anew every block drifts.
    position_ = next == position + n ? end : next;
    storeMutex_.unlock();
    running_ = true;
}

void MIDISyncedBuffer::copyStoreLocked(std::multimap<double, MIDIEvent>& events) {
    loop_.forEachStored([&](double key, const MIDIEvent& e) { events.emplace(key, e); });
}

} // namespace kestro
