/*
 * Builds small graphs of modules in and around groups, pulls one output for a chosen block time
 * and compares what arrives with values worked out by hand. Links name their ends by UID and port
 * number, and the pull itself makes the modules upstream render, so the tests also vary who asks
 * first. The ramp and counter sources put the time into their values, so a block that comes late,
 * twice or not at all shows up as a wrong number. Process counts show that a second request for
 * the same time reuses the first result. The last tests count heap allocations while blocks run,
 * after a warm-up that lets buffers settle.
 */
#include "engine/group/VorbelGroup.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/module/MIDINoteRoom.h"

#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/FakeEngineContext.h"
#include "tests/fixtures/GroupBuilding.h"
#include "tests/fixtures/TestModules.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestro {
namespace vorbel_group_processing_test {

using test::addGroup;
using test::addModule;
using test::cable;
using test::EventPassThrough;
using test::EventSource;
using test::FakeEngineContext;
using test::GainModule;
using test::makeGroup;
using test::PortCounts;
using test::ProbeModule;
using test::pullSampleBlock;
using test::RampSource;
using test::SinkModule;
using test::SumModule;

// Block length given to the fake context and also the step between pulled times, so time 64 is the
// first sample of the second block.
constexpr std::int32_t kBlock = 64;

// Writes time + 1000 x frame + bin into its magnitude planes and the
// negative of that into its frequency planes.
class SpectrumSource : public ProbeModule {
public:
    SpectrumSource() : ProbeModule(PortCounts{.magnitudeOut = 1, .frequencyOut = 1}) {}
    void render() override {
        const DSPInfo* info = getDSPInfo();
        for (std::int32_t j = 0; j < info->framesPerBuffer; ++j)
            for (std::uint32_t b = 0; b < info->numBins; ++b) {
                // At time 128, frame 2, bin 5 this gives 128 + 2000 + 5 = 2133. Whole numbers
                // below 2^24 are exact in a float, which lets the reading test compare with plain
                // equality.
                const float v = static_cast<float>(getCurrentTime()) + 1000.0f * j + b;
                magnitudeOutput(0)[j][b] = v;
                frequencyOutput(0)[j][b] = -v;
            }
    }
};

// Sample mode: one value per call, 1000 x scale + the sample time.
class SampleCounter : public ProbeModule {
public:
    explicit SampleCounter(double scale) : ProbeModule(PortCounts{.sampleOut = 1}), scale_(scale) {}
    // With a scale of 1 the call at time 3 gives 1003; with a scale of 0 it gives the time alone,
    // so two counters can be told apart inside a sum.
    void processSample() override { outValue(0) = static_cast<Sample>(1000 * scale_ + getCurrentTime()); }

private:
    double scale_;
};

class SampleGain : public ProbeModule {
public:
    explicit SampleGain(double gain) : ProbeModule(PortCounts{.sampleIn = 1, .sampleOut = 1}), gain_(gain) {}
    void processSample() override { outValue(0) = static_cast<Sample>(gain_ * inValue(0)); }

private:
    double gain_;
};

// Each test gets a fresh context and a fresh top group. The helpers are shared because most graphs
// differ just in what sits between a group's input and its output.
class GroupProcessingTest : public ::testing::Test {
protected:
    // The group's input k feeds module's input 0, module's output 0 feeds
    // the group's output k.
    static void wireThrough(VorbelGroup& group, Vorbel& module, std::int32_t k = 0) {
        // Inside a group the group's own UID stands for its input when it is the source of a link
        // and for its output when it is the destination. A failed assertion leaves this helper but
        // not the test that called it, so later checks still run.
        ASSERT_TRUE(group.linkVorbels({group.getUID(), k, module.getUID(), 0}, true));
        ASSERT_TRUE(group.linkVorbels({module.getUID(), 0, group.getUID(), k}, true));
    }
    // Expects block[i] to be scale x (time + i) + offset. With scale 2, offset 0 and time 128 the
    // block runs from 256 to 382; the block before it would be 128 lower at every sample. It stops
    // at the first mismatch.
    static void expectRamp(const Sample* block, double scale, double offset, std::uint64_t time) {
        for (std::int32_t i = 0; i < kBlock; ++i)
            ASSERT_DOUBLE_EQ(block[i], scale * static_cast<double>(time + i) + offset) << "sample " << i;
    }
    // A ramp into a group, fades off, in mode, whose gain of 3 feeds both
    // its output and a sink inside.
    struct SinkRig {
        RampSource* ramp = nullptr;
        VorbelGroup* group = nullptr;
        GainModule* gain = nullptr;
        SinkModule* sink = nullptr;
    };
    // Builds the rig under top, so a test that calls it several times gets independent rigs side
    // by side, each with process counts of its own.
    SinkRig sinkRig(std::int32_t mode) {
        SinkRig rig;
        rig.ramp = addModule<RampSource>(*top, context);
        rig.group = addGroup(*top, context, {.sampleIn = 1, .sampleOut = 1});
        rig.gain = addModule<GainModule>(*rig.group, context, 3.0);
        rig.sink = addModule<SinkModule>(*rig.group, context, PortCounts{.sampleIn = 1});
        // EXPECT is used here because the ASSERT macros return without a value and do not compile
        // in a function that returns one.
        EXPECT_TRUE(top->linkVorbels(cable(*rig.ramp, 0, *rig.group, 0), true));
        wireThrough(*rig.group, *rig.gain);
        EXPECT_TRUE(rig.group->linkVorbels(cable(*rig.gain, 0, *rig.sink, 0), true));
        // The parameter is set and then announced by an explicit call, both before the mode is
        // chosen, so that the mode change finds fades already off and the tests can demand the
        // exact level from the first sample.
        rig.group->setParameter(rig.group->getParameter(ParamUseFades), false);
        rig.group->parameterChanged(ParamUseFades, rig.group->getParameter(ParamUseFades));
        rig.group->setProcessingMode(mode, false);
        return rig;
    }

