/*
 * Checks how blocks, events and single samples are pulled through small graphs of linked modules.
 * A module asked for an output first gathers its inputs from the modules cabled to them, which do
 * the same in turn, then processes and hands out its buffers. The time passed with the pull
 * decides whether a module runs again or answers with what it already has. Most tests initialise
 * local modules against the fixture's context, link them, pull at chosen times, and compare
 * buffers, merged events and process counts.
 */
#include "engine/module/Vorbel.h"

#include "engine/dsp/DSPInfo.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/ModuleWiring.h"
#include "tests/fixtures/TestModules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace kestro {
namespace vorbel_pull_test {

using test::EventPassThrough;
using test::EventSource;
using test::FakeVorbelContext;
using test::GainModule;
using test::linkModules;
using test::PortCounts;
using test::ProbeModule;
using test::pullSampleBlock;
using test::RampSource;
using test::SinkModule;
using test::SumModule;
using test::unlinkModules;

// Also the time step between pulls: time is counted in samples, so the block after the one at 0
// starts at 512.
constexpr std::uint64_t kBlock = 512;

class VorbelPullTest : public ::testing::Test {
protected:
    void init(std::initializer_list<Vorbel*> modules) {
        // ASSERT_TRUE can only be used in a function returning void, and it stops at the first
        // module that fails to initialise.
        for (Vorbel* m : modules)
            ASSERT_TRUE(m->init(&context, context.getDSPInfo()));
    }
    // Takes the contents rather than the pointer, because the module writes its next block over
    // them. The pointer must cover kBlock samples.
    std::vector<Sample> copy(const Sample* block) { return std::vector<Sample>(block, block + kBlock); }

