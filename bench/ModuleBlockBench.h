#pragma once

// One block of a module pulled through the engine, its sample inputs fed by
// one source module: the loop the module benchmarks share. The counter
// "per_sample" is the time per sample of the block.

#include "engine/module/Vorbel.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/ModuleWiring.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace kestro::bench {

// Source: a module with one sample output per input of Module, built from
// the input count. Set up: called on the module before it is initialised.
template <class Module, class Source, class SetUp>
void runModuleBlock(benchmark::State& state, SetUp&& setUp) {
    const auto block = static_cast<std::int32_t>(state.range(0));
    test::FakeVorbelContext context(block);
    Module module;
    setUp(module);
    module.init(&context, context.getDSPInfo());
    module.start();
    const auto inputs = static_cast<std::uint32_t>(module.getChannels(DirectionInput).size());
    Source source(inputs);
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

inline void blockSizes(benchmark::internal::Benchmark* b) {
    b->Arg(64)->Arg(512);
    b->ArgNames({"block"});
}

} // namespace kestro::bench