    // Declared before top, so it is built first and destroyed last: the groups and modules that
    // were given this context go away while it still exists.
    FakeEngineContext context{kBlock};
    std::unique_ptr<VorbelGroup> top = makeGroup(context, nullptr);
};

TEST_F(GroupProcessingTest, GroupRunsItsInsideWhenItsOutputIsAsked) {
    auto* ramp = addModule<RampSource>(*top, context);
    VorbelGroup* group = addGroup(*top, context, {.sampleIn = 1, .sampleOut = 1});
    auto* gain = addModule<GainModule>(*group, context, 2.0);
    ASSERT_TRUE(top->linkVorbels(cable(*ramp, 0, *group, 0), true));
    wireThrough(*group, *gain);

    // The first block asked for need not be block 0; starting at 128 the samples run from 256 to
    // 382.
    expectRamp(pullSampleBlock(*group, 0, 128), 2.0, 0.0, 128);
    // The same time again: the count of 1 below shows that the gain was not run a second time for
    // a block it already holds.
    pullSampleBlock(*group, 0, 128);
    EXPECT_EQ(gain->processCount, 1);
    // The pull has to leave the group's processing state behind it; a flag left set would still
    // read true here.
    EXPECT_FALSE(group->isProcessing());
    // A new time makes the inside run once more, which takes the count from 1 to 2.
    expectRamp(pullSampleBlock(*group, 0, 192), 2.0, 0.0, 192);
    EXPECT_EQ(gain->processCount, 2);
}

// top > A > B > C, each passing its input through; C doubles, B adds a gain
// of five after C, A passes straight from its input to its output as well.
TEST_F(GroupProcessingTest, GroupsNestedThreeDeepPassSignalsBothWays) {
    auto* ramp = addModule<RampSource>(*top, context);
    VorbelGroup* a = addGroup(*top, context, {.sampleIn = 1, .sampleOut = 2});
    VorbelGroup* b = addGroup(*a, context, {.sampleIn = 1, .sampleOut = 1});
    VorbelGroup* c = addGroup(*b, context, {.sampleIn = 1, .sampleOut = 1});
    auto* doubler = addModule<GainModule>(*c, context, 2.0);
    auto* five = addModule<GainModule>(*b, context, 5.0);
    ASSERT_TRUE(top->linkVorbels(cable(*ramp, 0, *a, 0), true));
    ASSERT_TRUE(a->linkVorbels({a->getUID(), 0, b->getUID(), 0}, true));
    ASSERT_TRUE(a->linkVorbels({b->getUID(), 0, a->getUID(), 0}, true));
    // Source and destination are the same UID, which makes this a cable from A's input 0 straight
    // to A's output 1, next to the path through B.
    ASSERT_TRUE(a->linkVorbels({a->getUID(), 0, a->getUID(), 1}, true));
    ASSERT_TRUE(b->linkVorbels({b->getUID(), 0, c->getUID(), 0}, true));
    ASSERT_TRUE(b->linkVorbels(cable(*c, 0, *five, 0), true));
    ASSERT_TRUE(b->linkVorbels({five->getUID(), 0, b->getUID(), 0}, true));
    wireThrough(*c, *doubler);

    // The path through B and C multiplies by 2 and then by 5, so sample 1 is 10.
    expectRamp(pullSampleBlock(*a, 0, 0), 10.0, 0.0, 0);
    // The other output is read for the same time. It has to come from the block already made,
    // which the counts of 1 for the doubler and the ramp confirm.
    expectRamp(pullSampleBlock(*a, 1, 0), 1.0, 0.0, 0);
    EXPECT_EQ(doubler->processCount, 1);
    EXPECT_EQ(ramp->processCount, 1);
    // One block later the first sample is 640, so all three levels have moved on together.
    expectRamp(pullSampleBlock(*a, 0, kBlock), 10.0, 0.0, kBlock);
}

TEST_F(GroupProcessingTest, CableFromGroupInputStraightToGroupOutput) {
    auto* ramp = addModule<RampSource>(*top, context, 7.0);
    VorbelGroup* group = addGroup(*top, context, {.sampleIn = 1, .sampleOut = 1});
    ASSERT_TRUE(top->linkVorbels(cable(*ramp, 0, *group, 0), true));
    const LinkInfo straight{group->getUID(), 0, group->getUID(), 0};
    ASSERT_TRUE(group->linkVorbels(straight, true));

    // The link must be reported as it was given, with the group's UID at both ends, although the
    // connection underneath joins the two connector objects.
    EXPECT_EQ(group->getLinks(), std::vector<LinkInfo>{straight});
    const auto& made = group->getOutputConnector()->getConnections();
    ASSERT_EQ(made.size(), 1u);
    // The output connector takes its signal directly from the input connector, with no module in
    // between.
    EXPECT_EQ(made[0].source, group->getInputConnector());
    // The ramp was made with an offset of 7, so the first sample at time 64 is 71.
    expectRamp(pullSampleBlock(*group, 0, 64), 1.0, 7.0, 64);
}

// Three cables into one group output: the sum, started afresh every
// block, and without the cable removed in between.
TEST_F(GroupProcessingTest, SeveralCablesIntoAGroupOutputAreSummedEachBlock) {
    VorbelGroup* group = addGroup(*top, context, {.sampleOut = 1});
    // The offsets differ widely, so the constant part of the sum tells which ramps took part in
    // it.
    RampSource* ramps[3] = {addModule<RampSource>(*group, context, 0.0),
                            addModule<RampSource>(*group, context, 1000.0),
                            addModule<RampSource>(*group, context, 1000000.0)};
    for (RampSource* ramp : ramps)
        ASSERT_TRUE(group->linkVorbels({ramp->getUID(), 0, group->getUID(), 0}, true));

    // Three ramps add up to 3t + 0 + 1000 + 1000000, which is 1001000 at sample 0.
    expectRamp(pullSampleBlock(*group, 0, 0), 3.0, 1001000.0, 0);
    // The first sample is now 3 x 64 + 1001000 = 1001192. A sum that was not cleared between
    // blocks would still contain the first block's values.
    expectRamp(pullSampleBlock(*group, 0, kBlock), 3.0, 1001000.0, kBlock);
    // Removing the middle cable takes one t and its 1000 out of the sum, so the first sample at
    // time 128 is 2 x 128 + 1000000 = 1000256. The other two cables have to stay as they were.
    group->unlinkVorbels({ramps[1]->getUID(), 0, group->getUID(), 0}, true);
    expectRamp(pullSampleBlock(*group, 0, 2 * kBlock), 2.0, 1000000.0, 2 * kBlock);
}

TEST_F(GroupProcessingTest, EventsOfSeveralCablesKeepTheirCableOrderAtEqualOffsets) {
    VorbelGroup* group = addGroup(*top, context, {.midiOut = 1});
    auto* first = addModule<EventSource>(*group, context);
    auto* second = addModule<EventSource>(*group, context);
    // Both sources use the same offsets, and data1 marks the source, so the order at equal offsets
    // can be read from the result.
    first->midi = {MIDIEvent{.status = 0x90, .data1 = 1, .offset = 0}, MIDIEvent{.status = 0x90, .data1 = 1, .offset = 10}};
    second->midi = {MIDIEvent{.status = 0x90, .data1 = 2, .offset = 0}, MIDIEvent{.status = 0x90, .data1 = 2, .offset = 10}};
    ASSERT_TRUE(group->linkVorbels({first->getUID(), 0, group->getUID(), 0}, true));
    ASSERT_TRUE(group->linkVorbels({second->getUID(), 0, group->getUID(), 0}, true));

    // The second block repeats the same four events. Anything kept from the first block would show
    // up as extra pairs.
    for (const std::uint64_t time : {std::uint64_t{0}, std::uint64_t{kBlock}}) {
        std::vector<MIDIEvent> out;
        group->getMIDIOutput(&group->getChannels(DirectionOutput)[0], time, out);
        std::vector<std::pair<int, int>> seen;
        for (const MIDIEvent& e : out)
            seen.emplace_back(e.offset, e.data1);
        // The merge goes by offset first and by cable order second: both events at 0 come before
        // both at 10, and at each offset the source linked first leads.
        EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 1}, {0, 2}, {10, 1}, {10, 2}})) << "time " << time;
    }
}