    FakeVorbelContext context{static_cast<std::int32_t>(kBlock)};
};

TEST_F(VorbelPullTest, ModuleProcessesOncePerSampleTime) {
    RampSource source;
    GainModule left(1.0), right(2.0);
    init({&source, &left, &right});
    linkModules(source, 0, left, 0);
    linkModules(source, 0, right, 0);

    pullSampleBlock(left, 0, 0);
    // The source already ran for time 0 when the left module pulled it, so this pull reuses its
    // block.
    pullSampleBlock(right, 0, 0);
    pullSampleBlock(left, 0, 0);
    EXPECT_EQ(source.processCount, 1);
    EXPECT_EQ(left.processCount, 1);
    // These compare addresses: with a single cable, an input points at the source's own buffer and
    // nothing is copied.
    EXPECT_EQ(left.in(0), right.in(0));
    EXPECT_EQ(left.in(0), pullSampleBlock(source, 0, 0));
    // Sample 7 of the ramp is 7 at time 0, and the gain of 2 makes it 14.
    EXPECT_EQ(right.out(0)[7], 14);

    // Only equality counts: an earlier time processes again.
    pullSampleBlock(left, 0, kBlock);
    pullSampleBlock(left, 0, 0);
    // The source ran once at 0, once at kBlock, and once more when the time went back to 0.
    EXPECT_EQ(source.processCount, 3);
    EXPECT_EQ(left.getLastProcessedTime(), 0u);
    EXPECT_FALSE(left.isBusy());
}

// A feeds B and B feeds A back, with a ramp into A as well. Whichever module
// is asked first, the other one answers from inside the loop with what it
// produced in the previous block.
TEST_F(VorbelPullTest, CableLoopCarriesOneBlockOfDelayWhicheverModuleIsAskedFirst) {
    for (const bool askA : {false, true}) {
        SCOPED_TRACE(askA ? "asking A" : "asking B");
        RampSource ramp(1.0);
        SumModule a(1);
        GainModule b(1.0);
        init({&ramp, &a, &b});
        linkModules(ramp, 0, a, 0);
        linkModules(b, 0, a, 0);
        linkModules(a, 0, b, 0);

        // Nothing has gone round the loop before the first block, so the delayed signal starts as
        // silence.
        std::vector<Sample> previousA(kBlock, 0), previousB(kBlock, 0);
        for (std::uint64_t n = 0; n < 4; ++n) {
            const std::uint64_t t = n * kBlock;
            // Asking A makes it gather from B, which asks A back and gets A's last block. With
            // ramp blocks r0, r1 and r2, A therefore gives r0, then r1 + r0, then r2 + r1 + r0.
            // Asking B leads to the same sums, only with the delay on the other cable.
            pullSampleBlock(askA ? static_cast<Vorbel&>(a) : b, 0, t);
            // The second module was already run from inside the loop at this time, so asking it
            // directly must not process it again; the counts below check that.
            pullSampleBlock(askA ? static_cast<Vorbel&>(b) : a, 0, t);
            const Sample* r = pullSampleBlock(ramp, 0, t);
            for (std::size_t i = 0; i < kBlock; ++i) {
                if (askA) {
                    ASSERT_EQ(b.out(0)[i], previousA[i]) << i;  // B ran inside A's gathering
                    ASSERT_EQ(a.out(0)[i], r[i] + b.out(0)[i]) << i;
                } else {
                    ASSERT_EQ(a.out(0)[i], r[i] + previousB[i]) << i;  // A ran inside B's gathering
                    ASSERT_EQ(b.out(0)[i], a.out(0)[i]) << i;
                }
            }
            // Kept for the next round, where one of the two is what the loop hands back.
            previousA = copy(a.out(0));
            previousB = copy(b.out(0));
            EXPECT_EQ(a.processCount, static_cast<int>(n + 1));
            EXPECT_EQ(b.processCount, static_cast<int>(n + 1));
        }
    }
}

TEST_F(VorbelPullTest, SeveralCablesOnOneInputAreSummedInCableOrder) {
    // The values differ widely in size, so adding them in another order could round differently.
    // The exact comparison below therefore checks the order as well as the sum.
    RampSource a(0.125), b(1e6), c(-3.0);
    GainModule sink;
    init({&a, &b, &c, &sink});
    linkModules(a, 0, sink, 0);
    linkModules(b, 0, sink, 0);
    linkModules(c, 0, sink, 0);

    pullSampleBlock(sink, 0, 0);
    const Sample* ra = pullSampleBlock(a, 0, 0);
    const Sample* rb = pullSampleBlock(b, 0, 0);
    const Sample* rc = pullSampleBlock(c, 0, 0);
    // With several cables the input can no longer borrow a source's block, so it points at the
    // sink's own buffer, where the sum is built.
    EXPECT_EQ(sink.in(0), sink.ownIn(0));
    for (std::size_t i = 0; i < kBlock; ++i)
        ASSERT_EQ(sink.out(0)[i], static_cast<Sample>(ra[i] + rb[i]) + rc[i]) << i;

    unlinkModules(b, 0, sink, 0);
    // The pull refills the sources' buffers, so ra and rc, fetched for the first block, now show
    // the second one. This relies on each source writing every block into the same buffer.
    pullSampleBlock(sink, 0, kBlock);
    for (std::size_t i = 0; i < kBlock; ++i)
        ASSERT_EQ(sink.out(0)[i], ra[i] + rc[i]) << i;
}

TEST_F(VorbelPullTest, SpectralInputsTakeOneSourceByAddressAndSumSeveral) {
    ProbeModule a(PortCounts{.magnitudeOut = 1}), b(PortCounts{.magnitudeOut = 1});
    SinkModule sink(PortCounts{.magnitudeIn = 1});
    init({&a, &b, &sink});
    const std::int32_t frames = context.getDSPInfo()->framesPerBuffer;
    for (std::int32_t j = 0; j < frames; ++j) {
        a.magnitudeOutput(0)[j][3] = 1.5f + j;
        b.magnitudeOutput(0)[j][3] = 0.25f;
    }
    linkModules(a, 0, sink, 0);
    // Gathering fills the inputs without processing the sink, which is enough to inspect them.
    sink.gatherInputs(0, true);
    for (std::int32_t j = 0; j < frames; ++j)
        EXPECT_EQ(sink.magnitudeInput(0)[j], a.magnitudeOutput(0)[j]);

    linkModules(b, 0, sink, 0);
    // The inputs were already gathered for time 0, so a new time is needed for the second cable to
    // be read.
    sink.gatherInputs(kBlock, true);
    for (std::int32_t j = 0; j < frames; ++j) {
        EXPECT_EQ(sink.magnitudeInput(0)[j], sink.ownMagnitudeInput(0)[j]);
        // Bin 3 adds up as (1.5 + j) + 0.25 = 1.75 + j, which float holds exactly.
        EXPECT_EQ(sink.magnitudeInput(0)[j][3], 1.75f + j);
    }
}

// The events of every cable, in cable order, then stably sorted by offset.
std::vector<MIDIEvent> midiEvents(std::uint8_t tag, const std::vector<std::int32_t>& offsets) {
    std::vector<MIDIEvent> events;
    // data1 names the source and data2 the position within it, so events that share an offset can
    // still be told apart after the merge.
    for (std::size_t i = 0; i < offsets.size(); ++i)
        events.push_back(MIDIEvent{.status = 0x90, .data1 = tag, .data2 = static_cast<std::uint8_t>(i),
                                   .offset = offsets[i]});
    return events;
}

// The offsets run from -2 to 6 and repeat every nine events, which gives long lists many ties.
// With seed 1 they go -1, 0, 1 up to 6, then -2, and start over.
std::vector<std::int32_t> scrambledOffsets(std::size_t count, std::int32_t seed) {
    std::vector<std::int32_t> offsets;
    for (std::size_t i = 0; i < count; ++i)
        offsets.push_back(static_cast<std::int32_t>((i * 37 + static_cast<std::size_t>(seed)) % 9) - 2);
    return offsets;
}

TEST_F(VorbelPullTest, MIDIFromSeveralCablesIsMergedStablyBySignedOffset) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> first;
        std::vector<std::int32_t> second;
    };
    // In the second case the merge gives -1 from x, -1 from y, 0 from y and 5 from x: the tie goes
    // to the cable linked first. The long lists test the same rule with many more ties.
    const Case cases[] = {
        {"two cables, 0 and 10 each", {0, 10}, {0, 10}},
        {"negative offsets come first", {5, -1}, {0, -1}},
        {"long lists", scrambledOffsets(40, 1), scrambledOffsets(45, 4)},
    };
    std::uint64_t t = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventSource x, y;
        EventPassThrough through;
        init({&x, &y, &through});
        linkModules(x, 0, through, 0);
        linkModules(y, 0, through, 0);
        x.midi = midiEvents(1, c.first);
        y.midi = midiEvents(2, c.second);

        std::vector<MIDIEvent> expected = x.midi;
        expected.insert(expected.end(), y.midi.begin(), y.midi.end());
        std::stable_sort(expected.begin(), expected.end(),
                         [](const MIDIEvent& l, const MIDIEvent& r) { return l.offset < r.offset; });

        std::vector<MIDIEvent> got;
        through.getMIDIOutput(&through.getChannels(DirectionOutput)[0], t, got);
        // Stops here on a wrong count, because the loop below indexes both lists with the same i.
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].offset, expected[i].offset) << i;
            EXPECT_EQ(got[i].data1, expected[i].data1) << i;
            EXPECT_EQ(got[i].data2, expected[i].data2) << i;
        }
        t += kBlock;
    }
}

