// One block of a hosted Audio Unit (the hosting tests' gain unit) through a
// VorbelAU module pulled by the engine, against AudioUnitRender called
// directly with the same block: the cost of hosting it.

#include "hosting/au/VorbelAU.h"
#include "platform/au/AUConstants.h"
#include "platform/au/host/AudioUnitCalls.h"
#include "platform/au/host/ComponentRegistry.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/ModuleWiring.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace kestro;
using namespace kestro::au;

// Zero flags and mask put no condition on the component flags, so type, subtype and manufacturer
// alone pick the unit. Both benchmarks use this one description and therefore time the same unit.
const AudioComponentDescription kGain{fourCC("aufx"), fourCC("hgan"), fourCC("Ktst"), 0, 0};

// Points the registry at the test folder before searching; the null first argument starts the
// search at the beginning. Both benchmarks call this first and skip when it answers false.
bool findUnits() {
    ComponentRegistry::instance().setFolders({VORBEL_HOST_TEST_AU_DIR});
    return AudioComponentFindNext(nullptr, &kGain) != nullptr;
}

void hostedBlock(benchmark::State& state) {
    if (!findUnits()) {
        state.SkipWithError("the test units are not built");
        return;
    }
    const auto block = static_cast<std::int32_t>(state.range(0));
    test::FakeVorbelContext context(block);
    VorbelAU module("bench", kGain.componentType, kGain.componentSubType, kGain.componentManufacturer, "Hosted Gain",
                    2, 2, nullptr);
    if (!module.init(&context, context.getDSPInfo())) {
        state.SkipWithError("the gain unit did not load");
        return;
    }
    module.start();
    // Counts in samples and moves on by one block per pull: with 512 the pulls ask for 0, 512,
    // 1024 and so on.
    std::uint64_t time = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(test::pullSampleBlock(module, 0, time));
        time += static_cast<std::uint64_t>(block);
    }
    module.stop();
}

// Borrows the vector, which must outlive every render that calls provide.
struct Input {
    std::vector<float>* samples;
};

// Supplies the unit's input by pointing each buffer at the caller's samples instead of copying
// them, so both channels read the same data. The frames asked for must not exceed the vector's
// length; directBlock sets the unit's maximum slice to that length.
OSStatus provide(void* self, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                 AudioBufferList* data) {
    auto* in = static_cast<Input*>(self);
    for (UInt32 c = 0; c < data->mNumberBuffers; ++c)
        data->mBuffers[c] = {1, frames * 4, in->samples->data()};
    return noErr;
}

void directBlock(benchmark::State& state) {
    if (!findUnits()) {
        state.SkipWithError("the test units are not built");
        return;
    }
    const auto block = static_cast<UInt32>(state.range(0));
    AudioComponentInstance unit = nullptr;
    if (AudioComponentInstanceNew(AudioComponentFindNext(nullptr, &kGain), &unit) != noErr) {
        state.SkipWithError("the gain unit did not load");
        return;
    }
    // Non-interleaved, so the 4 bytes per packet and per frame describe one channel's 32-bit
    // float, although the format has 2 channels.
    AudioStreamBasicDescription f{44100.0, kAudioFormatLinearPCM, kAudioFormatFlagsCanonicalNonInterleaved, 4, 1, 4,
                                  2, 32, 0};
    // Formats and maximum slice are set before AudioUnitInitialize, because a unit allocates for
    // them there and may refuse changes afterwards.
    AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &f, sizeof f);
    AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &f, sizeof f);
    AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &block,
                         sizeof block);
    std::vector<float> in(block, 0.25f), left(block), right(block);
    Input input{&in};
    AURenderCallbackStruct callback{&provide, &input};
    AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &callback,
                         sizeof callback);
    AudioUnitInitialize(unit);
    // AudioBufferList declares room for one buffer only, so a stereo list needs raw storage of the
    // larger size, aligned for the pointers in it.
    alignas(8) unsigned char storage[audioBufferListSize(2)] = {};
    auto* list = reinterpret_cast<AudioBufferList*>(storage);
    list->mNumberBuffers = 2;
    AudioTimeStamp stamp{};
    stamp.mFlags = kAudioTimeStampSampleTimeValid;
    for (auto _ : state) {
        // Refilled before each render, because a render may change the sizes and pointers in the
        // list. A block of 64 frames gives 256 bytes per channel.
        list->mBuffers[0] = {1, block * 4, left.data()};
        list->mBuffers[1] = {1, block * 4, right.data()};
        AudioUnitRenderActionFlags flags = 0;
        AudioUnitRender(unit, &flags, &stamp, 0, block, list);
        stamp.mSampleTime += block;
        benchmark::DoNotOptimize(left[0]);
    }
    AudioComponentInstanceDispose(unit);
}

} // namespace

BENCHMARK(hostedBlock)->Arg(64)->Arg(512)->ArgNames({"block"});
BENCHMARK(directBlock)->Arg(64)->Arg(512)->ArgNames({"block"});
