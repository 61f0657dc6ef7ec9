#include "hosting/sdk/VorbelPlug.h"

#include "engine/parameters/Parameter.h"
#include "engine/sync/SyncInfo.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/hosting/sdk/SDKFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kestro::vorbelplug_process_test {

using test::fixtureStats;
using test::makePlug;
using test::midiEvent;
using test::sdkLibrary;

bool isNoteOff(const MIDIEvent& e) { return (e.status & 0xF0) == 0x80 || ((e.status & 0xF0) == 0x90 && e.data2 == 0); }

// Samples become floats (round to nearest) and the float products come
// back exactly: a gain of 0.75 on values that are not floats.
TEST(VorbelPlugProcessTest, TheGainIsAFloatProduct) {
    auto m = makePlug("gain", "com.kestro.test.SDKGain");
    test::ModuleHarness harness(*m, 64, 48000);
    m->setParameter(m->getParameter(0), 0.75);
    m->parameterChanged(0, m->getParameter(0));
    std::vector<double> signal(200);
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] = std::sin(0.1 * static_cast<double>(i)) * (1.0 + 1e-9);
    harness.setInput(0, signal);
    const test::HarnessOutputs out = harness.runBlocks(signal.size());
    for (std::size_t i = 0; i < signal.size(); ++i) {
        const float in = static_cast<float>(signal[i]);
        const float product = in * 0.75f;
        ASSERT_EQ(out.samples[0][i], static_cast<double>(product)) << i;
        ASSERT_EQ(out.samples[1][i], 0.0) << i;
    }
}

// 600 events on one input: the plug-in gets 512, every note-off among
// them, the others from the start, all in their order.
TEST(VorbelPlugProcessTest, AFullInputKeepsItsNoteOffsFirst) {
    auto m = makePlug("transposer", "com.kestro.test.SDKTransposer");
    test::ModuleHarness harness(*m, 64, 48000);
    struct Case {
        const char* name;
        int events;
        int offEvery;  // every n-th event is a note-off (0: none)
    };
    const Case cases[] = {{"512 pass whole", 512, 2}, {"600 with 200 note-offs", 600, 3},
                          {"600 with 300 note-offs", 600, 2}, {"700 note-offs only", 700, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<MIDIEvent>& in = VorbelPlugAccess::midiIn(*m, 0);
        in.clear();
        for (int i = 0; i < c.events; ++i) {
            const bool off = c.offEvery > 0 && i % c.offEvery == 0;
            in.push_back(midiEvent(off ? 0x80 : 0x90, static_cast<std::uint8_t>(i % 128), off ? 0 : 100, i / 16));
            in.back().port = static_cast<std::uint8_t>(i % 7);
            in.back().cents = static_cast<float>(i) * 0.5f;
        }
        VorbelPlugAccess::midiOut(*m, 0).clear();
        m->process();
        // The expected subsequence, worked out from the counts alone.
        std::size_t offs = 0;
        for (const MIDIEvent& e : in)
            offs += isNoteOff(e) ? 1 : 0;
        std::size_t offsLeft = std::min<std::size_t>(offs, 512), othersLeft = 512 - offsLeft;
        std::vector<MIDIEvent> expected;
        for (const MIDIEvent& e : in) {
            std::size_t& left = isNoteOff(e) ? offsLeft : othersLeft;
            if (left > 0 && expected.size() < 512) {
                --left;
                expected.push_back(e);
            }
        }
        const PlugMIDIBuffer& buffer = VorbelPlugAccess::midiInBuffer(*m, 0);
        ASSERT_EQ(buffer.count, static_cast<std::int64_t>(std::min(c.events, 512)));
        ASSERT_EQ(expected.size(), static_cast<std::size_t>(buffer.count));
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const PlugMIDIEvent& got = buffer.events[i];
            ASSERT_EQ(got.status, expected[i].status) << i;
            ASSERT_EQ(got.data1, expected[i].data1) << i;
            ASSERT_EQ(got.extra, expected[i].port) << i;
            ASSERT_EQ(got.offset, expected[i].offset) << i;
            ASSERT_EQ(got.cents, expected[i].cents) << i;
        }
        // Out again, in order, as many as came in.
        EXPECT_EQ(VorbelPlugAccess::midiOut(*m, 0).size(), expected.size());
        if (c.events > 512) {
            EXPECT_EQ(std::count_if(VorbelPlugAccess::midiOut(*m, 0).begin(), VorbelPlugAccess::midiOut(*m, 0).end(),
                                    isNoteOff),
                      static_cast<long>(std::min<std::size_t>(offs, 512)));
        }
    }
}

