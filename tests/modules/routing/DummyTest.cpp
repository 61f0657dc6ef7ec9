/*
 * These tests cover the audio, MIDI and discrete dummy modules, which pass their input through or,
 * built as terminals, have no outputs and pull the modules cabled to them. A module is initialised
 * with a context and a DSPInfo; a terminal then registers as a post-block clock listener, and each
 * tick makes it process its source once, which ProbeModule's processCount records. The tests check
 * ports and type ids, copying, muting, the choice of clock when the DSPInfo changes, and the room
 * of a discrete output. Modules are unlinked first and then given a null context before a test
 * ends.
 */
#include "modules/routing/AudioDummy.h"
#include "modules/routing/DiscreteDummy.h"
#include "modules/routing/MIDIDummy.h"

#include "engine/clock/Clock.h"
#include "engine/dsp/DSPInfo.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/ModuleWiring.h"
#include "tests/fixtures/ProbeModule.h"
#include "tests/fixtures/TestModules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace kestro {
namespace dummy_test {

using test::ModuleHarness;

TEST(DummyTest, TypesPortsAndSettings) {
    AudioDummy two;
    AudioDummy eight(8, false);
    AudioDummy terminal(2, true);
    AudioDummy terminal128(128, true);
    MIDIDummy midi;
    MIDIDummy midiTerminal(true);
    // The rows hold plain pointers to modules on the test's stack, so the modules have to be
    // declared before the list and outlive it.
    struct Case {
        TerminalDummy* module;
        const char* typeId;
        const char* name;
        std::size_t ins, outs;
    };
    // The type id carries the channel count only when it differs from 2: 8 channels give the
    // suffix _8, while 2 channels give none. A terminal keeps its inputs and has 0 outputs, which
    // the loop below uses to tell terminals from the rest.
    std::vector<Case> cases = {{&two, "com.kestro.Dummy", "Audio Dummy", 2, 2},
                               {&eight, "com.kestro.Dummy_8", "Audio Dummy", 8, 8},
                               {&terminal, "com.kestro.DummyTerminal", "Audio Dummy", 2, 0},
                               {&terminal128, "com.kestro.DummyTerminal_128", "Audio Dummy", 128, 0},
                               {&midi, "com.kestro.MIDIDummy", "MIDI Dummy", 1, 1},
                               {&midiTerminal, "com.kestro.MIDIDummyTerminal", "MIDI Dummy", 1, 0}};
#if VORBEL_HAS_DISCRETE
    DiscreteDummy discrete;
    DiscreteDummy discreteTerminal(true);
    cases.push_back({&discrete, "com.kestro.DiscreteDummy", "Discrete Dummy", 1, 1});
    cases.push_back({&discreteTerminal, "com.kestro.DiscreteDummyTerminal", "Discrete Dummy", 1, 0});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typeId);
        // Each row gets its own context, so postClock can hold only the registration of the module
        // under test and the count below is exactly 0 or 1.
        test::FakeVorbelContext context(64);
        ASSERT_TRUE(c.module->init(&context, context.getDSPInfo()));
        EXPECT_EQ(c.module->getTypeId(), c.typeId);
        EXPECT_EQ(c.module->getTypeName(), c.name);
        EXPECT_EQ(c.module->getGuiState(), 2);
        EXPECT_FALSE(c.module->hasCapabilities(CapRandomize));
        EXPECT_FALSE(c.module->hasCapabilities(CapPresets));
        EXPECT_EQ(c.module->getChannels(DirectionInput).size(), c.ins);
        EXPECT_EQ(c.module->getChannels(DirectionOutput).size(), c.outs);
        // Only terminals listen to the instance's clock.
        EXPECT_EQ(std::count(context.postClock.begin(), context.postClock.end(), c.module), c.outs == 0 ? 1 : 0);
        // The context dies at the end of this pass while the module lives until the end of the
        // test, so the module must let go of it here.
        c.module->setContext(nullptr);
    }
}