TEST_F(GroupProcessingTest, EventPortsPassThroughAGroup) {
    auto* source = addModule<EventSource>(*top, context);
    source->midi = {MIDIEvent{.status = 0x91, .data1 = 60, .data2 = 100, .offset = 3}};
    // MIDI ports come before discrete ports in the channel lists, so on this group port 0 carries
    // MIDI and port 1 discrete events in both directions.
    VorbelGroup* group = addGroup(*top, context, {.midiIn = 1, .midiOut = 1, .discreteIn = 1, .discreteOut = 1});
    auto* pass = addModule<EventPassThrough>(*group, context);
    ASSERT_TRUE(top->linkVorbels(cable(*source, 0, *group, 0), true));
    ASSERT_TRUE(group->linkVorbels({group->getUID(), 0, pass->getUID(), 0}, true));
    ASSERT_TRUE(group->linkVorbels({pass->getUID(), 0, group->getUID(), 0}, true));
#if VORBEL_HAS_DISCRETE
    source->discrete.resize(1);
    source->discrete[0].offset = 9;
    source->discrete[0].value = 0.25;
    ASSERT_TRUE(top->linkVorbels(cable(*source, 1, *group, 1), true));
    ASSERT_TRUE(group->linkVorbels({group->getUID(), 1, pass->getUID(), 1}, true));
    ASSERT_TRUE(group->linkVorbels({pass->getUID(), 1, group->getUID(), 1}, true));
#endif

    std::vector<MIDIEvent> midi;
    group->getMIDIOutput(&group->getChannels(DirectionOutput)[0], 0, midi);
    // One event in, one out, with its data and its offset of 3 within the block unchanged after
    // crossing both of the group's connectors.
    ASSERT_EQ(midi.size(), 1u);
    EXPECT_EQ(midi[0].data1, 60);
    EXPECT_EQ(midi[0].offset, 3);
#if VORBEL_HAS_DISCRETE
    std::vector<DiscreteEvent> discrete;
    group->getDiscreteOutput(&group->getChannels(DirectionOutput)[1], 0, discrete);
    ASSERT_EQ(discrete.size(), 1u);
    EXPECT_EQ(discrete[0].offset, 9u);
    EXPECT_EQ(discrete[0].value, 0.25);
#endif
}

