#include "engine/sync/MusicalTime.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace kestro {

namespace {

// strtol as the format reads it, refused when it leaves 32 bits.
bool readPositionPart(const char* from, std::int32_t& out) {
    errno = 0;
    const long value = std::strtol(from, nullptr, 10);
    if (errno == ERANGE || value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max())
        return false;
    out = static_cast<std::int32_t>(value);
    return true;
}

void writeText(MusicalTime& time) { std::snprintf(time.text, 31, "%d.%02d.%03d", time.bar, time.beat, time.tick); }

} // namespace

bool MusicalTime::isValidSignature(std::int32_t n, std::int32_t d) {
    return n >= 1 && n <= 64 && (d == 1 || d == 2 || d == 4 || d == 8 || d == 16 || d == 32);
}

bool MusicalTime::setPPQ(double x) {
    // NaN from a float argument or a text such as 1e400 would make the bar
    // conversion below undefined; they count as a negative position.
    if (!(x >= 0) || !std::isfinite(x) || !isValidSignature(numerator, denominator))
        return false;
    const double length = barLength();
    const double bars = std::trunc(x / length);
    if (bars + 1 > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return false;
    barStartPpq = bars * length;
    bar = static_cast<std::int32_t>(bars) + 1;
    const double f = numerator * (x - barStartPpq) / length;
    const double whole = std::trunc(f);
    beat = static_cast<std::int32_t>(whole) + 1;
    tick = static_cast<std::int32_t>((f - whole) * ticksPerBeat());
    // A rounding error can land f on the numerator itself: keep the bar's last tick.
    if (beat > numerator) {
        beat = numerator;
        tick = ticksPerBeat() - 1;
    }
    ppq = x;
    writeText(*this);
    return true;
}

bool MusicalTime::setPPQInBar(double x, double barStart) {
    if (!(x >= 0) || !std::isfinite(x) || !std::isfinite(barStart) || !isValidSignature(numerator, denominator))
        return false;
    const double length = barLength();
    const double bars = std::trunc(x / length);
    if (bars + 1 > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return false;
    const double f = numerator * (x - barStart) / length;
    const double whole = std::trunc(f);
    if (!(whole >= 0) || whole >= numerator)
        return setPPQ(x);
    bar = static_cast<std::int32_t>(bars) + 1;
    barStartPpq = barStart;
    beat = static_cast<std::int32_t>(whole) + 1;
    tick = static_cast<std::int32_t>((f - whole) * ticksPerBeat());
    ppq = x;
    writeText(*this);
    return true;
}

bool MusicalTime::setSignature(std::int32_t newNumerator, std::int32_t newDenominator) {
    if (!isValidSignature(newNumerator, newDenominator))
        return false;
    numerator = newNumerator;
    denominator = newDenominator;
    if (ppq >= 0)
        setPPQ(ppq);
    return true;
}

bool parseMusicalPosition(MusicalTime& time, const char* text) {
    // A zero denominator would divide by zero below.
    if (!text || time.denominator <= 0)
        return false;
    std::int32_t bar = 0, beat = 0, tick = 0;
    if (!readPositionPart(text, bar))
        return false;
    const char* dot = std::strchr(text, '.');
    if (!dot || !readPositionPart(dot + 1, beat))
        return false;
    dot = std::strchr(dot + 1, '.');
    if (!dot || !readPositionPart(dot + 1, tick))
        return false;
    const std::int64_t ticksPerBeat = 480 / time.denominator;
    // Zero and negative parts are read as written; callers that cannot carry
    // a position before the start refuse it themselves.
    if (beat > time.numerator || tick > ticksPerBeat - 1)
        return false;

    time.bar = bar;
    time.beat = beat;
    time.tick = tick;
    // 64 bits: a large bar times the numerator and the beat length leaves 32.
    const std::int64_t bars = static_cast<std::int64_t>(bar) - 1;
    time.barStartPpq = static_cast<double>(bars) * 4.0 * time.numerator / time.denominator;
    const std::int64_t ticks =
        (bars * time.numerator + static_cast<std::int64_t>(beat) - 1) * ticksPerBeat + tick;
    time.ppq = static_cast<double>(ticks) / 120.0;
    writeText(time);
    return true;
}

} // namespace kestro
