// A real instance running a real layout: groups nested three deep, their
// connectors, a cable loop through a group and clock-driven sinks, driven
// block by block through the device manager.

#include "engine/clock/ClockListener.h"
#include "engine/dsp/DSPInfo.h"
#include "engine/instance/InstanceEvent.h"
#include "engine/parameters/Parameter.h"
#include "engine/sync/SyncSourceManager.h"
#include "platform/cpu/ProcessorFeatures.h"
#include "tests/engine/integration/EngineTestSupport.h"
#include "tests/fixtures/FakeLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace kestro {
namespace engine_layout_test {

using test::addGroup;
using test::addModule;
using test::cable;
using test::CallJournal;
using test::ClockedSink;
using test::EngineFixture;
using test::GainModule;
using test::PortCounts;
using test::ProbeModule;
using test::RampSource;
using test::RecordingModule;
using test::renderBlock;
using test::SumModule;

// Builds live instances, renders them one block at a time and compares samples, sink readings and
// call journals with values worked out from each block's sample time. NestedLayout makes the
// shared graph and keeps raw pointers to its parts, startNested puts it into a started instance,
// and renderAndCheck renders and verifies one block. The loop in that graph has a memory of one
// block, so a test hands the same vector to each renderAndCheck call in turn, beginning with an
// empty one. Tests that need another graph pass their own builder to start and note the calls or
// the thread state in small modules of their own.
constexpr std::int32_t kBlock = 64;

// top: out0 = 2 x ramp through g1 > g2 > g3 (a gain of 2 in g3);
//      out1 = sum, where sum = ramp + 0.5 x sum of the previous block (the
//             cable loop runs through the group "loop");
//      out2 = ramp, straight from g1's input to its second output.
// g2's input also feeds the clocked sink "tap"; "monitor" has inputs only,
// so nothing but its sink "late" pulls it. A recording probe sits at each
// level of the nesting.
struct NestedLayout {
    // Creates the modules and groups first and the cables afterwards, since each cable names both
    // of its ends. The journal goes to the three probes alone, and one test passes null for it.
    // The probes have no cables, so they take part in lifecycle calls without touching the signal.
    void build(VorbelInstance& inst, VorbelGroup& top, CallJournal* journal) {
        EXPECT_TRUE(test::setGroupPorts(top, {.sampleOut = 3}));
        ramp = addModule<RampSource>(top, inst);
        g1 = addGroup(top, inst, {.sampleIn = 1, .sampleOut = 2});
        g2 = addGroup(*g1, inst, {.sampleIn = 1, .sampleOut = 1});
        g3 = addGroup(*g2, inst, {.sampleIn = 1, .sampleOut = 1});
        gain = addModule<GainModule>(*g3, inst, 2.0);
        tap = addModule<ClockedSink>(*g2, inst);
        sum = addModule<SumModule>(top, inst, 2u);
        loop = addGroup(top, inst, {.sampleIn = 1, .sampleOut = 1});
        half = addModule<GainModule>(*loop, inst, 0.5);
        monitor = addGroup(top, inst, {.sampleIn = 1});
        late = addModule<ClockedSink>(*monitor, inst);
        probes[0] = addModule<RecordingModule>(*g1, inst, "p1", journal);
        probes[1] = addModule<RecordingModule>(*g2, inst, "p2", journal);
        probes[2] = addModule<RecordingModule>(*g3, inst, "p3", journal);

        link(top, cable(*ramp, 0, *g1, 0));
        // A group used as an end of one of its own inner cables stands for its connector: as the
        // source it is the group's input, as the destination its output. So this line carries g1's
        // input into g2, and the later cable from g2 to g1 feeds g1's output 0.
        link(*g1, cable(*g1, 0, *g2, 0));
        link(*g2, cable(*g2, 0, *g3, 0));
        link(*g3, cable(*g3, 0, *gain, 0));
        link(*g3, cable(*gain, 0, *g3, 0));
        link(*g2, cable(*g3, 0, *g2, 0));
        link(*g2, cable(*g2, 0, *tap, 0));
        link(*g1, cable(*g2, 0, *g1, 0));
        // Both ends are g1, which joins its input 0 directly to its output 1. This gives top a
        // path that skips the gain, so output 2 shows the plain ramp while output 0 shows it
        // doubled.
        link(*g1, cable(*g1, 0, *g1, 1));
        link(top, cable(*g1, 0, top, 0));
        link(top, cable(*g1, 1, top, 2));

        link(top, cable(*ramp, 0, *sum, 0));
        // Closes the cycle sum > loop > half > sum. Within one block the feedback is what the
        // previous block left: at time 0 sample 1 is 1 + 0.5 x 0 = 1, and at time 64 the same
        // position holds 65 + 0.5 x 1 = 65.5.
        link(top, cable(*loop, 0, *sum, 1));
        link(top, cable(*sum, 0, *loop, 0));
        link(*loop, cable(*loop, 0, *half, 0));
        link(*loop, cable(*half, 0, *loop, 0));
        link(top, cable(*sum, 0, top, 1));

        link(top, cable(*ramp, 0, *monitor, 0));
        link(*monitor, cable(*monitor, 0, *late, 0));
    }
    // EXPECT rather than ASSERT, so a refused cable is reported and the rest of the layout is
    // still built.
    static void link(VorbelGroup& group, const LinkInfo& info) { EXPECT_TRUE(group.linkVorbels(info, true)); }