#if VORBEL_HAS_DISCRETE
TEST_F(VorbelPullTest, DiscreteFromSeveralCablesIsMergedStablyByUnsignedOffset) {
    EventSource x, y;
    EventPassThrough through;
    init({&x, &y, &through});
    // Channel 1 is the discrete port on both kinds of module; channel 0 carries their MIDI.
    linkModules(x, 1, through, 1);
    linkModules(y, 1, through, 1);
    auto event = [](std::uint32_t offset, double value) {
        DiscreteEvent e;
        e.offset = offset;
        e.value = value;
        return e;
    };
    // 0xFFFFFFF0 is a huge offset, not a negative one.
    x.discrete = {event(7, 1), event(0xFFFFFFF0u, 2), event(3, 3)};
    y.discrete = {event(3, 4), event(7, 5)};

    std::vector<DiscreteEvent> got;
    through.getDiscreteOutput(&through.getChannels(DirectionOutput)[1], 0, got);
    std::vector<double> values;
    for (const DiscreteEvent& e : got)
        values.push_back(e.value);
    // By offset this is 3 from x, 3 from y, 7 from x, 7 from y, and the huge one last. A signed
    // comparison would put the value 2 first.
    EXPECT_EQ(values, (std::vector<double>{3, 4, 1, 5, 2}));
}
#endif

