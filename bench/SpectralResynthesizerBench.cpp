// Cost of one block of the spectral resynthesizer at N = 2048 with every
// bin sounding (a sine per bin, frequencies spread over the band), blocks
// of 512 samples, overlaps 1, 2 and 4. The block that synthesises a frame
// does N samples of work per sounding bin; "per_sample" averages over the
// blocks of a whole period.

#include "modules/spectral/SpectralResynthesizer.h"
#include "plugin/app/SharedTables.h"
#include "tests/modules/spectral/SpectralRig.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using namespace kestro;

constexpr std::int32_t kBlock = 512;
constexpr std::int32_t kFFTSize = 2048;

void BM_ResynthesizerAllBins(benchmark::State& state) {
    buildSharedTables();
    const auto overlap = static_cast<std::int32_t>(state.range(0));
    test::SpectralRig rig(kBlock, kFFTSize, overlap);
    auto& planes = rig.add<test::PlaneSource>();
    auto& resynthesizer = rig.add<SpectralResynthesizer>();
    rig.link(planes, 0, resynthesizer, SpectralResynthesizer::FrequencyIn);
    rig.link(planes, 1, resynthesizer, SpectralResynthesizer::MagnitudeIn);
    const std::size_t bins = kFFTSize / 2;
    planes.frequency = {std::vector<float>(bins)};
    planes.magnitude = {std::vector<float>(bins, 0.5f / static_cast<float>(bins))};
    for (std::size_t j = 0; j < bins; ++j)
        planes.frequency[0][j] = 20.0f + 21.5f * static_cast<float>(j);
    ChannelInfo* out = &resynthesizer.getChannels(DirectionOutput)[SpectralResynthesizer::SignalOut];
    Sample* block = nullptr;
    auto pull = [&](std::uint64_t t) { resynthesizer.getSampleOutput(out, t, &block); };
    for (std::int32_t warm = 0; warm < kFFTSize / kBlock; ++warm)
        rig.runBlock(pull);
    for (auto _ : state) {
        rig.runBlock(pull);
        benchmark::DoNotOptimize(block);
    }
    state.counters["per_sample"] = benchmark::Counter(static_cast<double>(state.iterations() * kBlock),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_ResynthesizerAllBins)->Arg(1)->Arg(2)->Arg(4)->ArgName("O");

} // namespace