TEST_F(GroupProcessingTest, SpectralPortsPassThroughAGroup) {
    auto* source = addModule<SpectrumSource>(*top, context);
    // Frequency ports come before magnitude ports in both lists.
    VorbelGroup* group =
        addGroup(*top, context, {.magnitudeIn = 1, .magnitudeOut = 1, .frequencyIn = 1, .frequencyOut = 1});
    // Port 0 joins frequency to frequency and port 1 magnitude to magnitude, at the parent level
    // and then straight across the inside of the group.
    for (std::int32_t k : {0, 1}) {
        ASSERT_TRUE(top->linkVorbels(cable(*source, k, *group, k), true));
        ASSERT_TRUE(group->linkVorbels({group->getUID(), k, group->getUID(), k}, true));
    }

    const DSPInfo* info = context.getDSPInfo();
    // These hold one row pointer per frame, null at first. The two output calls have to fill them
    // in, since no memory for the planes is provided here.
    std::vector<float*> magnitude(static_cast<std::size_t>(info->framesPerBuffer));
    std::vector<float*> frequency(magnitude.size());
    group->getFrequencyOutput(&group->getChannels(DirectionOutput)[0], 128, frequency.data());
    group->getMagnitudeOutput(&group->getChannels(DirectionOutput)[1], 128, magnitude.data());
    for (std::size_t j = 0; j < magnitude.size(); ++j)
        for (std::uint32_t b = 0; b < info->numBins; b += 37) {
            // Frame 1, bin 37 should read 128 + 1000 + 37 = 1165 in the magnitudes and -1165 in
            // the frequencies, so the sign shows whether the two kinds of port were swapped.
            const float v = 128.0f + 1000.0f * static_cast<float>(j) + static_cast<float>(b);
            EXPECT_EQ(magnitude[j][b], v);
            EXPECT_EQ(frequency[j][b], -v);
        }
}

// A feeds a group whose output comes back to A: whichever is asked first,
// the loop carries one block of delay.
TEST_F(GroupProcessingTest, CableLoopThroughAGroupCarriesOneBlockOfDelay) {
    for (const bool askGroup : {false, true}) {
        SCOPED_TRACE(askGroup ? "asking the group" : "asking the sum");
        // Each pass builds its own graph, so the second order of asking does not start with a
        // block left in the loop by the first.
        auto layout = makeGroup(context, nullptr);
        auto* ramp = addModule<RampSource>(*layout, context);
        auto* sum = addModule<SumModule>(*layout, context, 2u);
        VorbelGroup* group = addGroup(*layout, context, {.sampleIn = 1, .sampleOut = 1});
        auto* gain = addModule<GainModule>(*group, context, 1.0);
        wireThrough(*group, *gain);
        ASSERT_TRUE(layout->linkVorbels(cable(*ramp, 0, *sum, 0), true));
        ASSERT_TRUE(layout->linkVorbels(cable(*sum, 0, *group, 0), true));
        ASSERT_TRUE(layout->linkVorbels(cable(*group, 0, *sum, 1), true));

        // Asking the group enters the loop at its input side, asking the sum enters it one module
        // further on. Both have to meet the loop's delay in the same place as heard from the sum.
        Vorbel& asked = askGroup ? static_cast<Vorbel&>(*group) : *sum;
        // In the first block the loop has nothing to give back, so the sum holds ramp(i) alone.
        pullSampleBlock(asked, 0, 0);
        // Now the sum is (64 + i) + i, which is 2 x (64 + i) - 64: 64 at the first sample and 190
        // at the last. That is where the scale of 2 and the offset of -64 below come from.
        pullSampleBlock(asked, 0, kBlock);
        // In the second block the sum holds ramp(64 + i) plus the first
        // block's ramp(i), however the loop was entered.
        expectRamp(sum->out(0), 2.0, -static_cast<double>(kBlock), kBlock);
    }
}

// The group's own output fed back to its input at the parent level.
TEST_F(GroupProcessingTest, GroupOutputFedBackToItsInputAddsThePreviousBlock) {
    VorbelGroup* group = addGroup(*top, context, {.sampleIn = 1, .sampleOut = 1});
    auto* ramp = addModule<RampSource>(*group, context);
    auto* sum = addModule<SumModule>(*group, context, 2u);
    ASSERT_TRUE(group->linkVorbels(cable(*ramp, 0, *sum, 0), true));
    // The fed-back signal enters through the group's input, while the ramp it is added to sits
    // inside the group.
    ASSERT_TRUE(group->linkVorbels({group->getUID(), 0, sum->getUID(), 1}, true));
    ASSERT_TRUE(group->linkVorbels({sum->getUID(), 0, group->getUID(), 0}, true));
    // Linked in top, where the group is an ordinary module: this runs from its output round to its
    // input outside. The same UIDs linked in the group itself would run from input to output
    // inside.
    ASSERT_TRUE(top->linkVorbels(cable(*group, 0, *group, 0), true));

    // No earlier block exists, so the feedback adds nothing and the ramp comes out alone.
    expectRamp(pullSampleBlock(*group, 0, 0), 1.0, 0.0, 0);
    // ramp(64 + i) + ramp(i)
    expectRamp(pullSampleBlock(*group, 0, kBlock), 2.0, -static_cast<double>(kBlock), kBlock);
}

