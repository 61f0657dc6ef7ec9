#pragma once

#include <algorithm>
#include <cstdint>

namespace kestro {

// A draw of rand() (0 to 2^31 - 1) as a uniform value: draw x (2^31 + 1)/2^61
// - 1 in [-1, 1), or draw x (2^31 + 1)/2^62 in [0, 1), in double or single
// precision. The top draws round up to 1 (the last one in double precision,
// the last 33 or 65 in single), outside those ranges: they give the largest
// value below 1 instead. Any thread.
class UniformDraw {
public:
    static double signedDouble(std::int32_t draw) { return std::min(draw * kSignedScale - 1.0, kBelowOne); }
    static float signedSingle(std::int32_t draw) {
        return std::min(static_cast<float>(draw * kSignedScale - 1.0), kBelowOneSingle);
    }
    static float unsignedSingle(std::int32_t draw) {
        return std::min(static_cast<float>(draw * kUnsignedScale), kBelowOneSingle);
    }

private:
    static constexpr double kSignedScale = 9.313225750491594e-10;
    static constexpr double kUnsignedScale = 4.656612875245797e-10;
    static constexpr double kBelowOne = 1.0 - 0x1p-53;
    static constexpr float kBelowOneSingle = 1.0f - 0x1p-24f;
};

} // namespace kestro
