#pragma once

#include <cstdint>

namespace kestro {

// Voss-McCartney pink noise with 16 rows. Every instance draws from one
// process-wide linear congruential seed, starting at 22222 when the library
// is loaded and never reset.
class PinkNoiseState {
public:
    // Render thread: the next value, within +-1.6. Several instances may run
    // on different host threads; each seed update is one atomic step.
    double next();

    // Any thread: the process-wide seed as it stands (for tests).
    static std::int64_t currentSeed();

private:
    static constexpr int kRows = 16;
    std::int64_t rows[kRows] = {};
    std::int64_t runningSum = 0;
    std::int32_t index = 0;
};

} // namespace kestro