TEST_F(VorbelPullTest, InactiveModuleDeliversItsFirstOutputsAndIsNeverProcessed) {
    RampSource source;
    ProbeModule inactive(PortCounts{.sampleIn = 1, .sampleOut = 2, .midiOut = 1, .magnitudeOut = 1});
    init({&source, &inactive});
    linkModules(source, 0, inactive, 0);
    inactive.setActive(false);

    // Output 1 is asked for, yet the buffer of output 0 comes back.
    EXPECT_EQ(pullSampleBlock(inactive, 1, 0), inactive.out(0));
    std::vector<MIDIEvent> midi;
    // An event is planted in the output to show that an inactive module does not deliver it.
    inactive.midiOutput(0).push_back(MIDIEvent{});
    inactive.getMIDIOutput(&inactive.getChannels(DirectionOutput)[2], 0, midi);
    EXPECT_TRUE(midi.empty());

    std::vector<float*> planes(static_cast<std::size_t>(context.getDSPInfo()->framesPerBuffer), nullptr);
    Sample* block = nullptr;
    inactive.getOutputAt(&inactive.getChannels(DirectionOutput)[1], 0, &block, &midi, planes.data(), nullptr);
    EXPECT_EQ(block, inactive.out(0));
    EXPECT_EQ(planes[0], inactive.magnitudeOutput(0)[0]);
    EXPECT_TRUE(midi.empty());

    // Starts at 5, so that the 0 expected below must have been written by the call.
    Sample value = 5;
#if VORBEL_HAS_DISCRETE
    std::vector<DiscreteEvent> discrete;
    inactive.pullSample(&inactive.getChannels(DirectionOutput)[0], 0, value, midi, discrete);
#else
    inactive.pullSample(&inactive.getChannels(DirectionOutput)[0], 0, value, midi);
#endif
    EXPECT_EQ(value, 0);

    // Neither way of gathering may reach the source of an inactive module or stamp it with a time,
    // as the three checks below confirm.
    inactive.gatherInputs(0, true);
    inactive.gatherInputsAt(0);
    EXPECT_EQ(inactive.processCount, 0);
    EXPECT_EQ(source.processCount, 0);
    EXPECT_EQ(inactive.getLastProcessedTime(), kNeverProcessed);
}

TEST_F(VorbelPullTest, GatheringWithoutResetKeepsTheEventsOfEarlierCalls) {
    EventSource source;
    SinkModule sink(PortCounts{.midiIn = 1});
    init({&source, &sink});
    linkModules(source, 0, sink, 0);
    source.midi = midiEvents(1, {4});

    // Without a reset the new events are added to those already there, so the calls at 0 and
    // kBlock leave two.
    sink.gatherInputs(0, false);
    sink.gatherInputs(kBlock, false);
    EXPECT_EQ(sink.midiInput(0).size(), 2u);
    sink.gatherInputs(kBlock, true);  // same time: nothing happens
    EXPECT_EQ(sink.midiInput(0).size(), 2u);
    // A new time with the reset flag clears the input first, so just this call's event remains.
    sink.gatherInputs(2 * kBlock, true);
    EXPECT_EQ(sink.midiInput(0).size(), 1u);
    EXPECT_EQ(sink.processCount, 0);
    // One run for each of the three distinct times; the repeated gather at kBlock did not reach
    // the source.
    EXPECT_EQ(source.processCount, 3);
}