    RampSource* ramp = nullptr;
    VorbelGroup* g1 = nullptr;
    VorbelGroup* g2 = nullptr;
    VorbelGroup* g3 = nullptr;
    GainModule* gain = nullptr;
    ClockedSink* tap = nullptr;
    SumModule* sum = nullptr;
    VorbelGroup* loop = nullptr;
    GainModule* half = nullptr;
    VorbelGroup* monitor = nullptr;
    ClockedSink* late = nullptr;
    RecordingModule* probes[3] = {};
};

class EngineLayoutTest : public EngineFixture {
protected:
    // The builder fills the member layout, so its pointers can be used as soon as this returns.
    // Pass play as false when a test wants to observe the start itself or the stopped state.
    VorbelInstance& startNested(std::int32_t block = kBlock, bool play = true) {
        return start([this](VorbelInstance& inst, VorbelGroup& top) { layout.build(inst, top, &journal); }, 44100,
                     block, play);
    }

    // Renders one block of the nested layout and checks every output
    // against what the layout computes for time; sumBefore carries the
    // loop's previous block.
    void renderAndCheck(std::vector<double>& sumBefore) {
        Sample* blocks[3] = {};
        std::uint64_t time = 0;
        // The block's time comes from the callback, and the expected values below are derived from
        // it, so the check also works after the clock has gone back to 0. A failing ASSERT leaves
        // this helper but not the test that called it.
        ASSERT_TRUE(renderBlock(*instance, [&](std::uint64_t t) {
            time = t;
            test::pullSampleOutputs(top(), t, blocks);
        }));
        const std::int32_t n = blockSize();
        // An empty vector becomes all zeros, which is the silent loop before the first block.
        // Resizing keeps values that are already there, so a caller that rebuilt the instance has
        // to clear them itself.
        sumBefore.resize(static_cast<std::size_t>(n), 0.0);
        for (std::int32_t i = 0; i < n; ++i) {
            const double ramp = static_cast<double>(time) + i;
            ASSERT_DOUBLE_EQ(blocks[0][i], 2.0 * ramp) << "t " << time << " i " << i;
            const double sum = ramp + 0.5 * sumBefore[static_cast<std::size_t>(i)];
            // The tolerance grows with the value, and the added 1 keeps it above zero where the
            // sum is 0: there it is 0.001, and at a sum of 99 it is 0.1.
            ASSERT_NEAR(blocks[1][i], sum, 1e-3 * (1.0 + sum)) << "t " << time << " i " << i;
            // Keeps the rendered value, not the computed one. The next block is then measured
            // against what really went round the loop, and rounding differences do not pile up
            // from block to block.
            sumBefore[static_cast<std::size_t>(i)] = static_cast<double>(blocks[1][i]);
            ASSERT_DOUBLE_EQ(blocks[2][i], ramp) << "t " << time << " i " << i;
        }
        // The sinks saw this block's input, gathered after the pull.
        for (ClockedSink* sink : {layout.tap, layout.late}) {
            // Both sinks are fed the plain ramp, tap through g2's input and late through
            // monitor's. In the block at time 64 with 64 samples they must have seen 64 first and
            // 127 last.
            EXPECT_EQ(sink->seenTime, time);
            EXPECT_DOUBLE_EQ(sink->first, static_cast<double>(time));
            EXPECT_DOUBLE_EQ(sink->last, static_cast<double>(time + static_cast<std::uint64_t>(n) - 1));
        }
    }

