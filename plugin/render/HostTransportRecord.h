#pragma once

#include <cstddef>
#include <cstdint>

namespace kestro {

struct SyncInfo;

// The host's tempo and transport for one block, as the plug-in shell, the
// re-blocking adapter and the host-device module hand it on: 128 bytes in
// the field order and widths below, copied as a whole. Positions are in
// quarter notes, rates in Hz, tempo in quarter notes per minute.
//
// The engine's SyncInfo carries the same fields under its own names plus
// the number of its source; copyTransportInto and copyTransportFrom move
// the fields across and leave that number alone.
struct HostTransportRecord {
    double samplePos = 0;    // host sample position of the block's first sample
    double sampleRate = 0;
    double hostTimeNs = 0;
    double ppqPos = 0;
    double tempo = 120;
    double barStartPos = 0;  // first beat of the current bar
    double loopStartPos = 0;
    double loopEndPos = 0;
    std::int32_t timeSigNumerator = 4;
    std::int32_t timeSigDenominator = 4;
    double reservedDouble = 0;
    std::int32_t reservedWord = 0;
    std::uint8_t isPlaying = 0;
    std::uint8_t reservedByte = 0;
    std::uint8_t isLooping = 0;
    std::uint8_t transportChanged = 0;
    // Derived once per block (dumpSyncInfo).
    std::uint8_t barInBlock = 0;   // the block starts on a bar line or contains one
    std::uint8_t loopInBlock = 0;  // looping, and the block starts on the loop start or passes its end
    std::int16_t blockLength = 0;  // samples in the block
    std::int32_t nextBarOffset = 9999999;  // samples from the block start to the next bar line
    double quarterNotesPerBar = 4.0;
    double blockPpqAdvance = 0;    // quarter notes the block advances
    double prevPpqPos = -1.0;
    double reservedTail = 0;
};

static_assert(sizeof(HostTransportRecord) == 128, "the host transport record is 128 bytes");
static_assert(offsetof(HostTransportRecord, timeSigNumerator) == 64 &&
                  offsetof(HostTransportRecord, reservedDouble) == 72 &&
                  offsetof(HostTransportRecord, reservedWord) == 80 &&
                  offsetof(HostTransportRecord, isPlaying) == 84 && offsetof(HostTransportRecord, isLooping) == 86 &&
                  offsetof(HostTransportRecord, loopInBlock) == 89 &&
                  offsetof(HostTransportRecord, blockLength) == 90 &&
                  offsetof(HostTransportRecord, nextBarOffset) == 92 &&
                  offsetof(HostTransportRecord, quarterNotesPerBar) == 96 &&
                  offsetof(HostTransportRecord, prevPpqPos) == 112 &&
                  offsetof(HostTransportRecord, reservedTail) == 120,
              "host transport record layout");

// Every transport field of record into info; info.sourceId is kept.
void copyTransportInto(const HostTransportRecord& record, SyncInfo& info);
// The transport fields of info into record. A block length beyond 16 bits
// is held at the nearest 16-bit value; the reserved fields without a
// counterpart in SyncInfo are kept.
void copyTransportFrom(const SyncInfo& info, HostTransportRecord& record);

} // namespace kestro
