/*
 * Turns stored 16-bit or float frames into output samples, by straight copy or by cubic
 * interpolation at a fractional position. The functions keep no state and check no bounds, so the
 * caller must pass a start for which every frame read lies inside its buffer.
 */
#include "modules/audiofile/AudioFileReaders.h"

namespace kestro::audiofile {

namespace {
namespace readers {

// The curve passes through b at f = 0 and through c at f = 1; a and d only shape the slopes there.
// At f = 0.5 it gives (9 * (b + c) - a - d) / 16.
template <class T>
T hermite(T a, T b, T c, T d, T f) {
    const T c1 = T(0.5) * (c - a);
    const T c2 = a - T(2.5) * b + T(2) * c - T(0.5) * d;
    const T c3 = T(0.5) * (d - a) + T(1.5) * (b - c);
    return ((c3 * f + c2) * f + c1) * f + b;
}

} // namespace readers
} // namespace

void readPlain16(const void* samples, Sample* out, std::uint32_t count, std::uint64_t start) {
    const auto* s = static_cast<const std::int16_t*>(samples) + start;
    // Every frame, not only whole groups of four.
    for (std::uint32_t k = 0; k < count; ++k)
        out[k] = static_cast<Sample>(static_cast<double>(s[k]) * (1.0 / 32768.0));
}

void readPlainFloat(const void* samples, Sample* out, std::uint32_t count, std::uint64_t start) {
    const auto* s = static_cast<const float*>(samples) + start;
    for (std::uint32_t k = 0; k < count; ++k)
        out[k] = static_cast<Sample>(s[k]);
}

void readHermite16(const void* samples, Sample* out, std::uint32_t count, double x, float ratio) {
    const auto* s = static_cast<const std::int16_t*>(samples);
    const double step = ratio;
    for (std::uint32_t k = 0; k < count; ++k, x += step) {
        // The cast cuts toward zero, so x must be at least 1 to keep s[i - 1] inside the buffer,
        // and two frames must follow the last position.
        const auto i = static_cast<std::int64_t>(x);
        const float a = s[i - 1], b = s[i], c = s[i + 1], d = s[i + 2];
#if VORBEL_DOUBLE_SAMPLES
        const float c1 = 0.5f * (c - a);
        const float c2 = a - 2.5f * b + 2.0f * c - 0.5f * d;
        const float c3 = 0.5f * (d - a) + 1.5f * (b - c);
        const double f = x - static_cast<double>(i);
        out[k] = (((c3 * f + c2) * f + c1) * f + b) * (1.0 / 32768.0);
#else
        const auto f = static_cast<float>(x - static_cast<double>(i));
        out[k] = readers::hermite(a, b, c, d, f) * (1.0f / 32768.0f);
#endif
    }
}

void readHermiteFloat(const void* samples, Sample* out, std::uint32_t count, double x, float ratio) {
    const auto* s = static_cast<const float*>(samples);
    const double step = ratio;
    for (std::uint32_t k = 0; k < count; ++k, x += step) {
        const auto i = static_cast<std::int64_t>(x);
        const auto f = static_cast<float>(x - static_cast<double>(i));
        out[k] = static_cast<Sample>(readers::hermite(s[i - 1], s[i], s[i + 1], s[i + 2], f));
    }
}

} // namespace kestro::audiofile
