/*
 * Times kestro::FFTReal forward and backward on a sum of a sine and a cosine. The transform
 * object, the signal and, for the backward case, its spectrum are made before the timed loop, so
 * only the transform calls are measured.
 */
#include "platform/fft/FFTReal.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

std::vector<double> signal(std::size_t n) {
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = std::sin(0.01 * static_cast<double>(i)) + 0.25 * std::cos(0.3 * static_cast<double>(i));
    return x;
}

void BM_FFTRealForward(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    kestro::FFTReal fft(n);
    const std::vector<double> x = signal(n);
    std::vector<double> f(n);
    for (auto _ : state) {
        fft.forward(x.data(), f.data());
        benchmark::DoNotOptimize(f.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
// Range adds both ends to the powers of 4 between them: 32, 64, 256, 1024, 4096, 16384, 65536,
// 131072.
BENCHMARK(BM_FFTRealForward)->RangeMultiplier(4)->Range(32, 131072);

void BM_FFTRealBackward(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    kestro::FFTReal fft(n);
    std::vector<double> f(n), x(n);
    // The temporary signal lives until this full expression ends, so its pointer holds for the
    // call.
    fft.forward(signal(n).data(), f.data());
    for (auto _ : state) {
        fft.backward(f.data(), x.data());
        benchmark::DoNotOptimize(x.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_FFTRealBackward)->RangeMultiplier(4)->Range(32, 131072);

} // namespace