    NestedLayout layout;
    CallJournal journal;
};

TEST_F(EngineLayoutTest, NestedLayoutRendersBlockAfterBlock) {
    VorbelInstance& inst = startNested();
    DeviceManager& dm = DeviceManager::instance();
    std::vector<double> sum;
    constexpr int kBlocks = 6;
    for (int n = 0; n < kBlocks; ++n) {
        SCOPED_TRACE(n);
        // Read before rendering, so the clock stands at the start of the coming block: 0, 64, 128
        // and so on. After the sixth block it stands at 384.
        EXPECT_EQ(dm.getSampleTime(&inst), static_cast<std::uint64_t>(n) * kBlock);
        renderAndCheck(sum);
    }
    EXPECT_EQ(dm.getSampleTime(&inst), static_cast<std::uint64_t>(kBlocks) * kBlock);
    // Each module works once per block, however many pull it.
    for (ProbeModule* m : std::initializer_list<ProbeModule*>{layout.ramp, layout.gain, layout.sum, layout.half})
        EXPECT_EQ(m->processCount, kBlocks);
    EXPECT_EQ(layout.tap->ticks, kBlocks);
    EXPECT_EQ(layout.late->ticks, kBlocks);
    // The last processed time is the start of the last block, not its end: 5 x 64 = 320. Monitor
    // has no outputs, so it got there through its sink alone.
    EXPECT_EQ(layout.monitor->getLastProcessedTime(), static_cast<std::uint64_t>(kBlocks - 1) * kBlock);
}

TEST_F(EngineLayoutTest, NothingRendersWhileStoppedOrWhileTheGraphIsLocked) {
    VorbelInstance& inst = startNested(kBlock, false);
    int pulls = 0;
    const auto pull = [&](std::uint64_t) { ++pulls; };
    EXPECT_FALSE(renderBlock(inst, pull));
    ASSERT_TRUE(DeviceManager::instance().setPlaying(&inst, true));
    ASSERT_TRUE(inst.GraphLock());
    // The lock is held by this same thread, and the block is refused rather than waited for. The
    // two refused blocks must leave no trace: at the end there is one pull and the clock stands at
    // 64, not 192.
    EXPECT_FALSE(renderBlock(inst, pull));
    inst.GraphUnlock();
    EXPECT_TRUE(renderBlock(inst, pull));
    EXPECT_EQ(pulls, 1);
    EXPECT_EQ(DeviceManager::instance().getSampleTime(&inst), static_cast<std::uint64_t>(kBlock));
}

// Writes "process@<time>" into the journal it is given.
class JournalModule : public ProbeModule {
public:
    explicit JournalModule(std::vector<std::string>* journal)
        : ProbeModule(PortCounts{.sampleOut = 1}), journal_(journal) {}
    // Writes no samples, because the test using it looks at the order of calls and not at the
    // signal.
    void render() override { journal_->push_back("process@" + std::to_string(getCurrentTime())); }

private:
    std::vector<std::string>* journal_;
};

// The label comes from the flag passed in, not from the list the listener was added to, so a
// listener called with the wrong flag shows up in the journal. The vector is held by reference and
// must outlive the listener.
struct JournalListener : ClockListener {
    explicit JournalListener(std::vector<std::string>& journal) : journal(journal) {}
    void clockTick(std::uint64_t time, bool pre) override {
        journal.push_back((pre ? "pre@" : "post@") + std::to_string(time));
    }
    std::vector<std::string>& journal;
};

TEST_F(EngineLayoutTest, ClockListenersFrameThePullOfEachBlock) {
    std::vector<std::string> calls;
    VorbelInstance& inst = start([&](VorbelInstance& i, VorbelGroup& top) {
        ASSERT_TRUE(test::setGroupPorts(top, {.sampleOut = 1}));
        VorbelGroup* inner = addGroup(top, i, {.sampleOut = 1});
        JournalModule* source = addModule<JournalModule>(*inner, i, &calls);
        ClockedSink* sink = addModule<ClockedSink>(*inner, i, &calls);
        EXPECT_TRUE(inner->linkVorbels(cable(*source, 0, *inner, 0), true));
        EXPECT_TRUE(inner->linkVorbels(cable(*source, 0, *sink, 0), true));
        EXPECT_TRUE(top.linkVorbels(cable(*inner, 0, top, 0), true));
    });
    JournalListener pre(calls);
    JournalListener post(calls);
    inst.addPreClockListener(&pre);
    inst.addPostClockListener(&post);

    for (int n = 0; n < 2; ++n)
        ASSERT_TRUE(renderBlock(inst, [&](std::uint64_t t) {
            Sample* block = nullptr;
            test::pullSampleOutputs(top(), t, &block);
        }));
    // The source is wanted twice in each block, by the group's output and by the sink, yet it has
    // one process entry. The sink comes after the pull and before the post listeners.
    EXPECT_EQ(calls, (std::vector<std::string>{"pre@0", "process@0", "sink@0", "post@0", "pre@64", "process@64",
                                               "sink@64", "post@64"}));
    // A sink with nobody pulling its source before it still gets the block
    // of its own time, once.
    calls.clear();
    ASSERT_TRUE(renderBlock(inst, [](std::uint64_t) {}));
    EXPECT_EQ(calls, (std::vector<std::string>{"pre@128", "process@128", "sink@128", "post@128"}));
    // The listeners are locals while the instance belongs to the fixture and lives on after them,
    // so they have to be taken out before they go out of scope.
    EXPECT_TRUE(inst.removePreClockListener(&pre));
    EXPECT_TRUE(inst.removePostClockListener(&post));
}

#if defined(__SSE2__)
// Records the thread's control word while it processes, and what a
// subnormal product gives there.
class ControlWordProbe : public ProbeModule {
public:
    ControlWordProbe() : ProbeModule(PortCounts{.sampleOut = 1}) {}
    void render() override {
        controlWord = _mm_getcsr();
        // Volatile keeps the compiler from working out the product in advance, so the
        // multiplication happens under the control word of the rendering thread. 1e-39 lies below
        // the smallest normal float, about 1.18e-38, and so does 1.5e-39: the result is nonzero
        // only if subnormals are kept.
        volatile float tiny = 1e-39f;  // subnormal
        volatile float product = tiny * 1.5f;
        subnormalSurvived = product != 0.0f;
        for (std::int32_t i = 0; i < block(); ++i)
            out(0)[i] = 0;
    }
    std::uint32_t controlWord = 0;
    // Starts as true, and the control word as 0, so the test fails if the probe is not run at all.
    bool subnormalSurvived = true;
};

TEST_F(EngineLayoutTest, FlushToZeroHoldsForTheBlockAndIsRestoredAfter) {
    if (!ProcessorFeatures::current().sse2)
        GTEST_SKIP() << "no SSE2";
    ControlWordProbe* probe = nullptr;
    VorbelInstance& inst = start([&](VorbelInstance& i, VorbelGroup& top) {
        ASSERT_TRUE(test::setGroupPorts(top, {.sampleOut = 1}));
        VorbelGroup* inner = addGroup(top, i, {.sampleOut = 1});
        probe = addModule<ControlWordProbe>(*inner, i);
        EXPECT_TRUE(inner->linkVorbels(cable(*probe, 0, *inner, 0), true));
        EXPECT_TRUE(top.linkVorbels(cable(*inner, 0, top, 0), true));
    });
    // In the SSE control register bit 15 (0x8000) flushes subnormal results to zero and bit 6
    // (0x0040) treats subnormal inputs as zero. Both are cleared before the block, so finding them
    // set inside it shows that rendering set them.
    constexpr std::uint32_t kDenormalBits = 0x8040;
    const std::uint32_t before = _mm_getcsr();
    _mm_setcsr(before & ~kDenormalBits);
    const std::uint32_t outside = _mm_getcsr();

    ASSERT_TRUE(renderBlock(inst, [&](std::uint64_t t) {
        Sample* block = nullptr;
        test::pullSampleOutputs(top(), t, &block);
    }));
    const std::uint32_t after = _mm_getcsr();
    _mm_setcsr(before);

    EXPECT_EQ(probe->controlWord & kDenormalBits, kDenormalBits);
    EXPECT_FALSE(probe->subnormalSurvived);
    // Compares the whole register. It also holds sticky exception flags, so those raised during
    // the block must be gone again too.
    EXPECT_EQ(after, outside);
}
#endif

TEST_F(EngineLayoutTest, StartStopAndOfflineReachEveryLevel) {
    VorbelInstance& inst = startNested(kBlock, false);
    // Picks the journal entries that end in the given call and returns the module names, sorted,
    // so the order of the levels does not matter. For "p2:start" and ":start" the last 6
    // characters match and "p2" is kept. Duplicates stay in the list, so a module called twice
    // makes the comparison fail.
    const auto callsOf = [&](const std::string& call) {
        std::vector<std::string> names;
        for (const std::string& entry : journal)
            if (entry.size() > call.size() && entry.compare(entry.size() - call.size(), call.size(), call) == 0)
                names.push_back(entry.substr(0, entry.find(':')));
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> all{"p1", "p2", "p3"};

    ASSERT_TRUE(DeviceManager::instance().setPlaying(&inst, true));
    EXPECT_EQ(callsOf(":start"), all);

    std::vector<double> sum;
    renderAndCheck(sum);
    inst.setOffline(true);
    EXPECT_EQ(callsOf(":setOffline"), all);
    for (RecordingModule* probe : layout.probes)
        EXPECT_EQ(probe->offlineSeen, 1);
    inst.setOffline(false);
    for (RecordingModule* probe : layout.probes)
        EXPECT_EQ(probe->offlineSeen, 0);

    ASSERT_TRUE(DeviceManager::instance().setPlaying(&inst, false));
    EXPECT_EQ(callsOf(":stop"), all);
    // Stopping silences the layout's outputs, down to the nested groups'.
    for (VorbelGroup* group : {&top(), layout.g1, layout.g2, layout.g3})
        for (std::uint32_t k = 0; k < group->getChannels(DirectionOutput).size(); ++k) {
            Sample* block = nullptr;
            // The block rendered before had time 0, where sample 1 of top's output 0 was 2 and the
            // ramp itself 1. Zeros throughout therefore cannot be left over from it.
            group->getSampleOutput(&group->getChannels(DirectionOutput)[k], group->getLastProcessedTime(), &block);
            ASSERT_NE(block, nullptr);
            for (std::int32_t i = 0; i < kBlock; ++i)
                ASSERT_EQ(block[i], 0) << group->getUID() << " output " << k;
        }
}

TEST_F(EngineLayoutTest, DSPResetGivesEveryLevelTheNewContextAndKeepsRendering) {
    VorbelInstance& inst = startNested();
    layout.g1->getChannels(DirectionInput)[0].name = "Feed";
    // One block only: the first block after the reset has the same sample
    // time as the last one before it.
    std::vector<double> sum;
    renderAndCheck(sum);

    journal.clear();
    inst.resetStaticDSP(48000, 2 * kBlock, 0, 0, -1);
    DSPInfo* info = inst.getDSPInfo();
    ASSERT_EQ(info->bufferSize, 2 * kBlock);
    EXPECT_TRUE(DeviceManager::instance().isPlaying(&inst, true));
    EXPECT_EQ(DeviceManager::instance().getSampleTime(&inst), 0u);

    std::vector<Vorbel*> modules;
    collectGroupVorbels(&top(), modules);
    for (Vorbel* module : modules) {
        EXPECT_EQ(module->getDSPInfo(), info) << module->getUID();
        // The connector modules are checked through their group's accessors, and either one may be
        // null.
        if (auto* group = dynamic_cast<VorbelGroup*>(module))
            for (Vorbel* connector : {group->inputConnectorModule(), group->outputConnectorModule()}) {
                if (connector) {
                    EXPECT_EQ(connector->getDSPInfo(), info) << group->getUID();
                }
            }
    }
    // Looks for the presence of each call, not for its order or number. The stop and start entries
    // show that a playing instance is halted and resumed around the rebuild.
    for (const char* probe : {"p1", "p2", "p3"})
        for (const char* call : {":preDSPInfoChanged", ":resetDSPInfo", ":dspInfoChanged", ":stop", ":start"})
            EXPECT_NE(std::find(journal.begin(), journal.end(), std::string(probe) + call), journal.end())
                << probe << call;
    EXPECT_EQ(layout.g1->getChannels(DirectionInput)[0].name, "Feed");

    // The rebuilt buffers start silent; the sample clock starts again at 0,
    // at times the modules processed before the reset.
    sum.assign(static_cast<std::size_t>(2 * kBlock), 0.0);
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        renderAndCheck(sum);
    }
}

// The first puller of a group after a reset is a sink inside it: the group
// must gather this block's input, not hand out what it was fed before.
TEST_F(EngineLayoutTest, AfterADSPResetASinkPullingItsGroupFirstSeesThisBlock) {
    ClockedSink* sink = nullptr;
    VorbelInstance& inst = start([&](VorbelInstance& i, VorbelGroup& top) {
        ASSERT_TRUE(test::setGroupPorts(top, {.sampleOut = 1}));
        RampSource* ramp = addModule<RampSource>(top, i);
        VorbelGroup* group = addGroup(top, i, {.sampleIn = 1, .sampleOut = 1});
        // The offset of 1000 tells the two signals apart: the sink is wired to the group's input,
        // so it must see the outer ramp from 0, while the group's output carries 1000 and up.
        RampSource* inner = addModule<RampSource>(*group, i, 1000.0);
        sink = addModule<ClockedSink>(*group, i);
        EXPECT_TRUE(top.linkVorbels(cable(*ramp, 0, *group, 0), true));
        EXPECT_TRUE(top.linkVorbels(cable(*group, 0, top, 0), true));
        EXPECT_TRUE(group->linkVorbels(cable(*inner, 0, *group, 0), true));
        EXPECT_TRUE(group->linkVorbels(cable(*group, 0, *sink, 0), true));
    });
    // Fed at time 0, but nobody inside takes the feed.
    sink->setActive(false);
    ASSERT_TRUE(renderBlock(inst, [&](std::uint64_t t) {
        Sample* block = nullptr;
        test::pullSampleOutputs(top(), t, &block);
    }));

    inst.resetStaticDSP(44100, 2 * kBlock, 0, 0, -1);
    sink->setActive(true);
    ASSERT_TRUE(renderBlock(inst, [](std::uint64_t) {}));
    EXPECT_EQ(sink->seenTime, 0u);
    EXPECT_DOUBLE_EQ(sink->first, 0.0);
    // With the doubled block the last sample is 2 x 64 - 1 = 127. A block left from before the
    // reset would have ended at 63.
    EXPECT_DOUBLE_EQ(sink->last, 2.0 * kBlock - 1);
}

TEST_F(EngineLayoutTest, DeletingAPlayingInstanceStopsAndDeletesTheWholeLayout) {
    startNested();
    std::vector<double> sum;
    renderAndCheck(sum);
    bool deleted[3] = {};
    for (int k = 0; k < 3; ++k)
        layout.probes[k]->deleted = &deleted[k];
    layout.probes[2]->setCapabilities(layout.probes[2]->getCapabilities() | CapSyncFollower);
    // The qualified call goes straight to the base class, past any override in the probe. Being on
    // the owning thread it needs no idle tick, and the three groups around the probe are
    // registered as sync sources at once.
    layout.probes[2]->Vorbel::executeCommand("VOR_syncable_state_change", "");
    std::vector<SyncSource*> sources;
    instance->getSyncSourceManager()->getSources(sources);
    ASSERT_EQ(sources.size(), 3u);
    // Copied now, because the group is gone by the time its UID is looked up again.
    const std::string g3 = layout.g3->getUID();

    journal.clear();
    instance.reset();
    for (bool d : deleted)
        EXPECT_TRUE(d);
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.front().substr(journal.front().find(':')), ":stop");
    EXPECT_EQ(findVorbelByUID(g3), nullptr);
}

