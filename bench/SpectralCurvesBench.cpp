// Cost of one frame of Bin Delay at 8192 bins (FFT size 16384), every bin
// delayed by its own time (spread over the whole ring, so reads land on
// rows far apart), against a frame passed through (all delays 0). Blocks of
// 512 samples at overlap 2 carry one frame each. "per_bin" is the time per
// bin of one frame.

#include "modules/spectral/SpectralBinDelay.h"
#include "tests/modules/spectral/SpectralRig.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using namespace kestro;

void BM_BinDelay(benchmark::State& state) {
    constexpr std::int32_t kBins = 8192;
    const bool spread = state.range(0) != 0;
    test::SpectralRig rig(512, 2 * kBins, 2);
    auto& planes = rig.add<test::PlaneSource>();
    auto& delay = rig.add<SpectralBinDelay>(true);
    rig.link(planes, 0, delay, SpectralBinDelay::FrequencyIn);
    rig.link(planes, 1, delay, SpectralBinDelay::MagnitudeIn);
    planes.frequency = {std::vector<float>(kBins, 440.0f)};
    planes.magnitude = {std::vector<float>(kBins, 0.5f)};
    for (std::int32_t j = 0; j < kBins; ++j)
        delay.setBinValue(j, spread ? static_cast<float>((j * 7919) % 5000) : 0.0f);
    std::vector<float*> out(static_cast<std::size_t>(rig.info().framesPerBuffer), nullptr);
    ChannelInfo* port = &delay.getChannels(DirectionOutput)[SpectralBinDelay::MagnitudeOut];
    auto pull = [&](std::uint64_t t) { delay.getMagnitudeOutput(port, t, out.data()); };
    for (int warm = 0; warm < 64; ++warm)
        rig.runBlock(pull);
    for (auto _ : state) {
        rig.runBlock(pull);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["per_bin"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kBins * rig.info().framesPerBuffer,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_BinDelay)->Arg(0)->Arg(1)->ArgName("spread");

} // namespace