// Note-offs past a full input's 512 come first in the next block, at its
// start, before that block's own events.
TEST(VorbelPlugProcessTest, NoteOffsPastAFullInputComeInTheNext) {
    auto m = makePlug("transposer", "com.kestro.test.SDKTransposer");
    test::ModuleHarness harness(*m, 64, 48000);
    std::vector<MIDIEvent>& in = VorbelPlugAccess::midiIn(*m, 0);
    in.clear();
    for (int i = 0; i < 700; ++i)
        in.push_back(midiEvent(static_cast<std::uint8_t>(0x80 | (i / 128)), static_cast<std::uint8_t>(i % 128), 0,
                               i / 16));
    m->process();
    const PlugMIDIBuffer& buffer = VorbelPlugAccess::midiInBuffer(*m, 0);
    ASSERT_EQ(buffer.count, 512);
    in = {midiEvent(0x90, 5, 100, 3)};
    m->process();
    ASSERT_EQ(buffer.count, 189);
    for (int i = 0; i < 188; ++i) {
        const PlugMIDIEvent& e = buffer.events[i];
        EXPECT_EQ((e.status & 0x0F) * 128 + e.data1, 512 + i) << i;
        EXPECT_EQ(e.status & 0xF0, 0x80) << i;
        EXPECT_EQ(e.offset, 0) << i;
    }
    EXPECT_EQ(buffer.events[188].status, 0x90);
    in.clear();
    m->process();
    EXPECT_EQ(buffer.count, 0);
}

// A plug-in without outputs is run by the clock after each block, with
// its inputs of that block, and only while its mode is Processing.
TEST(VorbelPlugProcessTest, ASinkRunsOnlyInProcessing) {
    auto m = makePlug("sync", "com.kestro.test.SDKSink");
    test::ModuleHarness harness(*m, 64, 48000);
    harness.setConstantInput(0, 0.25, 64 * 20);
    ASSERT_EQ(harness.context().postClock.size(), 1u);
    ClockListener* clock = harness.context().postClock.front();
    std::int64_t* stats = fixtureStats(sdkLibrary("sync"));
    ASSERT_NE(stats, nullptr);
    const struct {
        std::int32_t mode;
        std::int64_t runs;
    } cases[] = {{ModeProcess, 3}, {ModeMute, 0}, {ModeBypass, 0}, {ModeProcess, 3}};
    std::uint64_t time = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        m->setProcessingMode(c.mode, false);
        const std::int64_t before = stats[0];
        for (int i = 0; i < 3; ++i, time += 64) {
            clock->clockTick(time, true);
            clock->clockTick(time, false);
        }
        // The same time twice runs once.
        clock->clockTick(time - 64, false);
        EXPECT_EQ(stats[0] - before, c.runs);
        if (c.runs > 0) {
            EXPECT_EQ(stats[4], 250);
        }
    }
}

