// One block of plug-ins of our own interface (the test bundles of
// tests/fixtures/sdk) through a VorbelPlug module: the stereo gain pulled
// as the engine pulls it, and the MIDI transposer given 1000 events in the
// block, of which 512 reach it (note-offs first) and come back out.

#include "hosting/sdk/VorbelPlug.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/ModuleWiring.h"
#include "tests/fixtures/TestPaths.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace kestro {

// The module's MIDI ports, as the engine's gathering fills them.
struct VorbelPlugAccess {
    static std::vector<MIDIEvent>& midiIn(VorbelPlug& m, std::uint32_t k) { return m.midiIn[k]; }
    static std::vector<MIDIEvent>& midiOut(VorbelPlug& m, std::uint32_t k) { return m.midiOut[k]; }
};

} // namespace kestro

namespace {

using namespace kestro;

std::string bundle(const char* name) {
#ifdef VORBEL_SDK_FIXTURES
    return vorbel::test::besideTestProgram(VORBEL_SDK_FIXTURES) + "/plugins/" + name + ".bundle";
#else
    return std::string("/nonexistent/") + name + ".bundle";
#endif
}

void gainBlock(benchmark::State& state) {
    const auto block = static_cast<std::int32_t>(state.range(0));
    test::FakeVorbelContext context(block);
    VorbelPlug module("com.kestro.test.SDKGain", "SDK Gain", bundle("gain"));
    if (!module.init(&context, context.getDSPInfo())) {
        state.SkipWithError("the test bundles are not built (sdk_fixtures)");
        return;
    }
    module.start();
    std::uint64_t time = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(test::pullSampleBlock(module, 0, time));
        time += static_cast<std::uint64_t>(block);
    }
    module.stop();
    module.setContext(nullptr);
}

void transposerBlock(benchmark::State& state) {
    const auto events = static_cast<int>(state.range(0));
    test::FakeVorbelContext context(512);
    VorbelPlug module("com.kestro.test.SDKTransposer", "SDK Transposer", bundle("transposer"));
    if (!module.init(&context, context.getDSPInfo())) {
        state.SkipWithError("the test bundles are not built (sdk_fixtures)");
        return;
    }
    std::vector<MIDIEvent> block;
    for (int i = 0; i < events; ++i)
        block.push_back(makeMIDIEvent(i % 3 == 0 ? 0x80 : 0x90, static_cast<std::uint8_t>(i % 128), 64, i % 512));
    std::vector<MIDIEvent>& in = VorbelPlugAccess::midiIn(module, 0);
    in.reserve(block.size());
    for (auto _ : state) {
        in.assign(block.begin(), block.end());
        VorbelPlugAccess::midiOut(module, 0).clear();
        module.process();
        benchmark::DoNotOptimize(VorbelPlugAccess::midiOut(module, 0).data());
    }
    state.SetItemsProcessed(state.iterations() * events);
    module.setContext(nullptr);
}

} // namespace

BENCHMARK(gainBlock)->Arg(64)->Arg(512)->ArgNames({"block"});
BENCHMARK(transposerBlock)->Arg(100)->Arg(1000)->ArgNames({"events"});