// A sink inside runs on its own at the end of the block (the clock gathers
// it) and may come before the group: it still reads this block's input,
// the group is processed once, when it is read, and its sources once.
TEST_F(GroupProcessingTest, SinkInsideGatheringBeforeTheGroupReadsThisBlocksInput) {
    auto* ramp = addModule<RampSource>(*top, context);
    VorbelGroup* group = addGroup(*top, context, {.sampleIn = 1, .sampleOut = 1});
    auto* sink = addModule<SinkModule>(*group, context, PortCounts{.sampleIn = 1});
    auto* gain = addModule<GainModule>(*group, context, 2.0);
    ASSERT_TRUE(top->linkVorbels(cable(*ramp, 0, *group, 0), true));
    ASSERT_TRUE(group->linkVorbels({group->getUID(), 0, sink->getUID(), 0}, true));
    wireThrough(*group, *gain);

    for (const std::uint64_t time : {std::uint64_t{kBlock}, std::uint64_t{2 * kBlock}}) {
        // Nobody has read the group for this time yet. The sink's request has to go out through
        // the group's input connector to the ramp in the parent.
        sink->gatherInputs(time, true);
        expectRamp(sink->in(0), 1.0, 0.0, time);
        // Reading the group afterwards for the same time must find this block's input still in
        // place; the ramp is not to be rendered again for it.
        expectRamp(pullSampleBlock(*group, 0, time), 2.0, 0.0, time);
        EXPECT_EQ(group->getLastProcessedTime(), time);
    }
    // Two blocks were run and each module rendered once per block, although the ramp was needed by
    // the sink as well as by the group.
    EXPECT_EQ(gain->processCount, 2);
    EXPECT_EQ(ramp->processCount, 2);
}

// A sink inside gathering first, through a module that also feeds the
// group's output: the output still carries this block, and a muted or
// bypassed group keeps to its mode, for a consumer reading the group later
// in the block.
TEST_F(GroupProcessingTest, SinkInsideGatheringFirstThroughASharedModuleLeavesTheGroupInTime) {
    struct Case {
        const char* name;
        std::int32_t mode;
        // Scale expected at the group's output: 3 through the gain, 0 when muted, 1 when bypassed.
        double heard;
    };
    for (const Case& c : {Case{"process", ModeProcess, 3.0}, Case{"mute", ModeMute, 0.0},
                          Case{"bypass", ModeBypass, 1.0}}) {
        SCOPED_TRACE(c.name);
        const SinkRig rig = sinkRig(c.mode);
        RampSource* ramp = rig.ramp;
        VorbelGroup* group = rig.group;
        GainModule* gain = rig.gain;
        SinkModule* sink = rig.sink;

        for (std::uint64_t time = 0; time < 4 * kBlock; time += kBlock) {
            SCOPED_TRACE(time);
            // This pull runs the gain before the group itself is read, so the gain's block for
            // this time already exists when the output is asked for.
            sink->gatherInputs(time, true);
            // The sink hears 3 in every mode: mute and bypass act on the group's outputs, not on
            // what modules inside read from each other.
            expectRamp(sink->in(0), 3.0, 0.0, time);
            expectRamp(pullSampleBlock(*group, 0, time), c.heard, 0.0, time);
        }
        // Four blocks at times 0, 64, 128 and 192. The gain serves both the sink and the group's
        // output, yet runs once for each.
        EXPECT_EQ(gain->processCount, 4);
        EXPECT_EQ(ramp->processCount, 4);
    }
}

// The same two levels down: the sink's pull reaches the outer group's input
// through the inner one, and both outputs carry this block.
TEST_F(GroupProcessingTest, SinkTwoGroupsDownGatheringFirstLeavesBothGroupsInTime) {
    auto* ramp = addModule<RampSource>(*top, context);
    VorbelGroup* outer = addGroup(*top, context, {.sampleIn = 1, .sampleOut = 1});
    VorbelGroup* inner = addGroup(*outer, context, {.sampleIn = 1, .sampleOut = 1});
    auto* gain = addModule<GainModule>(*inner, context, 3.0);
    auto* sink = addModule<SinkModule>(*inner, context, PortCounts{.sampleIn = 1});
    ASSERT_TRUE(top->linkVorbels(cable(*ramp, 0, *outer, 0), true));
    ASSERT_TRUE(outer->linkVorbels({outer->getUID(), 0, inner->getUID(), 0}, true));
    ASSERT_TRUE(outer->linkVorbels({inner->getUID(), 0, outer->getUID(), 0}, true));
    wireThrough(*inner, *gain);
    ASSERT_TRUE(inner->linkVorbels(cable(*gain, 0, *sink, 0), true));

    for (std::uint64_t time = 0; time < 3 * kBlock; time += kBlock) {
        SCOPED_TRACE(time);
        // The request travels from the sink to the gain, through the inner group's input, then
        // through the outer group's input to the ramp.
        sink->gatherInputs(time, true);
        expectRamp(sink->in(0), 3.0, 0.0, time);
        // The outer output is read last and depends on the inner one, so a group left a block
        // behind at either level would show here as values 192 too low from the second block on.
        expectRamp(pullSampleBlock(*outer, 0, time), 3.0, 0.0, time);
    }
    // One run per block at the bottom and at the top of the chain, however many connectors ask for
    // the same time.
    EXPECT_EQ(gain->processCount, 3);
    EXPECT_EQ(ramp->processCount, 3);
}

