#pragma once

#include "engine/core/Sample.h"

namespace kestro {

// The percussive decay the exponential envelopes share: a non-zero trigger
// sample sets the level to 1, and every sample multiplies it by a constant
// factor that reaches 1 % after the decay time plus one millisecond.
// Render thread, apart from factorFor.
class ExpDecay {
public:
    // Any thread: the per-sample factor for a decay of ms milliseconds. The
    // sign is ignored (a negative time would make the level grow without
    // bound) and a NaN reads as 0.
    static double factorFor(double ms, double samplesPerMs);

    // One sample: the envelope for trigger sample x; active is 1 while the
    // next level is above 0.0001.
    Sample next(Sample x, Sample& active, double factor) {
        if (x != 0)
            level = 1.0;
        const double y = level;
        level *= factor;
        active = level > 0.0001 ? Sample(1) : Sample(0);
        return static_cast<Sample>(y);
    }

    void silence() { level = 0.0; }

private:
    double level = 0.0;
};

} // namespace kestro
