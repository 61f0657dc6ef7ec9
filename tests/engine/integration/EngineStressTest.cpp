// Three threads on one running layout, as in a plug-in: the render thread
// runs blocks, the owning (GUI) thread edits the layout (directly and
// through random undoable commands, undone and redone) and applies events
// at its idle ticks, and another thread posts events. Meant to run under
// ThreadSanitizer as well (-DVORBEL_SANITIZE=thread), where every data race
// it provokes is reported.

#include "editing/AlignCommand.h"
#include "editing/ChangeColourCommand.h"
#include "editing/CommandHistory.h"
#include "editing/HeadlessView.h"
#include "editing/LinkVorbelsBundleCommand.h"
#include "editing/UnlinkVorbelsBundleCommand.h"
#include "engine/device/PluginDeviceInterface.h"
#include "engine/instance/InstanceEvent.h"
#include "engine/parameters/ParameterPool.h"
#include "engine/parameters/VirtualParameter.h"
#include "engine/sync/FFTSyncListener.h"
#include "engine/sync/SyncInfo.h"
#include "engine/sync/SyncSource.h"
#include "engine/sync/SyncSourceManager.h"
#include "tests/engine/integration/EngineTestSupport.h"
#include "tests/fixtures/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace kestro {
namespace engine_stress_test {

using test::addGroup;
using test::addModule;
using test::cable;
using test::ClockedSink;
using test::EngineFixture;
using test::GainModule;
using test::PortCounts;
using test::ProbeModule;
using test::RampSource;
using test::renderBlock;
using test::SumModule;

// The stress is bounded by counts: so many edit rounds, and on until the
// poster is done and the render side has rendered so many blocks meanwhile.
constexpr int kEditRounds = 60;
constexpr int kBlocksDuringEdits = 200;
constexpr int kEvents = 1500;
constexpr int kWarmUpBlocks = 20;
constexpr int kBlocksPerSizeChange = 1000;
// The edits go on (up to this many rounds) until the render side has run a
// following module at least once: on a loaded machine it may have rendered
// no block while one was in the layout during the first rounds.
constexpr int kMaxEditRounds = 3000;

// Keeps the arguments of the "VOR_count" commands it executes, in order.
class CommandCounter : public ProbeModule {
public:
    bool executeCommand(const std::string& name, const std::string& argument) override {
        if (name == "VOR_count")
            received.push_back(std::stoi(argument));
        return false;
    }
    std::vector<int> received;  // owning thread only
};

// A gain that follows a sync source, so its group relays one while it is
// inside, and that takes FFT frame ticks as spectral modules do. It reads
// the record its source hands it during the block.
class FollowingGain : public GainModule, public FFTSyncListener {
public:
    FollowingGain() : GainModule(0.5) { setCapabilities(getCapabilities() | CapSyncFollower); }
    ~FollowingGain() override {
        if (VorbelContext* context = getContext())
            context->removeFFTSyncListener(this);
    }
    bool init(VorbelContext* context, DSPInfo* info) override {
        const bool built = GainModule::init(context, info);
        context->addFFTSyncListener(this);
        return built;
    }
    void render() override {
        if (const SyncInfo* sync = getSyncInfo()) {
            gain = sync->tempo > 0 ? 0.5 : 0.25;
            syncedBlocks.fetch_add(1, std::memory_order_relaxed);
        }
        GainModule::render();
    }
    void fftSyncTick(std::uint64_t) override { frames.fetch_add(1, std::memory_order_relaxed); }

    // Over every instance of the test.
    static inline std::atomic<long> syncedBlocks{0};
    static inline std::atomic<long> frames{0};
};

// The transport of the layout: publishes its position every block.
class Transport : public SyncSource {
public:
    void connectListeners() override {
        getSourceSyncInfo().samplePos += 64;
        SyncSource::connectListeners();
    }
    std::string getSourceUID() const override { return "UID_transport"; }
};

// The host-device module's side of play and stop: stopping returns only
// once the render side has left its callback, so nothing renders while the
// instance rebuilds or stops its modules.
class WaitingDevice : public PluginDeviceInterface {
public:
    void onPlay() override { playing_.store(true); }
    bool onStop() override {
        playing_.store(false);
        while (inCallback_.load())
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        return true;
    }
    void rebuildPins() override {}