// The same sink after the group was read: a muted group stays silent and
// a bypassed one passes its input, also for a consumer reading the group
// later in the block, while the sink still reads this block's input.
TEST_F(GroupProcessingTest, SinkInsideGatheringAfterAMutedOrBypassedGroupLeavesItsOutputs) {
    for (const std::int32_t mode : {ModeMute, ModeBypass}) {
        SCOPED_TRACE(mode == ModeMute ? "mute" : "bypass");
        const SinkRig rig = sinkRig(mode);
        VorbelGroup* group = rig.group;
        GainModule* gain = rig.gain;
        SinkModule* sink = rig.sink;

        for (std::uint64_t time = 0; time < 4 * kBlock; time += kBlock) {
            SCOPED_TRACE(time);
            const double heard = mode == ModeMute ? 0.0 : 1.0;
            expectRamp(pullSampleBlock(*group, 0, time), heard, 0.0, time);
            // The sink now makes the gain render in a group whose output was already read for this
            // time.
            sink->gatherInputs(time, true);
            expectRamp(sink->in(0), 3.0, 0.0, time);
            // The second read must match the first. If the gain's fresh block had leaked into the
            // output, a scale of 3 would be heard here.
            expectRamp(pullSampleBlock(*group, 0, time), heard, 0.0, time);
        }
        // One gain run per block. Without a sink inside, the gain in a muted or bypassed group is
        // not run at all, as a later test shows.
        EXPECT_EQ(gain->processCount, 4);
    }
}

TEST_F(GroupProcessingTest, InactiveGroupKeepsItsOutputs) {
    auto* ramp = addModule<RampSource>(*top, context);
    VorbelGroup* group = addGroup(*top, context, {.sampleIn = 1, .sampleOut = 1});
    auto* gain = addModule<GainModule>(*group, context, 2.0);
    ASSERT_TRUE(top->linkVorbels(cable(*ramp, 0, *group, 0), true));
    wireThrough(*group, *gain);
    // Fills the group's output with the ramp of time 0, doubled, which is what the inactive group
    // is then expected to keep.
    pullSampleBlock(*group, 0, 0);

    group->setActive(false);
    // Switching the group off reaches the modules inside it as well.
    EXPECT_FALSE(gain->isActive());
    EXPECT_FALSE(group->isActive());
    // Asked for time 64, the group still hands out the block of time 0, with values from 0 to 126,
    // and the gain is not run for it.
    expectRamp(pullSampleBlock(*group, 0, kBlock), 2.0, 0.0, 0);
    EXPECT_EQ(gain->processCount, 1);
    group->setActive(true);
    // Once active again the group renders the time asked for, starting at 256, and does not resume
    // from where it stopped.
    expectRamp(pullSampleBlock(*group, 0, 2 * kBlock), 2.0, 0.0, 2 * kBlock);
}

TEST_F(GroupProcessingTest, MutedGroupIsSilentAndBypassedGroupPassesItsInput) {
    auto* ramp = addModule<RampSource>(*top, context);
    VorbelGroup* group = addGroup(*top, context, {.sampleIn = 1, .sampleOut = 1});
    auto* gain = addModule<GainModule>(*group, context, 3.0);
    ASSERT_TRUE(top->linkVorbels(cable(*ramp, 0, *group, 0), true));
    wireThrough(*group, *gain);
    group->setParameter(group->getParameter(ParamUseFades), false);
    group->parameterChanged(ParamUseFades, group->getParameter(ParamUseFades));

    group->setProcessingMode(ModeMute, false);
    // Silence is expected from the first sample, which holds because fades were switched off
    // before the mode changed.
    expectRamp(pullSampleBlock(*group, 0, 0), 0.0, 0.0, 0);
    group->setProcessingMode(ModeBypass, false);
    expectRamp(pullSampleBlock(*group, 0, kBlock), 1.0, 0.0, kBlock);
    // Nothing inside was asked for in either block: mute needs no signal and bypass takes the
    // group's input directly.
    EXPECT_EQ(gain->processCount, 0);
}

// One sample at a time: two cables into the same group output are summed
// afresh for every sample.
TEST_F(GroupProcessingTest, SampleModeRunsTheInsideOneSampleAtATime) {
    auto* counter = addModule<SampleCounter>(*top, context, 1.0);
    VorbelGroup* group = addGroup(*top, context, {.sampleIn = 1, .sampleOut = 1});
    auto* gain = addModule<SampleGain>(*group, context, 2.0);
    auto* inner = addModule<SampleCounter>(*group, context, 0.0);
    ASSERT_TRUE(top->linkVorbels(cable(*counter, 0, *group, 0), true));
    wireThrough(*group, *gain);
    // This second cable into output 0 adds the plain sample time to the doubled counter.
    ASSERT_TRUE(group->linkVorbels({inner->getUID(), 0, group->getUID(), 0}, true));

    // Sample mode is switched on at the top, before the first pullSample, and ended there after
    // the last, so the groups below are covered too.
    top->beginSampleMode();
    for (std::uint64_t t = 0; t < 4; ++t) {
        // Starts at a value that no expected sample has, so a pull that writes nothing fails.
        Sample value = -1;
        std::vector<MIDIEvent> midi;
#if VORBEL_HAS_DISCRETE
        std::vector<DiscreteEvent> discrete;
        group->pullSample(&group->getChannels(DirectionOutput)[0], t, value, midi, discrete);
#else
        group->pullSample(&group->getChannels(DirectionOutput)[0], t, value, midi);
#endif
        // At t = 3 the sum is 2 x 1003 + 3 = 2009. If the output were not cleared for each sample,
        // the earlier sums would be in it too.
        EXPECT_DOUBLE_EQ(value, 2.0 * (1000.0 + t) + static_cast<double>(t)) << "sample " << t;
    }
    top->endSampleMode();
    // Ending sample mode at the top has to put the position of the group's connector back to the
    // start.
    EXPECT_EQ(group->getInputConnector()->getSampleIndex(), 0u);
}

