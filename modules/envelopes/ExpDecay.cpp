#include "modules/envelopes/ExpDecay.h"

#include <cmath>

namespace kestro {

double ExpDecay::factorFor(double ms, double samplesPerMs) {
    ms = std::isnan(ms) ? 0.0 : std::fabs(ms);
    // ln 0.01: after (ms + 1) milliseconds of samples the level is 1 %.
    return std::exp(-4.605170185988091 / ((ms + 1.0) * samplesPerMs));
}

} // namespace kestro