// --- events ---------------------------------------------------------------------------------------

TEST_F(EngineLayoutTest, EventsFromOtherThreadsWaitForTheIdleTickAndApplyAtOnceOnTheOwningThread) {
    HostGUITimer::instance().setUpAt(0.0);
    VorbelInstance& inst = startNested();
    RecordingModule* deep = layout.probes[2];
    const auto post = [&](const std::string& argument) {
        InstanceEvent event{};
        event.setUID(deep->getUID());
        event.setTexts("VOR_note", argument);
        inst.pushEvent(ModuleCommand, &event);
    };
    journal.clear();

    // Joining at once means the journal is read here with no other thread running. It is still
    // empty because the event waits in the queue, and the tick at 1.0 delivers it.
    std::thread([&] { post("queued"); }).join();
    EXPECT_TRUE(journal.empty());
    HostGUITimer::instance().onTimerAt(1.0);
    EXPECT_EQ(journal, (CallJournal{"p3:executeCommand VOR_note queued"}));

    post("now");
    EXPECT_EQ(journal.back(), "p3:executeCommand VOR_note now");
}

// A module that begins to follow a sync source after it was placed tells
// its group through a queued command; from the next idle tick on its groups
// relay, and the blocks publish them.
TEST_F(EngineLayoutTest, SyncableStateChangeFromAnotherThreadRegistersTheGroupChain) {
    ProbeModule* follower = nullptr;
    NestedLayout& l = layout;
    VorbelInstance& inst = start([&](VorbelInstance& i, VorbelGroup& top) {
        l.build(i, top, nullptr);
        follower = addModule<ProbeModule>(*l.g3, i);
    });
    // Set after the module was placed, so adding it could not announce it as a follower. The
    // command posted below is what makes the groups take notice.
    follower->setCapabilities(follower->getCapabilities() | CapSyncFollower);

    std::thread([&] {
        InstanceEvent event{};
        event.setUID(follower->getUID());
        event.setTexts("VOR_syncable_state_change", "");
        inst.pushEvent(ModuleCommand, &event);
    }).join();
    std::vector<SyncSource*> sources;
    inst.getSyncSourceManager()->getSources(sources);
    EXPECT_TRUE(sources.empty());

    inst.OnIdle(0.0);
    inst.getSyncSourceManager()->getSources(sources);
    // Top is not among the sources, though it gains the follower capability like the other three.
    // Both lists are sorted by address, since the order of registration is not part of the check.
    std::vector<SyncSource*> expected{l.g1, l.g2, l.g3};
    std::sort(sources.begin(), sources.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sources, expected);
    for (VorbelGroup* group : {&top(), l.g1, l.g2, l.g3})
        EXPECT_TRUE(group->hasCapabilities(CapSyncFollower));
    std::vector<double> sum;
    renderAndCheck(sum);
}