TEST_F(VorbelPullTest, OlderPathGathersEverythingButDiscreteEvents) {
    EventSource source;
    EventPassThrough through;
    SinkModule sink(PortCounts{.midiIn = 1});
    init({&source, &through, &sink});
    linkModules(source, 0, through, 0);
    linkModules(through, 0, sink, 0);
    source.midi = midiEvents(1, {9, 2});
#if VORBEL_HAS_DISCRETE
    linkModules(source, 1, through, 1);
    source.discrete.resize(2);
#endif
    sink.gatherInputsAt(0);
    ASSERT_EQ(sink.midiInput(0).size(), 2u);
    // The events left the source as 9, 2 and reach the sink sorted.
    EXPECT_EQ(sink.midiInput(0)[0].offset, 2);
#if VORBEL_HAS_DISCRETE
    // The discrete cable is linked and its source holds two events, yet this path brings none
    // across.
    EXPECT_TRUE(through.discreteInput(0).empty());
#endif
    EXPECT_EQ(through.processCount, 1);

    // The caller empties the inputs after each use.
    sink.gatherInputsAt(kBlock);
    // Nothing emptied the input in between, so two events from time 0 and two from kBlock make
    // four.
    EXPECT_EQ(sink.midiInput(0).size(), 4u);
}

// Computes in sample mode: twice its input plus the sample time.
class SampleModule : public ProbeModule {
public:
    explicit SampleModule(std::uint32_t inputs) : ProbeModule(PortCounts{.sampleIn = inputs, .sampleOut = 1}) {}
    void processSample() override {
        ++sampleCount;
        // Assigned rather than added, so the previous sample's result does not leak into this one.
        outValue(0) = static_cast<Sample>(getCurrentTime());
        // The index counts all input channels and also picks the sample input, which works because
        // this module has sample inputs only.
        for (std::uint32_t k = 0; k < getChannels(DirectionInput).size(); ++k)
            outValue(0) += 2 * inValue(k);
    }
    int sampleCount = 0;
};

Sample pullOne(Vorbel& module, std::uint64_t time) {
    // Starts at -1, so a call that writes nothing cannot pass for the 0 expected from a muted
    // module.
    Sample value = -1;
    std::vector<MIDIEvent> midi;
#if VORBEL_HAS_DISCRETE
    std::vector<DiscreteEvent> discrete;
    module.pullSample(&module.getChannels(DirectionOutput)[0], time, value, midi, discrete);
#else
    module.pullSample(&module.getChannels(DirectionOutput)[0], time, value, midi);
#endif
    return value;
}

TEST_F(VorbelPullTest, SampleModePullsOneSampleAtATime) {
    SampleModule a(0), b(0), sum(1);
    init({&a, &b, &sum});
    linkModules(a, 0, sum, 0);
    // The source gives its time, 10, and the sum module adds twice that to its own 10, making 30.
    EXPECT_EQ(pullOne(sum, 10), 10 + 2 * 10);
    linkModules(b, 0, sum, 0);
    EXPECT_EQ(pullOne(sum, 11), 11 + 2 * (11 + 11));
    // Asking again for the same time repeats the value without computing it, which is why the
    // count below is 2 and not 3.
    EXPECT_EQ(pullOne(sum, 11), 11 + 2 * (11 + 11));
    EXPECT_EQ(sum.sampleCount, 2);

    sum.setProcessingMode(ModeBypass, false);
    // Bypass hands on the plain sum of the inputs, 12 + 12 = 24, without the doubling or the added
    // time.
    EXPECT_EQ(pullOne(sum, 12), 24);
    sum.setProcessingMode(ModeMute, false);
    EXPECT_EQ(pullOne(sum, 13), 0);
    EXPECT_EQ(sum.sampleCount, 2);
}

