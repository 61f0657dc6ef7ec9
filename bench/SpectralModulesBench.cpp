// Cost of one block of FFT into iFFT (analysis and resynthesis of every
// frame the block completes) at FFT sizes 512 to 65536 and overlaps 2 and
// 8, blocks of 512 samples. With B < H a frame completes only every H / B
// blocks, so the time per block is the average over a whole period of N
// samples. "per_sample" is the time per sample.

#include "modules/spectral/FFT.h"
#include "modules/spectral/iFFT.h"
#include "tests/modules/spectral/SpectralRig.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using namespace kestro;

constexpr std::int32_t kBlock = 512;

void BM_FFTAndIFFT(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    const auto overlap = static_cast<std::int32_t>(state.range(1));
    test::SpectralRig rig(kBlock, n, overlap);
    auto& source = rig.add<test::SignalSource>();
    auto& fft = rig.add<FFT>();
    auto& ifft = rig.add<iFFT>();
    rig.link(source, 0, fft, FFT::SignalIn);
    rig.link(fft, FFT::FrequencyOut, ifft, iFFT::FrequencyIn);
    rig.link(fft, FFT::MagnitudeOut, ifft, iFFT::MagnitudeIn);
    source.signal.resize(static_cast<std::size_t>(n) * 4);
    for (std::size_t i = 0; i < source.signal.size(); ++i)
        source.signal[i] = static_cast<double>((i * 2654435761u) % 1000u) / 1000.0 - 0.5;
    ChannelInfo* out = &ifft.getChannels(DirectionOutput)[iFFT::SignalOut];
    Sample* block = nullptr;
    auto pull = [&](std::uint64_t t) { ifft.getSampleOutput(out, t, &block); };
    for (std::int32_t warm = 0; warm < n / kBlock + 1; ++warm)
        rig.runBlock(pull);
    for (auto _ : state) {
        rig.runBlock(pull);
        benchmark::DoNotOptimize(block);
    }
    state.counters["per_sample"] = benchmark::Counter(static_cast<double>(state.iterations() * kBlock),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_FFTAndIFFT)
    ->ArgsProduct({{512, 1024, 2048, 4096, 8192, 16384, 32768, 65536}, {2, 8}})
    ->ArgNames({"N", "O"});

} // namespace