    // Render thread: one callback; block runs only while playing.
    template <class Block>
    bool callback(Block&& block) {
        inCallback_.store(true);
        const bool ran = playing_.load() && block();
        inCallback_.store(false);
        return ran;
    }

private:
    std::atomic<bool> playing_{false};
    std::atomic<bool> inCallback_{false};
};

struct RenderStats {
    std::atomic<int> rendered{0};
    int skipped = 0;
    std::size_t allocations = 0;
};

class EngineStressTest : public EngineFixture {
protected:
    // ramp > g1 > g2 > g3 > top output; inside g3 the group input and the
    // module under edit meet in "mix". g2 holds the command counter and a
    // group whose ports are rebuilt now and then.
    void build(VorbelInstance& inst, VorbelGroup& top) {
        ASSERT_TRUE(test::setGroupPorts(top, {.sampleOut = 1}));
        RampSource* ramp = addModule<RampSource>(top, inst);
        g1 = addGroup(top, inst, {.sampleIn = 1, .sampleOut = 1});
        g2 = addGroup(*g1, inst, {.sampleIn = 1, .sampleOut = 1});
        g3 = addGroup(*g2, inst, {.sampleIn = 1, .sampleOut = 1});
        mix = addModule<SumModule>(*g3, inst, 2u);
        counter = addModule<CommandCounter>(*g2, inst);
        spare = addGroup(*g2, inst);
        EXPECT_TRUE(top.linkVorbels(cable(*ramp, 0, *g1, 0), true));
        EXPECT_TRUE(g1->linkVorbels(cable(*g1, 0, *g2, 0), true));
        EXPECT_TRUE(g2->linkVorbels(cable(*g2, 0, *g3, 0), true));
        EXPECT_TRUE(g3->linkVorbels(cable(*g3, 0, *mix, 0), true));
        EXPECT_TRUE(g3->linkVorbels(cable(*mix, 0, *g3, 0), true));
        EXPECT_TRUE(g2->linkVorbels(cable(*g3, 0, *g2, 0), true));
        EXPECT_TRUE(g1->linkVorbels(cable(*g2, 0, *g1, 0), true));
        EXPECT_TRUE(top.linkVorbels(cable(*g1, 0, top, 0), true));
    }

    // One round of edits as the editor makes them: a module joins g3 and
    // the signal path, its "Mode" is exported through g3 and g2 and
    // switched through the outer proxy, then it all goes again.
    void editRound(int round) {
        VorbelInstance& inst = *instance;
        const bool following = round % 2 != 0;
        GainModule* gain = following ? new FollowingGain() : new GainModule(0.5);
        ASSERT_TRUE(gain->init(&inst, inst.getDSPInfo()));
        ASSERT_TRUE(inst.GraphLock());
        const bool added = g3->addChild(std::unique_ptr<Vorbel>(gain));
        inst.GraphUnlock();
        ASSERT_TRUE(added);
        if (following) {
            // Linked as the editor links a module to a source: g3 relays the
            // transport to it.
            g3->setSyncSource(&transport);
            transport.addListener(g3);
            gain->setSyncSource(g3);
            g3->addListener(gain);
        }
        EXPECT_TRUE(g3->linkVorbels(cable(*g3, 0, *gain, 0), true));
        EXPECT_TRUE(g3->linkVorbels(cable(*gain, 0, *mix, 1), true));

        auto* inner = new VirtualParameter(g3, 0, gain->getParameter(ParamMode));
        ParameterPool::instance().addParameter(inner);
        EXPECT_TRUE(g3->addVirtualParameter(inner));
        auto* outer = new VirtualParameter(g2, 0, inner);
        ParameterPool::instance().addParameter(outer);
        EXPECT_TRUE(g2->addVirtualParameter(outer));
        outer->setValue(static_cast<double>(ModeBypass));
        std::this_thread::yield();
        outer->setValue(static_cast<double>(ModeProcess));

        ClockedSink* sink = nullptr;
        if (round % 4 == 0) {
            sink = addModule<ClockedSink>(*g2, inst);
            EXPECT_TRUE(g2->linkVorbels(cable(*g2, 0, *sink, 0), true));
        }
        if (round % 25 == 0) {
            EXPECT_TRUE(test::setGroupPorts(*spare, round % 50 ? PortCounts{.sampleIn = 1} : PortCounts{}));
        }
        if (round % 10 == 0)
            inst.setOffline(round % 20 == 0);
        if (round % 40 == 0)
            openAndCloseAnotherInstance();
        std::vector<float> load;
        DeviceManager::instance().takeCPULoads(&inst, load, 1);
        DeviceManager::instance().takeOverloadFlag(&inst);
        inst.OnIdle(0.0);

        g3->unlinkVorbels(cable(*gain, 0, *mix, 1), true);
        // The exports of the module leave with it, in g2 too.
        g3->removeChild(gain->getUID(), true, true);
        EXPECT_EQ(g2->getParameter(0), nullptr);
        if (sink)
            g2->removeChild(sink->getUID(), true, true);
    }

