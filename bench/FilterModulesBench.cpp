// Cost of one block of each filter module with its inputs fed by one source
// module: a signal, a slowly moving frequency in Hz and mid-range controls.
// The counter "per_sample" is the time per sample of the block.

#include "modules/filters/BasicFilter.h"
#include "modules/filters/CombFilter.h"
#include "modules/filters/CombFilter2.h"
#include "modules/filters/CrossoverFilter.h"
#include "modules/filters/Filter.h"
#include "modules/filters/LadderFilter.h"
#include "modules/filters/MoogVCF.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/ModuleWiring.h"
#include "tests/fixtures/ProbeModule.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

using namespace kestro;

// Output 0 a ramp signal, output 1 a frequency around 1 kHz that changes
// every sample, output 2 a resonance or bandwidth of 0.5, output 3 a gain of
// 3 dB.
class ControlSource : public test::ProbeModule {
public:
    explicit ControlSource(std::uint32_t outputs) : ProbeModule(test::PortCounts{.sampleOut = outputs}) {}
    void render() override {
        const std::int32_t n = block();
        for (std::int32_t i = 0; i < n; ++i) {
            const double values[] = {(i % 64) / 32.0 - 1.0, 1000.0 + (i % 16), 0.5, 3.0};
            for (std::uint32_t k = 0; k < sampleOutCount && k < 4; ++k)
                out(k)[i] = static_cast<Sample>(values[k]);
        }
    }
};

template <class Module>
void runFilter(benchmark::State& state) {
    const auto block = static_cast<std::int32_t>(state.range(0));
    test::FakeVorbelContext context(block);
    Module module;
    module.init(&context, context.getDSPInfo());
    module.start();
    const auto inputs = static_cast<std::uint32_t>(module.getChannels(DirectionInput).size());
    ControlSource source(inputs);
    source.init(&context, context.getDSPInfo());
    for (std::uint32_t k = 0; k < inputs; ++k)
        test::linkModules(source, static_cast<std::int32_t>(k), module, static_cast<std::int32_t>(k));
    std::uint64_t time = 0;
    for (int warm = 0; warm < 4; ++warm, time += static_cast<std::uint64_t>(block))
        test::pullSampleBlock(module, 0, time);
    for (auto _ : state) {
        benchmark::DoNotOptimize(test::pullSampleBlock(module, 0, time));
        time += static_cast<std::uint64_t>(block);
    }
    state.counters["per_sample"] = benchmark::Counter(static_cast<double>(state.iterations() * block),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    for (std::uint32_t k = 0; k < inputs; ++k)
        test::unlinkModules(source, static_cast<std::int32_t>(k), module, static_cast<std::int32_t>(k));
}

void blocks(benchmark::internal::Benchmark* b) {
    b->Arg(64)->Arg(512);
    b->ArgNames({"block"});
}

} // namespace

BENCHMARK(runFilter<Filter>)->Apply(blocks);
BENCHMARK(runFilter<BasicFilter>)->Apply(blocks);
BENCHMARK(runFilter<CombFilter>)->Apply(blocks);
BENCHMARK(runFilter<CombFilter2>)->Apply(blocks);
BENCHMARK(runFilter<CrossoverFilter>)->Apply(blocks);
BENCHMARK(runFilter<MoogVCF>)->Apply(blocks);
BENCHMARK(runFilter<LadderFilter>)->Apply(blocks);
