/*
 * Checks how a module builds its ports, keeps their cable counts and buffers, and reads its
 * inputs. Most tests build modules on one fake context, call init on them, link them and then pull
 * a block at a given sample time, which gathers the inputs and processes the modules behind them.
 * When the context gets a new DSPInfo, each module has to be given it through resetDSPInfo before
 * the next pull. The last tests cover PortMeter and ValueMailbox, which work without a module.
 */
#include "engine/module/Vorbel.h"

#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/AllocationFailure.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/ModuleWiring.h"
#include "tests/fixtures/TestModules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestro {
namespace vorbel_ports_test {

using test::FakeVorbelContext;
using test::GainModule;
using test::linkModules;
using test::PortCounts;
using test::ProbeModule;
using test::pullSampleBlock;
using test::RampSource;
using test::unlinkModules;

// One expected port. channelId counts through all kinds on one side, while indexInKind starts
// again at 0 for each kind: the second magnitude input has channelId 5 and indexInKind 1.
struct PortRow {
    std::uint32_t channelId;
    PortKind kind;
    std::uint32_t indexInKind;
    const char* name;
};

// Meant for ports without cables, as it expects a connection count of 0. The size check returns
// from this helper before the loop can read past the end of a shorter list; the calling test
// itself goes on.
void expectPorts(const std::vector<ChannelInfo>& ports, const std::vector<PortRow>& rows) {
    ASSERT_EQ(ports.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(ports[i].channelId, rows[i].channelId);
        EXPECT_EQ(ports[i].kind, rows[i].kind);
        EXPECT_EQ(ports[i].indexInKind, rows[i].indexInKind);
        EXPECT_EQ(ports[i].name, rows[i].name);
        EXPECT_EQ(ports[i].connectionCount, 0);
    }
}

class VorbelPortsTest : public ::testing::Test {
protected:
    // A member of the fixture, so it outlives the modules, which are locals of the test bodies.
    // 512 is the block length the sample times and buffer indexes below rely on.
    FakeVorbelContext context{512};
    DSPInfo* info() { return context.getDSPInfo(); }
};

TEST_F(VorbelPortsTest, PortsAreNumberedInKindOrderWithFrequencyBeforeMagnitude) {
    // The counts name magnitude before frequency, but the ports are numbered sample, MIDI,
    // frequency, magnitude, discrete. Cables refer to ports by these numbers, so another order
    // would attach them to different ports.
    ProbeModule module(PortCounts{.sampleIn = 2, .sampleOut = 1, .midiIn = 1, .midiOut = 2, .magnitudeIn = 2,
                                  .magnitudeOut = 2, .frequencyIn = 1, .frequencyOut = 1, .discreteIn = 1,
                                  .discreteOut = 1});
    ASSERT_TRUE(module.init(&context, info()));
    std::vector<PortRow> in = {
        {0, PortKind::Sample, 0, "Sample Input Channel 1"},
        {1, PortKind::Sample, 1, "Sample Input Channel 2"},
        {2, PortKind::MIDI, 0, "MIDI Input Port 1"},
        {3, PortKind::Frequency, 0, "Frequency Input Channel 1"},
        {4, PortKind::Magnitude, 0, "Magnitude Input Channel 1"},
        {5, PortKind::Magnitude, 1, "Magnitude Input Channel 2"},
    };
    std::vector<PortRow> out = {
        {0, PortKind::Sample, 0, "Sample Output Channel 1"},
        {1, PortKind::MIDI, 0, "MIDI Output Port 1"},
        {2, PortKind::MIDI, 1, "MIDI Output Port 2"},
        {3, PortKind::Frequency, 0, "Frequency Output Channel 1"},
        {4, PortKind::Magnitude, 0, "Magnitude Output Port 1"},
        {5, PortKind::Magnitude, 1, "Magnitude Output Port 2"},
    };
    // Discrete ports come last, so the numbers of the other kinds are the same whether or not they
    // are built in.
    if (kHasDiscrete) {
        in.push_back({6, PortKind::Discrete, 0, "Discrete Input Port 1"});
        out.push_back({6, PortKind::Discrete, 0, "Discrete Output Port 1"});
    }
    expectPorts(module.getChannels(DirectionInput), in);
    expectPorts(module.getChannels(DirectionOutput), out);
    // An unknown direction is answered with the input list itself, not a copy or an empty list;
    // the addresses are compared.
    EXPECT_EQ(&module.getChannels(7), &module.getChannels(DirectionInput));

    std::vector<ChannelInfo> magnitudes;
    module.getChannelsOfKind(DirectionOutput, static_cast<int>(PortKind::Magnitude), magnitudes);
    ASSERT_EQ(magnitudes.size(), 2u);
    EXPECT_EQ(magnitudes[1].channelId, 5u);
    // The same vector is passed in again and still holds two entries, so the results of two calls
    // do not pile up.
    module.getChannelsOfKind(2, static_cast<int>(PortKind::Magnitude), magnitudes);
    EXPECT_EQ(magnitudes.size(), 2u);

    // A pair needs a port on both sides, so the smaller count decides: 2 sample inputs and 1
    // output give 1, 1 MIDI input and 2 outputs give 1, and 2 magnitude ports on each side give 2.
    EXPECT_EQ(module.pairCount(PortKind::Sample), 1u);
    EXPECT_EQ(module.pairCount(PortKind::MIDI), 1u);
    EXPECT_EQ(module.pairCount(PortKind::Magnitude), 2u);
}

TEST_F(VorbelPortsTest, FreshBuffersAreSilentAndUnconnectedInputsReadSharedSilence) {
    ProbeModule module(PortCounts{.sampleIn = 2, .sampleOut = 2, .midiIn = 1, .magnitudeIn = 1, .frequencyIn = 1,
                                  .discreteIn = 2});
    ASSERT_TRUE(module.init(&context, info()));
    for (std::uint32_t k = 0; k < 2; ++k) {
        // An input without a cable points at the context's shared silence although it has a buffer
        // of its own. That silence is read by many inputs and must not be written through this
        // pointer.
        EXPECT_EQ(module.in(k), info()->silentBuffer);
        // The own input buffers lie one after the other in a single block, bufferSize samples
        // apart.
        EXPECT_EQ(module.ownIn(1) - module.ownIn(0), info()->bufferSize);
        for (std::int32_t i = 0; i < info()->bufferSize; ++i)
            ASSERT_EQ(module.out(k)[i], 0);
    }
    // Spectrum inputs hold one pointer for each frame of the buffer, and each of them must lead to
    // the shared silent spectrum.
    for (std::int32_t j = 0; j < info()->framesPerBuffer; ++j) {
        EXPECT_EQ(module.magnitudeInput(0)[j], info()->silentSpectrum);
        EXPECT_EQ(module.frequencyInput(0)[j], info()->silentSpectrum);
    }
    // Room is reserved when the port is built, so the first 32 events can be added without
    // allocating.
    EXPECT_GE(module.midiInput(0).capacity(), 32u);
#if VORBEL_HAS_DISCRETE
    EXPECT_EQ(module.latestDiscrete(1).kind, DiscreteEvent::kNoValue);
    EXPECT_EQ(module.latestDiscrete(1).value, 0.0);
#endif
}

TEST_F(VorbelPortsTest, CableCountsZeroTheOwnBufferAtTheSecondCableAndResetAtTheLast) {
    RampSource a(1.0), b(2.0), c(3.0);
    GainModule sink;
    for (Vorbel* m : std::initializer_list<Vorbel*>{&a, &b, &c, &sink})
        ASSERT_TRUE(m->init(&context, info()));

    // With a single cable the own buffer is not needed for summing, so the 42 written below marks
    // what the second cable does to it.
    linkModules(a, 0, sink, 0);
    EXPECT_EQ(sink.getChannels(DirectionInput)[0].connectionCount, 1);
    EXPECT_EQ(a.getChannels(DirectionOutput)[0].connectionCount, 1);

    sink.ownIn(0)[5] = 42;
    linkModules(b, 0, sink, 0);  // second cable: the own buffer becomes the sum, from zero
    EXPECT_EQ(sink.ownIn(0)[5], 0);
    sink.ownIn(0)[5] = 42;
    linkModules(c, 0, sink, 0);  // third: untouched
    EXPECT_EQ(sink.ownIn(0)[5], 42);
    EXPECT_EQ(sink.getChannels(DirectionInput)[0].connectionCount, 3);

    // With three cables the input reads its own buffer, where the sources are added up.
    pullSampleBlock(sink, 0, 0);
    EXPECT_EQ(sink.in(0), sink.ownIn(0));

    unlinkModules(c, 0, sink, 0);
    unlinkModules(b, 0, sink, 0);
    // Down to one cable the input keeps its own block until the next gathering...
    EXPECT_EQ(sink.in(0), sink.ownIn(0));
    // Time 512 is the next block, so the inputs are gathered again. With one cable left the input
    // points straight at the block of its source without a copy; pulling the source at the same
    // time gives that block to compare with.
    pullSampleBlock(sink, 0, 512);
    EXPECT_EQ(sink.in(0), pullSampleBlock(a, 0, 512));
    // ...and without cables it reads silence at once.
    unlinkModules(a, 0, sink, 0);
    EXPECT_EQ(sink.in(0), info()->silentBuffer);
    EXPECT_EQ(sink.getConnections().size(), 0u);
}

// Records the hook calls.
class HookModule : public ProbeModule {
public:
    using ProbeModule::ProbeModule;
    // Writes each call as direction:channel:disconnected, so "1:1:0" means that output 1 got its
    // first cable and "0:0:1" that input 0 lost its last.
    void connectionStateChanged(int direction, std::uint32_t channelId, int disconnected) override {
        calls.push_back(std::to_string(direction) + ":" + std::to_string(channelId) + ":" +
                        std::to_string(disconnected));
    }
    // Runs during init, once the ports exist. getChannels returns a reference, so the new name
    // lands in the port's own record; the check for an empty list keeps ports[0] valid for a
    // module without inputs.
    void updateChannelNames() override {
        auto& ports = getChannels(DirectionInput);
        if (!ports.empty())
            ports[0].name = "Left";
    }
    std::vector<std::string> calls;
};

TEST_F(VorbelPortsTest, ConnectionStateHookSeesTheFirstAndTheLastCableOnly) {
    HookModule module(PortCounts{.sampleIn = 1, .sampleOut = 2});
    ASSERT_TRUE(module.init(&context, info()));
    EXPECT_EQ(module.getChannels(DirectionInput)[0].name, "Left");
    // The count of input 0 goes 1, 2, 1, 0. The hook is called on reaching 1 from 0 and on
    // reaching 0 again, not for the second cable or its removal, so six operations on two ports
    // give four calls.
    module.channelConnectionOperation(DirectionInput, 0, ConnectionAdded);
    module.channelConnectionOperation(DirectionInput, 0, ConnectionAdded);
    module.channelConnectionOperation(DirectionOutput, 1, ConnectionAdded);
    module.channelConnectionOperation(DirectionInput, 0, ConnectionRemoved);
    module.channelConnectionOperation(DirectionInput, 0, ConnectionRemoved);
    module.channelConnectionOperation(DirectionOutput, 1, ConnectionRemoved);
    EXPECT_EQ(module.calls, (std::vector<std::string>{"0:0:0", "1:1:0", "0:0:1", "1:1:1"}));
}

TEST_F(VorbelPortsTest, BadCableCountRequestsAreLoggedAndChangeNothing) {
    HookModule module(PortCounts{.sampleIn = 1, .sampleOut = 1});
    // Type id and name are set because the expected error texts contain both.
    module.setTypeId("com.kestro.Probe");
    module.applyName("Probe");
    ASSERT_TRUE(module.init(&context, info()));
    test::LogCapture log;

    // With one input the valid ids end at 0, so id 1 is the smallest one out of bounds. The
    // message ends with the id asked for and the number of ports.
    module.channelConnectionOperation(DirectionInput, 1, ConnectionAdded);
    EXPECT_TRUE(log.containsError(
        "channelConnectionOperation.input ChannelId out of bounds! for Probe - com.kestro.Probe : 1 but 1"));
    module.channelConnectionOperation(DirectionOutput, 5, ConnectionRemoved);
    EXPECT_TRUE(log.containsError(
        "channelConnectionOperation.output ChannelId out of bounds! for Probe - com.kestro.Probe : 5 but 1"));
    // Neither an unknown direction nor an unknown operation may touch a count or call the hook.
    module.channelConnectionOperation(2, 0, ConnectionAdded);
    module.channelConnectionOperation(DirectionInput, 0, 7);
    EXPECT_EQ(module.getChannels(DirectionInput)[0].connectionCount, 0);
    EXPECT_TRUE(module.calls.empty());

    // Removing from an empty port still resets it as for a last cable.
    module.channelConnectionOperation(DirectionInput, 0, ConnectionRemoved);
    module.channelConnectionOperation(DirectionOutput, 0, ConnectionRemoved);
    EXPECT_TRUE(log.containsError("disconnect?!?!?"));
    EXPECT_TRUE(log.containsError("output disconnect?!?!?"));
    // The count stays at 0 instead of going to -1, which would let the next cable bring it back to
    // 0 and be missed. The hook is still called for each side.
    EXPECT_EQ(module.getChannels(DirectionInput)[0].connectionCount, 0);
    EXPECT_EQ(module.calls, (std::vector<std::string>{"0:0:1", "1:0:1"}));
}

TEST_F(VorbelPortsTest, InputConnectionsKeepTheirOrderAndMarkTheLayoutModified) {
    RampSource a, b, c;
    GainModule sink;
    for (Vorbel* m : std::initializer_list<Vorbel*>{&a, &b, &c, &sink})
        ASSERT_TRUE(m->init(&context, info()));
    // Building the modules may post events of its own, so the count at the end starts here.
    context.kinds.clear();
    linkModules(a, 0, sink, 0);
    linkModules(b, 0, sink, 0);
    linkModules(c, 0, sink, 0);
    // Takes out the middle cable; the other two must keep their order.
    sink.removeInputConnection(LinkInfo{b.getUID(), 0, sink.getUID(), 0});
    ASSERT_EQ(sink.getConnections().size(), 2u);
    EXPECT_EQ(sink.getConnections()[0].source, &a);
    EXPECT_EQ(sink.getConnections()[1].source, &c);
    // A connection holds pointers into the port lists of both modules, so those records must not
    // move while a cable exists.
    EXPECT_EQ(sink.getConnections()[1].input, &sink.getChannels(DirectionInput)[0]);
    EXPECT_EQ(sink.getConnections()[1].sourceOutput, &c.getChannels(DirectionOutput)[0]);

    sink.removeInputConnection(LinkInfo{"UID_none", 0, sink.getUID(), 0});
    EXPECT_EQ(sink.getConnections().size(), 2u);
    // Three cables added, one removed and one removal that matched nothing: each of the five calls
    // marks the layout modified, even the one without effect.
    EXPECT_EQ(context.countOf(LayoutModified), 5u);
}

TEST_F(VorbelPortsTest, CablesToMissingPortsOrOtherKindsAreRefused) {
    RampSource source;
    ProbeModule sink(PortCounts{.sampleIn = 1, .midiIn = 1});
    ASSERT_TRUE(source.init(&context, info()));
    ASSERT_TRUE(sink.init(&context, info()));
    test::LogCapture log;
    // LinkInfo gives the source and its output, then the sink and its input. In turn: input 2 is
    // past the sink's two ports, output 1 does not exist on the source, input -1 is negative,
    // input 1 takes MIDI and not samples, and the last call has no source module.
    sink.addInputConnection(&source, LinkInfo{source.getUID(), 0, sink.getUID(), 2});
    sink.addInputConnection(&source, LinkInfo{source.getUID(), 1, sink.getUID(), 0});
    sink.addInputConnection(&source, LinkInfo{source.getUID(), 0, sink.getUID(), -1});
    sink.addInputConnection(&source, LinkInfo{source.getUID(), 0, sink.getUID(), 1});
    sink.addInputConnection(nullptr, LinkInfo{source.getUID(), 0, sink.getUID(), 0});
    EXPECT_TRUE(sink.getConnections().empty());
    // One entry for each refused cable, as the log is captured from after both init calls.
    EXPECT_EQ(log.entries().size(), 5u);
}

TEST_F(VorbelPortsTest, ResetDSPInfoKeepsRecordsInPlaceWithTheirCounts) {
    RampSource source;
    GainModule sink;
    ASSERT_TRUE(source.init(&context, info()));
    ASSERT_TRUE(sink.init(&context, info()));
    linkModules(source, 0, sink, 0);
    pullSampleBlock(sink, 0, 0);
    // The address is kept to show that the reset fills the existing record again instead of making
    // a new one; connections point at it.
    const ChannelInfo* inputRecord = &sink.getChannels(DirectionInput)[0];

    DSPInfo* bigger = context.replaceDSPInfo(1024);
    ASSERT_TRUE(source.resetDSPInfo(bigger));
    ASSERT_TRUE(sink.resetDSPInfo(bigger));
    EXPECT_EQ(&sink.getChannels(DirectionInput)[0], inputRecord);
    EXPECT_EQ(sink.getChannels(DirectionInput)[0].connectionCount, 1);
    EXPECT_EQ(source.getChannels(DirectionOutput)[0].connectionCount, 1);
    EXPECT_EQ(sink.getChannels(DirectionInput)[0].name, "Sample Input Channel 1");
    // Although the cable is still counted, the input reads the new silence until the next pull.
    // The pointer from before the reset led to a block of the old size.
    EXPECT_EQ(sink.in(0), bigger->silentBuffer);

    Sample* out = pullSampleBlock(sink, 0, 1024);
    EXPECT_EQ(sink.in(0), pullSampleBlock(source, 0, 1024));
    // The ramp starts at the time of the pull, so the last sample is 1024 + 1023 = 2047. Index
    // 1023 exists only in the larger block.
    EXPECT_EQ(out[1023], 1024 + 1023);
}

#if VORBEL_HAS_DISCRETE
// Two cables with an event on every sample into each of one or two
// discrete inputs: gathering, sorting and merging them allocates nothing,
// with the cables added after the ports were built or before they were
// built again.
TEST_F(VorbelPortsTest, DiscreteInputsHaveRoomForAnEventASampleFromEachCable) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocation counting unavailable under a sanitizer";
    for (const std::uint32_t inputs : {1u, 2u}) {
        for (const bool rebuilt : {false, true}) {
            SCOPED_TRACE(rebuilt ? "ports built again after the cables" : "cables added to built ports");
            SCOPED_TRACE(inputs);
            test::EventSource x, y;
            test::SinkModule sink(PortCounts{.discreteIn = inputs});
            for (Vorbel* m : {static_cast<Vorbel*>(&x), static_cast<Vorbel*>(&y), static_cast<Vorbel*>(&sink)})
                ASSERT_TRUE(m->init(&context, info()));
            for (std::uint32_t k = 0; k < inputs; ++k) {
                // Each input gets a cable from both sources, which both send on their output 1.
                linkModules(x, 1, sink, static_cast<std::int32_t>(k));
                linkModules(y, 1, sink, static_cast<std::int32_t>(k));
            }
            // Rebuilding with the cables in place must reserve for the cables already there, while
            // in the other run the room has to grow as cables are added.
            if (rebuilt)
                ASSERT_TRUE(sink.resetDSPInfo(info()));
            // Both sources send an event at each offset from 0 to 511, the fullest block there can
            // be with one event a sample, and each offset occurs twice.
            for (std::uint32_t t = 0; t < 512; ++t) {
                DiscreteEvent e;
                e.offset = t;
                x.discrete.push_back(e);
                y.discrete.push_back(e);
            }
            // Starts after the sources are filled, since push_back above may allocate. Gathering
            // has to come before merging, which works on what was gathered.
            test::AllocationCounter counter;
            sink.gatherInputs(0, true);
            sink.mergeDiscreteInputs();
            EXPECT_EQ(counter.count(), 0u);
            // Two cables with 512 events each give 1024 for each input; events at the same offset
            // are all kept.
            for (std::uint32_t k = 0; k < inputs; ++k)
                EXPECT_EQ(sink.discreteInput(k).size(), 1024u);
        }
    }
}
#endif

