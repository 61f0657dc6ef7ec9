// Cost of the pull per module per block, for modules that do no work of
// their own: what every layout pays before any DSP happens.
//
//   Chain:       source -> m1 -> m2 -> ... -> mN, the last one pulled.
//   FanIn:       N sources, each on its own input of one sink.
//   FanInMixed:  N sources on one input of a sink (the cables are summed,
//                so this one includes copying and adding N blocks).
//   FanOut:      one source read by N modules, each on its own input of
//                one sink.
//   MultiplyChain: N Binary Operators "*" in a row, each multiplying by
//                one shared Constant of 1 (real work: the counter
//                "per_sample" is the time per module-sample).
//
// Each runs by requests only (plan:0, the recursive pull) and with the
// render plan walked first (plan:1), as the host device renders. The
// counter "per_module" is the time per module per block.

#include "engine/module/RenderPlan.h"
#include "engine/parameters/Parameter.h"
#include "modules/basic/BinaryOperator.h"
#include "modules/basic/Constant.h"

#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/ModuleWiring.h"
#include "tests/fixtures/ProbeModule.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace kestro;
using test::PortCounts;
using test::ProbeModule;

// Processing does nothing at all.
class TrivialModule : public ProbeModule {
public:
    explicit TrivialModule(std::uint32_t inputs = 1) : ProbeModule(PortCounts{.sampleIn = inputs, .sampleOut = 1}) {}
    void process() override {}
};

struct Layout {
    explicit Layout(std::int32_t block) : context(block) {}

    TrivialModule& add(std::uint32_t inputs) {
        modules.push_back(std::make_unique<TrivialModule>(inputs));
        modules.back()->init(&context, context.getDSPInfo());
        return *modules.back();
    }

    template <class Module>
    Module& addReal() {
        real.push_back(std::make_unique<Module>());
        real.back()->init(&context, context.getDSPInfo());
        real.back()->start();
        return static_cast<Module&>(*real.back());
    }

    void run(benchmark::State& state, Vorbel& pulled, std::size_t moduleCount) {
        const std::uint64_t block = static_cast<std::uint64_t>(context.getDSPInfo()->bufferSize);
        const bool withPlan = state.range(2) != 0;
        RenderPlan plan;
        plan.begin(0);
        plan.addRoot(&pulled);
        std::uint64_t time = 0;
        auto render = [&] {
            if (withPlan)
                plan.run(time);
            benchmark::DoNotOptimize(test::pullSampleBlock(pulled, 0, time));
            time += block;
        };
        for (int warm = 0; warm < 4; ++warm)
            render();
        for (auto _ : state)
            render();
        state.counters["per_module"] = benchmark::Counter(static_cast<double>(state.iterations() * moduleCount),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.counters["per_sample"] =
            benchmark::Counter(static_cast<double>(state.iterations() * moduleCount * block),
                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    test::FakeVorbelContext context;
    std::vector<std::unique_ptr<TrivialModule>> modules;
    std::vector<std::unique_ptr<Vorbel>> real;
};

void Chain(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    Layout layout(static_cast<std::int32_t>(state.range(1)));
    TrivialModule* previous = &layout.add(0);
    for (std::size_t i = 1; i < count; ++i) {
        TrivialModule& next = layout.add(1);
        test::linkModules(*previous, 0, next, 0);
        previous = &next;
    }
    layout.run(state, *previous, count);
}

void FanIn(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    Layout layout(static_cast<std::int32_t>(state.range(1)));
    TrivialModule& sink = layout.add(static_cast<std::uint32_t>(count));
    for (std::size_t i = 0; i < count; ++i)
        test::linkModules(layout.add(0), 0, sink, static_cast<std::int32_t>(i));
    layout.run(state, sink, count + 1);
}

void FanInMixed(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    Layout layout(static_cast<std::int32_t>(state.range(1)));
    TrivialModule& sink = layout.add(1);
    for (std::size_t i = 0; i < count; ++i)
        test::linkModules(layout.add(0), 0, sink, 0);
    layout.run(state, sink, count + 1);
}

void FanOut(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    Layout layout(static_cast<std::int32_t>(state.range(1)));
    TrivialModule& source = layout.add(0);
    TrivialModule& sink = layout.add(static_cast<std::uint32_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        TrivialModule& reader = layout.add(1);
        test::linkModules(source, 0, reader, 0);
        test::linkModules(reader, 0, sink, static_cast<std::int32_t>(i));
    }
    layout.run(state, sink, count + 2);
}

void MultiplyChain(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    Layout layout(static_cast<std::int32_t>(state.range(1)));
    Constant& one = layout.addReal<Constant>();
    one.setParameter(one.getParameter(Constant::ValueId), 1.0);
    // A value set reaches the module's processing when it is fired.
    one.fireParameterUpdate(one.getParameter(Constant::ValueId), true);
    Vorbel* previous = &layout.add(0);
    for (std::size_t i = 0; i < count; ++i) {
        auto& multiply = layout.addReal<BinaryOperator>();
        multiply.setParameter(multiply.getParameter(BinaryOperator::OperatorId), BinaryOperator::Multiply);
        multiply.fireParameterUpdate(multiply.getParameter(BinaryOperator::OperatorId), true);
        test::linkModules(*previous, 0, multiply, BinaryOperator::LeftIn);
        test::linkModules(one, 0, multiply, BinaryOperator::RightIn);
        previous = &multiply;
    }
    layout.run(state, *previous, count);
}

void sizes(benchmark::internal::Benchmark* b) {
    for (std::int64_t plan : {0, 1})
        for (std::int64_t count : {1, 10, 100, 1000, 2000})
            for (std::int64_t block : {64, 512})
                b->Args({count, block, plan});
    b->ArgNames({"modules", "block", "plan"});
}

} // namespace

BENCHMARK(Chain)->Apply(sizes);
BENCHMARK(FanIn)->Apply(sizes);
BENCHMARK(FanInMixed)->Apply(sizes);
BENCHMARK(FanOut)->Apply(sizes);
BENCHMARK(MultiplyChain)->Apply([](benchmark::internal::Benchmark* b) {
    for (std::int64_t plan : {0, 1})
        for (std::int64_t count : {10, 400, 2000})
            for (std::int64_t block : {64, 512})
                b->Args({count, block, plan});
    b->ArgNames({"modules", "block", "plan"});
});
