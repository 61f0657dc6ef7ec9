// The render plan inside groups and containers: one chain of multiply
// modules ("*" Binary Operators, each multiplying by one shared Constant of
// 1.001), laid out five ways, rendered in process as the host device renders
// (the plan run, then the root asked):
//
//   layout 0: the chain at the top level;
//   layout 1: the chain inside one group (signal and constant fed in);
//   layout 2: the chain cut into groups of 20, the groups in a row;
//   layout 3: the chain as the voice of a polyphonic container, 1 voice;
//   layout 4: the same with 8 voices held (the counters per voice).
//
// "per_sample" is the time per module-sample of one voice's chain. Run
// pinned, interleaved and repeated, the "_min" rows are the figures:
//   taskset -c 7 bench_RenderPlanBench --benchmark_repetitions=9 \
//     --benchmark_enable_random_interleaving=true --benchmark_min_time=0.2

#include "engine/group/VorbelGroup.h"
#include "engine/module/RenderPlan.h"
#include "engine/parameters/Parameter.h"
#include "engine/poly/PolyphonicVorbel.h"
#include "engine/poly/VoiceCloner.h"
#include "modules/basic/BinaryOperator.h"
#include "modules/basic/Constant.h"

#include "tests/fixtures/FakeEngineContext.h"
#include "tests/fixtures/ModuleWiring.h"
#include "tests/fixtures/ProbeModule.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace kestro;
using test::PortCounts;

constexpr std::size_t kModules = 400;
constexpr std::size_t kGroupSize = 20;

// A sine on its output, written once.
class Signal : public test::ProbeModule {
public:
    Signal() : ProbeModule(PortCounts{.sampleOut = 1}) {}
    void render() override {
        if (written_)
            return;
        for (std::int32_t i = 0; i < block(); ++i)
            out(0)[i] = static_cast<Sample>(std::sin(0.01 * i));
        written_ = true;
    }

private:
    bool written_ = false;
};

// Note-ons on its MIDI output in the first block, one a voice.
class Notes : public test::ProbeModule {
public:
    explicit Notes(int count) : ProbeModule(PortCounts{.midiOut = 1}), count_(count) {}
    void render() override {
        if (sent_)
            return;
        for (int n = 0; n < count_; ++n)
            midiOutput(0).push_back(makeMIDIEvent(0x90, static_cast<std::uint8_t>(60 + n), 100, 0));
        sent_ = true;
    }

private:
    int count_;
    bool sent_ = false;
};

constexpr double kFactor = 1.001;

void set(Vorbel& module, std::int32_t id, double value) {
    Parameter* parameter = module.getParameter(id);
    module.setParameter(parameter, value);
    module.fireParameterUpdate(parameter, true);
}

template <class T, class... Args>
T* add(VorbelGroup& group, VorbelContext& context, Args... args) {
    auto module = std::make_unique<T>(args...);
    module->init(&context, context.getDSPInfo());
    T* raw = module.get();
    group.addChild(std::unique_ptr<Vorbel>(std::move(module)));
    return raw;
}

std::unique_ptr<VorbelGroup> makeGroup(VorbelContext& context, VorbelGroup* parent, const PortCounts& c) {
    auto group = std::make_unique<VorbelGroup>(parent);
    group->init(&context, context.getDSPInfo());
#if VORBEL_HAS_DISCRETE
    group->setChannels(c.sampleIn, c.sampleOut, c.midiIn, c.midiOut, 0, 0, 0, 0, 0, 0);
#else
    group->setChannels(c.sampleIn, c.sampleOut, c.midiIn, c.midiOut, 0, 0, 0, 0);
#endif
    return group;
}

VorbelGroup* addGroup(VorbelGroup& parent, VorbelContext& context, const PortCounts& c) {
    auto group = makeGroup(context, &parent, c);
    VorbelGroup* raw = group.get();
    parent.addChild(std::unique_ptr<Vorbel>(std::move(group)));
    return raw;
}

LinkInfo cable(const Vorbel& producer, std::int32_t output, const Vorbel& listener, std::int32_t input) {
    return LinkInfo{producer.getUID(), output, listener.getUID(), input};
}

// count multiplies inside group, from its input 0 (or from) to its output
// (or returned), each multiplying by its input 1 (or by one).
Vorbel* chainInside(VorbelGroup& group, VorbelContext& context, std::size_t count, const std::string& from,
                    std::int32_t fromOutput, const std::string& one) {
    std::string previous = from;
    std::int32_t output = fromOutput;
    Vorbel* last = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        auto* multiply = add<BinaryOperator>(group, context);
        multiply->start();
        set(*multiply, BinaryOperator::OperatorId, BinaryOperator::Multiply);
        group.linkVorbels({previous, output, multiply->getUID(), BinaryOperator::LeftIn}, true);
        group.linkVorbels({one, one == group.getUID() ? 1 : 0, multiply->getUID(), BinaryOperator::RightIn}, true);
        previous = multiply->getUID();
        output = 0;
        last = multiply;
    }
    return last;
}

