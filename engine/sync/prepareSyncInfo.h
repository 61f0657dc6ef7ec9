#pragma once

#include "engine/sync/SyncInfo.h"

#include <cstdint>
#include <string_view>

namespace kestro {

// Completes a sync record for one block after its source filled the
// transport fields, and checks a playing record for consistency.
//
// Always sets blockLength, sampleRate and barLength. A playing record that
// fails a check is reported as one error line beginning with the label and
// the check's code, then reset to the defaults (sourceId kept); the result is
// false. Codes: 1 sample rate not above 0, 3 tempo not above 0, 5 numerator
// below 1, 6 denominator below 1, 7 ppqPos before barStartPos, 8 ppqPos beyond
// the bar, 9 negative loop end, 10 negative loop start (9 and 10 only while
// looping). A loop range that does not hold the position quietly clears
// looping. A stopped record's tempo that is not a finite number becomes the
// default 120. Otherwise samplesToBarStart, ppqAdvance, barStartsInBlock and
// loopWrapsInBlock are derived and the result is true.
//
// Runs on the thread that owns the record (the render thread for sources);
// takes no lock, allocates nothing, and logs only for an inconsistent record.
bool prepareSyncInfo(SyncInfo& info, std::int32_t blockLength, std::string_view label, double sampleRate);

// Samples from the block's start to the bar line k bars after the next one
// (k = 0 gives samplesToBarStart), in a playing record prepareSyncInfo
// completed: bars shorter than a block put more than one bar line in it.
// Truncated like samplesToBarStart; the largest int32 beyond 32 bits.
std::int32_t samplesToBarLine(const SyncInfo& info, std::int32_t k);

// The record from, for a reader that counts samples at rate (above 0; from
// has a rate above 0): quarter notes, tempo and the time its block spans
// stay, while the sample position, the block's samples and the distance to
// the next bar line are counted at rate. A module inside a 2x rate adapter
// following a source at 48 kHz meets a bar line 100 samples into the block
// 200 samples into its own. A position between two samples at rate starts
// the block on the one before, its quarter-note position with it (in the
// bar before when a bar line lies between them). Allocates nothing.
void resampleSyncInfo(const SyncInfo& from, SyncInfo& to, double rate);

// A playing record moved on by samples (above 0) of its own: the position,
// the quarter-note position with the bar it lies in, and the distance to the
// next bar line, a bar line on the new position counting 0. Allocates nothing.
void moveSyncView(SyncInfo& info, double samples);

} // namespace kestro
