// One block of an installed VST2 plug-in (MaFreeverb) through a VorbelVST
// module pulled by the engine, against the plug-in's processReplacing
// called directly with the same block: the cost of hosting it.

#include "hosting/vst2/VorbelVST.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/ModuleWiring.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <vector>

namespace {

using namespace kestro;

constexpr const char* kPlugin = "/usr/lib/vst/MaFreeverb-vst.so";

void hostedBlock(benchmark::State& state) {
    // Checked first so that a plug-in that is not installed is reported differently from one that
    // is there but fails to load. Either way the benchmark is skipped with a message and the rest
    // still run.
    if (access(kPlugin, R_OK) != 0) {
        state.SkipWithError("MaFreeverb (dpf-plugins-vst) is not installed");
        return;
    }
    const auto block = static_cast<std::int32_t>(state.range(0));
    test::FakeVorbelContext context(block);
    VorbelVST module("1145923190", "MaFreeverb", "DISTRHO", kPlugin);
    if (!module.init(&context, context.getDSPInfo())) {
        state.SkipWithError("MaFreeverb did not load");
        return;
    }
    module.start();
    std::uint64_t time = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(test::pullSampleBlock(module, 0, time));
        time += static_cast<std::uint64_t>(block);
    }
    module.stop();
}

// The smallest host callback that will do: it reports version 2400, which is VST 2.4, and answers
// 0 to every other request.
std::intptr_t silentHost(vst2::AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*, float) {
    return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

void directBlock(benchmark::State& state) {
    void* library = dlopen(kPlugin, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        state.SkipWithError("MaFreeverb (dpf-plugins-vst) is not installed");
        return;
    }
    auto entry = reinterpret_cast<vst2::PluginEntryProc>(dlsym(library, "main"));
    // A library without the entry point and an entry that returns null both end in the same check
    // below.
    vst2::AEffect* e = entry ? entry(&silentHost) : nullptr;
    if (!e) {
        state.SkipWithError("MaFreeverb did not load");
        return;
    }
    const auto block = static_cast<std::int32_t>(state.range(0));
    // Sample rate and block size are set between opening and switching on, as VST2 expects them to
    // change only while the plug-in is off.
    e->dispatcher(e, vst2::effOpen, 0, 0, nullptr, 0.0f);
    e->dispatcher(e, vst2::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    e->dispatcher(e, vst2::effSetBlockSize, 0, block, nullptr, 0.0f);
    e->dispatcher(e, vst2::effMainsChanged, 0, 1, nullptr, 0.0f);
    // One allocation holds four runs of block samples: left and right in, then left and right out.
    // With a block of 64 they start at 0, 64, 128 and 192. The plug-in overwrites the outputs, so
    // nothing builds up from one iteration to the next.
    std::vector<float> storage(static_cast<std::size_t>(4 * block), 0.25f);
    float* ins[2] = {storage.data(), storage.data() + block};
    float* outs[2] = {storage.data() + 2 * block, storage.data() + 3 * block};
    for (auto _ : state) {
        e->processReplacing(e, ins, outs, block);
        benchmark::DoNotOptimize(outs[0][0]);
    }
    // Shutdown mirrors the start: off, then closed. The effect must not be touched after effClose,
    // which ends its life.
    e->dispatcher(e, vst2::effMainsChanged, 0, 0, nullptr, 0.0f);
    e->dispatcher(e, vst2::effClose, 0, 0, nullptr, 0.0f);
}

} // namespace

// Both benchmarks run at the same block sizes, so the hosting cost is the difference between rows
// of equal size.
BENCHMARK(hostedBlock)->Arg(64)->Arg(512)->ArgNames({"block"});
BENCHMARK(directBlock)->Arg(64)->Arg(512)->ArgNames({"block"});