TEST(DummyTest, PassThroughCopiesInBlocksAndSamples) {
    AudioDummy m;
    ModuleHarness harness(m, 16);
    harness.setInput(0, {1, 2, 3, 4});
    harness.setConstantInput(1, -7.0, 64);
    // Both runs finish, in the order written, before the loop body sees either result: 16 samples
    // in one block, then 16 one at a time.
    for (const auto& out : {harness.runBlocks(16), harness.runSamples(16)}) {
        EXPECT_EQ(out.samples[1][5], -7.0);
    }
    // The two runs above have already asked for 32 samples. One value throughout makes the
    // expected sample independent of the position reached.
    harness.setInput(0, std::vector<double>(64, 0.5));
    const auto out = harness.runBlocks(16);
    EXPECT_EQ(out.samples[0][3], 0.5);
}

// A terminal pulls its source after every block, unless muted; an event
// terminal without a cable pulls nothing.
TEST(DummyTest, TerminalPullsItsChainAfterEachBlock) {
    test::FakeVorbelContext context(64);
    // The probe's ports are numbered with the sample output first, so port 0 feeds the audio
    // terminal and port 1 the MIDI terminal.
    test::ProbeModule source(PortCounts{.sampleOut = 1, .midiOut = 1});
    AudioDummy terminal(2, true);
    MIDIDummy midiTerminal(true);
    ASSERT_TRUE(source.init(&context, context.getDSPInfo()));
    ASSERT_TRUE(terminal.init(&context, context.getDSPInfo()));
    ASSERT_TRUE(midiTerminal.init(&context, context.getDSPInfo()));
    test::linkModules(source, 0, terminal, 0);
    // The ticks carry the block starts 0, 64 and 128, and each one has to cost the source exactly
    // one process call.
    for (std::uint64_t block = 0; block < 3; ++block)
        terminal.clockTick(block * 64, false);
    EXPECT_EQ(source.processCount, 3);
    // The tick at 192 falls in the muted stretch and leaves the count at 3; the one at 256, after
    // the mode is back, brings it to 4.
    terminal.setProcessingMode(ModeMute, false);
    terminal.clockTick(3 * 64, false);
    EXPECT_EQ(source.processCount, 3);
    terminal.setProcessingMode(ModeProcess, false);
    terminal.clockTick(4 * 64, false);
    EXPECT_EQ(source.processCount, 4);
    midiTerminal.clockTick(5 * 64, false);
    EXPECT_EQ(source.processCount, 4);
    test::linkModules(source, 1, midiTerminal, 0);
    // Time 320 is used a second time on purpose: the tick without a cable pulled nothing, so the
    // source has not yet processed that block and the count can still rise to 5.
    midiTerminal.clockTick(5 * 64, false);
    EXPECT_EQ(source.processCount, 5);
    test::unlinkModules(source, 0, terminal, 0);
    test::unlinkModules(source, 1, midiTerminal, 0);
    for (Vorbel* m : std::initializer_list<Vorbel*>{&source, &terminal, &midiTerminal})
        m->setContext(nullptr);
}

// Inside a DSP adapter the context has its own clock: the terminal listens
// there, and follows a new context's clock after a change.
TEST(DummyTest, TerminalFollowsTheClockOfItsContext) {
    test::FakeVorbelContext context(64);
    DSPInfo inner(48000, 1, 512, 2, 0, true);
    // The expectations below dereference this clock, so the test stops here if there is none.
    ASSERT_NE(inner.clock, nullptr);
    AudioDummy terminal(2, true);
    test::ProbeModule source(PortCounts{.sampleOut = 1});
    ASSERT_TRUE(source.init(&context, &inner));
    // The context is the usual one but the DSPInfo is the inner one. The terminal must register by
    // the DSPInfo it is given, with one listener there and none on the context; being on both
    // would pull the chain twice.
    ASSERT_TRUE(terminal.init(&context, &inner));
    EXPECT_EQ(inner.clock->postListenerCount(), 1u);
    EXPECT_TRUE(context.postClock.empty());
    // Each tick of the adapter's clock after an inner block pulls the chain once.
    test::linkModules(source, 0, terminal, 0);
    for (std::uint64_t t = 0; t < 5; ++t)
        inner.clock->tickPost(t);
    EXPECT_EQ(source.processCount, 5);
    test::unlinkModules(source, 0, terminal, 0);
    source.setContext(nullptr);
    DSPInfo next(44100, 1, 512, 2, 0, true);
    // The change takes two calls in this order: the first while the old DSPInfo is still in use,
    // the second with the new one.
    terminal.preDSPInfoChanged();
    ASSERT_TRUE(terminal.resetDSPInfo(&next));
    EXPECT_EQ(next.clock->postListenerCount(), 1u);
    EXPECT_TRUE(context.postClock.empty());
    // Back to a context without a clock: the instance's clock through the context.
    terminal.preDSPInfoChanged();
    ASSERT_TRUE(terminal.resetDSPInfo(context.getDSPInfo()));
    EXPECT_EQ(context.postClock.size(), 1u);
    terminal.setContext(nullptr);
    next.clock->removePostListener(&terminal);
}