// The source's transport of block n reaches its followers in block n + 1,
// and a follower without a source gets none.
TEST(VorbelPlugProcessTest, TheFollowerSeesTheSourcesTempoFromTheNextBlock) {
    test::FakeVorbelContext context(64, 48000);
    auto source = makePlug("sync", "com.kestro.test.SDKSyncSource");
    auto follower = makePlug("sync", "com.kestro.test.SDKFollower");
    ASSERT_TRUE(source->init(&context, context.getDSPInfo()));
    test::ModuleHarness harness(*follower, 64, 48000);
    EXPECT_TRUE(source->isSyncSource());
    EXPECT_FALSE(source->followsSync());
    EXPECT_TRUE(follower->followsSync());
    EXPECT_EQ(VorbelPlugAccess::capabilities(*source) & CapSyncSource, CapSyncSource);
    EXPECT_EQ(VorbelPlugAccess::capabilities(*follower) & CapSyncFollower, CapSyncFollower);
    source->setParameter(source->getParameter(0), 140.0);
    source->setParameter(source->getParameter(1), static_cast<std::int32_t>(2));
    source->parameterChanged(ParamAllChanged, nullptr);

    harness.runBlocks(64);
    test::HarnessOutputs unsynced = harness.runBlocks(64);
    EXPECT_EQ(unsynced.samples[0][0], -1.0);

    follower->setSyncSource(source.get());
    source->addListener(follower.get());
    std::vector<double> tempi, positions;
    std::uint64_t time = 128;
    for (int block = 0; block < 6; ++block, time += 64) {
        source->connectListeners();  // the block's start
        const test::HarnessOutputs out = harness.runBlocks(64);
        tempi.push_back(out.samples[0][0]);
        positions.push_back(out.samples[1][63]);
        source->clockTick(time, false);  // the block's end
    }
    // Initial record, then blocks 0 and 1 at 120; written 140 from block 2.
    EXPECT_EQ(tempi, (std::vector<double>{120, 120, 120, 140, 140, 140}));
    EXPECT_EQ(positions, (std::vector<double>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(source->getSourceSyncInfo().tempo, 140.0);
    EXPECT_EQ(source->getSourceSyncInfo().numerator, 4);
    follower->setSyncSource(nullptr);
    source->setContext(nullptr);
}

// A plug-in that both follows and is a source passes on what it follows,
// and publishes its own record only while it follows none.
TEST(VorbelPlugProcessTest, ARelayPassesOnWhatItFollows) {
    test::FakeVorbelContext context(64, 48000);
    auto source = makePlug("sync", "com.kestro.test.SDKSyncSource");
    auto relay = makePlug("sync", "com.kestro.test.SDKRelay");
    auto follower = makePlug("sync", "com.kestro.test.SDKFollower");
    ASSERT_TRUE(source->init(&context, context.getDSPInfo()));
    ASSERT_TRUE(relay->init(&context, context.getDSPInfo()));
    EXPECT_TRUE(relay->isSyncSource());
    EXPECT_TRUE(relay->followsSync());
    test::ModuleHarness harness(*follower, 64, 48000);
    follower->setSyncSource(relay.get());
    relay->addListener(follower.get());
    source->setParameter(source->getParameter(1), static_cast<std::int32_t>(0));
    source->parameterChanged(1, source->getParameter(1));
    std::uint64_t time = 0;
    auto block = [&] {
        source->connectListeners();
        relay->connectListeners();
        const double tempo = harness.runBlocks(64).samples[0][0];
        source->clockTick(time, false);
        relay->clockTick(time, false);
        time += 64;
        return tempo;
    };
    block();
    EXPECT_EQ(block(), 90.0);  // its own record, written in the block before
    relay->setSyncSource(source.get());
    source->addListener(relay.get());
    block();
    EXPECT_EQ(block(), 140.0);  // the source's, passed on
    relay->setSyncSource(nullptr);
    follower->setSyncSource(nullptr);
    source->setContext(nullptr);
    relay->setContext(nullptr);
}

// A plug-in that lies about its output gets what fits into the block, and
// the idle tick, not the render thread, says so once per kind.
TEST(VorbelPlugProcessTest, TheLiarsOutputIsTakenWithinBounds) {
    test::LogCapture log;
    auto m = makePlug("liar", "com.kestro.test.Liar");
    test::ModuleHarness harness(*m, 64, 48000);
    ASSERT_TRUE(m->isRunning());
    log.clear();
    for (int block = 0; block < 3; ++block) {
        VorbelPlugAccess::midiOut(*m, 0).clear();
        m->process();
    }
    EXPECT_TRUE(log.entries().empty());
    const std::vector<MIDIEvent>& out = VorbelPlugAccess::midiOut(*m, 0);
    EXPECT_EQ(out.size(), 384u);  // 512 read, every fourth without a status byte
    for (std::size_t i = 0; i < out.size(); ++i) {
        ASSERT_GE(out[i].status, 0x80);
        ASSERT_GE(out[i].offset, 0);
        ASSERT_LE(out[i].offset, 63);
        if (i > 0) {
            ASSERT_LE(out[i - 1].offset, out[i].offset);
        }
    }
    m->idle();
    EXPECT_TRUE(log.containsError("plugin com.kestro.test.Liar: 3 output event counts outside 0 to 512 were clamped"));
    EXPECT_TRUE(log.containsError("plugin com.kestro.test.Liar: 768 output event offsets outside the block were clamped"));
    EXPECT_TRUE(log.containsError("plugin com.kestro.test.Liar: 384 output events without a status byte were dropped"));
    log.clear();
    m->idle();
    EXPECT_TRUE(log.entries().empty());
}

// Counts, names and texts the liar raises or leaves unterminated are read
// within what was handed over.
TEST(VorbelPlugProcessTest, TheLiarsCountsAndNamesAreReadWithinBounds) {
    test::LogCapture log;
    auto m = makePlug("liar", "com.kestro.test.Liar");
    test::ModuleHarness harness(*m, 64, 48000);
    EXPECT_EQ(m->getChannels(DirectionInput).size(), 2u);
    EXPECT_EQ(m->getChannels(DirectionOutput).size(), 2u);
    for (int direction : {0, 1})
        for (const ChannelInfo& c : m->getChannels(direction))
            EXPECT_EQ(c.name, std::string(128, 'N'));
    EXPECT_TRUE(log.containsError(
        "plugin com.kestro.test.Liar filled 100000 parameters into room for 3: the rest is not read"));
    EXPECT_TRUE(log.containsError(
        "plugin com.kestro.test.Liar declares 1073741824 items for parameter 1, more than 65536: refused"));
    ASSERT_NE(m->getParameter(0), nullptr);
    EXPECT_EQ(m->getParameter(0)->getName(), std::string(128, 'P'));
    EXPECT_EQ(m->getParameter(0)->getUnit(), std::string(128, 'U'));
    EXPECT_EQ(m->getParameter(1), nullptr);
    ASSERT_NE(m->getParameter(2), nullptr);
    EXPECT_EQ(m->getParameter(2)->getChoices(), (ChoiceList{std::string(128, 'I'), ""}));
    // Its name came from a text of 3000 bytes without a NUL (and the
    // rename request cuts it further).
    EXPECT_FALSE(m->getName().empty());
    EXPECT_LE(m->getName().size(), static_cast<std::size_t>(PLUG_TEXT_SIZE - 1));
    EXPECT_EQ(m->getName().find_first_not_of('T'), std::string::npos);
    std::int64_t* stats = fixtureStats(sdkLibrary("liar"));
    ASSERT_NE(stats, nullptr);
    EXPECT_GT(stats[1], 0);
}

// After the first blocks nothing is allocated, and the transposer not even
// in its first block after a new context.
TEST(VorbelPlugProcessTest, BlocksAllocateNothingAfterWarmUp) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocation counting is not available under a sanitizer";
    auto gain = makePlug("gain", "com.kestro.test.SDKGain");
    auto transposer = makePlug("transposer", "com.kestro.test.SDKTransposer");
    test::ModuleHarness gainHarness(*gain, 64, 48000);
    test::ModuleHarness transposerHarness(*transposer, 64, 48000);
    gainHarness.setConstantInput(0, 0.5, 64 * 40);
    // A new context makes the port lists again.
    transposerHarness.changeContext(128, 48000);
    std::vector<MIDIEvent>& in = VorbelPlugAccess::midiIn(*transposer, 0);
    in.reserve(700);
    auto feed = [&] {
        VorbelPlugAccess::midiOut(*transposer, 0).clear();
        in.clear();
        for (int i = 0; i < 600; ++i)
            in.push_back(midiEvent(i % 2 ? 0x90 : 0x80, 60, 64, (600 - i) % 128));
        transposer->process();
    };
    for (int i = 0; i < 4; ++i)
        gainHarness.pullBlock();
    test::AllocationCounter counter;
    for (int i = 0; i < 16; ++i) {
        gainHarness.pullBlock();
        feed();
    }
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(VorbelPlugAccess::midiOut(*transposer, 0).size(), 512u);
}

} // namespace kestro::vorbelplug_process_test
