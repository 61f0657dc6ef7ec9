// Saving and loading layouts of 100, 1 000 and 10 000 modules, each with a
// few parameters, a preset bank and a cable to the next.

#include "engine/factory/BuiltinCatalogue.h"
#include "engine/factory/Factory.h"
#include "engine/factory/Generator.h"
#include "engine/group/VorbelGroup.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPool.h"
#include "persistence/XMLSerializer.h"
#include "platform/log/TraceLog.h"
#include "tests/fixtures/FakeEngineContext.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

namespace kestro {
namespace {

// Carries a floating-point, a text and an integer parameter, so saving and loading meet three
// kinds of value. The typeId is the one that buildLayout asks the factory for.
class BenchModule : public Vorbel {
public:
    BenchModule() {
        typeId = "com.kestro.Gain";
        sampleInCount = sampleOutCount = 1;
        addParameter(std::make_unique<Parameter>(this, 0, "Level", GuiSlider, true, 0.5, 0.0, 10.0, 0.01, "", 2));
        addParameter(std::make_unique<Parameter>(this, 1, "Label", "text", GuiTextBox, true));
        addParameter(std::make_unique<Parameter>(this, 2, "Steps", 7, GuiSlider, true, "", 0, 100));
    }
    void process() override {}
};

// Drops every line, so log output adds no writing to the timings.
class NullSink : public LogSink {
public:
    void writeLine(LogLevel, std::string_view) override {}
};

// Built once, on the first call, and shared by both benchmarks. The context is never deleted, so
// it outlives every layout that points to it. The sink is static because its address is kept after
// the lambda returns, and the maker is bound before the factory is fetched.
test::FakeEngineContext& engine() {
    static test::FakeEngineContext* context = [] {
        static NullSink sink;
        TraceLog::setSink(&sink);
        BuiltinCatalogue::bindMaker("Gain", &makeBuiltin<BenchModule>);
        Factory::get();
        return new test::FakeEngineContext();
    }();
    return *context;
}

// Places modules in rows of 100, 20 units apart: module 250 lands at x = 1000, y = 40. Each one is
// linked from the one before, so n modules have n - 1 cables.
std::unique_ptr<VorbelGroup> buildLayout(int modules) {
    test::FakeEngineContext& e = engine();
    auto top = std::make_unique<VorbelGroup>(nullptr);
    top->init(&e, e.getDSPInfo());
    Vorbel* previous = nullptr;
    for (int i = 0; i < modules; ++i) {
        // A raw pointer until addChild takes ownership below; previous may keep pointing to the
        // module after that because top holds it.
        Vorbel* m = Factory::get()->newInstance(&e, "com.kestro.Gain", std::string());
        m->init(&e, top->getDSPInfo());
        m->addGeometry({static_cast<float>(i % 100) * 20.f, static_cast<float>(i / 100) * 20.f, 100.f, 40.f});
        m->addPreset(false, true);
        m->setAttribute("State", "module " + std::to_string(i));
        top->addChild(std::unique_ptr<Vorbel>(m));
        if (previous)
            top->linkVorbels({previous->getUID(), 0, m->getUID(), 0}, false);
        previous = m;
    }
    return top;
}

// The process id keeps concurrent runs apart, and the label and count keep the benchmarks of one
// run apart, as in "-save-100.vorbel".
std::string tempPath(const char* what, int modules) {
    return "/tmp/vorbel-layout-bench-" + std::to_string(::getpid()) + "-" + what + "-" + std::to_string(modules) +
           ".vorbel";
}

void BM_SaveLayout(benchmark::State& state) {
    const int modules = static_cast<int>(state.range(0));
    std::unique_ptr<VorbelGroup> top = buildLayout(modules);
    const std::string path = tempPath("save", modules);
    // Done once, outside the loop, so the timing covers the serializer alone; each iteration
    // overwrites the same file.
    top->prepareSave();
    for (auto _ : state) {
        XMLSerializer serializer;
        benchmark::DoNotOptimize(serializer.save(top.get(), path, &engine(), false));
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * modules);
}

void BM_LoadLayout(benchmark::State& state) {
    const int modules = static_cast<int>(state.range(0));
    const std::string path = tempPath("load", modules);
    {
        // The scope destroys the source layout before the timed loop, so the loads do not run
        // beside a second full copy in memory.
        std::unique_ptr<VorbelGroup> top = buildLayout(modules);
        top->prepareSave();
        XMLSerializer serializer;
        serializer.save(top.get(), path, &engine(), false);
    }
    for (auto _ : state) {
        XMLSerializer serializer;
        std::unique_ptr<VorbelGroup> loaded(serializer.load(path, &engine(), nullptr));
        benchmark::DoNotOptimize(loaded.get());
        // Destroying thousands of modules is not part of loading, so it happens with the clock
        // stopped. Without the explicit reset it would run at the end of the iteration, inside the
        // timing.
        state.PauseTiming();
        loaded.reset();
        state.ResumeTiming();
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * modules);
}

BENCHMARK(BM_SaveLayout)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadLayout)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kestro
