/*
 * Runs the VST3 module against built fixture bundles and checks both sides of the boundary: the
 * ports, parameters, MIDI and attributes the module shows, and what the plug-in noted in its
 * record. A bundle is loaded when the module is initialised, by the harness or by init, and only
 * then can its record be found. Parameter changes travel in two steps: the next process call takes
 * them to the processor, and OnIdle takes them to the controller. Records add up over calls, so
 * tests clear them or compare with an earlier count.
 */
#include "hosting/vst3/VorbelVST3.h"
#include "hosting/vst3/VST3CacheEntry.h"
#include "tests/hosting/vst3/VorbelVST3Access.h"

#include "engine/parameters/Parameter.h"
#include "platform/log/TraceLog.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/hosting/vst3/VST3Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>


namespace kestro::vorbelvst3fixture_test {

using Access = VorbelVST3Access;
using test::kFixtureClass;
using test::vst3Fixture;
using test::vst3Record;

// This only builds the module. Name and vendor are given here and not read from the bundle.
std::unique_ptr<VorbelVST3> makeFixture(const std::string& relative) {
    return std::make_unique<VorbelVST3>(kFixtureClass, "Fixture", "Vorbel Tests", vst3Fixture(relative));
}

// The status byte holds the kind in its high half and the channel in its low half: 0x82 is a
// note-off on channel 2.
MIDIEvent midi(std::uint8_t status, std::uint8_t d1, std::uint8_t d2, std::int32_t offset) {
    MIDIEvent e;
    e.status = status;
    e.data1 = d1;
    e.data2 = d2;
    e.offset = offset;
    return e;
}

bool logged(const test::LogCapture& log, const std::string& fragment) {
    for (const std::string& message : log.messages())
        if (message.find(fragment) != std::string::npos)
            return true;
    return false;
}

// The index counts sample outputs only. An output that does not exist gives an empty name, so the
// comparison fails instead of the helper.
std::string outputName(VorbelVST3& m, std::uint32_t index) {
    for (const ChannelInfo& c : m.getChannels(DirectionOutput))
        if (c.kind == PortKind::Sample && c.indexInKind == index)
            return c.name;
    return {};
}

class VorbelVST3FixtureTest : public ::testing::Test {
protected:
    void SetUp() override {
        record = nullptr;
        m = makeFixture("good/Instrument.vst3");
        // The harness initialises the module and so loads the library; vst3Record looks only for
        // loaded libraries and would give null before this.
        harness = std::make_unique<test::ModuleHarness>(*m, 64, 48000);
        record = vst3Record(vst3Fixture("good/Instrument.vst3"));
        ASSERT_NE(record, nullptr);
        ASSERT_TRUE(m->isLoaded());
    }
    void TearDown() override {
        // The harness was built on *m, so it goes before the module.
        harness.reset();
        m.reset();
        if (record)
            std::memset(record, 0, sizeof *record);
    }
    // One block with the given events on MIDI input 0.
    void block(const std::vector<MIDIEvent>& events) {
        // What a test reads from the MIDI outputs after block() then comes from this one process
        // call.
        for (std::uint32_t k = 0; k < Access::midiOutCount(*m); ++k)
            Access::midiOut(*m, k).clear();
        Access::midiIn(*m, 0) = events;
        m->process();
        // Without this, a later block run through the harness would send the same events again.
        Access::midiIn(*m, 0).clear();
    }
    std::unique_ptr<VorbelVST3> m;
    std::unique_ptr<test::ModuleHarness> harness;
    VST3FixtureRecord* record = nullptr;
};

TEST_F(VorbelVST3FixtureTest, BusesParametersAndLatencyBecomePorts) {
    EXPECT_EQ(Access::sampleInCount(*m), 2u);
    // A latency of 3 is a sample count: an extra output carries it.
    EXPECT_EQ(m->latencySamples(), 3u);
    // Two outputs come from the plug-in and one is added for the latency, so that one has index 2.
    ASSERT_EQ(Access::sampleOutCount(*m), 3u);
    EXPECT_EQ(outputName(*m, 2), "Latency in samples");
    EXPECT_EQ(Access::midiInCount(*m), 1u);
    EXPECT_EQ(Access::midiOutCount(*m), 1u);
    EXPECT_TRUE(m->controllerIsComponent());
    harness->pullBlock();
    EXPECT_EQ(Access::out(*m, 2)[0], Sample(3));
    // The first and the last frame of the 64 are checked, since the value has to fill the whole
    // block.
    EXPECT_EQ(Access::out(*m, 2)[63], Sample(3));

    // Steps are fractions of the range 0 to 1: 1/3 gives Program the values 0, 1/3, 2/3 and 1, and
    // 0.25 gives Attack five values.
    struct Case {
        vst3::ParamID pluginId;
        std::int32_t moduleId;
        const char* name;
        double step;
        const char* unit;
    } cases[] = {
        {0, 0, "Gain", 0.001, "x"},
        {1, 1, "Program", 1.0 / 3, ""},
        {2, 2, "Env - Attack", 0.25, ""},
        // 2^31 + 1: its low bits collide with 1 and 2, so the next free id.
        {0x80000001u, 3, "Big", 0.001, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The mapping is checked both ways, because changes from the module need the plug-in's id
        // and edits from the plug-in need the module's.
        EXPECT_EQ(m->moduleIdOf(c.pluginId), c.moduleId);
        vst3::ParamID back = 0;
        ASSERT_TRUE(m->paramIdOf(c.moduleId, back));
        EXPECT_EQ(back, c.pluginId);
        Parameter* p = m->getParameter(c.moduleId);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getName(), c.name);
        EXPECT_DOUBLE_EQ(p->getStep(), c.step);
        EXPECT_EQ(p->getUnit(), c.unit);
    }
    EXPECT_FALSE(m->getParameter(1)->isExported());
    EXPECT_TRUE(m->getParameter(3)->isExported());
    // The 64-bit build asks for 64-bit samples; the 32-bit one for 32.
    EXPECT_EQ(record->firstSampleSize, VORBEL_DOUBLE_SAMPLES ? vst3::kSample64 : vst3::kSample32);
}

TEST(VorbelVST3SingleTest, ThirtyTwoBitPluginsAreSetUpSoFromTheStart) {
    auto m = makeFixture("good/Single.vst3");
    {
        test::ModuleHarness harness(*m, 64, 48000);
        ASSERT_TRUE(m->isLoaded());
        EXPECT_TRUE(m->uses32Bit());
        VST3FixtureRecord* r = vst3Record(vst3Fixture("good/Single.vst3"));
        ASSERT_NE(r, nullptr);
        // The first and the last set-up are both compared: equal values show that the module did
        // not start with 64-bit samples and then fall back.
        EXPECT_EQ(r->firstSampleSize, vst3::kSample32);
        EXPECT_EQ(r->lastSampleSize, vst3::kSample32);
        harness.setConstantInput(0, 0.25, 64);
        // One block of 64 frames: 0.25 * 2 * 0.5 gives 0.25 again.
        const auto out = harness.runBlocks(64);
        // out = in * 2 * gain (0.5 by default)
        EXPECT_EQ(out.samples[0][10], Sample(0.25));
    }
    m.reset();
}

TEST_F(VorbelVST3FixtureTest, MidiBecomesEventsAndParameterPoints) {
    block({midi(0xB0, 7, 64, 5), midi(0xB0, 7, 100, 5), midi(0xB0, 9, 64, 6), midi(0xE0, 0x00, 0x40, 7),
           midi(0x90, 60, 0, 8), midi(0x90, 62, 100, 9)});
    // CC 7 twice at one offset: one point with the later value; CC 9 has no
    // assignment; the bend goes to Attack.
    ASSERT_EQ(record->pointCount, 2);
    EXPECT_EQ(record->pointIds[0], 0u);
    EXPECT_EQ(record->pointOffsets[0], 5);
    // The product is formed in float and then widened. The comparison is exact, so writing it as
    // 100 / 127.0 would not match.
    EXPECT_EQ(record->pointValues[0], static_cast<double>(100 * (1.0f / 127.0f)));
    EXPECT_EQ(record->pointIds[1], 2u);
    EXPECT_EQ(record->pointOffsets[1], 7);
    // The bend joins two 7-bit halves: 0x40 << 7 is 8192, out of a largest value of 16383.
    EXPECT_DOUBLE_EQ(record->pointValues[1], 8192.0 / 16383.0);
    ASSERT_EQ(record->lastEventCount, 2);
    // A note-on with velocity 0 means note-off, so pitch 60 arrives as one, with velocity 0.
    EXPECT_EQ(record->events[0].type, vst3::Event::kNoteOffEvent);
    EXPECT_EQ(record->events[0].sampleOffset, 8);
    EXPECT_EQ(record->events[0].noteOff.velocity, 0.0f);
    EXPECT_EQ(record->events[1].type, vst3::Event::kNoteOnEvent);
    EXPECT_EQ(record->events[1].noteOn.pitch, 62);
    // The echo came back at the block size (clamped) with velocity 2.0.
    auto& out = Access::midiOut(*m, 0);
    ASSERT_EQ(out.size(), 1u);
    // A block of 64 frames ends at 63, so an offset of 64 is moved there. A velocity of 2.0 would
    // be 254 in MIDI and is held at 127.
    EXPECT_EQ(out[0].offset, 63);
    EXPECT_EQ(out[0].status, 0x90);
    EXPECT_EQ(out[0].data1, 62);
    EXPECT_EQ(out[0].data2, 127);

    // Stray high bits in the bend bytes stay within 1.
    block({midi(0xE0, 0xFF, 0xFF, 0)});
    ASSERT_EQ(record->pointCount, 1);
    // Taken whole, the two bytes would give (255 << 7) | 255 = 32767, about twice the full scale
    // of 16383. The plug-in must not see more than 1.0.
    EXPECT_EQ(record->pointValues[0], 1.0);
}

TEST_F(VorbelVST3FixtureTest, OverTwoHundredFiftySixEventsTheNoteOffsStay) {
    std::vector<MIDIEvent> events;
    // 280 pressure events and 20 note-offs make 300 for 256 places. The note-offs come last, so
    // simply cutting the list would lose them and leave notes hanging.
    for (int i = 0; i < 280; ++i)
        events.push_back(midi(0xA0, 60, 10, 1));
    for (int i = 0; i < 20; ++i)
        events.push_back(midi(0x80, static_cast<std::uint8_t>(i), 0, 2));
    block(events);
    ASSERT_EQ(record->lastEventCount, 256);
    int offs = 0;
    for (int i = 0; i < 256; ++i)
        offs += record->events[i].type == vst3::Event::kNoteOffEvent ? 1 : 0;
    // All 20 are sent, which leaves 236 places for pressure events.
    EXPECT_EQ(offs, 20);
    // In offset order.
    EXPECT_EQ(record->events[255].sampleOffset, 2);
    EXPECT_EQ(record->events[0].sampleOffset, 1);
}

// More note events than the module gathers in a block (1024): the
// note-offs past that room still go out, in place of other events.
TEST_F(VorbelVST3FixtureTest, NoteOffsPastTheGatheringRoomStay) {
    std::vector<MIDIEvent> events;
    // 1100 is already more than 1024, so every note-off below arrives when the gathering room is
    // full.
    for (int i = 0; i < 1100; ++i)
        events.push_back(midi(0xA0, 60, 10, 1));
    // Odd pitches use a note-on with velocity 0, which has to be kept as a note-off just like the
    // real ones.
    for (int i = 0; i < 20; ++i)
        events.push_back(midi(i % 2 ? 0x90 : 0x80, static_cast<std::uint8_t>(i), 0, 2));
    block(events);
    ASSERT_EQ(record->lastEventCount, 256);
    std::vector<int> pitches;
    for (int i = 0; i < 256; ++i)
        if (record->events[i].type == vst3::Event::kNoteOffEvent)
            pitches.push_back(record->events[i].noteOff.pitch);
    std::vector<int> expected;
    for (int i = 0; i < 20; ++i)
        expected.push_back(i);
    // The test asks for each pitch exactly once and leaves the order among them open, hence the
    // sort.
    std::sort(pitches.begin(), pitches.end());
    EXPECT_EQ(pitches, expected);
}

// More note-offs than a block sends (256): the rest come first in the
// next block, at its start, before that block's own events.
TEST_F(VorbelVST3FixtureTest, NoteOffsPastTheBlocksRoomComeInTheNext) {
    std::vector<MIDIEvent> events;
    // Channel and pitch together number the events: 257 is channel 2, pitch 1. The offsets run up
    // to 29, well within the block.
    for (int i = 0; i < 300; ++i)
        events.push_back(midi(static_cast<std::uint8_t>(0x80 | (i / 128)), static_cast<std::uint8_t>(i % 128), 0,
                              i / 10));
    block(events);
    ASSERT_EQ(record->lastEventCount, 256);
    block({midi(0x90, 5, 100, 0)});
    // 300 - 256 = 44 note-offs are left over, and the new note-on makes 45.
    ASSERT_EQ(record->lastEventCount, 45);
    for (int i = 0; i < 44; ++i) {
        const vst3::Event& e = record->events[i];
        ASSERT_EQ(e.type, vst3::Event::kNoteOffEvent) << i;
        // Their old offsets belonged to the block before, so the late ones all go out at 0.
        EXPECT_EQ(e.sampleOffset, 0) << i;
        // The first late one is number 256, so the order of arrival is kept across the two blocks.
        EXPECT_EQ(e.noteOff.channel * 128 + e.noteOff.pitch, 256 + i) << i;
    }
    EXPECT_EQ(record->events[44].type, vst3::Event::kNoteOnEvent);
    block({});
    // The left-over events are sent once and not kept for a third block.
    EXPECT_EQ(record->lastEventCount, 0);
}

TEST_F(VorbelVST3FixtureTest, ChangesReachTheProcessorAndTheControllerOnce) {
    Parameter* gain = m->getParameter(0);
    // Three changes before one block end up as a single point with the last value; 0.1 and 0.2 are
    // not sent.
    for (double v : {0.1, 0.2, 0.3}) {
        m->setParameter(gain, v);
        m->fireParameterUpdate(gain, true);
    }
    // A standard parameter sends nothing.
    m->parameterChanged(ParamMode, m->getParameter(ParamMode));
    block({});
    ASSERT_EQ(record->pointCount, 1);
    EXPECT_EQ(record->pointIds[0], 0u);
    EXPECT_EQ(record->pointOffsets[0], 0);
    EXPECT_EQ(record->pointValues[0], 0.3);
    const int before = record->setParamCalls;
    m->OnIdle(0.0);
    // One call for the module's change (the plug-in's own report of Gain
    // replaced it in the same hand-over).
    EXPECT_EQ(record->setParamCalls, before + 1);
    EXPECT_EQ(record->lastSetParamId, 0u);
    EXPECT_EQ(record->lastSetParamValue, 0.3);
    // A second idle call finds nothing waiting, so the controller is not told twice.
    m->OnIdle(0.0);
    EXPECT_EQ(record->setParamCalls, before + 1);

    // The plug-in's big id goes out under its own id, through its module id.
    Parameter* big = m->getParameter(3);
    m->setParameter(big, 0.6);
    m->fireParameterUpdate(big, true);
    block({});
    ASSERT_EQ(record->pointCount, 1);
    EXPECT_EQ(record->pointIds[0], 0x80000001u);
}

TEST_F(VorbelVST3FixtureTest, ABusyBlockIsSilenceAndNotTheLastOne) {
    // Enough input for four blocks. The three runs below stay within it, so silence cannot come
    // from input that ran out.
    harness->setConstantInput(0, 0.5, 64 * 4);
    harness->setConstantInput(1, 0.5, 64 * 4);
    auto out = harness->runBlocks(64);
    EXPECT_EQ(out.samples[0][0], Sample(0.5));
    // Holding this mutex makes the module skip the block and count it. The outputs must be zeroed
    // all the same, or the 0.5 of the last block would still be in the buffers and sound again.
    std::unique_lock<std::mutex> busy(m->processMutex());
    out = harness->runBlocks(64);
    EXPECT_EQ(out.samples[0][0], Sample(0));
    EXPECT_EQ(out.samples[1][63], Sample(0));
    EXPECT_EQ(m->skippedBlocks(), 1u);
    busy.unlock();
    out = harness->runBlocks(64);
    EXPECT_EQ(out.samples[0][0], Sample(0.5));
}

TEST_F(VorbelVST3FixtureTest, StateRoundTripsAndDamagedStateNeverReachesThePlugin) {
    m->setParameter(m->getParameter(0), 0.8);
    m->fireParameterUpdate(m->getParameter(0), true);
    block({});
    // The block before this has taken 0.8 to the processor, so the saved state holds it.
    m->preSave();
    // Controller is component: only the three component attributes.
    for (const char* name : {"VST3ComponentState", "VST3ComponentStateCheckSum", "VST3ComponentStateSize"})
        EXPECT_TRUE(m->hasAttribute(name)) << name;
    EXPECT_FALSE(m->hasAttribute("VST3ControllerState"));
    EXPECT_EQ(m->getAttribute("VST3ComponentStateSize"), "32");
    const std::string text = m->getAttribute("VST3ComponentState");
    const std::string sum = m->getAttribute("VST3ComponentStateCheckSum");
    const std::string size = m->getAttribute("VST3ComponentStateSize");

    // Each row changes one of the three attributes and leaves the others intact, so the logged
    // text tells which check refused it. The replaced character is chosen to differ from the one
    // that was there.
    struct Case {
        const char* label;
        std::string text, sum, size;
        bool reaches;
        const char* log;
    } cases[] = {
        {"intact", text, sum, size, true, nullptr},
        {"one character edited", std::string(1, text[0] == 'A' ? 'B' : 'A') + text.substr(1), sum, size, false,
         "has a chunk checksum failure"},
        {"size too large", text, sum, "5000000", false, "has different chunk size"},
        {"size smaller than the data", text, sum, "31", false, "has different chunk size"},
        {"not a number", text, sum, "-32", false, "has different chunk size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The record adds up over calls, so it is set back for each row.
        record->orderCount = 0;
        record->setStateCalls = record->componentStateCalls = 0;
        // postLoad removes the attributes, so they are set anew for each row.
        m->setAttribute("VST3ComponentState", c.text);
        m->setAttribute("VST3ComponentStateCheckSum", c.sum);
        m->setAttribute("VST3ComponentStateSize", c.size);
        test::LogCapture log;
        m->postLoad();
        // The component and the controller get the state together or not at all.
        EXPECT_EQ(record->setStateCalls, c.reaches ? 1 : 0);
        EXPECT_EQ(record->componentStateCalls, c.reaches ? 1 : 0);
        if (c.log) {
            EXPECT_TRUE(logged(log, c.log)) << c.log;
        }
        if (c.reaches) {
            EXPECT_EQ(record->setStateSize, 32);
            ASSERT_GE(record->orderCount, 3);
            // The record's codes: 1 is the state given to the component, 2 the same state given to
            // the controller, 4 the values read back. Code 3, a controller's own state, does not
            // occur here, because controller and component are one object.
            EXPECT_EQ(record->order[0], 1);
            EXPECT_EQ(record->order[1], 2);
            EXPECT_EQ(record->order[2], 4);
            double v = 0;
            m->getParameter(0)->getValue(v);
            EXPECT_EQ(v, 0.8);
        }
        // The attribute is gone after a refused state too, not only after a good one.
        EXPECT_FALSE(m->hasAttribute("VST3ComponentState"));
    }
}

TEST(VorbelVST3BadTest, RefusedBundlesLeaveTheModuleInactive) {
    struct Case {
        const char* bundle;
        const char* log;
    } cases[] = {
        {"bad/EntryFalse.vst3", "loading error for "},
        {"bad/NoFactory.vst3", "no plugin factory!"},
        {"bad/NullFactory.vst3", "the plugin factory is null"},
        {"bad/Missing.vst3", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bundle);
        // The capture starts before the module is built, so messages from construction count as
        // well.
        test::LogCapture log;
        auto m = makeFixture(c.bundle);
        test::FakeVorbelContext context;
        EXPECT_FALSE(m->init(&context, context.getDSPInfo()));
        // A failed init must leave the module both unloaded and inactive. The missing bundle is
        // held to the same result but to no particular message.
        EXPECT_FALSE(m->isLoaded());
        EXPECT_FALSE(m->isActive());
        if (c.log) {
            EXPECT_TRUE(logged(log, c.log)) << c.log;
        }
    }
}

// A bundle on disk whose library is missing or is no library fails to
// load; only a ModuleEntry that answers false is a loading error.
TEST(VorbelVST3BadTest, ABundleWithoutALoadableLibraryFailsToLoad) {
    test::TempFolder folder;
    const std::string noLibrary = folder / "NoLibrary.vst3";
    const std::string notALibrary = folder / "NotALibrary.vst3";
    // The library is looked for under Contents/x86_64-linux with the bundle's own name. The first
    // bundle has that folder but no file in it.
    std::filesystem::create_directories(noLibrary + "/Contents/x86_64-linux");
    std::filesystem::create_directories(notALibrary + "/Contents/x86_64-linux");
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the load is tried.
    std::ofstream(notALibrary + "/Contents/x86_64-linux/NotALibrary.so") << "not an ELF file\n";
    for (const std::string& bundle : {noLibrary, notALibrary}) {
        SCOPED_TRACE(bundle);
        {
            test::LogCapture log;
            auto m = std::make_unique<VorbelVST3>(kFixtureClass, "Fixture", "Vorbel Tests", bundle);
            test::FakeVorbelContext context;
            EXPECT_FALSE(m->init(&context, context.getDSPInfo()));
            EXPECT_FALSE(m->isActive());
            EXPECT_TRUE(logged(log, "loading failed for " + bundle));
            EXPECT_FALSE(logged(log, "loading error for "));
        }
        {
            // The probe gets a capture of its own; otherwise the module's message from the scope
            // above would satisfy the check.
            test::LogCapture log;
            std::vector<VST3CacheEntry> entries;
            probeVST3Bundle(bundle, entries);
            EXPECT_TRUE(entries.empty());
            EXPECT_TRUE(logged(log, "loading failed for " + bundle));
            EXPECT_FALSE(logged(log, "loading error for "));
        }
    }
    // The refusing bundle, probed too.
    test::LogCapture log;
    std::vector<VST3CacheEntry> entries;
    // Here the library does load and its entry function refuses, so the other message is expected.
    probeVST3Bundle(vst3Fixture("bad/EntryFalse.vst3"), entries);
    EXPECT_TRUE(entries.empty());
    EXPECT_TRUE(logged(log, "loading error for " + vst3Fixture("bad/EntryFalse.vst3")));
}

TEST(VorbelVST3VendorTest, WavesComponentsAreTerminatedOnlyFromVersionNinePointThree) {
    // For the first vendor, terminate is called with Version93 but not with Version94, nor when no
    // version can be read. The vendor has to match as a whole: the last row only starts with the
    // same word and is terminated as other vendors are.
    struct Case {
        const char* bundle;
        const char* vendor;
        int terminated;
    } cases[] = {
        {"versions/Version93.vst3", "Waves", 1},
        {"versions/Version94.vst3", "Waves", 0},
        {"good/Single.vst3", "Waves", 0},  // no class version to read
        {"versions/Version94.vst3", "Vorbel Tests", 1},
        {"versions/Version94.vst3", "Waves Audio", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bundle) + " " + c.vendor);
        auto m = std::make_unique<VorbelVST3>(kFixtureClass, "Fixture", c.vendor, vst3Fixture(c.bundle));
        test::FakeVorbelContext context;
        ASSERT_TRUE(m->init(&context, context.getDSPInfo()));
        VST3FixtureRecord* record = vst3Record(vst3Fixture(c.bundle));
        ASSERT_NE(record, nullptr);
        // Version94.vst3 appears in three rows and its record may carry counts over, so only the
        // difference made by this reset is compared.
        const int before = record->terminateCalls;
        const int released = record->releasedObjects;
        m.reset();
        EXPECT_EQ(record->terminateCalls - before, c.terminated);
        // Leaving out terminate must not leave out the releases, so objects are given up in every
        // row.
        EXPECT_GT(record->releasedObjects, released);
    }
}

TEST(VorbelVST3ClassIdTest, TextFormRoundTrips) {
    char cid[16];
    ASSERT_TRUE(VorbelVST3::parseClassId("{20465044-7361-6C63-5441-535A00000000}", cid));
    EXPECT_EQ(VorbelVST3::classIdText(cid), "{20465044-7361-6C63-5441-535A00000000}");
    // The third text has no braces but is 38 characters long like a good one, so checking the
    // length alone would let it pass. The others have a digit too few, an x in place of a dash,
    // and a G that is no hex digit.
    for (const char* bad : {"", "{20465044-7361-6C63-5441-535A0000000}", "20465044-7361-6C63-5441-535A00000000xx",
                            "{20465044x7361-6C63-5441-535A00000000}", "{2046504G-7361-6C63-5441-535A00000000}"})
        EXPECT_FALSE(VorbelVST3::parseClassId(bad, cid)) << bad;
}

} // namespace kestro::vorbelvst3fixture_test

