#include "gui/dialogs/MusicalTime.h"

#include <cerrno>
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

} // namespace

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
    std::snprintf(time.text, 31, "%d.%02d.%03d", bar, beat, tick);
    return true;
}

} // namespace kestro