TEST_F(VorbelPullTest, MonitoringUpdatesMetersAndMIDIActivity) {
    RampSource source;
    // The ramp reaches 1023 in the second block, so this gain keeps the output near 0.1 and its
    // meter free of clipping.
    GainModule gain(0.0001);
    EventSource events;
    SinkModule sink(PortCounts{.midiIn = 1});
    init({&source, &gain, &events, &sink});
    linkModules(source, 0, gain, 0);
    linkModules(events, 0, sink, 0);
    events.midi = midiEvents(1, {0});
    // The low four bits of a MIDI status byte hold the channel, so 0x95 is a note-on for channel
    // index 5, the entry checked at the end.
    events.midi[0].status = 0x95;

    pullSampleBlock(gain, 0, 0);
    // The meter exists while monitoring is off, but a pull does not update it.
    EXPECT_EQ(gain.getSampleInMeter(0)->updated, 0);
    gain.setMonitoring(true);
    sink.setMonitoring(true);
    pullSampleBlock(gain, 0, kBlock);
    sink.gatherInputs(kBlock, true);
    EXPECT_EQ(gain.getSampleInMeter(0)->updated, 1);
    // The second block of the ramp runs from 512 to 1023, and its peak is held.
    EXPECT_EQ(gain.getSampleInMeter(0)->peakHold, static_cast<float>(2 * kBlock - 1));
    EXPECT_EQ(gain.getSampleOutMeter(0)->clipped, 0);
    EXPECT_EQ(gain.getSampleInMeter(1), nullptr);
    std::uint8_t channels[16];
    ASSERT_TRUE(sink.getMIDIInActivity(0)->take(channels));
    EXPECT_EQ(channels[5], 1);
}

TEST_F(VorbelPullTest, AShortBlockMovesTheMetersOnByItsDuration) {
    // The level halves every 0.1 s and the peak hold counts the seconds:
    // a block of 128 frames moves both by 128 frames, not by a whole block.
    RampSource source;
    GainModule gain(1.0);
    init({&source, &gain});
    linkModules(source, 0, gain, 0);
    gain.setMonitoring(true);
    DSPInfo& info = *context.getDSPInfo();
    const double rate = info.sampleRate;
    pullSampleBlock(gain, 0, 0);
    const PortMeter& meter = *gain.getSampleOutMeter(0);
    ASSERT_EQ(meter.level, static_cast<float>(kBlock - 1));
    EXPECT_NEAR(meter.holdSeconds, kBlock / rate, 1e-12);

    // Silence from here on, so the meter level can only fall from 511 by its own decay.
    gain.gain = 0.0;
    info.setBlockFrames(128);
    pullSampleBlock(gain, 0, kBlock);
    // The full block length is put back after the one short pull, for the next pull to use.
    info.setBlockFrames(info.blockSize);
    // Halving every 0.1 s means ten halvings a second, so 128 frames give 1280 / rate of them. At
    // 48000 Hz, for example, the factor is about 0.982 and the level goes from 511 to about 501.6.
    const double expected = (kBlock - 1) * std::pow(0.5, 10.0 * 128 / rate);
    EXPECT_NEAR(meter.level, expected, expected * 1e-6);
    EXPECT_NEAR(meter.holdSeconds, (kBlock + 128) / rate, 1e-12);

    // The time moves on by the 128 frames just played. The hold then totals 512 + 128 + 512
    // frames, the 2 * kBlock + 128 checked below.
    pullSampleBlock(gain, 0, kBlock + 128);
    const double whole = expected * std::pow(0.5, 10.0 * kBlock / rate);
    EXPECT_NEAR(meter.level, whole, whole * 1e-6);
    EXPECT_NEAR(meter.holdSeconds, (2 * kBlock + 128) / rate, 1e-12);
}

class ThrowingModule : public GainModule {
public:
    void render() override {
        if (throwNext) {
            // Cleared before the throw, so the next call renders normally.
            throwNext = false;
            throw std::runtime_error("boom");
        }
        GainModule::render();
    }
    bool throwNext = true;
};

TEST_F(VorbelPullTest, ExceptionFromProcessPassesThroughAndLeavesTheModuleUsable) {
    RampSource source;
    ThrowingModule module;
    init({&source, &module});
    linkModules(source, 0, module, 0);
    EXPECT_THROW(pullSampleBlock(module, 0, 0), std::runtime_error);
    // The busy state has to be undone when an exception leaves the module, not just after a normal
    // return.
    EXPECT_FALSE(module.isBusy());
    pullSampleBlock(module, 0, kBlock);
    // The failed run counts as well as the good one.
    EXPECT_EQ(module.processCount, 2);
    EXPECT_EQ(module.out(0)[1], kBlock + 1);
}

