#pragma once

#include <cstdint>

namespace kestro {

// The tempo and transport record that a sync source refreshes once per
// block and its listeners read during the block. Positions are in quarter
// notes, rates in Hz, tempo in beats per minute. The fields from
// barStartsInBlock on are derived by prepareSyncInfo.
struct SyncInfo {
    double samplePos = 0;     // samples, block start on the source's timeline
    double sampleRate = 0;    // Hz
    double hostTimeNs = 0;    // host clock of the block; 0 for sources without their own clock
    double ppqPos = 0;        // block start
    double tempo = 120;
    double barStartPos = 0;   // start of the current bar
    double cycleStartPos = 0; // loop start
    double cycleEndPos = 0;   // loop end
    std::int32_t numerator = 4;
    std::int32_t denominator = 4;
    std::int32_t reserved = 0; // only passed to and from plug-in bundles
    bool playing = false;
    bool looping = false;
    bool transportChanged = false; // play, loop state or loop range changed since the previous block
    bool barStartsInBlock = false;
    bool loopWrapsInBlock = false;
    // Samples in this block. Inner blocks of adapters exceed 16 bits, so
    // this is 32-bit wide.
    std::int32_t blockLength = 0;
    std::int32_t samplesToBarStart = kNoBarStartYet; // from the block start to the next bar start
    double barLength = 4;      // quarter notes per bar
    double ppqAdvance = 0;     // quarter notes covered by this block
    double previousPpqPos = -1; // only shown in the inconsistent-record report
    std::int32_t sourceId = 0; // serial number of the owning source

    static constexpr std::int32_t kNoBarStartYet = 9999999;

    // Quarter notes per bar of a signature; one without a bar (a part zero
    // or negative, as a stopped record or a bundle's transport may carry)
    // counts as 4/4, since a bar of NaN or none never ends.
    static double barLengthOf(std::int32_t numerator, std::int32_t denominator) {
        const double quotient = denominator >= 1 ? numerator * 4.0 / denominator : 0.0;
        return quotient > 0.0 ? quotient : 4.0;
    }

    // Every field back to its default except sourceId.
    void reset() {
        const std::int32_t id = sourceId;
        *this = SyncInfo{};
        sourceId = id;
    }
};

} // namespace kestro
