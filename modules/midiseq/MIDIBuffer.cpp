/*
 * Runs a MIDI loop whose positions are samples. Parameter changes turn length and loop points into
 * a published pair of sample positions; each block reads that pair, takes the store lock through
 * tryBeginBlock, plays or captures one window through runMode, and keeps the position it returns.
 * Saving reads the same store under the same lock.
 */
#include "modules/midiseq/MIDIBuffer.h"

#include "engine/dsp/DSPInfo.h"

#include <algorithm>
#include <cmath>

namespace kestro {

MIDIBuffer::MIDIBuffer()
    : MIDIBufferBase({.typeId = "com.kestro.MIDIBuffer", .typeName = "MIDI Buffer",
                      .ports = {.midiIn = 1, .midiOut = 1}},
                     kPlainIds, "VMB", 2000.0, 10000.0, "ms") {}

void MIDIBuffer::parameterChanged(std::int32_t id, Parameter* parameter) {
    MIDIBufferBase::parameterChanged(id, parameter);
    if (id == ids_.speed || id == ParamAllChanged) {
        // 0 would stop the window and divide the offsets by zero.
        const double s = value(ids_.speed, 1.0);
        speed_ = std::isnan(s) ? 1.0 : std::clamp(s, kMinSpeed, kMaxSpeed);
    }
}

void MIDIBuffer::dspInfoChanged() {
    MIDIBufferBase::dspInfoChanged();
    updateLengths();
}

void MIDIBuffer::updateLengths() {
    const auto ms = static_cast<std::int64_t>(std::llround(clampedValue(ids_.length, 1.0, 300000.0, 2000.0)));
    const std::int64_t rate = dspInfo ? static_cast<std::int64_t>(dspInfo->sampleRateInt) : 0;
    // 2000 ms at 48000 Hz gives 96000 samples; without a dspInfo the rate is 0, and so are the
    // length and both points.
    const auto length = static_cast<std::uint64_t>(ms * rate / 1000);
    const auto a = static_cast<std::uint64_t>(0.01 * clampedValue(ids_.loopIn, 0.0, 100.0, 0.0) * length);
    const auto b = static_cast<std::uint64_t>(0.01 * clampedValue(ids_.loopOut, 0.0, 100.0, 100.0) * length);
    length_ = length;
    // Ordering the two keeps start at or before end even when Loop In is set above Loop Out.
    points_.store(std::min(a, b), std::max(a, b));
}

void MIDIBuffer::start() {
    MIDIBufferBase::start();
    position_ = points_.first();
    carry_ = 0.0;
    loop_.forgetHeld();
}

void MIDIBuffer::runBlock(const BlockState& state) {
    std::vector<MIDIEvent>& out = midiOut[0];
    points_.tryLoad(blockStart_, blockEnd_);
    const std::uint64_t loopStart = blockStart_, loopEnd = blockEnd_;
    std::uint64_t position = 0;
    if (!tryBeginBlock(state, loop_, position_, position, loopStart, loopEnd, out)) {
        // Position and carry do not advance here, so the loop resumes where it stood once the
        // store is free.
        passWhileBusy(state.mode, out);
        return;
    }
    const double speed = speed_;
    // The fraction of a sample a window leaves goes to the next one: at a speed
    // that makes a block less than a sample the loop still moves.
    const double advance = dspInfo->bufferSize * speed + carry_;
    // At speed 0.001 a block of 64 advances 0.064: n stays 0 for fifteen blocks, and the sixteenth
    // reaches 1.024, giving n = 1 and carry 0.024.
    const auto n = static_cast<std::uint64_t>(advance);
    carry_ = advance - static_cast<double>(n);
    const MIDILoop<std::uint64_t>::Window w{position, n, speed, loopStart, loopEnd, dspInfo->bufferSize - 1};
    position_ = runMode(state.mode, loop_, w, out);
    // Releases the lock tryBeginBlock left held.
    storeMutex_.unlock();
}

// At 48000 Hz, key 24000 becomes 1.0 quarter note.
void MIDIBuffer::copyStoreLocked(std::multimap<double, MIDIEvent>& events) {
    const double rate = dspInfo && dspInfo->sampleRate > 0 ? dspInfo->sampleRate : 44100.0;
    // Samples as quarter notes at 120 BPM.
    loop_.forEachStored([&](std::uint64_t key, const MIDIEvent& e) { events.emplace(key * 2.0 / rate, e); });
}

} // namespace kestro
