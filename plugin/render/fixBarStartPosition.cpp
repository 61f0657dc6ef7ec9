/*
 * Checks a reported bar start against the position and, where they disagree, recomputes it by
 * counting constant-length bars from position 0.
 */
#include "plugin/render/fixBarStartPosition.h"

#include "platform/log/TraceLog.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace kestro {

namespace {

void warnOnce(bool& warned, bool negative, const HostTransportRecord& r) {
    if (warned)
        return;
    TraceLog::error(negative ? "negative barStartPos is set but is NOT RIGHT! Compensating, but NO time signatures "
                               "changes can occur"
                             : "barStartPos is set but is NOT RIGHT! Compensating, but NO time signatures changes "
                               "can occur");
    TraceLog::errorf("in more details, sync.ppqPos:%g and sync.barStartPos:%g", r.ppqPos, r.barStartPos);
    warned = true;
}

// ppqPos / barLength toward zero, held within 32 bits.
double wholeBars(double ppqPos, double barLength) {
    constexpr double lowest = std::numeric_limits<std::int32_t>::min();
    constexpr double highest = std::numeric_limits<std::int32_t>::max();
    const double bars = std::trunc(ppqPos / barLength);
    return bars < lowest ? lowest : bars > highest ? highest : bars;
}

} // namespace

void fixBarStartPosition(HostTransportRecord& r, bool& warned) {
    if (r.timeSigNumerator < 1 || r.timeSigDenominator < 1)
        return;
    // In quarter notes: 4/4 gives 4, 6/8 gives 3.
    const double barLength = r.timeSigNumerator * 4.0 / r.timeSigDenominator;
    if (r.ppqPos > 0 && r.ppqPos > r.barStartPos + barLength) {
        warnOnce(warned, false, r);
        // In 4/4, position 9.5 with bar start 0 lies past 0 + 4; 9.5 / 4 truncates to 2 bars, so
        // the bar starts at 8.
        r.barStartPos = wholeBars(r.ppqPos, barLength) * barLength;
    } else if (r.ppqPos < 0 && r.ppqPos < r.barStartPos) {
        warnOnce(warned, true, r);
        // Truncation rounds a negative quotient up toward zero, so one bar more is taken off: in
        // 4/4, position -1 gives 0 whole bars, then -1, and the bar starts at -4.
        r.barStartPos = (wholeBars(r.ppqPos, barLength) - 1) * barLength;
    }
}

} // namespace kestro
