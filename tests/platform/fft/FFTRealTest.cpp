/*
 * Checks the real FFT against a transform summed directly in long double. For the forward
 * direction, naiveDFT and pack give the expected output; for the backward one, naiveInverse
 * unpacks the same layout and sums it. Neither direction scales, so a round trip returns N times
 * the input. Further tests cover single components, shared input and output arrays, refused
 * lengths, allocation and use from several threads.
 */
#include "platform/fft/FFTReal.h"

#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <thread>
#include <vector>

namespace kestro {
namespace fft_real_test {

using Spectrum = std::vector<std::complex<long double>>;

// Written out in full because M_PI holds only double precision, which would limit the reference
// sums.
constexpr long double kTwoPi = 6.283185307179586476925286766559L;

// e^(sign 2 pi i j / N) for j = 0 .. N-1, in long double.
std::vector<std::complex<long double>> twiddles(std::size_t n, int sign) {
    std::vector<std::complex<long double>> w(n);
    for (std::size_t j = 0; j < n; ++j) {
        // Each angle is computed from j afresh, so rounding does not build up along the table as
        // it would with repeated multiplication. The sign meets kTwoPi first and is a long double
        // before it meets the unsigned length.
        const long double angle = sign * kTwoPi * static_cast<long double>(j) / n;
        w[j] = {std::cos(angle), std::sin(angle)};
    }
    return w;
}

// X[k] = sum x[n] e^(-2 pi i k n / N), for k = 0 .. N-1.
Spectrum naiveDFT(const std::vector<double>& x) {
    const std::size_t n = x.size();
    const auto w = twiddles(n, -1);
    Spectrum out(n);
    for (std::size_t k = 0; k < n; ++k) {
        std::complex<long double> sum = 0;
        // The factors repeat every n steps, so a table of n serves all products: for n = 8, k = 3,
        // j = 5 the index is 15 % 8 = 7.
        for (std::size_t j = 0; j < n; ++j)
            sum += static_cast<long double>(x[j]) * w[(k * j) % n];
        out[k] = sum;
    }
    return out;
}

// The packed layout: Re X[0..M], then -Im X[1..M-1].
std::vector<double> pack(const Spectrum& spectrum) {
    const std::size_t n = spectrum.size();
    const std::size_t m = n / 2;
    std::vector<double> f(n);
    // For n = 8, m is 4: the real parts fill f[0..4] and the loop below fills f[5..7] from bins 1
    // to 3. The test k < n keeps an empty spectrum from being read.
    for (std::size_t k = 0; k <= m && k < n; ++k)
        f[k] = static_cast<double>(spectrum[k].real());
    // Bins 0 and m have no imaginary part when the input is real, so leaving them out loses
    // nothing and the layout holds exactly n values.
    for (std::size_t k = 1; k < m; ++k)
        f[m + k] = static_cast<double>(-spectrum[k].imag());
    return f;
}

// sum over k of X[k] e^(2 pi i k n / N) with X[N-k] = conj X[k], from the
// packed layout: N times the inverse DFT.
std::vector<long double> naiveInverse(const std::vector<double>& f) {
    const std::size_t n = f.size();
    const std::size_t m = n / 2;
    Spectrum full(n);
    full[0] = f[0];
    if (n > 1)
        full[m] = f[m];
    for (std::size_t k = 1; k < m; ++k) {
        // The layout stores the imaginary part negated, so it is negated again here. The mirrored
        // half is the conjugate, as the spectrum of a real signal requires.
        full[k] = {f[k], -f[m + k]};
        full[n - k] = std::conj(full[k]);
    }
    const auto w = twiddles(n, 1);
    std::vector<long double> x(n);
    for (std::size_t j = 0; j < n; ++j) {
        std::complex<long double> sum = 0;
        for (std::size_t k = 0; k < n; ++k)
            sum += full[k] * w[(k * j) % n];
        // The conjugate halves cancel each other's imaginary parts, so only rounding is discarded.
        x[j] = sum.real();
    }
    return x;
}

// The seed fixes the sequence, so a failing case fails again with the same input.
std::vector<double> randomSignal(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> x(n);
    for (double& v : x)
        v = dist(rng);
    return x;
}

// Rounding of a radix-2 transform grows about like sqrt(N) log N for inputs
// of unit size; this bound is some ten times what the transform shows here.
double tolerance(std::size_t n) {
    // The added 1 keeps the bound above zero for n = 1, where the logarithm is 0. For n = 1024 it
    // gives 1e-15 * 32 * 11, about 3.5e-13.
    return 1e-15 * std::sqrt(static_cast<double>(n)) * (std::log2(static_cast<double>(n)) + 1.0);
}

// The direct sums cost n * n products, already some four million at 2048. Longer transforms are
// checked by the round trip instead.
const std::uint32_t kDFTSizes[] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048};

TEST(FFTReal, ForwardMatchesNaiveDFTInPackedLayout) {
    for (std::uint32_t n : kDFTSizes) {
        SCOPED_TRACE(n);
        FFTReal fft(n);
        ASSERT_TRUE(fft.isValid());
        EXPECT_EQ(fft.length(), n);
        const std::vector<double> x = randomSignal(n, n);
        const std::vector<double> expected = pack(naiveDFT(x));
        // The filler lies far outside the tolerance, so a position the transform fails to write is
        // caught.
        std::vector<double> f(n, 99.0);
        fft.forward(x.data(), f.data());
        for (std::uint32_t k = 0; k < n; ++k)
            ASSERT_NEAR(f[k], expected[k], tolerance(n)) << "position " << k;
    }
}

TEST(FFTReal, BackwardMatchesNaiveInverseTimesN) {
    for (std::uint32_t n : kDFTSizes) {
        SCOPED_TRACE(n);
        FFTReal fft(n);
        // Any N reals are a valid packed spectrum.
        const std::vector<double> f = randomSignal(n, 1000 + n);
        const std::vector<long double> expected = naiveInverse(f);
        std::vector<double> x(n, 99.0);
        fft.backward(f.data(), x.data());
        for (std::uint32_t j = 0; j < n; ++j)
            ASSERT_NEAR(x[j], static_cast<double>(expected[j]), tolerance(n)) << "sample " << j;
    }
}

TEST(FFTReal, SignsAndPlacesOfSingleComponents) {
    constexpr std::uint32_t n = 64;
    constexpr std::uint32_t m = n / 2;
    struct Case {
        const char* name;
        // A plain function pointer: the lambdas capture nothing, and can still use n and m because
        // these are constexpr.
        double (*signal)(std::uint32_t j);
        std::uint32_t position;  // the only non-zero entry
        double value;
    };
    // A constant or alternating signal puts its full sum, 64, in one real bin. A sine or cosine
    // shares its sum with the mirrored bin and shows 32. The sine at bin 5 lands at 32 + 5 = 37,
    // the one at bin 31 at 63, the last position.
    const Case cases[] = {
        {"dc", [](std::uint32_t) { return 1.0; }, 0, double(n)},
        {"nyquist", [](std::uint32_t j) { return j % 2 ? -1.0 : 1.0; }, m, double(n)},
        {"cosine at bin 5", [](std::uint32_t j) { return std::cos(2 * M_PI * 5 * j / n); }, 5, n / 2.0},
        // X[5] = -i N/2, stored negated.
        {"sine at bin 5", [](std::uint32_t j) { return std::sin(2 * M_PI * 5 * j / n); }, m + 5, n / 2.0},
        {"sine at bin 1", [](std::uint32_t j) { return std::sin(2 * M_PI * j / n); }, m + 1, n / 2.0},
        {"sine at last bin", [](std::uint32_t j) { return std::sin(2 * M_PI * (m - 1) * j / n); }, n - 1, n / 2.0},
    };
    FFTReal fft(n);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> x(n), f(n);
        for (std::uint32_t j = 0; j < n; ++j)
            x[j] = c.signal(j);
        fft.forward(x.data(), f.data());
        for (std::uint32_t k = 0; k < n; ++k)
            EXPECT_NEAR(f[k], k == c.position ? c.value : 0.0, 1e-12) << "position " << k;
    }
}

