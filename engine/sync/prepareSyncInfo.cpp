#include "engine/sync/prepareSyncInfo.h"

#include "platform/log/TraceLog.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>

// A source fills the transport of a block (position, tempo, bar start, time
// signature, play and loop state); this routine adds what depends on the
// block: how far the block advances in quarter notes, where the next bar line
// falls in samples, and whether a bar line or the loop end falls inside the
// block. Playing records are checked first, so that a reader sees either a
// coherent playing record or a stopped default one.

namespace kestro {

namespace {

// Beyond this many whole bars the distance is folded with fmod: stepping bar
// by bar would stall the render thread on a far-off or infinite position.
constexpr double kMaxBarSteps = 1024;

// Far below a sample, far above the rounding of positions up to 10^6
// quarter notes.
constexpr double kSampleSlack = 1e-6;

// Quarter notes from ppqPos forward to the next bar line, within one bar.
double distanceToNextBar(double ppqPos, double barStartPos, double barLength) {
    if (ppqPos == barStartPos)
        return 0;
    double distance = barLength + (barStartPos - ppqPos);
    if (!std::isfinite(distance) || !std::isfinite(barLength))
        return distance;
    if (std::fabs(distance) <= kMaxBarSteps * barLength) {
        while (distance < 0)
            distance += barLength;
        while (distance > barLength)
            distance -= barLength;
        return distance;
    }
    const double folded = std::fmod(distance, barLength);
    if (distance < 0)
        return folded < 0 ? folded + barLength : 0.0;
    return folded == 0 ? barLength : folded;
}

// Truncates toward zero, at least 0; values beyond 32 bits (a tempo near 0)
// mean "no bar line for a long time" rather than an undefined conversion.
std::int32_t samplesFor(double samples) {
    if (!(samples > 0))
        return 0;
    if (samples >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    // The position carries a few units of rounding; a bar line that falls
    // on a sample must not come out one sample early (31.999999999996 for 32).
    return static_cast<std::int32_t>(samples + kSampleSlack);
}

// The first failing check's code, or 0. A position that is NaN would pass
// every comparison after it, and a reader that runs its own position on
// from a record (the re-blocking adapter) would carry it for as long as the
// source plays.
int checkPlaying(const SyncInfo& info) {
    if (!(info.sampleRate > 0))
        return 1;
    if (std::isnan(info.ppqPos) || std::isnan(info.barStartPos))
        return 2;
    if (!(info.tempo > 0))
        return 3;
    if (info.numerator < 1)
        return 5;
    if (info.denominator < 1)
        return 6;
    if (info.barStartPos > info.ppqPos)
        return 7;
    if (info.ppqPos > info.barStartPos + info.barLength)
        return 8;
    if (info.looping && info.cycleEndPos < 0)
        return 9;
    if (info.looping && info.cycleStartPos < 0)
        return 10;
    return 0;
}

// A source that sends a bad record sends it every block: each (label, code)
// is reported at its 1st, 2nd, 4th, 8th... time, so the log grows with the
// logarithm of the blocks, not with them. Slots are shared by every thread
// and taken by hash; a race or a collision only reports a line more or less.
struct ReportedRecord {
    std::atomic<std::uint64_t> key{0};
    std::atomic<std::uint64_t> count{0};
};
constexpr std::size_t kReportSlots = 16;
ReportedRecord reported[kReportSlots];

// How many times (label, code) has now been reported in a row of its slot.
std::uint64_t countReport(std::string_view label, int code) {
    std::uint64_t key = 14695981039346656037ull;
    for (const char c : label)
        key = (key ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    key = (key ^ static_cast<std::uint64_t>(code)) * 1099511628211ull;
    key |= 1;  // never the empty slot's 0
    ReportedRecord& slot = reported[key % kReportSlots];
    if (slot.key.exchange(key, std::memory_order_relaxed) != key) {
        slot.count.store(1, std::memory_order_relaxed);
        return 1;
    }
    return slot.count.fetch_add(1, std::memory_order_relaxed) + 1;
}

void report(const SyncInfo& info, std::string_view label, int code) {
    const std::uint64_t n = countReport(label, code);
    if ((n & (n - 1)) != 0)
        return;
    char times[48] = "";
    if (n > 1)
        std::snprintf(times, sizeof times, " (%llu times)", static_cast<unsigned long long>(n));
    TraceLog::errorf("%.*s: %d ppq:%.10g L:%.10g D:%.12g bar:%.6g (%d/%d) bpm:%.6g play:%d loop:%d diff:%d"
                     " sr:%.6g sl:%d sp:%.5g ls:%.5g le:%.5g%s",
                     static_cast<int>(label.size()), label.data(), code, info.ppqPos, info.ppqAdvance,
                     info.ppqPos - info.previousPpqPos, info.barStartPos, info.numerator, info.denominator,
                     info.tempo, info.playing ? 1 : 0, info.looping ? 1 : 0, info.transportChanged ? 1 : 0,
                     info.sampleRate, info.blockLength, info.samplePos, info.cycleStartPos, info.cycleEndPos, times);
}

} // namespace

std::int32_t samplesToBarLine(const SyncInfo& info, std::int32_t k) {
    const double distance = distanceToNextBar(info.ppqPos, info.barStartPos, info.barLength) + k * info.barLength;
    return samplesFor(distance * info.sampleRate / (info.tempo / 60.0));
}

void resampleSyncInfo(const SyncInfo& from, SyncInfo& to, double rate) {
    to = from;
    const double ratio = rate / from.sampleRate;
    to.sampleRate = rate;
    // The listener's block runs from the sample floor(position x ratio) to
    // that of the block's end, as a rate adapter runs its inner block.
    const double scaled = from.samplePos * ratio;
    const double first = std::floor(scaled + kSampleSlack);
    const double end = std::floor((from.samplePos + from.blockLength) * ratio + kSampleSlack);
    to.blockLength = static_cast<std::int32_t>(end - first);
    // How far the record's position lies past that first sample; a position
    // on a sample is kept as it is.
    const double past = scaled - first;
    to.samplePos = past > kSampleSlack ? first : scaled;
    if (from.samplesToBarStart == SyncInfo::kNoBarStartYet)
        return;
    // From the position again rather than scaled: a truncated count scaled
    // up lands a sample or more early.
    if (!(past > kSampleSlack)) {
        to.samplesToBarStart = samplesToBarLine(to, 0);
        return;
    }
    // The block starts on that first sample, so its quarter-note position
    // does too: every bar line of the block counts from there. A bar line
    // between it and the position (its start behind) falls on that sample,
    // the block then starting in the bar before.
    const double samplesPerQuarter = rate / (to.tempo / 60.0);
    if (samplesPerQuarter > 0 && std::isfinite(samplesPerQuarter)) {
        to.ppqPos -= past / samplesPerQuarter;
        if (to.ppqPos < to.barStartPos) {
            if (to.barStartPos - to.ppqPos <= kSampleSlack / samplesPerQuarter)
                to.ppqPos = to.barStartPos;
            else
                to.barStartPos -= to.barLength;
        }
    }
    to.samplesToBarStart = samplesToBarLine(to, 0);
}

void moveSyncView(SyncInfo& info, double samples) {
    info.samplePos += samples;
    const double samplesPerQuarter = info.sampleRate / (info.tempo / 60.0);
    if (!(samplesPerQuarter > 0) || !std::isfinite(samplesPerQuarter) || !(info.barLength > 0))
        return;
    const double slack = kSampleSlack / samplesPerQuarter;
    info.ppqPos += samples / samplesPerQuarter;
    // The last bar line the move passed starts the bar it lands in.
    const double bars = std::floor((info.ppqPos - info.barStartPos + slack) / info.barLength);
    if (bars > 0 && bars <= kMaxBarSteps)
        info.barStartPos += bars * info.barLength;
    if (std::fabs(info.ppqPos - info.barStartPos) <= slack)
        info.ppqPos = info.barStartPos;
    if (info.samplesToBarStart != SyncInfo::kNoBarStartYet)
        info.samplesToBarStart = samplesToBarLine(info, 0);
}

bool prepareSyncInfo(SyncInfo& info, std::int32_t blockLength, std::string_view label, double sampleRate) {
    info.barLength = SyncInfo::barLengthOf(info.numerator, info.denominator);
    info.blockLength = blockLength;
    info.sampleRate = sampleRate;

    if (info.playing) {
        if (const int code = checkPlaying(info)) {
            report(info, label, code);
            info.reset();
            return false;
        }
        // The loop stays on only while the position lies inside it or less
        // than one block (the previous block's advance) before its start.
        if (info.looping &&
            (info.cycleEndPos < info.cycleStartPos || info.ppqPos > info.cycleEndPos ||
             info.cycleStartPos > info.ppqPos + info.ppqAdvance))
            info.looping = false;
    } else if (!std::isfinite(info.tempo)) {
        // A stopped host may give NaN for its tempo (or an infinity). Its
        // followers read the tempo while stopped too, as a signal or to run
        // their own position on, so it reads as the default one.
        info.tempo = SyncInfo{}.tempo;
    }

    const double quarterNotesPerSecond = info.tempo / 60.0;
    info.samplesToBarStart = samplesToBarLine(info, 0);
    // A record without a rate (a source that never ran) advances nothing,
    // rather than an infinite distance that puts a bar line in every block.
    info.ppqAdvance = sampleRate > 0 ? quarterNotesPerSecond / sampleRate * blockLength : 0.0;
    info.barStartsInBlock = info.ppqPos == info.barStartPos ||
                            info.ppqPos + info.ppqAdvance > info.barStartPos + info.barLength;
    info.loopWrapsInBlock = info.looping && (info.ppqPos == info.cycleStartPos ||
                                             info.ppqPos + info.ppqAdvance > info.cycleEndPos);
    return true;
}

} // namespace kestro