// An input connector fed a whole block and read sample by sample hands out
// the sample and the events of the position it has reached.
TEST_F(GroupProcessingTest, BlockFedConnectorReadSampleBySampleDeliversEachPositionOnce) {
    VorbelGroup* group = addGroup(*top, context, {.sampleIn = 1, .midiIn = 1});
    GroupConnector* connector = group->getInputConnector();
    ASSERT_NE(connector, nullptr);
    std::vector<Sample> block(kBlock);
    for (std::int32_t i = 0; i < kBlock; ++i)
        block[static_cast<std::size_t>(i)] = static_cast<Sample>(i * 10);
    // One pointer per sample port. The block, this array and the event vector are locals that
    // outlive every read below.
    Sample* blocks[1] = {block.data()};
    std::vector<MIDIEvent> events{MIDIEvent{.status = 0x90, .data1 = 64, .offset = 5}};
    GroupPortBuffers feed;
    feed.samples = blocks;
    feed.midi = &events;
    // The whole block is handed over first and sample mode begins afterwards; the reads then walk
    // through that block.
    connector->feed(feed);
    connector->beginSampleMode();

    // Seen from inside the group, the input connector hands its signals out on output ports: port
    // 0 is the sample port and port 1 the MIDI port.
    std::vector<ChannelInfo>& ports = connector->getChannels(DirectionOutput);
    for (std::uint64_t t = 0; t < 8; ++t) {
        std::vector<MIDIEvent> midi;
        Sample value = -1;
#if VORBEL_HAS_DISCRETE
        std::vector<DiscreteEvent> discrete;
        // Two ports are read at the same t, MIDI first. The position must move once per sample
        // time and not once per read, or the sample fetched next would be wrong.
        connector->pullSample(&ports[1], t, value, midi, discrete);
        connector->pullSample(&ports[0], t, value, midi, discrete);
#else
        connector->pullSample(&ports[1], t, value, midi);
        connector->pullSample(&ports[0], t, value, midi);
#endif
        // The event at offset 5 has to appear at t = 5 and at no other time; the vector is new on
        // each pass, so a repeat would be counted.
        EXPECT_EQ(midi.size(), t == 5 ? 1u : 0u) << "sample " << t;
        EXPECT_EQ(value, static_cast<Sample>(t * 10));
    }
    // After the reads at 0 to 7 the position is one past the last, whichever number of ports was
    // read.
    EXPECT_EQ(connector->getSampleIndex(), 8u);
}

// Once the event vectors have room, a block through nested groups
// allocates nothing.
TEST_F(GroupProcessingTest, BlocksThroughGroupsDoNotAllocate) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocation counting unavailable under a sanitizer";
    auto* ramp = addModule<RampSource>(*top, context);
    auto* events = addModule<EventSource>(*top, context);
    events->midi = {MIDIEvent{.status = 0x90, .data1 = 60, .offset = 1}, MIDIEvent{.status = 0x80, .offset = 9}};
    VorbelGroup* outer = addGroup(*top, context, {.sampleIn = 1, .sampleOut = 1, .midiIn = 1, .midiOut = 1});
    VorbelGroup* inner = addGroup(*outer, context, {.sampleIn = 1, .sampleOut = 1, .midiIn = 1, .midiOut = 1});
    auto* gain = addModule<GainModule>(*inner, context, 2.0);
    auto* pass = addModule<EventPassThrough>(*inner, context);
    ASSERT_TRUE(top->linkVorbels(cable(*ramp, 0, *outer, 0), true));
    ASSERT_TRUE(top->linkVorbels(cable(*events, 0, *outer, 1), true));
    // Port 0 carries samples and port 1 MIDI on both groups, so one loop wires both kinds.
    for (std::int32_t k : {0, 1}) {
        ASSERT_TRUE(outer->linkVorbels({outer->getUID(), k, inner->getUID(), k}, true));
        ASSERT_TRUE(outer->linkVorbels({inner->getUID(), k, outer->getUID(), k}, true));
        // Two cables into each output: summed and merged.
        ASSERT_TRUE(outer->linkVorbels({outer->getUID(), k, outer->getUID(), k}, true));
    }
    wireThrough(*inner, *gain);
    ASSERT_TRUE(inner->linkVorbels({inner->getUID(), 1, pass->getUID(), 0}, true));
    ASSERT_TRUE(inner->linkVorbels({pass->getUID(), 0, inner->getUID(), 1}, true));

    std::vector<MIDIEvent> midi;
    // Room for the test's own vector, so that it does not grow while allocations are being
    // counted.
    midi.reserve(64);
    std::uint64_t time = 0;
    auto run = [&](int blocks) {
        // The time moves on after every block and across calls, so when run returns, time - kBlock
        // is the last block made: after 3 + 20 blocks time is 1472 and that block starts at 1408.
        for (int n = 0; n < blocks; ++n, time += kBlock) {
            midi.clear();
            pullSampleBlock(*outer, 0, time);
            outer->getMIDIOutput(&outer->getChannels(DirectionOutput)[1], time, midi);
        }
    };
    // Warm-up: growth of buffers is allowed in these blocks, which run before the counter exists.
    run(3);
    test::AllocationCounter counter;
    run(20);
    EXPECT_EQ(counter.count(), 0u);
    // Two source events arrive over two cables, one through the inner group and one straight
    // across. The vector is cleared for each block, so this is the last block alone.
    EXPECT_EQ(midi.size(), 4u);
    // Doubled through the inner group plus the straight cable.
    expectRamp(pullSampleBlock(*outer, 0, time - kBlock), 3.0, 0.0, time - kBlock);
}