TEST(FFTReal, RoundTripGivesNTimesTheInput) {
    for (std::uint32_t n : {1u, 2u, 32u, 4096u, 65536u, 131072u}) {
        SCOPED_TRACE(n);
        FFTReal fft(n);
        const std::vector<double> x = randomSignal(n, 7 * n);
        std::vector<double> f(n), y(n);
        fft.forward(x.data(), f.data());
        fft.backward(f.data(), y.data());
        double worst = 0;
        for (std::uint32_t j = 0; j < n; ++j)
            worst = std::max(worst, std::fabs(y[j] / n - x[j]));
        EXPECT_LT(worst, 1e-14 * (std::log2(double(n)) + 1.0));
    }
}

TEST(FFTReal, SameArrayForInputAndOutput) {
    constexpr std::uint32_t n = 256;
    FFTReal fft(n);
    const std::vector<double> x = randomSignal(n, 3);
    std::vector<double> separate(n);
    fft.forward(x.data(), separate.data());

    std::vector<double> inPlace = x;
    fft.forward(inPlace.data(), inPlace.data());
    // Compared exactly, not within a tolerance: working in place must not change even the
    // rounding.
    EXPECT_EQ(inPlace, separate);

    fft.backward(inPlace.data(), inPlace.data());
    for (std::uint32_t j = 0; j < n; ++j)
        ASSERT_NEAR(inPlace[j] / n, x[j], 1e-14);
}