#if VORBEL_HAS_DISCRETE
// A junction: two cables, each with an event on every sample, into the
// Discrete Dummy's input bring 128 events at block 64. The output keeps its
// room of 64, with no allocation, and ends the block on the latest event.
TEST(DummyTest, TwoFullCablesIntoTheDiscreteDummyKeepItsOutputsRoom) {
    constexpr std::int32_t kBlock = 64;
    test::FakeVorbelContext context(kBlock);
    test::EventSource first, second;
    DiscreteDummy dummy;
    for (Vorbel* m : std::initializer_list<Vorbel*>{&first, &second, &dummy})
        ASSERT_TRUE(m->init(&context, context.getDSPInfo()));
    test::linkModules(first, 1, dummy, 0);
    test::linkModules(second, 1, dummy, 0);
    ChannelInfo* out = &dummy.getChannels(DirectionOutput)[0];
    std::vector<DiscreteEvent> got;
    // Room for 256 events is more than the 128 that arrive, so this list cannot grow and add an
    // allocation of its own to the count.
    got.reserve(4 * kBlock);
    std::uint64_t time = 0;
    // Clearing keeps the capacity, and time moves on by 64 per call, so the calls ask for
    // consecutive blocks at 0 and 64.
    auto block = [&] {
        got.clear();
        dummy.getDiscreteOutput(out, time, got);
        time += kBlock;
    };
    // An empty block goes first, so that anything set up on first use is done before counting
    // starts.
    block();
    for (test::EventSource* source : {&first, &second})
        for (std::int32_t i = 0; i < kBlock; ++i) {
            DiscreteEvent e;
            e.offset = static_cast<std::uint32_t>(i);
            // The value tells the cables apart in the output: 1.0 came from the first, 2.0 from
            // the second.
            e.value = source == &first ? 1.0 : 2.0;
            source->discrete.push_back(e);
        }
    test::AllocationCounter counter;
    block();
    // The count is taken before the checks, whose own allocations would otherwise be included.
    const std::size_t allocations = counter.count();
    if (test::AllocationCounter::available())
        EXPECT_EQ(allocations, 0u);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kBlock));
    // Merged by offset, the cables give two events per sample: 0, 0, 1, 1 and so on, so entry i
    // has offset i / 2 and entry 62 has offset 31. The loop leaves out entry 63, the last place,
    // which goes to the latest event instead of the next in order.
    for (std::int32_t i = 0; i + 1 < kBlock; ++i)
        EXPECT_EQ(got[static_cast<std::size_t>(i)].offset, static_cast<std::uint32_t>(i / 2));
    EXPECT_EQ(got.back().offset, static_cast<std::uint32_t>(kBlock - 1));
    // Both cables have an event at offset 63; the one from the cable linked second counts as the
    // latest.
    EXPECT_EQ(got.back().value, 2.0);
    test::unlinkModules(first, 1, dummy, 0);
    test::unlinkModules(second, 1, dummy, 0);
    for (Vorbel* m : std::initializer_list<Vorbel*>{&first, &second, &dummy})
        m->setContext(nullptr);
}
#endif

} // namespace dummy_test
} // namespace kestro
