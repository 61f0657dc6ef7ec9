// Fixed cost of one block of a running instance, through the device
// manager's block cycle as the host-device module's render callback runs
// it: play-state check, graph try-lock, beginBlock (flush-to-zero, host
// time, pre-block clock, sync sources), the pull of the top group's
// outputs, endBlock (post-block clock with the FFT scheduler, worker
// wake-up, sample time) and the unlock. Once for an empty layout, once for
// 100 modules spread over groups nested three deep.

#include "engine/device/DeviceManager.h"
#include "engine/device/PluginDeviceInterface.h"
#include "engine/dsp/DSPInfo.h"
#include "engine/group/VorbelGroup.h"
#include "engine/instance/InstanceServices.h"
#include "engine/instance/LayoutDocument.h"
#include "engine/instance/VorbelInstance.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kestro;

class Ramp : public Vorbel {
public:
    Ramp() { sampleOutCount = 1; }
    void process() override {
        const std::int32_t n = dspInfo->bufferSize;
        for (std::int32_t i = 0; i < n; ++i)
            sampleOut[0][i] = static_cast<Sample>(i);
    }
};

class Gain : public Vorbel {
public:
    Gain() {
        sampleInCount = 1;
        sampleOutCount = 1;
    }
    void process() override {
        const std::int32_t n = dspInfo->bufferSize;
        for (std::int32_t i = 0; i < n; ++i)
            sampleOut[0][i] = static_cast<Sample>(0.999 * sampleIn[0][i]);
    }
};

// Plays and stops at once, so the instance needs no timer.
class BenchDevice : public PluginDeviceInterface {
public:
    void onPlay() override {}
    bool onStop() override { return true; }
    void rebuildPins() override {}
};

using Builder = std::function<void(VorbelInstance&, VorbelGroup&)>;

class BenchDocument : public LayoutDocument {
public:
    BenchDocument(VorbelInstance& instance, Builder builder, BenchDevice& device)
        : instance_(instance), builder_(std::move(builder)), device_(device) {}
    ~BenchDocument() override { top_.reset(); }

    void openDefaultDocument() override {
        // The host-device module of a real layout makes itself the clock
        // source when it is built.
        instance_.pluginDevice = &device_;
        DeviceManager::instance().setPluginDevice(&instance_, &device_);
        top_ = std::make_unique<VorbelGroup>(nullptr);
        top_->init(&instance_, instance_.getDSPInfo());
        builder_(instance_, *top_);
    }
    bool openDocument(const std::string&, const std::string&) override { return false; }
    bool saveDocument(const std::string&, const Geometry*) override { return false; }
    bool openDocumentChunk(const std::uint8_t*, std::uint64_t) override { return false; }
    std::string getFileName() override { return "Bench.vorbel"; }
    LayoutGroup* getTopGroup() override { return top_.get(); }

private:
    VorbelInstance& instance_;
    Builder builder_;
    BenchDevice& device_;
    std::unique_ptr<VorbelGroup> top_;
};

class BenchServices : public InstanceServices {
public:
    explicit BenchServices(Builder builder) : builder_(std::move(builder)) { InstanceServices::install(this); }
    ~BenchServices() override { InstanceServices::install(nullptr); }
    std::unique_ptr<LayoutDocument> createDocument(VorbelInstance& instance, CommandProcessor*) override {
        auto made = std::make_unique<BenchDocument>(instance, builder_, device_);
        document = made.get();
        return made;
    }
    LayoutDocument* document = nullptr;

private:
    Builder builder_;
    BenchDevice device_;
};

#if VORBEL_HAS_DISCRETE
bool setSamplePorts(VorbelGroup& group, std::uint32_t in, std::uint32_t out) {
    return group.setChannels(in, out, 0, 0, 0, 0, 0, 0, 0, 0);
}
#else
bool setSamplePorts(VorbelGroup& group, std::uint32_t in, std::uint32_t out) {
    return group.setChannels(in, out, 0, 0, 0, 0, 0, 0);
}
#endif

template <class T>
T* add(VorbelGroup& group, VorbelInstance& instance) {
    auto module = std::make_unique<T>();
    module->init(&instance, instance.getDSPInfo());
    T* raw = module.get();
    group.addChild(std::unique_ptr<Vorbel>(std::move(module)));
    return raw;
}

// count gains in a row inside group, from (producer, output) on; answers
// the last gain.
Vorbel* chain(VorbelGroup& group, VorbelInstance& instance, Vorbel* producer, int count) {
    for (int i = 0; i < count; ++i) {
        Gain* gain = add<Gain>(group, instance);
        group.linkVorbels({producer->getUID(), 0, gain->getUID(), 0}, true);
        producer = gain;
    }
    return producer;
}

// top: ramp > 24 gains > g1 > top output; g1, g2: 25 gains then the next
// group; g3: 25 gains. 100 modules besides the groups.
void buildHundred(VorbelInstance& instance, VorbelGroup& top) {
    setSamplePorts(top, 0, 2);
    Ramp* ramp = add<Ramp>(top, instance);
    Vorbel* last = chain(top, instance, ramp, 24);
    VorbelGroup* level = &top;
    Vorbel* into = last;
    for (int depth = 0; depth < 3; ++depth) {
        auto nested = std::make_unique<VorbelGroup>(level);
        nested->init(&instance, instance.getDSPInfo());
        setSamplePorts(*nested, 1, 1);
        VorbelGroup* raw = nested.get();
        level->addChild(std::unique_ptr<Vorbel>(std::move(nested)));
        level->linkVorbels({into->getUID(), 0, raw->getUID(), 0}, true);
        level->linkVorbels({raw->getUID(), 0, level->getUID(), 0}, true);
        Vorbel* end = chain(*raw, instance, raw, 25);
        if (depth == 2)
            raw->linkVorbels({end->getUID(), 0, raw->getUID(), 0}, true);
        level = raw;
        into = end;
    }
}

void buildEmpty(VorbelInstance&, VorbelGroup& top) { setSamplePorts(top, 0, 2); }

void runBlocks(benchmark::State& state, const Builder& builder) {
    BenchServices services(builder);
    auto instance = std::make_unique<VorbelInstance>();
    instance->sampleRate = 44100;
    instance->blockSize = static_cast<std::int32_t>(state.range(0));
    instance->init();
    VorbelInstance& inst = *instance;
    DeviceManager& dm = DeviceManager::instance();
    if (!dm.isPlaying(&inst, true))
        dm.setPlaying(&inst, true);
    VorbelGroup* top = services.document->getTopGroup()->asVorbelGroup();
    std::vector<ChannelInfo>& outputs = top->getChannels(DirectionOutput);

    for (auto _ : state) {
        if (!dm.isPlaying(&inst, false) || !inst.GraphTryLock()) {
            state.SkipWithError("block skipped");
            break;
        }
        dm.beginBlock(&inst);
        const std::uint64_t time = dm.getSampleTime(&inst);
        for (ChannelInfo& port : outputs) {
            Sample* block = nullptr;
            top->getSampleOutput(&port, time, &block);
            benchmark::DoNotOptimize(block);
        }
        dm.endBlock(&inst);
        inst.GraphUnlock();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    instance.reset();
}

void BM_EmptyLayoutBlock(benchmark::State& state) { runBlocks(state, buildEmpty); }
BENCHMARK(BM_EmptyLayoutBlock)->Arg(64)->Arg(512);

void BM_HundredModulesInNestedGroups(benchmark::State& state) { runBlocks(state, buildHundred); }
BENCHMARK(BM_HundredModulesInNestedGroups)->Arg(64)->Arg(512);

} // namespace