    // A few random commands of the editor on g1 (its cables, its box and
    // colour), undone and redone at random. The history ends where it
    // started once everything is undone.
    void commandRound(std::mt19937& random) {
        EditContext& context = history.context();
        const LinkInfo in = cable(*g1, 0, *g2, 0);
        const LinkInfo out = cable(*g2, 0, *g1, 0);
        EditSelection box;
        box.boxes.push_back({g2->getUID(), 0});
        for (int step = 0; step < 4; ++step) {
            switch (random() % 6) {
            case 0:
                history.submit(std::make_unique<UnlinkVorbelsBundleCommand>(g1, std::vector<LinkInfo>{in, out}, context));
                break;
            case 1:
                history.submit(std::make_unique<LinkVorbelsBundleCommand>(g1, std::vector<LinkInfo>{in, out}, context));
                break;
            case 2:
                history.submit(std::make_unique<AlignCommand>(box, context, static_cast<AlignCommand::Mode>(random() % 8)));
                break;
            case 3:
                history.submit(std::make_unique<ChangeColourCommand>(
                    context, std::array<std::uint8_t, 4>{std::uint8_t(random()), 0, 0, 255}, box));
                break;
            case 4:
                history.undo();
                break;
            default:
                history.redo();
                break;
            }
        }
    }

    // Another plug-in instance of the process comes and goes: the device
    // manager's registry changes while this instance renders.
    void openAndCloseAnotherInstance() {
        test::GroupLayoutBuilder ours = std::move(services.builder);
        services.builder = [](VorbelInstance& i, VorbelGroup& top) {
            EXPECT_TRUE(test::setGroupPorts(top, {.sampleOut = 1}));
            addModule<RampSource>(top, i);
        };
        {
            VorbelInstance other;
            other.sampleRate = 48000;
            other.blockSize = 32;
            other.init();
        }
        services.builder = std::move(ours);
    }

