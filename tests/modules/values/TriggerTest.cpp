/*
 * Checks how a trigger is raised, sent once and cleared. A button press, a start, a load or a bar
 * start from the sync source raises it, and the next block or one-sample call puts out a 1.0, or a
 * single event in the discrete form. Constructor argument 0 gives the audio form and 1 the
 * discrete one. The mode has to be set before the start or load that should fire, and most checks
 * then run further blocks to see that nothing is sent twice.
 */
#include "modules/values/Trigger.h"

#include "engine/parameters/Parameter.h"
#include "engine/sync/SyncSource.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/modules/values/ValuesTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kestro::test {
namespace trigger_test {

using namespace values_support;
using Driven = ValuesDriven<Trigger>;

// Reads the parameter back, so a test sees whether the module itself has released the button.
bool button(Driven& t) { return t.get(Trigger::SendTriggerId) != 0.0; }

TEST(TriggerTest, PortsParametersAndCapabilities) {
    Driven t(0);
    EXPECT_EQ(t.getTypeId(), "com.kestro.Trigger");
    EXPECT_EQ(t.getChannels(DirectionOutput)[0].name, "Trigger Output");
    EXPECT_TRUE(t.hasCapabilities(CapSyncFollower | CapSampleMode));
    Parameter* send = t.getParameter(Trigger::SendTriggerId);
    ASSERT_NE(send, nullptr);
    EXPECT_TRUE(send->isStrict());
    // The button is a momentary action, so its state is kept out of what is saved.
    EXPECT_FALSE(send->isSaveable());
    EXPECT_EQ(t.getParameter(Trigger::TriggerAtId)->getChoices().size(), 4u);
#if VORBEL_HAS_DISCRETE
    Driven d(1);
    EXPECT_EQ(d.getTypeId(), "com.kestro.discrete.Trigger");
    EXPECT_FALSE(d.hasCapabilities(CapSampleMode));
#endif
}

// The 1.0 shows in exactly one block; the button is released by the trigger.
TEST(TriggerTest, SendTriggerFiresOnceAtTheNextBlockStart) {
    Driven t(0);
    t.setCables(DirectionOutput, 0, 1);
    t.run(std::vector<MIDIEvent>{});
    EXPECT_TRUE(onesIn(t.audioOut(0)).empty());
    t.set(Trigger::SendTriggerId, 1.0);
    EXPECT_TRUE(button(t));
    t.run(std::vector<MIDIEvent>{});
    EXPECT_EQ(onesIn(t.audioOut(0)), std::vector<std::int32_t>{0});
    EXPECT_FALSE(button(t));
    t.run(std::vector<MIDIEvent>{});
    EXPECT_TRUE(onesIn(t.audioOut(0)).empty());
    // onesIn finds only exact 1.0 values; this loop also rejects any other leftover in the block.
    for (double v : t.audioOut(0))
        ASSERT_EQ(v, 0.0);
}

// The smallest source that can be connected: the test writes its sync info by hand instead of
// having a host play.
class BarSource : public SyncSource {
public:
    std::string getSourceUID() const override { return "bars"; }
};

// A bar start late in a full block writes its 1.0 there; when the host then
// renders a short block and a full one again, that 1.0 is gone: one bar
// start gives one trigger.
TEST(TriggerTest, BarStartTriggerIsClearedWhateverTheNextBlocksLength) {
    struct Case {
        const char* what;
        std::int32_t barAt;
        std::vector<std::int32_t> frames;  // of the blocks after the bar's
    };
    // In the first case the 1.0 is at sample 40 and the next block has 16 frames. If clearing
    // covered only those 16, the 1.0 at 40 would show again in the full block after it. The last
    // case, with full blocks throughout, is the plain one for comparison.
    const std::vector<Case> cases = {
        {"short block, then full", 40, {16, kBlock}},
        {"one frame, then full", kBlock - 1, {1, kBlock}},
        {"two short blocks, then full", 20, {8, 12, kBlock}},
        {"full blocks", 40, {kBlock, kBlock}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Driven t(0);
        t.setCables(DirectionOutput, 0, 1);
        BarSource source;
        t.setSyncSource(&source);
        source.addListener(&t);
        SyncInfo& info = source.getSourceSyncInfo();
        info.tempo = 120.0;
        info.playing = true;
        info.samplesToBarStart = c.barAt;
        source.connectListeners();
        t.set(Trigger::TriggerAtId, Trigger::StartOfMeasure);
        t.runHeld();
        EXPECT_EQ(onesIn(t.audioOut(0)), std::vector<std::int32_t>{c.barAt});
        // Takes the bar start away, so a 1.0 in the later blocks can only be left over from the
        // first. The info is held by reference, so the source sees this without connecting again.
        info.samplesToBarStart = SyncInfo::kNoBarStartYet;
        std::vector<std::int32_t> later;
        for (std::int32_t frames : c.frames) {
            t.getDSPInfo()->setBlockFrames(frames);
            t.runHeld();
            for (std::int32_t s : onesIn(t.audioOut(0)))
                later.push_back(s);
        }
        EXPECT_TRUE(later.empty()) << later.size() << " more, the first at " << (later.empty() ? -1 : later[0]);
        // The source is declared after the module and is destroyed first, so the module must let
        // go of it before the loop body ends.
        source.disconnectListeners();
        t.setSyncSource(nullptr);
    }
}

TEST(TriggerTest, ModesFireAtStartAndAfterLoad) {
    struct Case {
        double mode;
        bool onStart;
        bool onLoad;
    };
    // Each mode gets both a start and a load, with a block after each. Mode 1 fires in the first
    // block and not again after the load; modes 3 and 7 stay silent until the load.
    for (const Case c : {Case{0, false, false}, Case{1, true, false}, Case{3, false, true}, Case{7, false, true}}) {
        SCOPED_TRACE(c.mode);
        Driven t(0);
        t.set(Trigger::TriggerAtId, c.mode);  // 7: a stored choice beyond the list reads as the last
        t.start();
        t.run(std::vector<MIDIEvent>{});
        EXPECT_EQ(onesIn(t.audioOut(0)).size(), c.onStart ? 1u : 0u);
        t.postLoad();
        t.run(std::vector<MIDIEvent>{});
        EXPECT_EQ(onesIn(t.audioOut(0)).size(), c.onLoad ? 1u : 0u);
    }
}

TEST(TriggerTest, PressOnAnUnconnectedOutputIsReleasedByTheClockTick) {
    Driven t(0);
    t.set(Trigger::SendTriggerId, 1.0);
    // A waiting press reads as 0, and -1 means that none is waiting. The tick drops the press
    // without sending it, so the block run afterwards stays silent.
    ASSERT_EQ(t.pendingTrigger(), 0);
    t.clockTick(0, true);
    EXPECT_EQ(t.pendingTrigger(), -1);
    EXPECT_FALSE(button(t));
    t.run(std::vector<MIDIEvent>{});
    EXPECT_TRUE(onesIn(t.audioOut(0)).empty());
}

// The first call sends the trigger and the next two return to 0.0, with no block run in between.
TEST(TriggerTest, OneSampleFormFiresOnTheFirstSample) {
    Driven t(0);
    t.set(Trigger::SendTriggerId, 1.0);
    std::vector<double> out;
    for (int i = 0; i < 3; ++i)
        out.push_back(t.sample({})[0]);
    EXPECT_EQ(out, (std::vector<double>{1.0, 0.0, 0.0}));
}

#if VORBEL_HAS_DISCRETE
TEST(TriggerTest, DiscreteVariantSendsOneTriggerEvent) {
    Driven t(1);
    t.set(Trigger::SendTriggerId, 1.0);
    t.run(std::vector<MIDIEvent>{});
    ASSERT_EQ(t.discreteOutput(0).size(), 1u);
    const DiscreteEvent& e = t.discreteOutput(0)[0];
    EXPECT_EQ(e.kind, 0);
    EXPECT_EQ(e.offset, 0u);
    EXPECT_EQ(e.value, 1.0);
    // No event of value 0 follows to end the trigger; the second block is simply empty.
    t.run(std::vector<MIDIEvent>{});
    EXPECT_TRUE(t.discreteOutput(0).empty());
}
#endif

// Ticks before every block of its instance, where a press on an
// unconnected output is released.
TEST(TriggerTest, RegistersBeforeTheBlockWithItsInstance) {
    Trigger t(0);
    ModuleHarness harness(t);
    const auto& listeners = harness.context().preClock;
    EXPECT_EQ(std::count(listeners.begin(), listeners.end(), static_cast<ClockListener*>(&t)), 1);
    // A change of context must not add the module a second time, or it would be ticked twice per
    // block.
    harness.changeContext(128, 44100);
    EXPECT_EQ(std::count(listeners.begin(), listeners.end(), static_cast<ClockListener*>(&t)), 1);
}

TEST(TriggerTest, NoAllocationPerBlock) {
    Driven t(0);
    t.set(Trigger::TriggerAtId, 1);
    t.start();
    // The start trigger is sent before counting begins, so the four counted blocks are the ones
    // after it.
    t.run(std::vector<MIDIEvent>{});
    AllocationCounter counter;
    for (int i = 0; i < 4; ++i)
        t.runHeld();
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace trigger_test
} // namespace kestro::test
