// Cost of one block of the effect modules whose work grows with a setting:
// the FIR from a list at 1024 taps in its general and even-zero forms, the
// FIR table at its 4096 points, the time-domain convolver at blocks of 256
// and 1024, and a 32-strip stereo mixer on its whole-block path and (kept
// ramping) its per-sample path. "per_sample" is the time per sample.

#include "engine/parameters/Parameter.h"
#include "modules/filters/FIR.h"
#include "modules/filters/FIRTable.h"
#include "modules/filters/TimeDomainConvolver.h"
#include "modules/mixers/MixerStereoOut.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/ModuleWiring.h"
#include "tests/fixtures/ProbeModule.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

using namespace kestro;

class NoiseSource : public test::ProbeModule {
public:
    explicit NoiseSource(std::uint32_t outputs) : ProbeModule(test::PortCounts{.sampleOut = outputs}) {}
    void render() override {
        const std::int32_t n = block();
        for (std::uint32_t k = 0; k < sampleOutCount; ++k)
            for (std::int32_t i = 0; i < n; ++i)
                out(k)[i] = static_cast<Sample>(((i * 37 + 11 * static_cast<std::int32_t>(k)) % 101) / 50.0 - 1.0);
    }
};

// Times blocks of `module`, fed on every input; `eachBlock` runs before
// every timed block (outside nothing: it is part of the cost).
template <class EachBlock>
void timeBlocks(benchmark::State& state, Vorbel& module, test::FakeVorbelContext& context, std::int32_t block,
                EachBlock&& eachBlock) {
    const auto inputs = static_cast<std::uint32_t>(module.getChannels(DirectionInput).size());
    NoiseSource source(inputs);
    source.init(&context, context.getDSPInfo());
    for (std::uint32_t k = 0; k < inputs; ++k)
        test::linkModules(source, static_cast<std::int32_t>(k), module, static_cast<std::int32_t>(k));
    std::uint64_t time = 0;
    for (int warm = 0; warm < 4; ++warm, time += static_cast<std::uint64_t>(block))
        test::pullSampleBlock(module, 0, time);
    for (auto _ : state) {
        eachBlock();
        benchmark::DoNotOptimize(test::pullSampleBlock(module, 0, time));
        time += static_cast<std::uint64_t>(block);
    }
    state.counters["per_sample"] = benchmark::Counter(static_cast<double>(state.iterations() * block),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    for (std::uint32_t k = 0; k < inputs; ++k)
        test::unlinkModules(source, static_cast<std::int32_t>(k), module, static_cast<std::int32_t>(k));
}

// 1024 taps: all non-zero (general form) or zero at the even indices from 2
// (the even-zero form).
void firList(benchmark::State& state) {
    const bool evenZero = state.range(0) != 0;
    test::FakeVorbelContext context(512);
    FIR module;
    module.init(&context, context.getDSPInfo());
    std::string list;
    for (int k = 0; k < 1024; ++k)
        list += (k ? "," : "") + std::string(evenZero && k >= 2 && k % 2 == 0 ? "0" : "0.001");
    Parameter* zeroes = module.getParameter(FIR::ZeroesId);
    zeroes->setValue(list);
    module.executeCommand("FIR_setZeroes", "");
    module.start();
    timeBlocks(state, module, context, 512, [] {});
}

void firTable(benchmark::State& state) {
    test::FakeVorbelContext context(512);
    FIRTable module;
    module.init(&context, context.getDSPInfo());
    module.start();
    timeBlocks(state, module, context, 512, [] {});
}

void convolver(benchmark::State& state) {
    const auto block = static_cast<std::int32_t>(state.range(0));
    test::FakeVorbelContext context(block);
    TimeDomainConvolver module;
    module.init(&context, context.getDSPInfo());
    module.start();
    timeBlocks(state, module, context, block, [] {});
}

// range(0): 1 keeps a ramp running (per-sample path), 0 lets it settle.
void mixer32(benchmark::State& state) {
    const bool ramping = state.range(0) != 0;
    test::FakeVorbelContext context(512);
    MixerStereoOut module(32, 2);
    module.init(&context, context.getDSPInfo());
    module.start();
    Parameter* volume = module.getParameter(module.volumeId(3));
    double v = 0.5;
    timeBlocks(state, module, context, 512, [&] {
        if (!ramping)
            return;
        v = v == 0.5 ? 0.6 : 0.5;
        volume->setValue(v);
        module.parameterChanged(module.volumeId(3), volume);
    });
}

} // namespace

BENCHMARK(firList)->Arg(0)->Arg(1)->ArgNames({"even_zero"});
BENCHMARK(firTable);
BENCHMARK(convolver)->Arg(256)->Arg(1024)->ArgNames({"block"});
BENCHMARK(mixer32)->Arg(0)->Arg(1)->ArgNames({"ramping"});