// The chain in groups of `size`, in a row inside parent, from source.
Vorbel* groupsInRow(VorbelGroup& parent, VorbelContext& context, std::size_t size, Vorbel& source, Vorbel& one) {
    Vorbel* previous = &source;
    for (std::size_t done = 0; done < kModules; done += size) {
        VorbelGroup* group = addGroup(parent, context, PortCounts{.sampleIn = 2, .sampleOut = 1});
        Vorbel* last = chainInside(*group, context, size, group->getUID(), 0, group->getUID());
        group->linkVorbels({last->getUID(), 0, group->getUID(), 0}, true);
        parent.linkVorbels(cable(*previous, 0, *group, 0), true);
        parent.linkVorbels(cable(one, 0, *group, 1), true);
        previous = group;
    }
    return previous;
}

// A voice: MIDI in (for the allocator only), signal and constant in; the
// chain on output 0, the constant (held: never free) as the activity.
VorbelGroup* chainVoice(VorbelContext& context, DSPInfo* info) {
    (void)info;
    auto group = makeGroup(context, nullptr, PortCounts{.sampleIn = 2, .sampleOut = 2, .midiIn = 1});
    const std::string uid = group->getUID();
    Vorbel* last = chainInside(*group, context, kModules, uid, 0, uid);
    group->linkVorbels({last->getUID(), 0, uid, 0}, true);
    group->linkVorbels({uid, 1, uid, 1}, true);
    return group.release();
}

// Copies are built again.
class Rebuild : public VoiceCloner {
public:
    bool capture(VorbelGroup&) override { return true; }
    VorbelGroup* makeCopy(VorbelContext* context, DSPInfo* info) override { return chainVoice(*context, info); }
};

void Chains(benchmark::State& state) {
    const auto layout = state.range(0);
    const auto block = static_cast<std::int32_t>(state.range(1));
    test::FakeEngineContext context(block);
    Rebuild cloner;
    auto top = makeGroup(context, nullptr, {});
    auto* source = add<Signal>(*top, context);
    auto* one = add<Constant>(*top, context);
    one->start();
    set(*one, Constant::ValueId, kFactor);
    Vorbel* root = nullptr;
    std::size_t voices = 1;
    switch (layout) {
    case 0:
        root = chainInside(*top, context, kModules, source->getUID(), 0, one->getUID());
        break;
    case 1:
    case 2:
        root = groupsInRow(*top, context, layout == 1 ? kModules : kGroupSize, *source, *one);
        break;
    default: {
        voices = layout == 3 ? 1 : 8;
        auto* notes = add<Notes>(*top, context, static_cast<int>(voices));
        auto* poly = new PolyphonicVorbel(&context, chainVoice(context, context.getDSPInfo()),
                                          static_cast<std::uint32_t>(voices), &cloner);
        poly->init(&context, context.getDSPInfo());
        top->addChild(std::unique_ptr<Vorbel>(poly));
        top->linkVorbels(cable(*notes, 0, *poly, 2), true);
        top->linkVorbels(cable(*source, 0, *poly, 0), true);
        top->linkVorbels(cable(*one, 0, *poly, 1), true);
        root = poly;
        break;
    }
    }
    RenderPlan plan;
    std::uint64_t time = 0;
    auto render = [&] {
        if (!plan.current(0)) {
            plan.begin(0);
            plan.addRoot(root);
        }
        plan.run(time);
        benchmark::DoNotOptimize(test::pullSampleBlock(*root, 0, time));
        time += static_cast<std::uint64_t>(block);
    };
    for (int warm = 0; warm < 8; ++warm)
        render();
    // Every voice's chain multiplies the sine by the factor 400 times.
    Sample expected = static_cast<Sample>(std::sin(0.01));
    for (std::size_t i = 0; i < kModules; ++i)
        expected *= static_cast<Sample>(kFactor);
    Sample sum = 0;
    for (std::size_t v = 0; v < voices; ++v)
        sum += expected;
    const Sample* out = test::pullSampleBlock(*root, 0, time - static_cast<std::uint64_t>(block));
    if (out[1] != sum)
        state.SkipWithError(("the chain gives " + std::to_string(out[1])).c_str());
    for (auto _ : state)
        render();
    const double samples = static_cast<double>(state.iterations() * kModules * voices) * block;
    state.counters["per_sample"] =
        benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(Chains)->Apply([](benchmark::internal::Benchmark* b) {
    for (std::int64_t layout = 0; layout < 5; ++layout)
        for (std::int64_t block : {64, 512})
            b->Args({layout, block});
    b->ArgNames({"layout", "block"});
    // On a busy machine the fastest repetition is the steadiest figure.
    b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
})->Unit(benchmark::kMicrosecond);
