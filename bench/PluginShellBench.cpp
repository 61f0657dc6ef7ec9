// What the plug-in shell adds to a block: one host render call of a stereo
// effect whose layout is the host-device module wired through a gain,
// straight to the layout (host blocks of 512, the internal block size) and
// through the re-blocking adapter (host blocks of 1000 into internal blocks
// of 1024), against the same layout's block run on the host-device module
// directly, without the shell.

#include "engine/device/DeviceManager.h"
#include "engine/dsp/DSPInfo.h"
#include "engine/factory/PluginDeviceFactory.h"
#include "engine/group/VorbelGroup.h"
#include "engine/instance/InstanceServices.h"
#include "engine/instance/LayoutDocument.h"
#include "engine/instance/VorbelInstance.h"
#include "platform/au/AUConstants.h"
#include "platform/au/AUIOElement.h"
#include "plugin/au/VorbelAUPluginEffect.h"
#include "plugin/device/PluginDevice.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kestro;
using namespace kestro::au;

// Compares host render calls through the plug-in shell with blocks run on the host device alone.
// Building an Effect installs ThroughServices, whose createDocument hands out a ThroughDocument,
// and that document wires its modules in code instead of reading a file. runShell times
// Effect::render, with supply as the source of input. The direct benchmark builds an Effect too,
// but only to reach the device in its instance.
class Gain : public Vorbel {
public:
    Gain() {
        sampleInCount = 2;
        sampleOutCount = 2;
    }
    void process() override {
        // Read at each call, so the same module works with internal blocks of 512 and of 1024.
        const std::int32_t n = dspInfo->bufferSize;
        for (int k = 0; k < 2; ++k)
            for (std::int32_t i = 0; i < n; ++i)
                sampleOut[k][i] = static_cast<Sample>(0.5 * sampleIn[k][i]);
    }
};

// The layout: host device -> gain -> host device.
class ThroughDocument : public LayoutDocument {
public:
    explicit ThroughDocument(VorbelInstance& instance) : instance_(instance) {}
    ~ThroughDocument() override { top_.reset(); }

    void openDefaultDocument() override {
        top_ = std::make_unique<VorbelGroup>(nullptr);
        top_->init(&instance_, instance_.getDSPInfo());
        // The factory is local and takes its variants from the enumerated devices, so both steps
        // come before create.
        DeviceManager::instance().enumerateDevices();
        PluginDeviceFactory factory;
        factory.addVariants(DeviceManager::instance().getPluginDevices());
        Vorbel* device = factory.create(&instance_, "SlaveDuplex_0");
        device->init(&instance_, instance_.getDSPInfo());
        top_->addChild(std::unique_ptr<Vorbel>(device));
        auto* gain = new Gain();
        gain->init(&instance_, instance_.getDSPInfo());
        top_->addChild(std::unique_ptr<Vorbel>(gain));
        // A link names its ends by uid, so both modules are in the group by now. The device stands
        // at both ends: its outputs carry the host's input, and its inputs take what goes back to
        // the host.
        for (int k = 0; k < 2; ++k) {
            top_->linkVorbels(LinkInfo{device->getUID(), k, gain->getUID(), k}, true);
            top_->linkVorbels(LinkInfo{gain->getUID(), k, device->getUID(), k}, true);
        }
    }
    // The layout exists only in code, so opening or saving a file or chunk reports failure.
    bool openDocument(const std::string&, const std::string&) override { return false; }
    bool saveDocument(const std::string&, const Geometry*) override { return false; }
    bool openDocumentChunk(const std::uint8_t*, std::uint64_t) override { return false; }
    std::string getFileName() override { return "Through.vorbel"; }
    LayoutGroup* getTopGroup() override { return top_.get(); }

private:
    VorbelInstance& instance_;
    std::unique_ptr<VorbelGroup> top_;
};

class ThroughServices : public InstanceServices {
public:
    // The installed pointer is shared by the whole process and the destructor sets it to null, so
    // only one of these objects may live at a time.
    ThroughServices() { InstanceServices::install(this); }
    ~ThroughServices() override { InstanceServices::install(nullptr); }
    std::unique_ptr<LayoutDocument> createDocument(VorbelInstance& instance, CommandProcessor*) override {
        return std::make_unique<ThroughDocument>(instance);
    }
};