TEST_F(EngineLayoutTest, SetAsCurrentShowsANestedGroupUnlessItIsReadOnly) {
    VorbelInstance& inst = startNested();
    test::FakePatchbay patchbay;
    patchbay.current = &top();
    inst.patchbay = &patchbay;
    test::FakeCommandProcessor& processor = *services.lastProcessor;

    const auto setCurrent = [](VorbelGroup* group, bool on) {
        // Sets the value and then fires the update explicitly, the way the test stands in for a
        // user's switch.
        Parameter* current = group->getParameter(VorbelGroup::kSetAsCurrent);
        group->setParameter(current, on);
        group->fireParameterUpdate(current, true);
    };
    setCurrent(layout.g2, true);
    ASSERT_EQ(processor.groupChanges.size(), 1u);
    EXPECT_EQ(processor.groupChanges[0].target, layout.g2);
    EXPECT_EQ(processor.groupChanges[0].shown, &top());

    layout.g3->setParameter(layout.g3->getParameter(VorbelGroup::kReadOnly), true);
    EXPECT_TRUE(layout.g3->isReadOnly());
    setCurrent(layout.g3, true);
    EXPECT_EQ(processor.groupChanges.size(), 1u);

    // Switching g2 off asks for top to be shown, not for g1, which is g2's direct parent.
    setCurrent(layout.g2, false);
    ASSERT_EQ(processor.groupChanges.size(), 2u);
    EXPECT_EQ(processor.groupChanges[1].target, &top());
    // The patchbay is a local, so the instance must let go of it before the test returns.
    inst.patchbay = nullptr;
}