namespace kestro::vorbelvst3fixture_test {

// Steady state: MIDI in, changes handed over from the GUI side, events and
// output changes back, all without allocating on the render side.
TEST_F(VorbelVST3FixtureTest, ProcessingAllocatesNothing) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocation counting is not available under a sanitizer";
    const std::vector<MIDIEvent> events{midi(0x90, 64, 90, 3), midi(0xB0, 7, 30, 4), midi(0x80, 64, 0, 40),
                                        midi(0xE0, 1, 2, 41)};
    Parameter* gain = m->getParameter(0);
    // A few rounds of the same work let the buffers reach their size before counting starts.
    for (int i = 0; i < 4; ++i) {
        m->setParameter(gain, 0.1 * i);
        m->fireParameterUpdate(gain, true);
        block(events);
        m->OnIdle(0.0);
    }
    auto& in = Access::midiIn(*m, 0);
    // With the room reserved, assign in the counted loop copies the four events without
    // allocating.
    in.reserve(events.size());
    m->setParameter(gain, 0.7);
    // The change is made before the counter starts, so the GUI side may allocate. Taking it over
    // in the first counted block may not.
    m->fireParameterUpdate(gain, true);
    test::AllocationCounter counter;
    for (int i = 0; i < 16; ++i) {
        // clear keeps the vector's capacity, so the events coming back find room already there.
        Access::midiOut(*m, 0).clear();
        in.assign(events.begin(), events.end());
        m->process();
    }
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace kestro::vorbelvst3fixture_test

namespace kestro::vorbelvst3fixture_test {

TEST_F(VorbelVST3FixtureTest, TheOfflineSwitchSetsThePluginUpOnce) {
    const int setups = record->setupCalls;
    EXPECT_EQ(record->lastProcessMode, vst3::kRealtime);
    // Storing the flag changes nothing by itself; the setOffline call below applies it.
    harness->dspInfo().offline.store(1);
    m->setOffline();
    m->setOffline();
    // The second call finds the mode already set and does no further set-up, so two calls add one.
    EXPECT_EQ(record->setupCalls, setups + 1);
    EXPECT_EQ(record->lastProcessMode, vst3::kOffline);
    // The new set-up changes only the mode and must ask for the same sample size as before.
    EXPECT_EQ(record->lastSampleSize, VORBEL_DOUBLE_SAMPLES ? vst3::kSample64 : vst3::kSample32);
    harness->dspInfo().offline.store(0);
    m->setOffline();
    EXPECT_EQ(record->setupCalls, setups + 2);
    EXPECT_EQ(record->lastProcessMode, vst3::kRealtime);
}

} // namespace kestro::vorbelvst3fixture_test

namespace kestro::vorbelvst3fixture_test {

TEST(VorbelVST3MissingTest, AModuleWithoutItsPluginKeepsItsStoredState) {
    auto m = makeFixture("bad/Missing.vst3");
    test::FakeVorbelContext context;
    EXPECT_FALSE(m->init(&context, context.getDSPInfo()));
    m->setAttribute("VST3ComponentState", "eJwrSS0uAQAEXQHB");
    m->setAttribute("VST3ComponentStateCheckSum", "12");
    m->setAttribute("VST3ComponentStateSize", "4");
    // With a plug-in loaded, postLoad uses up these attributes and preSave writes new ones.
    // Without one, both must leave them alone, or saving a project on a machine that lacks the
    // plug-in would lose its settings.
    m->postLoad();
    m->preSave();
    EXPECT_EQ(m->getAttribute("VST3ComponentState"), "eJwrSS0uAQAEXQHB");
    EXPECT_EQ(m->getAttribute("VST3ComponentStateSize"), "4");
}

} // namespace kestro::vorbelvst3fixture_test

namespace kestro::vorbelvst3fixture_test {

// A controller of its own: six attributes; on load the component's state
// goes to the component and to the controller, then the controller's own,
// then the values are read back; a damaged component block reaches neither
// while the controller's own block still loads.
TEST(VorbelVST3SeparateTest, SixAttributesComeBackInOrder) {
    auto m = makeFixture("good/Separate.vst3");
    test::ModuleHarness harness(*m, 64, 48000);
    ASSERT_TRUE(m->isLoaded());
    EXPECT_FALSE(m->controllerIsComponent());
    VST3FixtureRecord* record = vst3Record(vst3Fixture("good/Separate.vst3"));
    ASSERT_NE(record, nullptr);
    m->preSave();
    const char* names[] = {"VST3ComponentState", "VST3ComponentStateCheckSum", "VST3ComponentStateSize",
                           "VST3ControllerState", "VST3ControllerStateCheckSum", "VST3ControllerStateSize"};
    // Copies are needed because postLoad removes the attributes from the module, and they are set
    // twice below.
    std::map<std::string, std::string> saved;
    for (const char* name : names) {
        ASSERT_TRUE(m->hasAttribute(name)) << name;
        saved[name] = m->getAttribute(name);
    }
    EXPECT_EQ(saved["VST3ControllerStateSize"], "8");
    for (bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged component block" : "intact");
        std::memset(record, 0, sizeof *record);
        for (const auto& [name, value] : saved)
            m->setAttribute(name, value);
        if (damaged) {
            std::string text = saved["VST3ComponentState"];
            // Changes one character to a different one, so the stored checksum no longer fits the
            // text.
            text[2] = text[2] == 'A' ? 'B' : 'A';
            m->setAttribute("VST3ComponentState", text);
        }
        m->postLoad();
        EXPECT_EQ(record->setStateCalls, damaged ? 0 : 1);
        EXPECT_EQ(record->componentStateCalls, damaged ? 0 : 1);
        EXPECT_EQ(record->controllerSetStateCalls, 1);
        const std::vector<int> order(record->order, record->order + record->orderCount);
        // The whole list is compared, so an extra call or a swapped pair fails too. Without codes
        // 1 and 2 the controller's own state (3) still comes before the values are read back (4).
        EXPECT_EQ(order, damaged ? std::vector<int>({3, 4}) : std::vector<int>({1, 2, 3, 4}));
    }
    // Saving again must give the same six values: the intact pass loaded what was saved, and the
    // refused block changed nothing.
    m->preSave();
    for (const auto& [name, value] : saved)
        EXPECT_EQ(m->getAttribute(name), value) << name;
}

} // namespace kestro::vorbelvst3fixture_test

namespace kestro::vorbelvst3fixture_test {

// Values the plug-in changed on its own come back through
// kParamValuesChanged; a latency of 3 stays 3; titles keep their units.
TEST_F(VorbelVST3FixtureTest, RestartComponentReadsValuesLatencyAndTitles) {
    block({midi(0xB0, 7, 127, 0)});  // the processor sets Gain to 1
    double before = 0;
    m->getParameter(0)->getValue(before);
    // The processor is at 127 / 127 = 1 by now, but the module keeps showing 0.5 until it is told
    // to read the values.
    EXPECT_EQ(before, 0.5);
    // The flags are bits, so one call may report several changes, and each has to be handled.
    EXPECT_EQ(m->restartComponent(vst3::IComponentHandler::kParamValuesChanged |
                                  vst3::IComponentHandler::kLatencyChanged |
                                  vst3::IComponentHandler::kParamTitlesChanged),
              vst3::kResultOk);
    double after = 0;
    m->getParameter(0)->getValue(after);
    EXPECT_EQ(after, 1.0);
    EXPECT_EQ(m->latencySamples(), 3u);
    EXPECT_EQ(m->getParameter(2)->getName(), "Env - Attack");
    EXPECT_EQ(m->getParameter(3)->getName(), "Big");
    // performEdit: the module parameter and the processor at offset 0.
    EXPECT_EQ(m->performEdit(0x80000001u, 0.125), vst3::kResultOk);
    double big = 0;
    m->getParameter(3)->getValue(big);
    EXPECT_EQ(big, 0.125);
    block({});
    ASSERT_EQ(record->pointCount, 1);
    EXPECT_EQ(record->pointIds[0], 0x80000001u);
    EXPECT_EQ(record->pointOffsets[0], 0);
    EXPECT_EQ(record->pointValues[0], 0.125);
}

} // namespace kestro::vorbelvst3fixture_test

namespace kestro::vorbelvst3fixture_test {

// MIDI learn hears of every parameter the plug-in's editor edits, until
// the listener is taken away.
TEST_F(VorbelVST3FixtureTest, EditsFromThePluginsEditorReachTheEditListener) {
    std::vector<Parameter*> heard;
    // The listener holds a reference to heard, so it is taken away before the test ends.
    m->setEditListener([&](Parameter* p) { heard.push_back(p); });
    EXPECT_EQ(m->performEdit(0x80000001u, 0.25), vst3::kResultOk);
    EXPECT_EQ(m->performEdit(0x7ffffff0u, 0.25), vst3::kResultOk);  // no such parameter
    // The unknown id was answered with kResultOk but reached no listener, so one entry is right.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], m->getParameter(3));
    m->setEditListener(nullptr);
    EXPECT_EQ(m->performEdit(0x80000001u, 0.5), vst3::kResultOk);
    EXPECT_EQ(heard.size(), 1u);
}

// On the render thread a change that finds the hand-over busy is dropped
// and counted instead of waiting.
TEST_F(VorbelVST3FixtureTest, RenderThreadChangesNeverWait) {
    Parameter* gain = m->getParameter(0);
    // Makes this test's thread count as the render thread. The old mark is kept and put back
    // below, since other tests run on the same thread.
    const bool was = TraceLog::markRenderThread(true);
    {
        std::unique_lock<std::mutex> busy(VorbelVST3Access::handMutex(*m));
        m->setParameter(gain, 0.3);
        // This thread holds the mutex itself, so a change that waited for it would never return.
        m->fireParameterUpdate(gain, true);
    }
    EXPECT_EQ(m->droppedChanges(), 2u);  // the processor's and the controller's
    m->setParameter(gain, 0.4);
    m->fireParameterUpdate(gain, true);
    TraceLog::markRenderThread(was);
    block({});
    ASSERT_EQ(record->pointCount, 1);
    // Only 0.4 arrives: the dropped 0.3 is not stored for later, and the next change goes through
    // once the mutex is free.
    EXPECT_EQ(record->pointValues[0], 0.4);
}

// A plug-in that reports a latency change off the render thread while
// blocks run: the latency output keeps the latency it reports.
TEST_F(VorbelVST3FixtureTest, LatencyReportedFromAnotherThreadReachesTheOutput) {
    // 200 reports run beside 200 blocks so that the two overlap. Each block must carry 3, with no
    // passing 0 while the latency is read again.
    std::thread plugin([&] {
        for (int i = 0; i < 200; ++i)
            m->restartComponent(vst3::IComponentHandler::kLatencyChanged);
    });
    for (int i = 0; i < 200; ++i) {
        harness->pullBlock();
        ASSERT_EQ(Access::out(*m, 2)[0], Sample(3));
    }
    // The thread works on m through a reference, so it has to end before the module is taken down.
    plugin.join();
    EXPECT_EQ(m->latencySamples(), 3u);
}

} // namespace kestro::vorbelvst3fixture_test