// The sample clock restarts with a new context: the time processed last
// before the reset is a new block afterwards.
TEST_F(VorbelPortsTest, ResetDSPInfoForgetsTheLastProcessedTime) {
    RampSource source;
    GainModule sink;
    ASSERT_TRUE(source.init(&context, info()));
    ASSERT_TRUE(sink.init(&context, info()));
    linkModules(source, 0, sink, 0);
    pullSampleBlock(sink, 0, 0);

    DSPInfo* shorter = context.replaceDSPInfo(256);
    ASSERT_TRUE(source.resetDSPInfo(shorter));
    ASSERT_TRUE(sink.resetDSPInfo(shorter));
    // Time 0 was the last one processed before the reset. Had the modules kept it, this pull would
    // count as a repeat and return without processing; the counts of 2 show that both ran again,
    // and sample 255 is the last of the shorter block.
    Sample* out = pullSampleBlock(sink, 0, 0);
    EXPECT_EQ(sink.processCount, 2);
    EXPECT_EQ(source.processCount, 2);
    EXPECT_EQ(out[255], 255);
}

TEST_F(VorbelPortsTest, ClearChannelsZeroesOwnBuffersOfTheChosenSideAndKind) {
    ProbeModule module(PortCounts{.sampleIn = 1, .sampleOut = 1, .midiIn = 1, .midiOut = 1, .magnitudeOut = 1});
    ASSERT_TRUE(module.init(&context, info()));
    // Puts a mark into five buffers, so that each clear shows both what it empties and what it
    // leaves alone.
    auto fill = [&] {
        module.out(0)[3] = 1;
        module.ownIn(0)[3] = 1;
        module.midiOutput(0).push_back(MIDIEvent{});
        module.midiInput(0).push_back(MIDIEvent{});
        module.magnitudeOutput(0)[0][2] = 1;
    };
    fill();
    // Side 1 is the outputs and 0 the inputs. Clearing MIDI there leaves the MIDI input and the
    // sample output as they were.
    module.clearChannels(1, PortKind::MIDI);
    EXPECT_TRUE(module.midiOutput(0).empty());
    EXPECT_EQ(module.midiInput(0).size(), 1u);
    EXPECT_EQ(module.out(0)[3], 1);

    module.clearChannels(0, PortKind::AllKinds);
    EXPECT_EQ(module.ownIn(0)[3], 0);
    EXPECT_TRUE(module.midiInput(0).empty());
    EXPECT_EQ(module.out(0)[3], 1);

    // A kind that does not exist clears nothing, unlike AllKinds, which clears the whole side.
    module.clearChannels(1, static_cast<PortKind>(9));
    EXPECT_EQ(module.out(0)[3], 1);
    module.clearChannels(1, PortKind::AllKinds);
    EXPECT_EQ(module.out(0)[3], 0);
    EXPECT_EQ(module.magnitudeOutput(0)[0][2], 0.0f);
}

