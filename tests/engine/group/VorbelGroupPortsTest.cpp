/*
 * Tests how a group rebuilds its ports and the two connectors that stand for them on the inside.
 * Listeners are told before and after a change, and the port lists and connectors are replaced
 * under the graph lock. A render that finds the lock held skips its block, so it meets either the
 * old ports or the new ones. Connections hold addresses into those lists, which is why cables at
 * the group's ports have to be removed before a rebuild, while a DSP reset keeps them.
 */
#include "engine/group/VorbelGroup.h"

#include "tests/fixtures/FakeEngineContext.h"
#include "tests/fixtures/GroupBuilding.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/TestModules.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace kestro {
namespace vorbel_group_ports_test {

using test::addGroup;
using test::addModule;
using test::cable;
using test::FakeEngineContext;
using test::GainModule;
using test::LogCapture;
using test::makeGroup;
using test::PortCounts;
using test::pullSampleBlock;
using test::RampSource;
using test::setGroupPorts;

constexpr std::int32_t kBlock = 64;

// Notes the kind of each event in the order of arrival. The context has to outlive the recorder,
// which keeps only a reference to it.
struct EventRecorder : VorbelGroupListener {
    explicit EventRecorder(FakeEngineContext& c) : context(c) {}
    void groupChanged(const VorbelGroupEvent& event) override {
        kinds.push_back(event.kind);
        heldWhileTold.push_back(context.held);
    }
    FakeEngineContext& context;
    std::vector<int> kinds;
    std::vector<bool> heldWhileTold;
};

// Sees the group's ports being rebuilt (createChannels names them last) and
// tries a render at that moment.
class WatchedGroup : public VorbelGroup {
public:
    WatchedGroup(FakeEngineContext& context) : VorbelGroup(nullptr), context_(context) {}
    void updateChannelNames() override {
        ++rebuilds;
        heldDuringRebuild = context_.held;
        // Called on the very thread that is rebuilding and holds the lock, so renderBlock has to
        // give up and return false; waiting for the lock here would never end.
        renderedDuringRebuild = context_.renderBlock([] {});
        // The base version still has to run, so that the ports get their names.
        VorbelGroup::updateChannelNames();
    }
    int rebuilds = 0;
    bool heldDuringRebuild = false;
    // Starts as true, the result the test does not want, so a hook that is never called cannot
    // pass for a skipped render.
    bool renderedDuringRebuild = true;

private:
    FakeEngineContext& context_;
};

class GroupPortsTest : public ::testing::Test {
protected:
    // A null module gives an empty list, so a missing connector compares equal to a side without
    // ports.
    static std::vector<PortKind> kindsOf(Vorbel* module, int direction) {
        std::vector<PortKind> kinds;
        if (module)
            for (const ChannelInfo& port : module->getChannels(direction))
                kinds.push_back(port.kind);
        return kinds;
    }