// Walks its events the way event-driven modules do.
class StepModule : public ProbeModule {
public:
    using ProbeModule::ProbeModule;
    void render() override {
#if VORBEL_HAS_DISCRETE
        // The steps below are built from input 0 alone, so the discrete inputs have to be merged
        // first.
        mergeDiscreteInputs();
        buildDiscreteEventSteps(discreteInput(0), discreteSteps, static_cast<std::uint32_t>(block()));
#endif
        buildMIDIEventSteps(midiInput(0), midiSteps, static_cast<std::uint32_t>(block()), 4);
    }
    // The step lists are members so that their capacity lasts from block to block; as locals they
    // would allocate on each render.
    std::vector<MIDIEventStep> midiSteps;
#if VORBEL_HAS_DISCRETE
    std::vector<DiscreteEventStep> discreteSteps;
#endif
};

// A small layout with every kind, several cables on some inputs, events and
// meters; after the first blocks a pull must not touch the heap.
TEST_F(VorbelPullTest, PullAllocatesNothingOnceTheFirstBlocksHaveRun) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocation counting unavailable under a sanitizer";
    RampSource r1, r2;
    EventSource e1, e2;
    ProbeModule spectral(PortCounts{.magnitudeOut = 1, .frequencyOut = 1});
    StepModule sink(PortCounts{.sampleIn = 2, .sampleOut = 1, .midiIn = 1, .midiOut = 1, .magnitudeIn = 1,
                               .frequencyIn = 1, .discreteIn = 2, .discreteOut = 1});
    init({&r1, &r2, &e1, &e2, &spectral, &sink});
    // Input channels are numbered across all kinds: 0 and 1 are samples, 2 is MIDI, 3 frequency, 4
    // magnitude, 5 and 6 discrete. Input 0 gets two cables and input 1 a single one, so both the
    // summed and the borrowed buffer are covered.
    linkModules(r1, 0, sink, 0);
    linkModules(r2, 0, sink, 0);
    linkModules(r1, 0, sink, 1);
    linkModules(e1, 0, sink, 2);
    linkModules(e2, 0, sink, 2);
    linkModules(spectral, 0, sink, 3);  // frequency input
    linkModules(spectral, 1, sink, 4);  // magnitude input
    linkModules(spectral, 1, sink, 4);
    e1.midi = midiEvents(1, scrambledOffsets(40, 0));
    e2.midi = midiEvents(2, scrambledOffsets(20, 3));
    // The generated offsets start at -2, so the shift by 2 brings them to 0 to 8.
    for (auto* list : {&e1.midi, &e2.midi})
        for (MIDIEvent& e : *list)
            e.offset += 2;  // the step walk wants offsets inside the block
#if VORBEL_HAS_DISCRETE
    linkModules(e1, 1, sink, 5);
    linkModules(e2, 1, sink, 5);
    linkModules(e1, 1, sink, 6);
    e1.discrete.resize(20);
    e2.discrete.resize(40);
    // Falling offsets, 40 down to 1, make sure the merge really has to sort.
    for (std::size_t i = 0; i < e2.discrete.size(); ++i)
        e2.discrete[i].offset = static_cast<std::uint32_t>(40 - i);
#endif
    sink.setMonitoring(true);
    const std::int32_t modes[] = {ModeProcess, ModeBypass, ModeMute, ModeProcess};

    std::uint64_t t = 0;
    // The mode changes every third block, and n restarts with each run while t carries on. The
    // eight warm-up blocks thus reach processing, bypass and mute, so each mode has run before
    // counting begins.
    auto run = [&](int blocks) {
        for (int n = 0; n < blocks; ++n, t += kBlock) {
            if (n % 3 == 0)
                sink.setProcessingMode(modes[(n / 3) % 4], false);
            pullSampleBlock(sink, 0, t);
        }
    };
    run(8);
    // Created after the warm-up, so buffers that grow during the first blocks are not counted.
    test::AllocationCounter counter;
    run(40);
    EXPECT_EQ(counter.count(), 0u);
    // A pull that did nothing would allocate nothing either, so these checks make sure the sink
    // processed and built its steps.
    EXPECT_GT(sink.processCount, 0);
    EXPECT_FALSE(sink.midiSteps.empty());
}

} // namespace vorbel_pull_test
} // namespace kestro