// A buffer that cannot be allocated used to be reported as success, and the
// module then processed with absent blocks.
TEST_F(VorbelPortsTest, AllocationFailureIsReportedAndTheModuleAnswersSilence) {
    if (!test::AllocationFailure::available())
        GTEST_SKIP() << "allocation hooks unavailable under a sanitizer";
    RampSource source;
    GainModule broken(1.0, 64);  // 64 blocks of 512 samples: the only large request
    ASSERT_TRUE(source.init(&context, info()));
    test::LogCapture log;
    {
        // The size is that of one side's sample buffers, 64 blocks of 512 samples. The inner block
        // ends the failure before the checks, so later allocations succeed.
        test::AllocationFailure failing(64 * 512 * sizeof(Sample));
        EXPECT_FALSE(broken.init(&context, info()));
    }
    EXPECT_TRUE(log.containsError("BAD _sampleIn ALLOC!"));
    EXPECT_TRUE(log.containsError("BAD _sampleOut ALLOC!"));
    // The records stay, so cables can still be made and removed.
    ASSERT_EQ(broken.getChannels(DirectionInput).size(), 64u);
    linkModules(source, 0, broken, 0);

    // Without buffers the module hands out the shared silence for each pull. It neither processes
    // nor pulls its source, so both counts stay at 0 although the cable exists.
    EXPECT_EQ(pullSampleBlock(broken, 3, 0), info()->silentBuffer);
    EXPECT_EQ(broken.processCount, 0);
    EXPECT_EQ(source.processCount, 0);
    // Removing a cable and stopping must both cope with the absent buffers.
    unlinkModules(source, 0, broken, 0);
    broken.stop();

    // A later rebuild that succeeds makes the module work again.
    ASSERT_TRUE(broken.resetDSPInfo(info()));
    Sample* out = pullSampleBlock(broken, 0, 0);
    EXPECT_NE(out, info()->silentBuffer);
    EXPECT_EQ(broken.processCount, 1);
}

