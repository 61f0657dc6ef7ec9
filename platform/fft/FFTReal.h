#pragma once

#include <cstdint>
#include <memory>

namespace kestro {

// Real FFT of one fixed power-of-two length N, with the packed spectrum
// layout the spectral modules use (M = N / 2):
//
//   f[k]      = Re X[k]    for k = 0 .. M
//   f[M + k]  = -Im X[k]   for k = 1 .. M - 1
//
// where X[k] = sum over n of x[n] e^(-2 pi i k n / N). The imaginary parts are
// stored negated. forward() is unscaled; backward() reads the same layout and
// returns N times the inverse transform, so backward(forward(x)) = N x.
class FFTReal {
public:
    static constexpr std::uint32_t kMaxLength = 1u << 24;

    // Any thread except the render thread: plans both transforms and
    // allocates their buffers. A length that is 0, not a power of two or
    // above kMaxLength is logged as an error and gives an object whose
    // transforms write zeros.
    explicit FFTReal(std::uint32_t length);
    ~FFTReal();

    FFTReal(const FFTReal&) = delete;
    FFTReal& operator=(const FFTReal&) = delete;

    std::uint32_t length() const { return length_; }
    bool isValid() const { return impl_ != nullptr; }

    // Render thread; never allocates, locks or logs. Both arrays hold
    // length() doubles and may be the same array. The object keeps its own
    // scratch, so one object serves one caller at a time.
    void forward(const double* x, double* f);
    void backward(const double* f, double* x);

private:
    struct Impl;

    std::uint32_t length_;
    std::unique_ptr<Impl> impl_;
};

} // namespace kestro