    FakeEngineContext context{kBlock};
    std::unique_ptr<VorbelGroup> top = makeGroup(context, nullptr);
};

// The input connector's outputs mirror the group's inputs and the output
// connector's inputs the group's outputs, channel id for channel id; a side
// without ports has no connector.
TEST_F(GroupPortsTest, ConnectorsMirrorTheGroupsPorts) {
    // The cases cover no ports at all, one side only, and mixes of kinds: the fourth has five
    // inputs and three outputs, the fifth four outputs and no input.
    const PortCounts cases[] = {
        {},
        {.sampleIn = 2},
        {.sampleOut = 1},
        {.sampleIn = 2, .sampleOut = 1, .midiIn = 1, .magnitudeIn = 1, .frequencyIn = 1, .discreteOut = 2},
        {.midiOut = 1, .magnitudeOut = 1, .frequencyOut = 2},
    };
    for (const PortCounts& counts : cases) {
        auto group = makeGroup(context, nullptr, counts);
        const auto groupInputs = kindsOf(group.get(), DirectionInput);
        const auto groupOutputs = kindsOf(group.get(), DirectionOutput);
        SCOPED_TRACE(testing::Message() << groupInputs.size() << " inputs, " << groupOutputs.size() << " outputs");
        EXPECT_EQ(group->getInputConnector() != nullptr, !groupInputs.empty());
        EXPECT_EQ(group->getOutputConnector() != nullptr, !groupOutputs.empty());
        // Seen from the inside, the group's inputs are sources, so the input connector has outputs
        // and no inputs. The output connector is the other way round.
        EXPECT_EQ(kindsOf(group->getInputConnector(), DirectionOutput), groupInputs);
        EXPECT_TRUE(kindsOf(group->getInputConnector(), DirectionInput).empty());
        EXPECT_EQ(kindsOf(group->getOutputConnector(), DirectionInput), groupOutputs);
        EXPECT_TRUE(kindsOf(group->getOutputConnector(), DirectionOutput).empty());
        if (GroupConnector* in = group->getInputConnector()) {
            EXPECT_EQ(in->getSide(), GroupConnector::InputSide);
            EXPECT_EQ(in->getGroup(), group.get());
            EXPECT_EQ(in->getTypeId(), "com.kestro.GroupConnector");
            EXPECT_EQ(in->getName(), "GroupConnector");
            EXPECT_EQ(in->getGuiState(), 2);
            // Connectors are reached through the group's own getters and do not count as its
            // children.
            EXPECT_FALSE(group->containsChild(in->getUID(), true));
        }
    }
}

TEST_F(GroupPortsTest, RebuildHoldsTheGraphLockSoARenderSkips) {
    EventRecorder recorder(context);
    WatchedGroup group(context);
    group.init(&context, context.getDSPInfo());
    group.addGroupListener(&recorder);
    // Counted from here, since the set-up above may have used the lock already.
    const int locksBefore = context.lockCalls;
    const int unlocksBefore = context.unlockCalls;

    ASSERT_TRUE(test::setGroupPorts(group, {.sampleIn = 1, .sampleOut = 2}));
    // One rebuild under a single lock and unlock, and the render tried in the middle of it was
    // turned away.
    EXPECT_EQ(group.rebuilds, 1);
    EXPECT_TRUE(group.heldDuringRebuild);
    EXPECT_FALSE(group.renderedDuringRebuild);
    EXPECT_FALSE(context.held);
    EXPECT_EQ(context.lockCalls - locksBefore, 1);
    EXPECT_EQ(context.unlockCalls - unlocksBefore, 1);
    EXPECT_EQ(recorder.kinds, (std::vector<int>{VorbelGroupEvent::PortsChanging, VorbelGroupEvent::PortsChanged}));
    EXPECT_EQ(group.getChannels(DirectionOutput).size(), 2u);
}

// A render thread keeps pulling the group while its ports are rebuilt; it
// only ever sees whole port sets (sanitizer builds catch the rest).
TEST_F(GroupPortsTest, RenderThreadNeverRunsIntoARebuild) {
    VorbelGroup* group = addGroup(*top, context, {.sampleOut = 1});
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread render([&] {
        std::uint64_t time = 0;
        while (!stop) {
            context.renderBlock([&] {
                // The list is fetched inside the callback for every block, because a rebuild
                // between two blocks replaces its content.
                std::vector<ChannelInfo>& outputs = group->getChannels(DirectionOutput);
                Sample* block = nullptr;
                group->getSampleOutput(&outputs.front(), time, &block);
                ASSERT_NE(block, nullptr);
                // Nothing is cabled to the output inside the group, so the block is silent.
                // Looking at the last sample reaches the far end of the block.
                EXPECT_EQ(block[kBlock - 1], 0);
            });
            // Time moves on by one block, so the next pull asks for a new block and not for the
            // same one again.
            time += kBlock;
            ++blocks;
            std::this_thread::yield();
        }
    });
    // A rebuild under the lock never pauses: each waits for a block first,
    // so blocks run between them.
    const auto blockPassed = [&blocks](int seen) {
        while (blocks.load() == seen)
            std::this_thread::yield();
    };
    // The port set differs from step to step: 0 inputs and 1 sample output, then 1 and 2 with a
    // MIDI output, then 2 and 1, and so on. There is at least one sample output in each set, which
    // the call to front() in the render thread depends on.
    for (std::uint32_t n = 0; n < 8; ++n) {
        blockPassed(blocks.load());
        ASSERT_TRUE(setGroupPorts(*group, {.sampleIn = n % 3, .sampleOut = 1 + n % 2, .midiOut = n % 2}));
    }
    stop = true;
    // The thread uses locals of this test by reference, so it has to end before they go.
    render.join();
    EXPECT_GT(blocks.load(), 0);
}

TEST_F(GroupPortsTest, LockFailureLeavesThePortsAsTheyWere) {
    VorbelGroup* group = addGroup(*top, context, {.sampleIn = 1, .sampleOut = 1});
    GroupConnector* in = group->getInputConnector();
    EventRecorder recorder(context);
    group->addGroupListener(&recorder);
    context.failLock = true;
    LogCapture log;

    // Asks for three inputs and no output, so the counts on both sides would differ if the change
    // had gone through.
    EXPECT_FALSE(setGroupPorts(*group, {.sampleIn = 3}));
    EXPECT_TRUE(log.containsError("VorbelGroup::setChannels graph lock failed"));
    EXPECT_EQ(group->getChannels(DirectionInput).size(), 1u);
    EXPECT_EQ(group->getChannels(DirectionOutput).size(), 1u);
    EXPECT_EQ(group->getInputConnector(), in);
    // Both events come even though nothing changed, so a listener that prepares at the first can
    // finish at the second.
    EXPECT_EQ(recorder.kinds, (std::vector<int>{VorbelGroupEvent::PortsChanging, VorbelGroupEvent::PortsChanged}));
}

// Cable records point into the port lists and connectors that a rebuild
// replaces: a rebuild with cables still at the group's ports is refused.
// Cables between the modules inside are not affected.
TEST_F(GroupPortsTest, RebuildIsRefusedWhileCablesEndAtTheGroupsPorts) {
    auto* ramp = addModule<RampSource>(*top, context);
    VorbelGroup* group = addGroup(*top, context, {.sampleIn = 1, .sampleOut = 1});
    // Starts at 100 while the outer ramp starts at 0, so the two can be told apart in the mix at
    // the end.
    auto* innerRamp = addModule<RampSource>(*group, context, 100.0);
    auto* gain = addModule<GainModule>(*group, context, 2.0);
    ASSERT_TRUE(group->linkVorbels(cable(*innerRamp, 0, *gain, 0), true));
    const LinkInfo outer = cable(*ramp, 0, *group, 0);
    const LinkInfo inside{gain->getUID(), 0, group->getUID(), 0};
    ASSERT_TRUE(top->linkVorbels(outer, true));
    ASSERT_TRUE(group->linkVorbels(inside, true));
    const std::string refusal = "VorbelGroup::setChannels refused for " + group->getName() +
                                ": cables still end at its ports";

    // The steps build on each other: the outer cable goes in the second and the inner one in the
    // third, where the outer one is unlinked again without effect. The second step shows that a
    // cable on the inside alone is enough for a refusal.
    struct Step {
        const char* what;
        bool unlinkOuter;
        bool unlinkInside;
        bool accepted;
    } steps[] = {
        {"cables inside and outside", false, false, false},
        {"cable inside only", true, false, false},
        {"no cable at the ports", true, true, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.unlinkOuter)
            top->unlinkVorbels(outer, true);
        if (step.unlinkInside)
            group->unlinkVorbels(inside, true);
        LogCapture log;
        EXPECT_EQ(setGroupPorts(*group, {.sampleIn = 2, .sampleOut = 1}), step.accepted);
        EXPECT_EQ(log.containsError(refusal), !step.accepted);
        EXPECT_EQ(group->getChannels(DirectionInput).size(), step.accepted ? 2u : 1u);
    }

    // The cable between the children still works, and new cables reach the
    // new ports.
    ASSERT_TRUE(top->linkVorbels(cable(*ramp, 0, *group, 1), true));
    ASSERT_TRUE(group->linkVorbels(inside, true));
    // Runs the group's new second input straight to its output, which then has two cables whose
    // samples are added.
    ASSERT_TRUE(group->linkVorbels({group->getUID(), 1, group->getUID(), 0}, true));
    const Sample* out = pullSampleBlock(*group, 0, 0);
    // Sample i is the gain's 2 * (100 + i) plus the outer ramp's i: 200 for i = 0 and 203 for i =
    // 1.
    for (std::int32_t i = 0; i < kBlock; ++i)
        ASSERT_DOUBLE_EQ(out[i], 2.0 * (100.0 + i) + i);
}

// Port names: defaults after a rebuild; kept across a DSP reset, which
// also moves everything inside to the new block size.
TEST_F(GroupPortsTest, DSPResetKeepsPortNamesAndMovesTheInside) {
    auto* ramp = addModule<RampSource>(*top, context);
    VorbelGroup* group = addGroup(*top, context, {.sampleIn = 1, .sampleOut = 1, .midiIn = 1});
    auto* gain = addModule<GainModule>(*group, context, 2.0);
    ASSERT_TRUE(top->linkVorbels(cable(*ramp, 0, *group, 0), true));
    ASSERT_TRUE(group->linkVorbels({group->getUID(), 0, gain->getUID(), 0}, true));
    ASSERT_TRUE(group->linkVorbels({gain->getUID(), 0, group->getUID(), 0}, true));
    group->getChannels(DirectionInput)[0].name = "Left";
    group->getChannels(DirectionInput)[1].name = "Keys";
    group->getChannels(DirectionOutput)[0].name = "Out";

    // Doubles the block from 64 to 128 samples. Resetting top has to reach the nested group, the
    // gain in it and the connectors.
    DSPInfo* bigger = context.replaceDSPInfo(2 * kBlock);
    ASSERT_TRUE(top->resetDSPInfo(bigger));
    EXPECT_EQ(group->getChannels(DirectionInput)[0].name, "Left");
    EXPECT_EQ(group->getChannels(DirectionInput)[1].name, "Keys");
    EXPECT_EQ(group->getChannels(DirectionOutput)[0].name, "Out");
    // The cable is still counted: unlike setGroupPorts, the reset goes through with cables in
    // place.
    EXPECT_EQ(group->getChannels(DirectionInput)[0].connectionCount, 1);
    const Sample* out = pullSampleBlock(*group, 0, 0);
    // Runs up to sample 127, past the end of the old block, where the value is 254.
    for (std::int32_t i = 0; i < 2 * kBlock; ++i)
        ASSERT_DOUBLE_EQ(out[i], 2.0 * i);
    EXPECT_EQ(gain->getDSPInfo(), bigger);
    EXPECT_EQ(group->getInputConnector()->getDSPInfo(), bigger);

    // The saved names were used up: a rebuild gives the default names.
    top->unlinkVorbels(cable(*ramp, 0, *group, 0), true);
    group->unlinkVorbels({group->getUID(), 0, gain->getUID(), 0}, true);
    group->unlinkVorbels({gain->getUID(), 0, group->getUID(), 0}, true);
    // The three cables had to go first, or this rebuild would be refused. Default names count from
    // 1, so index 0 is called Channel 1.
    ASSERT_TRUE(setGroupPorts(*group, {.sampleIn = 1, .sampleOut = 1}));
    EXPECT_EQ(group->getChannels(DirectionInput)[0].name, "Sample Input Channel 1");
    EXPECT_EQ(group->getChannels(DirectionOutput)[0].name, "Sample Output Channel 1");
}

} // namespace vorbel_group_ports_test
} // namespace kestro