TEST(FFTReal, InputIsLeftUnchanged) {
    constexpr std::uint32_t n = 128;
    FFTReal fft(n);
    const std::vector<double> x = randomSignal(n, 5);
    std::vector<double> input = x, f(n), y(n);
    fft.forward(input.data(), f.data());
    EXPECT_EQ(input, x);
    // The backward transform must spare its input as well, so the spectrum is kept for comparison.
    const std::vector<double> spectrum = f;
    fft.backward(f.data(), y.data());
    EXPECT_EQ(f, spectrum);
}

TEST(FFTReal, UnsupportedLengthsAreLoggedAndGiveZeros) {
    // Zero and lengths that are not powers of two. The object is still made and length() still
    // reports what was asked for, but isValid() is false.
    for (std::uint32_t n : {0u, 3u, 100u, 513u, 6144u}) {
        SCOPED_TRACE(n);
        test::LogCapture log;
        FFTReal fft(n);
        EXPECT_FALSE(fft.isValid());
        EXPECT_EQ(fft.length(), n);
        EXPECT_TRUE(log.containsError("FFTReal: unsupported length " + std::to_string(n)));
        // Input and filler differ from zero and from each other, so output that is left alone or
        // copied from the input fails. For n = 0 the arrays are empty and nothing may be written.
        std::vector<double> x(n, 1.0), out(n, 5.0);
        fft.forward(x.data(), out.data());
        EXPECT_EQ(out, std::vector<double>(n, 0.0));
        std::fill(out.begin(), out.end(), 5.0);
        fft.backward(x.data(), out.data());
        EXPECT_EQ(out, std::vector<double>(n, 0.0));
    }
    test::LogCapture log;
    FFTReal tooLong(FFTReal::kMaxLength * 2);
    EXPECT_FALSE(tooLong.isValid());
    EXPECT_TRUE(log.containsError("FFTReal: unsupported length " + std::to_string(FFTReal::kMaxLength * 2)));
}

TEST(FFTReal, TransformsDoNotAllocate) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";
    for (std::uint32_t n : {1u, 32u, 128u, 512u, 4096u, 8192u, 32768u, 131072u}) {
        SCOPED_TRACE(n);
        FFTReal fft(n);
        std::vector<double> x = randomSignal(n, n), f(n);
        // Started after the transform object and the vectors exist, so that only the transforms
        // are counted.
        test::AllocationCounter counter;
        for (int i = 0; i < 3; ++i) {
            fft.forward(x.data(), f.data());
            // Writes back into x, which grows by a factor of n each round. At 131072 three rounds
            // give about 2.3e15, well within a double.
            fft.backward(f.data(), x.data());
        }
        EXPECT_EQ(counter.count(), 0u);
    }
}

TEST(FFTReal, CountsAllocationsWhenAvailable) {
    // Guards the check above against a counter that never counts.
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";
    test::AllocationCounter counter;
    // Two allocations at least: the vector object itself and its 1000 elements.
    auto block = std::make_unique<std::vector<double>>(1000);
    EXPECT_GE(counter.count(), 2u);
}

// The planner is shared process-wide; objects are made on several threads
// (instances and adapters) and must each come out right.
TEST(FFTReal, ObjectsMadeOnSeveralThreadsAtOnce) {
    constexpr std::uint32_t n = 1024;
    const std::vector<double> x = randomSignal(n, 11);
    std::vector<double> reference(n);
    // Made before any other thread starts, so the reference owes nothing to concurrent use.
    FFTReal(n).forward(x.data(), reference.data());

    constexpr int kThreads = 4;
    std::vector<std::vector<double>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because t moves on while the thread runs. Each thread
        // touches only its own element of results, which is sized beforehand, so no lock is
        // needed.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                // Cycles through lengths 1024, 512 and 256, so objects of different lengths are
                // made side by side. Only the rounds at full length are transformed and kept, the
                // last being round 18.
                FFTReal fft(n >> (round % 3));
                if (round % 3 == 0) {
                    results[t].assign(n, 0.0);
                    fft.forward(x.data(), results[t].data());
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(results[t], reference) << "thread " << t;
}

} // namespace fft_real_test
} // namespace kestro