    VorbelGroup* g1 = nullptr;
    VorbelGroup* g2 = nullptr;
    VorbelGroup* g3 = nullptr;
    VorbelGroup* spare = nullptr;
    SumModule* mix = nullptr;
    CommandCounter* counter = nullptr;
    Transport transport;
    CommandHistory history;
    HeadlessView view;
};

TEST_F(EngineStressTest, RenderEditAndPostAtOnce) {
    // Thousands of edits would fill the captured log; what matters here is
    // what the threads do to each other.
    TraceLog::setSink(nullptr);
    VorbelInstance& inst = start([this](VorbelInstance& i, VorbelGroup& top) { build(i, top); }, 44100, 64, false);
    WaitingDevice host;
    inst.pluginDevice = &host;
    DeviceManager::instance().setPluginDevice(&inst, &host);
    ASSERT_TRUE(DeviceManager::instance().setPlaying(&inst, true));
    inst.getSyncSourceManager()->addSource(&transport);
    VorbelGroup& layoutTop = top();
    const std::string counterUID = counter->getUID();

    std::atomic<bool> stop{false};
    RenderStats stats;
    std::thread render([&] {
        Sample* block = nullptr;
        const auto pull = [&](std::uint64_t time) { test::pullSampleOutputs(layoutTop, time, &block); };
        const auto once = [&] {
            if (host.callback([&] { return renderBlock(inst, pull); })) {
                const float load = 0.25f;
                DeviceManager::instance().setCPULoads(&inst, &load, 1);
                // Now and then the host changes its block size; the render
                // side can only ask for the rebuild.
                if (++stats.rendered % kBlocksPerSizeChange == 0) {
                    InstanceEvent change{};
                    change.payload.dsp.sampleRate = 44100;
                    change.payload.dsp.blockSize = (stats.rendered / kBlocksPerSizeChange) % 2 ? 128 : 64;
                    inst.pushEvent(DSPChange, &change);
                }
            } else {
                ++stats.skipped;
            }
            std::this_thread::yield();
        };
        while (stats.rendered < kWarmUpBlocks && !stop.load())
            once();
        test::AllocationCounter allocations;
        while (!stop.load())
            once();
        stats.allocations = allocations.count();
    });

    std::atomic<bool> posted{false};
    std::thread poster([&] {
        for (int n = 0; n < kEvents; ++n) {
            InstanceEvent event{};
            event.setUID(counterUID);
            event.setTexts("VOR_count", std::to_string(n));
            inst.pushEvent(ModuleCommand, &event);
            inst.pushEvent(RedrawRequest, nullptr);
            if (n % 16 == 0)
                std::this_thread::yield();
        }
        posted.store(true);
    });

    history.context().instance = &inst;
    history.context().view = &view;
    view.showGroup(g1);
    std::mt19937 random(7);
    int rounds = 0;
    const auto renderSawEdits = [] { return FollowingGain::syncedBlocks.load() > 0 && FollowingGain::frames.load() > 0; };
    while (rounds < kEditRounds || !posted.load() || stats.rendered.load() < kWarmUpBlocks + kBlocksDuringEdits ||
           (!renderSawEdits() && rounds < kMaxEditRounds)) {
        editRound(rounds++);
        commandRound(random);
        if (HasFatalFailure())
            break;
    }
    EXPECT_GT(history.size(), 0u);
    while (history.undo()) {
    }
    EXPECT_EQ(history.position(), 0u);
    EXPECT_EQ(view.mismatch(), "");
    poster.join();
    stop.store(true);
    render.join();
    inst.OnIdle(0.0);

    std::vector<int> expected(kEvents);
    for (int n = 0; n < kEvents; ++n)
        expected[static_cast<std::size_t>(n)] = n;
    EXPECT_EQ(counter->received, expected);
    // The edits reached the render side: relayed sync records, FFT frames.
    EXPECT_GT(FollowingGain::syncedBlocks.load(), 0);
    EXPECT_GT(FollowingGain::frames.load(), 0);
    EXPECT_GE(stats.rendered.load(), kWarmUpBlocks + kBlocksDuringEdits);
    if (test::AllocationCounter::available()) {
        EXPECT_EQ(stats.allocations, 0u) << stats.rendered.load() << " blocks";
    }
    // The layout still renders what it did before the edits.
    Sample* block = nullptr;
    const std::uint64_t next = DeviceManager::instance().getSampleTime(&inst);
    ASSERT_TRUE(renderBlock(inst, [&](std::uint64_t t) { test::pullSampleOutputs(layoutTop, t, &block); }));
    EXPECT_DOUBLE_EQ(block[1], static_cast<double>(next) + 1);
    inst.getSyncSourceManager()->removeSource(&transport);
    EXPECT_TRUE(DeviceManager::instance().setPlaying(&inst, false));
    TraceLog::setSink(&log);
    RecordProperty("rendered", stats.rendered.load());
    RecordProperty("skipped", stats.skipped);
    RecordProperty("rounds", rounds);
}

} // namespace engine_stress_test
} // namespace kestro
