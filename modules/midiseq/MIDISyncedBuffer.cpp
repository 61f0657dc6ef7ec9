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

void MIDISyncedBuffer::parameterChanged(std::int32_t id, Parameter* parameter) {
    MIDIBufferBase::parameterChanged(id, parameter);
    if (id == ids_.mode && mode_ != Bypass)
        position_ = static_cast<double>(loopStart_);
}

void MIDISyncedBuffer::updateLengths() {
    const auto clamped = [this](std::int32_t id, double lo, double hi, double fallback) {
        const double v = value(id, fallback);
        return std::isnan(v) ? fallback : std::clamp(v, lo, hi);
    };
    const double length = clamped(ids_.length, 1.0, 300000.0, 8.0);
    const double in = clamped(ids_.loopIn, 0.0, 100.0, 0.0), out = clamped(ids_.loopOut, 0.0, 100.0, 100.0);
    loopStart_ = length * 0.01 * std::min(in, out);
    loopEnd_ = length * 0.01 * std::max(in, out);
}

void MIDISyncedBuffer::start() {
    MIDIBufferBase::start();
    position_ = static_cast<double>(loopStart_);
    loop_.forgetHeld();
}

void MIDISyncedBuffer::process() {
    std::vector<MIDIEvent>& out = midiOut[0];
    const double loopStart = loopStart_, loopEnd = loopEnd_;
    double position = position_;
    if (position > loopEnd) {
        position = loopStart;
        position_ = position;
        loop_.closeHeld(out, 0);
    }
    if (!storeMutex_.tryLock())
        return;
    if (takeClearRequest())
        loop_.clear(out);
    const SyncInfo* info = getSyncSource() ? getSyncInfo() : nullptr;
    if (info && !info->playing) {
        if (running_)
            loop_.closeHeld(out, 0);
        storeMutex_.unlock();
        running_ = false;
        return;
    }
    const std::int32_t b = dspInfo->bufferSize;
    const double n = quarter_note_line::blockQuarterNotes(b, dspInfo->sampleRate,
                                                          info ? info->tempo : quarter_note_line::kFreeTempo);
    if (!running_)
        position = loopStart;
    const MIDILoop<double>::Window w{position, n, n / b, loopStart, loopEnd};
    switch (static_cast<std::int32_t>(mode_)) {
    case Capture:
        out.insert(out.end(), midiIn[0].begin(), midiIn[0].end());
        loop_.capture(midiIn[0], w);
        position_ = loop_.play(w, out);
        break;
    case Playback:
        position_ = loop_.play(w, out);
        break;
    default:
        out.insert(out.end(), midiIn[0].begin(), midiIn[0].end());
        position_ = position + n;
        break;
    }
    storeMutex_.unlock();
    running_ = true;
}

void MIDISyncedBuffer::copyStoreLocked(std::multimap<double, MIDIEvent>& events) {
    loop_.forEachStored([&](double key, const MIDIEvent& e) { events.emplace(key, e); });
}

} // namespace kestro
