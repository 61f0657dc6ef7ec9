/*
 * Carries one block's tempo and transport between the host's fixed-layout record and the engine's
 * structure, field by field, because names and some types differ. The two functions mirror each
 * other, so a field added to one needs its line in the other or it is lost on the return trip.
 */
#include "plugin/render/HostTransportRecord.h"

#include "engine/sync/SyncInfo.h"

#include <algorithm>
#include <limits>

namespace kestro {

void copyTransportInto(const HostTransportRecord& r, SyncInfo& s) {
    s.samplePos = r.samplePos;
    s.sampleRate = r.sampleRate;
    s.hostTimeNs = r.hostTimeNs;
    s.ppqPos = r.ppqPos;
    s.tempo = r.tempo;
    s.barStartPos = r.barStartPos;
    s.cycleStartPos = r.loopStartPos;
    s.cycleEndPos = r.loopEndPos;
    s.numerator = r.timeSigNumerator;
    s.denominator = r.timeSigDenominator;
    s.reserved = r.reservedWord;
    // A nonzero byte counts as set: a flag of 2 becomes true here and comes back from
    // copyTransportFrom as 1.
    s.playing = r.isPlaying != 0;
    s.looping = r.isLooping != 0;
    s.transportChanged = r.transportChanged != 0;
    s.barStartsInBlock = r.barInBlock != 0;
    s.loopWrapsInBlock = r.loopInBlock != 0;
    s.blockLength = r.blockLength;
    s.samplesToBarStart = r.nextBarOffset;
    s.barLength = r.quarterNotesPerBar;
    s.ppqAdvance = r.blockPpqAdvance;
    s.previousPpqPos = r.prevPpqPos;
}

void copyTransportFrom(const SyncInfo& s, HostTransportRecord& r) {
    // Held as 32-bit values because std::clamp needs its three arguments to be of one type.
    constexpr std::int32_t lowest = std::numeric_limits<std::int16_t>::min();
    constexpr std::int32_t highest = std::numeric_limits<std::int16_t>::max();
    r.samplePos = s.samplePos;
    r.sampleRate = s.sampleRate;
    r.hostTimeNs = s.hostTimeNs;
    r.ppqPos = s.ppqPos;
    r.tempo = s.tempo;
    r.barStartPos = s.barStartPos;
    r.loopStartPos = s.cycleStartPos;
    r.loopEndPos = s.cycleEndPos;
    r.timeSigNumerator = s.numerator;
    r.timeSigDenominator = s.denominator;
    r.reservedWord = s.reserved;
    r.isPlaying = s.playing ? 1 : 0;
    r.isLooping = s.looping ? 1 : 0;
    r.transportChanged = s.transportChanged ? 1 : 0;
    r.barInBlock = s.barStartsInBlock ? 1 : 0;
    r.loopInBlock = s.loopWrapsInBlock ? 1 : 0;
    // Clamped before narrowing: a length of 40000 is held at 32767, where the cast alone would
    // wrap it to -25536.
    r.blockLength = static_cast<std::int16_t>(std::clamp(s.blockLength, lowest, highest));
    r.nextBarOffset = s.samplesToBarStart;
    r.quarterNotesPerBar = s.barLength;
    r.blockPpqAdvance = s.ppqAdvance;
    r.prevPpqPos = s.previousPpqPos;
}

} // namespace kestro