// Two full sources on a group's MIDI output: the group hands on what one
// port holds, the first cable's events, and the first flooded block
// allocates nothing, in the group nor in the module after it.
TEST_F(GroupProcessingTest, FullCablesOnAGroupsMIDIOutputStayWithinItsRoom) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocation counting unavailable under a sanitizer";
    constexpr std::size_t kRoom = MIDINoteRoom::kPortRoom;
    VorbelGroup* group = addGroup(*top, context, {.midiOut = 1});
    auto* first = addModule<EventSource>(*group, context);
    auto* second = addModule<EventSource>(*group, context);
    auto* after = addModule<EventPassThrough>(*top, context);
    ASSERT_TRUE(group->linkVorbels({first->getUID(), 0, group->getUID(), 0}, true));
    ASSERT_TRUE(group->linkVorbels({second->getUID(), 0, group->getUID(), 0}, true));
    ASSERT_TRUE(top->linkVorbels(cable(*group, 0, *after, 0), true));
    std::vector<MIDIEvent> got;
    got.reserve(kRoom);
    std::uint64_t time = 0;
    auto run = [&] {
        got.clear();
        after->getMIDIOutput(&after->getChannels(DirectionOutput)[0], time, got);
        time += kBlock;
    };
    // An ordinary run with empty sources comes first, so what is counted below is the first block
    // that overflows the port, not the first block of all.
    run();
    // The sources are filled before the counter is made, because assign itself allocates. All
    // events share one offset, so cable order alone decides which come first, and data2 tells the
    // cables apart.
    first->midi.assign(kRoom, MIDIEvent{.status = 0xB0, .data1 = 7, .data2 = 1});
    second->midi.assign(kRoom, MIDIEvent{.status = 0xB0, .data1 = 7, .data2 = 2});
    test::AllocationCounter counter;
    run();
    EXPECT_EQ(counter.count(), 0u);
    // Twice the room is offered and exactly one port's room comes out at the far module.
    ASSERT_EQ(got.size(), kRoom);
    // The first cable's events fill the port completely, so none marked 2 may appear.
    for (const MIDIEvent& e : got)
        ASSERT_EQ(e.data2, 1);
}

#if VORBEL_HAS_DISCRETE
// Two cables of an event on every sample into a group's discrete output,
// or into its discrete input and through the inside: the port passes its
// room of one event a sample, ends on the block's last event, and neither
// it nor the module after the group allocates, the first such block
// included.
TEST_F(GroupProcessingTest, FullCablesOnAGroupsDiscretePortsStayWithinTheirRoom) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocation counting unavailable under a sanitizer";
    for (const bool intoTheInput : {false, true}) {
        SCOPED_TRACE(intoTheInput ? "group input" : "group output");
        VorbelGroup* group = addGroup(*top, context, {.discreteIn = 1, .discreteOut = 1});
        // For the input case the sources sit beside the group and meet at its input; for the
        // output case they sit inside it and meet at its output.
        VorbelGroup& home = intoTheInput ? *top : *group;
        auto* first = addModule<EventSource>(home, context);
        auto* second = addModule<EventSource>(home, context);
        auto* after = addModule<EventPassThrough>(*top, context);
        if (intoTheInput) {
            auto* pass = addModule<EventPassThrough>(*group, context);
            // Discrete events leave the sources on port 1, after their MIDI port, but enter this
            // group on port 0, because it has no MIDI ports.
            ASSERT_TRUE(top->linkVorbels(cable(*first, 1, *group, 0), true));
            ASSERT_TRUE(top->linkVorbels(cable(*second, 1, *group, 0), true));
            ASSERT_TRUE(group->linkVorbels({group->getUID(), 0, pass->getUID(), 1}, true));
            ASSERT_TRUE(group->linkVorbels({pass->getUID(), 1, group->getUID(), 0}, true));
        } else {
            ASSERT_TRUE(group->linkVorbels({first->getUID(), 1, group->getUID(), 0}, true));
            ASSERT_TRUE(group->linkVorbels({second->getUID(), 1, group->getUID(), 0}, true));
        }
        ASSERT_TRUE(top->linkVorbels(cable(*group, 0, *after, 1), true));
        std::vector<DiscreteEvent> got;
        // Room for 256 events, more than the 128 that the two sources offer together, so the
        // test's vector does not grow even if too many were passed on.
        got.reserve(4 * kBlock);
        std::uint64_t time = 0;
        auto run = [&] {
            got.clear();
            after->getDiscreteOutput(&after->getChannels(DirectionOutput)[1], time, got);
            time += kBlock;
        };
        // An empty block first, so the flooded one below is the first to need the port's full
        // room.
        run();
        for (EventSource* source : {first, second}) {
            source->discrete.resize(kBlock);
            for (std::int32_t i = 0; i < kBlock; ++i) {
                // One event on every offset from 0 to 63 per source, with the value 1 or 2 telling
                // the source.
                source->discrete[static_cast<std::size_t>(i)].offset = static_cast<std::uint32_t>(i);
                source->discrete[static_cast<std::size_t>(i)].value = source == first ? 1.0 : 2.0;
            }
        }
        test::AllocationCounter counter;
        run();
        EXPECT_EQ(counter.count(), 0u);
        // Of the 128 events offered 64 may pass, one for each sample of the block.
        ASSERT_EQ(got.size(), static_cast<std::size_t>(kBlock));
        EXPECT_EQ(got.back().offset, static_cast<std::uint32_t>(kBlock - 1));
        // At offset 63 the second cable's event comes after the first's, so it is the block's last
        // and must survive. Unlike the MIDI case, cutting off everything after the first 64 merged
        // events would fail, since those end at offset 31.
        EXPECT_EQ(got.back().value, 2.0);
    }
}
#endif

} // namespace vorbel_group_processing_test
} // namespace kestro