// Fills the buffers it is handed with a constant 0.25, which the gain turns into 0.125. The caller
// must bring the memory, as mData is written to directly.
OSStatus supply(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                AudioBufferList* data) {
    for (UInt32 c = 0; c < data->mNumberBuffers; ++c) {
        auto* out = static_cast<float*>(data->mBuffers[c].mData);
        for (UInt32 i = 0; i < frames; ++i)
            out[i] = 0.25f;
    }
    return noErr;
}

// A stereo effect initialised for maxFrames, its input fed by supply.
struct Effect {
    explicit Effect(UInt32 maxFrames) : unit(nullptr) {
        unit.PostConstructor();
        // An Audio Unit does not take a new maximum slice size once initialised, so this precedes
        // DoInitialize.
        unit.DispatchSetProperty(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &maxFrames,
                                 sizeof maxFrames);
        const AURenderCallbackStruct callback{&supply, nullptr};
        unit.DispatchSetProperty(kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &callback,
                                 sizeof callback);
        unit.DoInitialize();
        // Counted in 64-bit words to align the list for its pointers, rounded up: 40 bytes need 5
        // words, 41 need 6.
        storage.resize((audioBufferListSize(2) + 7) / 8);
    }
    bool render(UInt32 frames) {
        auto* list = reinterpret_cast<AudioBufferList*>(storage.data());
        // The list is filled in afresh for each call, because the null data pointers ask the unit
        // for its own buffers and a render may replace them. One channel of 512 frames is 2048
        // bytes.
        list->mNumberBuffers = 2;
        for (UInt32 c = 0; c < 2; ++c)
            list->mBuffers[c] = {1, frames * 4, nullptr};
        stamp.mFlags = kAudioTimeStampSampleTimeValid;
        AudioUnitRenderActionFlags flags = 0;
        const bool ok = unit.DoRender(flags, stamp, 0, frames, *list) == noErr;
        // Moves on by the frames asked for, whether or not the render succeeded, so calls of 1000
        // start at 0, 1000, 2000.
        stamp.mSampleTime += frames;
        return ok;
    }
    // Declared before unit, so it is installed before the unit is constructed and withdrawn after
    // the unit is gone.
    ThroughServices services;
    VorbelAUPluginEffect unit;
    std::vector<std::uint64_t> storage;
    AudioTimeStamp stamp{};
};

void runShell(benchmark::State& state, UInt32 maxFrames) {
    Effect effect(maxFrames);
    // Untimed calls that keep the cost of the first renders out of the result.
    for (int warm = 0; warm < 8; ++warm)
        effect.render(maxFrames);
    for (auto _ : state)
        if (!effect.render(maxFrames))
            state.SkipWithError("render failed");
    // Items are frames, so rates can be compared between block sizes.
    state.SetItemsProcessed(state.iterations() * maxFrames);
}

void BM_ShellDirect512(benchmark::State& state) { runShell(state, 512); }
void BM_ShellAdapter1000(benchmark::State& state) { runShell(state, 1000); }

// The same layout, one block of 512 on the host device without the shell.
void BM_DeviceWithoutShell512(benchmark::State& state) {
    Effect effect(512);
    auto* device = HostDeviceInterface::of(*effect.unit.shell().instance());
    if (!device) {
        state.SkipWithError("no host device");
        return;
    }
    // Two channels lie end to end, the second from index 512. The input has the same value as
    // supply gives.
    std::vector<float> in(2 * 512, 0.25f), out(2 * 512);
    const float* inputs[2] = {in.data(), in.data() + 512};
    float* outputs[2] = {out.data(), out.data() + 512};
    HostMIDIList midiIn, midiOut;
    midiOut.reserve(32);
    HostTransportRecord transport;
    transport.sampleRate = 44100;
    for (auto _ : state) {
        device->processInternalBlock(inputs, outputs, 512, midiIn, midiOut, transport);
        // Emptied after each block so that events cannot pile up; the reserved room stays.
        midiOut.clear();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 512);
}

BENCHMARK(BM_ShellDirect512);
BENCHMARK(BM_ShellAdapter1000);
BENCHMARK(BM_DeviceWithoutShell512);

} // namespace
