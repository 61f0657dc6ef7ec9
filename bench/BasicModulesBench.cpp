// Cost of one block of each basic module with its sample inputs fed by one
// source module: the module's own processing plus one pull. The counter
// "per_sample" is the time per sample of the block.

#include "modules/basic/ADSREnvelope.h"
#include "modules/basic/Accum.h"
#include "modules/basic/AllpassFilter.h"
#include "modules/basic/BinaryLogicOperator.h"
#include "modules/basic/BinaryOperator.h"
#include "modules/basic/Change.h"
#include "modules/basic/Clip.h"
#include "modules/basic/Constant.h"
#include "modules/basic/Counter.h"
#include "modules/basic/LFSR.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/ModuleWiring.h"
#include "tests/fixtures/ProbeModule.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

namespace {

using namespace kestro;

// Outputs the same slow ramps every block, one per input of the module
// under test, so that gates, resets and operands all change.
class RampSource : public test::ProbeModule {
public:
    explicit RampSource(std::uint32_t outputs) : ProbeModule(test::PortCounts{.sampleOut = outputs}) {}
    void render() override {
        const std::int32_t n = block();
        for (std::uint32_t k = 0; k < sampleOutCount; ++k)
            for (std::int32_t i = 0; i < n; ++i)
                out(k)[i] = static_cast<Sample>(((i + 7 * static_cast<std::int32_t>(k)) % 64) / 32.0 - 0.5);
    }
};

template <class Module>
void runModule(benchmark::State& state) {
    const auto block = static_cast<std::int32_t>(state.range(0));
    test::FakeVorbelContext context(block);
    Module module;
    module.init(&context, context.getDSPInfo());
    module.start();
    const auto inputs = static_cast<std::uint32_t>(module.getChannels(DirectionInput).size());
    RampSource source(inputs > 0 ? inputs : 1);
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

BENCHMARK(runModule<BinaryOperator>)->Apply(blocks);
BENCHMARK(runModule<BinaryLogicOperator>)->Apply(blocks);
BENCHMARK(runModule<Clip>)->Apply(blocks);
BENCHMARK(runModule<Constant>)->Apply(blocks);
BENCHMARK(runModule<Counter>)->Apply(blocks);
BENCHMARK(runModule<Change>)->Apply(blocks);
BENCHMARK(runModule<ADSREnvelope>)->Apply(blocks);
BENCHMARK(runModule<Accum>)->Apply(blocks);
BENCHMARK(runModule<LFSR>)->Apply(blocks);
BENCHMARK(runModule<AllpassFilter>)->Apply(blocks);