// --- link refusals ----------------------------------------------------------------------------------

TEST_F(EngineLayoutTest, RefusedLinksLogTheirLinesAndChangeNothing) {
    startNested();
    VorbelGroup& t = top();
    test::EventSource* events = addModule<test::EventSource>(*layout.g2, *instance);
    const std::string g1 = layout.g1->getUID();
    const std::string g2 = layout.g2->getUID();
    const std::string ramp = layout.ramp->getUID();
    const std::string gain = layout.gain->getUID();
    const std::string tap = layout.tap->getUID();

    struct Case {
        VorbelGroup* group;
        LinkInfo link;
        // The exact messages in order, empty where the refusal is silent. In the index lines the
        // second number is the highest valid index: g1 has two outputs, so asking for output 2
        // gives "dst: 2vs 1".
        std::vector<std::string> lines;
    } cases[] = {
        {&t, {ramp, 0, g1, 0}, {"linkVorbels - link already exist"}},
        {layout.g2, {events->getUID(), 0, tap, 0},
         {"linkVorbels - non-matching channel types 4", "src: 1 dst: 0"}},
        {layout.g2, {g2, 1, tap, 0},
         {"linkVorbels - invalid channel index 3", "src: " + g2 + " dst: " + tap, "src: 1vs 0", "dst: 0vs 0"}},
        {layout.g1, {g1, 0, g1, 2},
         {"linkVorbels - invalid channel index 1", "src: " + g1 + " dst: " + g1, "src: 0vs 0", "dst: 2vs 1"}},
        {layout.g2, {"UID_nobody", 0, tap, 0}, {"linkVorbels - no callee"}},
        {layout.g2, {gain, 0, g2, 0}, {"attempted to link something outside of this to this?!"}},
        {layout.g2, {g2, 0, gain, 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.empty() ? "silent" : c.lines.front());
        // A copy of the links, taken before the attempt, to show that a refusal neither adds nor
        // drops a cable.
        const std::vector<LinkInfo> before = c.group->getLinks();
        log.clear();
        EXPECT_FALSE(c.group->linkVorbels(c.link, true));
        EXPECT_EQ(log.messages(), c.lines);
        EXPECT_EQ(c.group->getLinks(), before);
    }
    for (const auto& entry : log.entries())
        EXPECT_EQ(entry.level, LogLevel::Error);
    std::vector<double> sum;
    renderAndCheck(sum);
}

} // namespace engine_layout_test
} // namespace kestro