TEST_F(VorbelPortsTest, ModuleWithoutContextBuildsNoBuffers) {
    ProbeModule module(PortCounts{.sampleOut = 1});
    test::LogCapture log;
    // Without init there is no context to take a buffer size from. The port record is made all the
    // same, but the result is false.
    EXPECT_FALSE(module.createChannels());
    EXPECT_EQ(module.getChannels(DirectionOutput).size(), 1u);
    // The shared silence belongs to the DSP info, so a module without one returns null here,
    // unlike the module above whose allocation failed.
    EXPECT_EQ(pullSampleBlock(module, 0, 0), nullptr);
    EXPECT_EQ(module.processCount, 0);
}

TEST(PortMeterTest, FreshMeterTakesTheLargestSampleWithItsSign) {
    std::vector<Sample> block(512, 0);
    block[100] = Sample(-1.5);
    block[200] = Sample(1.5);  // a tie: the first wins
    PortMeter meter;
    // The peak is found by absolute value and keeps its sign: -1.5 comes first and the later 1.5
    // does not replace it. Level, maximum and hold use the size, 1.5, and a peak above full scale
    // sets the clip mark.
    meter.update(block.data(), block.size(), 0.5, 0.0116);
    EXPECT_EQ(meter.clipped, 1);
    EXPECT_EQ(meter.signedPeak, -1.5f);
    EXPECT_EQ(meter.level, 1.5f);
    EXPECT_EQ(meter.maxLevel, 1.5f);
    EXPECT_EQ(meter.peakHold, 1.5f);
    EXPECT_EQ(meter.updated, 1);

    std::fill(block.begin(), block.end(), Sample(0.25));
    // Set to zero by hand, as a reader does after taking the maximum; it then starts again from
    // the level of the next block.
    meter.maxLevel = 0;
    meter.update(block.data(), block.size(), 0.5, 0.0116);
    // The old level times the decay, 1.5 * 0.5 = 0.75, is above the new peak of 0.25, so it is
    // kept. The hold stays at 1.5 because two blocks of 0.0116 seconds are far from one second.
    EXPECT_EQ(meter.level, 0.75f);  // decays instead of dropping to the lower peak
    EXPECT_EQ(meter.maxLevel, 0.75f);
    EXPECT_EQ(meter.peakHold, 1.5f);
}

