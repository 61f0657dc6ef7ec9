/*
 * Converts between notes, frequencies, amplitudes and 7-bit values. The two frequency functions
 * work in opposite directions from the same base pitch function, and inputs that are not a number
 * are settled before a real is cast to an integer.
 */
#include "modules/midiconv/NoteRules.h"

#include "engine/poly/VoiceAllocator.h"

#include <algorithm>
#include <cmath>

namespace kestro::note_rules {

double noteFrequency(std::int32_t note, float cents) {
    return static_cast<double>(kestro::noteFrequency(note & 0x7F)) *
           static_cast<double>(std::pow(2.0f, heldCents(cents) / 1200.0f));
}

bool noteOfFrequency(double hz, std::int32_t& note, float& cents) {
    // Written as a negation so that not a number is refused along with zero and negatives.
    if (!(hz > 0.0) || !std::isfinite(hz))
        return false;
    // 440 Hz gives 69.5 and so note 69: the floor rounds to the nearest note, and the cents can be
    // negative.
    const double n = std::lrint(std::floor(std::log(hz * 0.14545454545454545) * 17.312340490667548 - 2.5));
    if (n < 0.0 || n > 127.0)
        return false;
    note = static_cast<std::int32_t>(n);
    cents = static_cast<float>(std::log10(hz / static_cast<double>(kestro::noteFrequency(note))) * 3986.313713864835);
    return true;
}

std::int32_t roundedTo127(double v) {
    if (std::isnan(v))
        return 0;
    const double m = 127.0 * v + 0.5;
    // Limited before the cast, which is undefined for reals beyond the integer's range.
    if (m > 1.0e6)
        return 1000000;
    if (m < -1.0e6)
        return -1000000;
    return static_cast<std::int32_t>(m);
}

std::uint8_t velocityOf(double amplitude) {
    if (amplitude >= 1.0)
        return 127;
    if (!(amplitude > -1.0))  // far below, or not a number
        return 0;
    const auto v = static_cast<std::int32_t>(amplitude * 127.0 + 0.5);
    return static_cast<std::uint8_t>(std::clamp(v, 0, 127));
}

} // namespace kestro::note_rules
