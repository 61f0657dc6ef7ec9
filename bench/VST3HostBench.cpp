// One block of an installed VST3 plug-in (ZamCompX2) through a VorbelVST3
// module pulled by the engine, against the plug-in's process called
// directly with the same block: the cost of hosting it.

#include "hosting/vst3/VST3CacheEntry.h"
#include "hosting/vst3/VorbelVST3.h"
#include "hosting/vst3/VorbelVST3ParameterChanges.h"
#include "platform/vst3/VST3ABI.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/ModuleWiring.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <vector>

namespace {

using namespace kestro;

constexpr const char* kBundle = "/usr/lib/vst3/ZamCompX2.vst3";

// Takes the first class found in the bundle and leaves out untouched when there is none. Both
// benchmarks choose through it, so they measure the same class.
bool firstClass(VST3CacheEntry& out) {
    std::vector<VST3CacheEntry> entries;
    probeVST3Bundle(kBundle, entries);
    if (entries.empty())
        return false;
    out = entries.front();
    return true;
}

void hostedBlock(benchmark::State& state) {
    VST3CacheEntry e;
    // The bundle is probed only if it can be read, and the entry is used only after both checks
    // have passed.
    if (access(kBundle, R_OK) != 0 || !firstClass(e)) {
        state.SkipWithError("ZamCompX2 (zam-plugins) is not installed");
        return;
    }
    const auto block = static_cast<std::int32_t>(state.range(0));
    test::FakeVorbelContext context(block);
    VorbelVST3 module(e.classId, e.name, e.vendor, e.path);
    if (!module.init(&context, context.getDSPInfo())) {
        state.SkipWithError("ZamCompX2 did not load");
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

void directBlock(benchmark::State& state) {
    VST3CacheEntry e;
    if (access(kBundle, R_OK) != 0 || !firstClass(e)) {
        state.SkipWithError("ZamCompX2 (zam-plugins) is not installed");
        return;
    }
    // The direct run opens the binary inside the bundle itself, in the folder VST3 lays down for
    // 64-bit x86 Linux, so on another architecture it is skipped.
    void* library = dlopen((std::string(kBundle) + "/Contents/x86_64-linux/ZamCompX2.so").c_str(),
                           RTLD_NOW | RTLD_LOCAL);
    // A failed dlopen, a missing symbol and a null factory each carry a null forward to the one
    // check before createInstance.
    auto get = library ? reinterpret_cast<vst3::GetPluginFactoryProc>(dlsym(library, "GetPluginFactory")) : nullptr;
    vst3::IPluginFactory* factory = get ? get() : nullptr;
    char cid[16];
    // The cache entry holds the class id as text, while the factory takes it as 16 raw bytes.
    VorbelVST3::parseClassId(e.classId, cid);
    void* obj = nullptr;
    if (!factory || factory->createInstance(cid, vst3::IComponent_iid.data(), &obj) != vst3::kResultOk) {
        state.SkipWithError("ZamCompX2 did not load");
        return;
    }
    auto* component = static_cast<vst3::IComponent*>(obj);
    component->initialize(nullptr);
    // obj is reused for the second interface, which is why the component pointer was saved from it
    // first. Each cast is valid only for the interface id that was just asked for.
    component->queryInterface(vst3::IAudioProcessor_iid.data(), &obj);
    auto* processor = static_cast<vst3::IAudioProcessor*>(obj);
    const auto block = static_cast<std::int32_t>(state.range(0));
    vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, block, 44100.0};
    // The order matters: VST3 wants the setup made while the component is inactive, then
    // activation, then processing switched on.
    processor->setupProcessing(setup);
    component->setActive(1);
    processor->setProcessing(1);
    // Laid out as two input runs followed by two output runs of block samples each, with a
    // constant input of 0.25.
    std::vector<float> storage(static_cast<std::size_t>(4 * block), 0.25f);
    float* ins[2] = {storage.data(), storage.data() + block};
    float* outs[2] = {storage.data() + 2 * block, storage.data() + 3 * block};
    vst3::AudioBusBuffers in{}, out{};
    in.numChannels = out.numChannels = 2;
    in.channelBuffers32 = ins;
    out.channelBuffers32 = outs;
    VorbelVST3ParameterChanges inChanges, outChanges;
    outChanges.reserve(32, 4);
    VorbelVST3EventList inEvents, outEvents;
    vst3::ProcessContext context{};
    // Filled once and reused for every block. It only points at the buses, change lists, event
    // lists and context above, so these have to outlive the loop. The input lists stay empty: the
    // plug-in gets audio but no automation or notes.
    vst3::ProcessData data{};
    data.symbolicSampleSize = vst3::kSample32;
    data.numSamples = block;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &in;
    data.outputs = &out;
    data.inputParameterChanges = &inChanges;
    data.outputParameterChanges = &outChanges;
    data.inputEvents = &inEvents;
    data.outputEvents = &outEvents;
    data.processContext = &context;
    for (auto _ : state) {
        processor->process(data);
        // Emptied after every block so that parameter changes the plug-in reports do not pile up
        // over the run. This small cost is part of the measured time.
        outChanges.clear();
        benchmark::DoNotOptimize(outs[0][0]);
    }
    // Stopped in the reverse order of the start: processing off first, then the component made
    // inactive.
    processor->setProcessing(0);
    component->setActive(0);
}

} // namespace

BENCHMARK(hostedBlock)->Arg(64)->Arg(512)->ArgNames({"block"});
BENCHMARK(directBlock)->Arg(64)->Arg(512)->ArgNames({"block"});