TEST(PortMeterTest, PeakHoldDropsAfterOneSecond) {
    std::vector<Sample> block(4, Sample(0.5));
    PortMeter meter;
    meter.update(block.data(), block.size(), 1.0, 0.5);
    EXPECT_EQ(meter.peakHold, 0.5f);
    block.assign(4, Sample(0.1));
    // Two blocks of 0.5 seconds make up the second, the first one included. The hold then falls to
    // 0 and not to the new peak of 0.1.
    meter.update(block.data(), block.size(), 1.0, 0.5);
    EXPECT_EQ(meter.peakHold, 0.0f);
    EXPECT_EQ(meter.clipped, 0);
}

TEST(ValueMailboxTest, MarksTheChannelOfChannelMessagesAndChannelOneOtherwise) {
    ValueMailbox box;
    std::uint8_t values[16] = {};
    // Nothing has been put in yet, so take reports false.
    EXPECT_FALSE(box.take(values));

    // 0xF8 is a system message without a channel and 0x40 is no status byte, so both mark index 0.
    // 0x93 carries its channel in the low four bits and marks index 3.
    const MIDIEvent events[] = {{.status = 0xF8}, {.status = 0x93, .data1 = 60}, {.status = 0x40}};
    markMIDIChannels(box, events, 3);
    ASSERT_TRUE(box.take(values));
    for (int ch = 0; ch < 16; ++ch)
        EXPECT_EQ(values[ch], (ch == 0 || ch == 3) ? 1 : 0) << ch;
    // The values were taken above; a second take without new ones reports false.
    EXPECT_FALSE(box.take(values));

    // A block without events still puts in a set of values, all zero, so the reader learns that
    // the channels have gone quiet.
    markMIDIChannels(box, nullptr, 0);
    ASSERT_TRUE(box.take(values));
    for (int ch = 0; ch < 16; ++ch)
        EXPECT_EQ(values[ch], 0);
}

} // namespace vorbel_ports_test
} // namespace kestro
