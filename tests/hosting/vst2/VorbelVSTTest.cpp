/*
 * Drives VorbelVST against small fixture libraries and checks what passes between host and
 * plug-in: samples, MIDI events, parameters, programs, latency, time and the host callback. A
 * module from makeModule loads nothing until init, which ModuleHarness performs unless a test
 * calls it directly. Input then goes in through the harness or, for events, straight into the
 * module's lists through VorbelVSTAccess; process runs a block, and the results are read from the
 * outputs or from the fixture's record. The record and the fixture's settings belong to the
 * library and not to one module, so tests clear or compare counts where old values would matter.
 */
#include "hosting/vst2/VorbelVST.h"

#include "engine/config/Config.h"
#include "engine/files/StandardFolders.h"
#include "engine/instance/InstanceEvent.h"
#include "engine/parameters/Parameter.h"
#include "hosting/vst2/VSTDLLCache.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/RemotePaths.h"
#include "tests/hosting/vst2/VST2Fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <tuple>

namespace kestro {

// Reaches the module's event ports, as the engine's gathering would fill them.
struct VorbelVSTAccess {
    // Returns the module's own list by reference, so what a test pushes is what the next process
    // call reads. k is not checked here and has to stay below midiInCount.
    static std::vector<MIDIEvent>& midiIn(VorbelVST& m, std::uint32_t k) { return m.midiIn[k]; }
    static std::vector<MIDIEvent>& midiOut(VorbelVST& m, std::uint32_t k) { return m.midiOut[k]; }
    static std::uint32_t midiInCount(VorbelVST& m) { return m.midiInCount; }
    static std::uint32_t midiOutCount(VorbelVST& m) { return m.midiOutCount; }
    static std::uint32_t sampleOutCount(VorbelVST& m) { return m.sampleOutCount; }
};

} // namespace kestro

namespace kestro::vorbelvst_test {

using test::fixtureRecord;
using test::vst2Fixture;

// The default id is the one that goes with good/plain.so. Nothing is loaded yet, so a test can
// still set parameter values, limits or configuration keys that the load has to meet.
std::unique_ptr<VorbelVST> makeModule(const std::string& fixture, const std::string& typeId = "1447458865") {
    return std::make_unique<VorbelVST>(typeId, "Fixture", "Vorbel Tests", vst2Fixture(fixture));
}

// Builds any three-byte message, not only notes: the tests also pass 0xB0 for controllers. The
// remaining fields, such as cents, keep their defaults.
MIDIEvent note(std::uint8_t status, std::uint8_t key, std::uint8_t velocity, std::int32_t offset) {
    MIDIEvent e;
    e.status = status;
    e.data1 = key;
    e.data2 = velocity;
    e.offset = offset;
    return e;
}

// The index counts sample outputs only, so MIDI ports do not shift it. The result is empty when
// there is no such output, which then fails the caller's comparison with a name.
std::string outputName(VorbelVST& m, std::uint32_t index) {
    for (const ChannelInfo& c : m.getChannels(DirectionOutput))
        if (c.kind == PortKind::Sample && c.indexInKind == index)
            return c.name;
    return {};
}

TEST(VorbelVSTTest, LoadsTheFixtureWithItsPortsParametersAndPrograms) {
    auto m = makeModule("good/plain.so");
    test::ModuleHarness harness(*m, 64, 48000);
    ASSERT_TRUE(m->isLoaded());
    EXPECT_EQ(VorbelVSTAccess::midiInCount(*m), 1u);
    EXPECT_EQ(VorbelVSTAccess::midiOutCount(*m), 1u);
    EXPECT_EQ(VorbelVSTAccess::sampleOutCount(*m), 2u);
    ASSERT_NE(m->getParameter(0), nullptr);
    EXPECT_EQ(m->getParameter(0)->getName(), "Gain");
    EXPECT_EQ(m->getParameter(1)->getName(), "Shift");
    EXPECT_TRUE(m->getParameter(0)->isExported());
    const ChoiceList& programs = m->getParameter(ParamPresetNumber)->getChoices();
    ASSERT_EQ(programs.size(), 3u);
    EXPECT_EQ(programs[1], "Prog B");
    EXPECT_TRUE(m->programsPresent());
    // The entry point asked for its id: the load context answered it.
    EXPECT_EQ(m->getAttribute("uniqueID"), std::to_string(0x56467831));
    std::string text;
    EXPECT_TRUE(m->getParameterDisplay(m->getParameter(0), text));
    EXPECT_EQ(text, "0.50 (x)");
}

TEST(VorbelVSTTest, SinglePrecisionPassesTheInputThroughFloats) {
    auto m = makeModule("good/plain.so");
    test::ModuleHarness harness(*m, 64, 48000);
    std::vector<double> signal(256);
    // Near 0.1 neighbouring floats lie about 7.5e-9 apart, so steps of 1e-9 are lost in a float.
    // The output equals the rounded value only if the signal really went through single precision.
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] = 0.1 + 1e-9 * static_cast<double>(i);
    harness.setInput(0, signal);
    const test::HarnessOutputs out = harness.runBlocks(signal.size());
    EXPECT_FALSE(m->usesDoublePrecision());
    for (std::size_t i = 0; i < signal.size(); ++i)
        ASSERT_EQ(out.samples[0][i], static_cast<double>(static_cast<float>(signal[i]))) << i;
    EXPECT_GT(fixtureRecord(vst2Fixture("good/plain.so"))->floatBlocks, 0);
}

TEST(VorbelVSTTest, ANewContextReachesThePluginAndItsBuffers) {
    auto m = makeModule("good/plain.so");
    test::ModuleHarness harness(*m, 64, 48000);
    harness.changeContext(256, 44100);
    using namespace vst2;
    EXPECT_EQ(VorbelVST::audioMaster(m->getEffect(), audioMasterGetBlockSize, 0, 0, nullptr, 0.0f), 256);
    harness.setConstantInput(0, 0.125, 2048);
    const test::HarnessOutputs out = harness.runBlocks(512);
    // Sample 300 lies in the second block of the new size 256 and far past the old 64, so buffers
    // that had kept the old length would show here.
    EXPECT_EQ(out.samples[0][300], 0.125);
}

TEST(VorbelVSTTest, DoubleFixtureGetsTheEngineSamplesUnchangedInTheVariantOfDoubles) {
    auto m = makeModule("good/doubles.so", "1447458866");
    test::ModuleHarness harness(*m, 64, 48000);
    std::vector<double> signal(128);
    // Steps of 1e-12 vanish in a float but not in a double, so any detour through single precision
    // changes the samples and fails the exact comparison.
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] = 0.1 + 1e-12 * static_cast<double>(i);
    harness.setInput(0, signal);
    const test::HarnessOutputs out = harness.runBlocks(signal.size());
    test::FixtureRecord* record = fixtureRecord(vst2Fixture("good/doubles.so"));
#if VORBEL_DOUBLE_SAMPLES
    EXPECT_TRUE(m->usesDoublePrecision());
    EXPECT_GT(record->doubleBlocks, 0);
    for (std::size_t i = 0; i < signal.size(); ++i)
        ASSERT_EQ(out.samples[0][i], signal[i]) << i;
#else
    EXPECT_FALSE(m->usesDoublePrecision());
    EXPECT_EQ(record->doubleBlocks, 0);
    EXPECT_GT(record->floatBlocks, 0);
#endif
}

#if VORBEL_DOUBLE_SAMPLES
TEST(VorbelVSTTest, TheConfigurationKeyDisablesDoublePrecision) {
    // The key starts with the vendor and the plug-in name given to makeModule, so it concerns this
    // plug-in alone.
    const std::string key = "Vorbel Tests.Fixture.disablevstdoubleprecision";
    // Has to be written before the harness loads the module, because the choice of precision is
    // made then.
    writeConfigInt(key, 1);
    test::LogCapture log;
    auto m = makeModule("good/doubles.so", "1447458866");
    test::ModuleHarness harness(*m, 64, 48000);
    // The key is set back right after the load so that later tests get double precision again. The
    // check that follows shows that this module keeps the choice it made at load.
    writeConfigInt(key, 0);
    EXPECT_FALSE(m->usesDoublePrecision());
    EXPECT_TRUE(log.contains("double precision processing disabled"));
}
#endif

TEST(VorbelVSTTest, LatencyGetsAnOutputHoldingTheLatency) {
    auto m = makeModule("good/latency.so", "1447458867");
    test::ModuleHarness harness(*m, 64, 48000);
    // Two outputs of the plug-in and one the module adds for the latency; getPluginOutputCount
    // leaves the added one out.
    ASSERT_EQ(VorbelVSTAccess::sampleOutCount(*m), 3u);
    EXPECT_EQ(m->getPluginOutputCount(), 2u);
    EXPECT_EQ(outputName(*m, 2), "Latency in samples");
    const test::HarnessOutputs out = harness.runBlocks(128);
    // The latency is written to every sample of its output, across both blocks, and not only to
    // the first of a block.
    for (double v : out.samples[2])
        ASSERT_EQ(v, 64.0);
}

TEST(VorbelVSTTest, MonoPluginGetsTwoInputBuffersAndOneOutput) {
    auto m = makeModule("good/mono.so", "1447458870");
    test::ModuleHarness harness(*m, 64, 48000);
    harness.setConstantInput(0, 0.25, 64);
    const test::HarnessOutputs out = harness.runBlocks(64);
    ASSERT_EQ(out.samples.size(), 1u);
    EXPECT_EQ(out.samples[0][10], 0.25);
}

TEST(VorbelVSTTest, LayoutValuesBeforeLoadingReachThePluginFirst) {
    test::LogCapture log;
    auto m = makeModule("good/plain.so");
    // There is no parameter to hold the value yet, so the module keeps it and applies it at load.
    EXPECT_TRUE(m->setParameter(1, std::string("0.25")));
    // The call returns true even for text that is no number; the failure shows only in the log,
    // and parameter 0 later has its default 0.5.
    EXPECT_TRUE(m->setParameter(0, std::string("not a number")));
    EXPECT_TRUE(log.containsError("VorbelVST::setParameter: KStringToDouble error"));
    // The limits are kept until the load as well. 0.25 lies between 0.2 and 0.6, so they do not
    // alter the stored value.
    m->addUserMin(1, 0.2);
    m->addUserMax(1, 0.6);
    test::ModuleHarness harness(*m, 64, 48000);
    double v = 0.0;
    m->getParameter(1)->getValue(v);
    EXPECT_EQ(v, 0.25);
    EXPECT_DOUBLE_EQ(m->getParameter(1)->getUserMin(), 0.2);
    EXPECT_DOUBLE_EQ(m->getParameter(1)->getUserMax(), 0.6);
    m->getParameter(0)->getValue(v);
    EXPECT_EQ(v, 0.5);
}

TEST(VorbelVSTTest, PresetNumberSelectsTheProgramOnlyWhenItChanges) {
    auto m = makeModule("good/plain.so");
    test::ModuleHarness harness(*m, 64, 48000);
    test::FixtureRecord* record = fixtureRecord(vst2Fixture("good/plain.so"));
    Parameter* preset = m->getParameter(ParamPresetNumber);
    preset->setValue(2);
    // Setting the value alone does not reach the plug-in in this test; the update call passes it
    // on as a program change.
    m->fireParameterUpdate(preset, true);
    EXPECT_EQ(record->program, 2);
    double gain = 0.0;
    m->getParameter(0)->getValue(gain);
    // 1.0 is the gain of program 2, so after a program change the module reads its parameters
    // again from the plug-in.
    EXPECT_EQ(gain, 1.0);
    preset->setValue(7);  // beyond the programs: nothing
    m->fireParameterUpdate(preset, true);
    EXPECT_EQ(record->program, 2);
}

TEST(VorbelVSTTest, MIDIReachesThePluginWithOffsetsAndInputIndex) {
    auto m = makeModule("good/midiports.so", "1447458869");
    test::ModuleHarness harness(*m, 64, 48000);
    ASSERT_EQ(VorbelVSTAccess::midiInCount(*m), 16u);
    // Runs one whole block first. The events are put in by hand afterwards, and the direct process
    // call hands them to the plug-in.
    harness.pullBlock();
    VorbelVSTAccess::midiIn(*m, 0).push_back(note(0x90, 60, 100, 5));
    VorbelVSTAccess::midiIn(*m, 2).push_back(note(0x80, 60, 0, 9));
    m->process();
    test::FixtureRecord* record = fixtureRecord(vst2Fixture("good/midiports.so"));
    ASSERT_EQ(record->lastEventCount, 2);
    EXPECT_EQ(record->events[0].deltaFrames, 5);
    // A short MIDI message uses three of the four data bytes. The fourth carries the index of the
    // module's input, here 0 and then 2, so the plug-in can tell its ports apart.
    EXPECT_EQ(record->events[0].midiData[3], 0);
    EXPECT_EQ(record->events[1].deltaFrames, 9);
    EXPECT_EQ(record->events[1].midiData[3], 2);
    // The echoed note-on went to the output its port names.
    ASSERT_EQ(VorbelVSTAccess::midiOut(*m, 0).size(), 1u);
    EXPECT_EQ(VorbelVSTAccess::midiOut(*m, 0)[0].offset, 5);
    EXPECT_EQ(VorbelVSTAccess::midiOut(*m, 0)[0].data1, 60);
}

// A plug-in's detune field holds -64..63 cents: deviations beyond go in at
// its ends, not wrapped round to the other sign, and NaN as none.
TEST(VorbelVSTTest, DetuneReachesThePluginWithinItsRange) {
    auto m = makeModule("good/midiports.so", "1447458869");
    test::ModuleHarness harness(*m, 64, 48000);
    harness.pullBlock();
    // Halves round away from zero, so 12.5 gives 13, while 63.4 gives 63. Simply narrowing 200 to
    // a signed byte would give -56, a detune in the wrong direction.
    const struct {
        float cents;
        int detune;
    } cases[] = {{30.0f, 30},   {-64.0f, -64}, {12.5f, 13},   {63.4f, 63},
                 {200.0f, 63},  {-200.0f, -64}, {1e30f, 63}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& c : cases) {
        MIDIEvent e = note(0x90, 60, 100, 1);
        e.cents = c.cents;
        VorbelVSTAccess::midiIn(*m, 0).push_back(e);
    }
    m->process();
    test::FixtureRecord* record = fixtureRecord(vst2Fixture("good/midiports.so"));
    ASSERT_EQ(record->lastEventCount, static_cast<int>(std::size(cases)));
    // The expected value is cast to char as well, because whether char is signed depends on the
    // platform; without the cast, negative cents could compare unequal. All events share one input
    // and one offset, so they arrive in the order of the cases.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(record->events[i].detune, static_cast<char>(cases[i].detune)) << "cents " << cases[i].cents;
}

// Over 2048 waiting events the notes-off block and the note-offs are kept,
// the rest fills the room in order, and all go out in their order.
TEST(VorbelVSTTest, TooManyEventsKeepTheNoteOffs) {
    test::LogCapture log;
    auto m = makeModule("good/plain.so");
    test::ModuleHarness harness(*m, 64, 48000);
    harness.pullBlock();
    m->getParameter(ParamMode)->setValue(static_cast<std::int32_t>(ModeMute));
    m->parameterChanged(ParamMode, m->getParameter(ParamMode));  // notes off pending
    auto& in = VorbelVSTAccess::midiIn(*m, 0);
    in.clear();
    // The block holds 32 notes-off messages, 2100 controllers and 20 note-offs, 2152 in all. The
    // 52 that must stay leave room for 1996 controllers, so 104 are dropped, the number in the log
    // line.
    for (int i = 0; i < 2100; ++i)
        in.push_back(note(0xB0, 1, 0, 1));
    for (int i = 0; i < 20; ++i)
        in.push_back(note(0x80, static_cast<std::uint8_t>(i), 0, 2));
    m->process();
    test::FixtureRecord* record = fixtureRecord(vst2Fixture("good/plain.so"));
    EXPECT_EQ(record->lastEventCount, 2048);
    EXPECT_EQ(record->events[0].midiData[1], 123);  // All Notes Off first
    EXPECT_EQ(record->events[1].midiData[1], 120);
    // Indexes 0 to 31 hold the notes-off messages, two for each of 16 channels, so the count of
    // real note-offs starts at 32.
    int offs = 0;
    for (int i = 32; i < 2048; ++i)
        offs += (record->events[i].midiData[0] & 0xF0) == 0x80 ? 1 : 0;
    EXPECT_EQ(offs, 20);
    EXPECT_EQ(record->events[2047].midiData[0] & 0xF0, 0x80);  // original order: the offs came last
    EXPECT_TRUE(log.containsError("Fixture VorbelVST too many MIDI events sent to plug!! dropped 104"));
}

// Note-offs past the 2048 events of a block come first in the next block,
// at its start, before that block's own events; none is dropped.
TEST(VorbelVSTTest, NoteOffsPastTheBlocksRoomComeInTheNext) {
    test::LogCapture log;
    auto m = makeModule("good/plain.so");
    test::ModuleHarness harness(*m, 64, 48000);
    harness.pullBlock();
    test::FixtureRecord* record = fixtureRecord(vst2Fixture("good/plain.so"));
    auto& in = VorbelVSTAccess::midiIn(*m, 0);
    in.clear();
    // Key and channel together number the events: the key runs from 0 to 127, then the channel
    // goes up by one. Offsets reach 2099 / 40 = 52, still inside the block of 64.
    for (int i = 0; i < 2100; ++i)
        in.push_back(note(static_cast<std::uint8_t>(0x80 | (i / 128 % 16)), static_cast<std::uint8_t>(i % 128), 0,
                          i / 40));
    m->process();
    ASSERT_EQ(record->lastEventCount, 2048);
    in = {note(0x90, 5, 100, 3)};
    m->process();
    // 2100 less the 2048 sent leaves 52 note-offs, and the new note-on makes 53.
    ASSERT_EQ(record->lastEventCount, 53);
    for (int i = 0; i < 52; ++i) {
        // Event 2048 has gone through all 16 channels of 128 keys, so it is again status 0x80 with
        // key 0. Its old offset of 51 belonged to the past block, so it now goes out at 0.
        const vst2::VstMidiEvent& e = record->events[i];
        EXPECT_EQ(e.midiData[0] & 0xFF, 0x80 | ((2048 + i) / 128 % 16)) << i;
        EXPECT_EQ(e.midiData[1], (2048 + i) % 128) << i;
        EXPECT_EQ(e.deltaFrames, 0) << i;
    }
    EXPECT_EQ(record->events[52].midiData[0] & 0xFF, 0x90);
    EXPECT_EQ(log.count("Fixture VorbelVST too many MIDI events sent to plug!! dropped"), 0u);
}

// The blocks of a fade out to Mute or Bypass still run the plug-in (process
// is called under the new mode) and are its last until processing resumes:
// a note started in one is followed there by notes off on every channel.
TEST(VorbelVSTTest, ANoteStartedWhileFadingOutIsEndedInItsBlock) {
    auto m = makeModule("good/plain.so");
    test::ModuleHarness harness(*m, 64, 48000);
    harness.pullBlock();
    test::FixtureRecord* record = fixtureRecord(vst2Fixture("good/plain.so"));
    Parameter* mode = m->getParameter(ParamMode);
    auto& in = VorbelVSTAccess::midiIn(*m, 0);
    // Status, data 1 and offset of the events the plug-in got.
    using Sent = std::tuple<int, int, int>;
    auto block = [&](std::vector<MIDIEvent> events) {
        in = std::move(events);
        // Cleared before each block, so that a block in which the plug-in gets no events reads as
        // empty and not as a repeat of the last one.
        record->lastEventCount = 0;
        m->process();
        std::vector<Sent> sent;
        for (int i = 0; i < record->lastEventCount; ++i)
            sent.emplace_back(record->events[i].midiData[0] & 0xFF, record->events[i].midiData[1],
                              record->events[i].deltaFrames);
        return sent;
    };
    // The full set is 32 messages: controller 123, All Notes Off, and controller 120, All Sound
    // Off, on each of the 16 channels.
    auto notesOff = [](int offset) {
        std::vector<Sent> out;
        for (int ch = 0; ch < 16; ++ch) {
            out.emplace_back(0xB0 | ch, 123, offset);
            out.emplace_back(0xB0 | ch, 120, offset);
        }
        return out;
    };
    auto join = [](std::vector<Sent> a, const std::vector<Sent>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    for (const std::int32_t target : {ModeMute, ModeBypass}) {
        m->setParameter(mode, target);
        m->fireParameterUpdate(mode, true);
        // The change of mode puts one set at offset 0. The note comes next, and because it starts
        // a note, a second set follows at 63, the last sample of the block: 65 events in all.
        EXPECT_EQ(block({note(0x90, 60, 100, 10)}), join(join(notesOff(0), {{0x90, 60, 10}}), notesOff(63)))
            << target;
        // The set for the mode change has gone out, so only the one after the new note remains.
        EXPECT_EQ(block({note(0x91, 62, 90, 20)}), join({{0x91, 62, 20}}, notesOff(63))) << target;
        // A note-off starts nothing, so no set follows it.
        EXPECT_EQ(block({note(0x81, 62, 0, 5)}), (std::vector<Sent>{{0x81, 62, 5}})) << target;
        m->setParameter(mode, ModeProcess);
        m->fireParameterUpdate(mode, true);
        // Back in Process, a note may go on sounding past its block, so nothing follows it.
        // Nothing precedes it either, as the fade's own blocks already ended their notes.
        EXPECT_EQ(block({note(0x90, 64, 80, 3)}), (std::vector<Sent>{{0x90, 64, 3}})) << target;
    }
}

TEST(VorbelVSTTest, AnExceptionBypassesOnceAndIsLoggedOnce) {
    test::LogCapture log;
    auto m = std::make_unique<VorbelVST>("1447458872", "Thrower", "Vorbel Tests", vst2Fixture("bad/throws.so"));
    test::ModuleHarness harness(*m, 64, 48000);
    harness.pullBlock();
    // The plug-in throws during the pulled block. The exception stops inside the module, which
    // asks for Bypass instead.
    EXPECT_EQ(m->getRequestedMode(), ModeBypass);
    // A further call must neither let an exception out nor write the line again, so the count
    // below stays at 1.
    m->process();
    EXPECT_EQ(log.count("VST: Thrower caused a fixture refuses to process and will be set to bypass!!"), 1u);
}

TEST(VorbelVSTTest, RefusedLibrariesLeaveTheModuleInactive) {
    struct Case {
        const char* fixture;
        const char* line;
    };
    const Case cases[] = {
        {"bad/badmagic.so", "pEffect is 0 or not the kind we expect"},
        {"bad/noentry.so", nullptr},
        {"good/missing.so", nullptr},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        test::FakeVorbelContext context(64, 48000);
        auto m = makeModule(c.fixture);
        EXPECT_FALSE(m->init(&context, context.getDSPInfo())) << c.fixture;
        EXPECT_FALSE(m->isLoaded()) << c.fixture;
        // A refused load must give back its entry in the library cache; otherwise the library
        // would stay open with no module using it.
        EXPECT_EQ(VSTDLLCache::instance().count(vst2Fixture(c.fixture)), 0) << c.fixture;
        if (c.line)
            EXPECT_TRUE(log.containsError(c.line)) << c.fixture;
    }
    // A file that is gone is also told to the user, as an ErrorMessage event and not only through
    // the false result of init.
    test::FakeVorbelContext context(64, 48000);
    auto missing = makeModule("good/missing.so");
    missing->init(&context, context.getDSPInfo());
    ASSERT_FALSE(context.events.empty());
    EXPECT_EQ(context.events.back().kind, ErrorMessage);
    EXPECT_STREQ(context.events.back().payload.text,
                 "Plugin found in VST cache but not on disk!\nPlease rescan your plugins and retry!");
}

TEST(VorbelVSTTest, IOChangedRebuildsThePortsWithTheNewLatency) {
    auto m = makeModule("good/plain.so");
    test::ModuleHarness harness(*m, 64, 48000);
    using Change = void (*)(int, int, int);
    auto change = test::fixtureFunction<Change>(vst2Fixture("good/plain.so"), "fixtureChangeIO");
    ASSERT_NE(change, nullptr);
    // Events from loading are removed, so that a HostedIOChanged found below comes from this
    // change.
    harness.context().events.clear();
    change(2, 2, 64);
    bool posted = false;
    for (const InstanceEvent& e : harness.context().events)
        posted = posted || e.kind == HostedIOChanged;
    EXPECT_TRUE(posted);
    // The change is taken in two steps: the notice posts an event and asks for Bypass, and the
    // ports are rebuilt only by applyIOChange, which then asks for Process again.
    EXPECT_EQ(m->getRequestedMode(), ModeBypass);
    m->applyIOChange();
    // The new delay of 64 adds the latency output after the two audio outputs, although the pin
    // counts themselves stay at 2 and 2.
    EXPECT_EQ(VorbelVSTAccess::sampleOutCount(*m), 3u);
    EXPECT_EQ(outputName(*m, 2), "Latency in samples");
    EXPECT_EQ(m->getRequestedMode(), ModeProcess);
    // Notes held through the bypass are ended when processing resumes.
    test::FixtureRecord* record = fixtureRecord(vst2Fixture("good/plain.so"));
    record->lastEventCount = 0;
    VorbelVSTAccess::midiIn(*m, 0) = {note(0x90, 62, 90, 4)};
    m->process();
    // 32 notes-off messages and the new note. Index 31 is the last of the set, controller 120 on
    // channel 0xF, and the note follows at 32.
    ASSERT_EQ(record->lastEventCount, 33);
    EXPECT_EQ(record->events[0].midiData[0] & 0xFF, 0xB0);
    EXPECT_EQ(record->events[0].midiData[1], 123);
    EXPECT_EQ(record->events[31].midiData[0] & 0xFF, 0xBF);
    EXPECT_EQ(record->events[31].midiData[1], 120);
    EXPECT_EQ(record->events[32].midiData[1], 62);
    change(2, 2, 0);  // back, for the other tests of this library
}

TEST(VorbelVSTTest, AutomationFromThePluginSetsTheParameter) {
    auto m = makeModule("good/plain.so");
    test::ModuleHarness harness(*m, 64, 48000);
    using Automate = void (*)(int, float);
    auto automate = test::fixtureFunction<Automate>(vst2Fixture("good/plain.so"), "fixtureAutomate");
    ASSERT_NE(automate, nullptr);
    // The call starts in the plug-in and comes back through the host callback. 0.75 is exact in
    // float and double, so the value can be compared with plain equality.
    automate(1, 0.75f);
    double v = 0.0;
    m->getParameter(1)->getValue(v);
    EXPECT_EQ(v, 0.75);
}

// A return path the plug-in owns takes at most sizeReturnPath - 1 bytes.
TEST(VorbelVSTTest, FileSelectorPathsNeverOverflowThePluginsBuffer) {
    struct Case {
        std::int32_t size;
        const char* path;
        bool fits;
    };
    // The terminating zero counts against the size: "/a/b.fx" has 7 characters and just fits into
    // 8, while "/a/bc.fx" would need 9. An empty path needs one byte, so size 0 refuses even that.
    const Case cases[] = {{8, "/a/b.fx", true}, {8, "/a/bc.fx", false}, {1, "", true}, {0, "", false}};
    for (const Case& c : cases) {
        char buffer[16];
        // Filled with a known letter so that any byte written out of place shows.
        std::memset(buffer, 'x', sizeof buffer);
        vst2::VstFileSelect select{};
        select.returnPath = buffer;
        select.sizeReturnPath = c.size;
        EXPECT_EQ(VorbelVST::fillReturnPath(select, c.path, false), c.fits) << c.path << " " << c.size;
        // A refused path must leave the buffer untouched, without a shortened copy.
        if (!c.fits)
            EXPECT_EQ(buffer[0], 'x');
        // The byte at index size is the first one past what the plug-in offered and must still
        // hold the filler; for size 0 that is the first byte.
        EXPECT_EQ(buffer[c.size > 0 ? c.size : 0], 'x');
    }
    // With no buffer from the plug-in and the last argument true, the path gets memory of its own.
    // It is released with std::free, so it has to come from malloc or its kin, and the reported
    // size of 15 leaves out the terminating zero.
    vst2::VstFileSelect select{};
    ASSERT_TRUE(VorbelVST::fillReturnPath(select, "/some/where.fxb", true));
    EXPECT_STREQ(select.returnPath, "/some/where.fxb");
    EXPECT_EQ(select.sizeReturnPath, 15);
    std::free(select.returnPath);
}

TEST(VorbelVSTTest, HostCallbackAnswersBeforeAndAfterBinding) {
    using namespace vst2;
    // A plug-in may call the host from its entry point, before any effect exists, so these
    // questions must be answered with a null effect.
    EXPECT_EQ(VorbelVST::audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f), 2400);
    // The tempo is given in ten-thousandths of a beat per minute, so 1200000 means 120.
    EXPECT_EQ(VorbelVST::audioMaster(nullptr, audioMasterTempoAt, 0, 0, nullptr, 0.0f), 1200000);
    // The callback takes a pointer to writable memory, which a string literal is not, so the
    // questions are put into arrays.
    char offline[] = "offline";
    char sizeWindow[] = "sizeWindow";
    EXPECT_EQ(VorbelVST::audioMaster(nullptr, audioMasterCanDo, 0, 0, offline, 0.0f), 0);
    EXPECT_EQ(VorbelVST::audioMaster(nullptr, audioMasterCanDo, 0, 0, sizeWindow, 0.0f), 1);
    char vendor[64] = {};
    EXPECT_EQ(VorbelVST::audioMaster(nullptr, audioMasterGetVendorString, 0, 0, vendor, 0.0f), 1);
    EXPECT_STREQ(vendor, "Kestro");
    test::LogCapture log;
    EXPECT_EQ(VorbelVST::audioMaster(nullptr, 5, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(VorbelVST::audioMaster(nullptr, 77, 0, 0, nullptr, 0.0f), 0);
    EXPECT_TRUE(log.containsError("VST Opcode unknown:77"));

    auto m = makeModule("good/plain.so");
    test::ModuleHarness harness(*m, 64, 48000);
    AEffect* e = m->getEffect();
    EXPECT_EQ(VorbelVST::audioMaster(e, audioMasterGetBlockSize, 0, 0, nullptr, 0.0f), 64);
    EXPECT_EQ(VorbelVST::audioMaster(e, audioMasterGetSampleRate, 0, 0, nullptr, 0.0f), 48000);
    // 0x56467831 is 1447458865, the type id the module was made with.
    EXPECT_EQ(VorbelVST::audioMaster(e, audioMasterCurrentId, 0, 0, nullptr, 0.0f), 0x56467831);
    EXPECT_EQ(VorbelVST::audioMaster(e, audioMasterPinConnected, 0, 0, nullptr, 0.0f), 0);
    // Events before and beyond the block are clamped, one line each.
    VstMidiEvent early{}, late{};
    early.type = late.type = kVstMidiType;
    // The block has 64 samples with offsets 0 to 63, so -3 is raised to 0 and 74 lowered to 63.
    early.deltaFrames = -3;
    late.deltaFrames = 64 + 10;
    // Room for the list's header and two event pointers; the events themselves stay in early and
    // late, which must live until the call returns.
    unsigned char block[vstEventsBytes(2)] = {};
    auto* events = reinterpret_cast<VstEvents*>(block);
    events->numEvents = 2;
    events->events[0] = reinterpret_cast<VstEvent*>(&early);
    events->events[1] = reinterpret_cast<VstEvent*>(&late);
    EXPECT_EQ(VorbelVST::audioMaster(e, audioMasterProcessEvents, 0, 0, events, 0.0f), 1);
    // The events were sent outside a block; they are found in the output list once the next block
    // has run.
    harness.pullBlock();
    ASSERT_EQ(VorbelVSTAccess::midiOut(*m, 0).size(), 2u);
    EXPECT_EQ(VorbelVSTAccess::midiOut(*m, 0)[0].offset, 0);
    EXPECT_EQ(VorbelVSTAccess::midiOut(*m, 0)[1].offset, 63);
    EXPECT_EQ(log.count("VST: Fixture is trying to send MIDI events before the current buffer."), 1u);
}

TEST(VorbelVSTTest, PluginsAddAndRemoveParametersAndAskForIdle) {
    using namespace vst2;
    auto m = makeModule("good/plain.so");
    test::ModuleHarness harness(*m, 64, 48000);
    AEffect* e = m->getEffect();
    std::int32_t removeTwo[2] = {0, -2};  // ids 0 and 1: only 1 goes
    EXPECT_EQ(VorbelVST::audioMaster(e, audioMasterVendorSpecific, static_cast<std::int32_t>(0xdeadbeefu), 0,
                                     removeTwo, 0.0f), 1);
    EXPECT_NE(m->getParameter(0), nullptr);
    EXPECT_EQ(m->getParameter(1), nullptr);
    std::int32_t addOne[2] = {5, 1};
    EXPECT_EQ(VorbelVST::audioMaster(e, audioMasterVendorSpecific, static_cast<std::int32_t>(0xdeadbeefu), 0, addOne,
                                     0.0f), 1);
    ASSERT_NE(m->getParameter(5), nullptr);
    EXPECT_EQ(m->getParameter(5)->getName(), "Shift");
    test::LogCapture log;
    // The second request comes while the first still stands, so only one line is logged.
    EXPECT_EQ(VorbelVST::audioMaster(e, audioMasterNeedIdle, 0, 0, nullptr, 0.0f), 1);
    EXPECT_EQ(VorbelVST::audioMaster(e, audioMasterNeedIdle, 0, 0, nullptr, 0.0f), 1);
    EXPECT_EQ(log.count("Fixture by Vorbel Tests needs fxIdle from now on"), 1u);
    m->onNonGuiIdle();  // the fixture answers effIdle with 0: no more idle
    EXPECT_EQ(VorbelVST::audioMaster(e, audioMasterNeedIdle, 0, 0, nullptr, 0.0f), 1);
    EXPECT_EQ(log.count("Fixture by Vorbel Tests needs fxIdle from now on"), 2u);
}

TEST(VorbelVSTTest, CommandsAndOSCMethods) {
    auto m = makeModule("good/plain.so");
    test::ModuleHarness harness(*m, 64, 48000);
    std::vector<std::string> names;
    m->getOSCMethods(names);
    // Has to hold before the check below, which steps back four places from the end of the list.
    // The four file methods come last, in this order.
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(names.end() - 4, names.end()),
              (std::vector<std::string>{"bank_load", "patch_load", "patch_save", "bank_save"}));
    std::string help;
    EXPECT_TRUE(m->getOSCMethodHelp("bank_save", help));
    EXPECT_EQ(help, "Save a VST Bank (fxb) file (complete path):\n [string]");
    // A path from the network outside the product folders is refused, and
    // so is one inside that the event would carry cut to one outside.
    test::LogCapture log;
    harness.context().events.clear();
    std::string base;
    getStandardFolder(kApplicationSupportFolder, kUserFolderDomain, base);
    OSCArgument path;
    path.type = OSCArgument::String;
    for (const std::string& text : {std::string("/etc/passwd.fxb"),
                                    test::pathCutOutside(InstanceEvent::kHalfTextSize - 1,
                                                         base + "/Kestro/Vorbel/banks/a.fxb")}) {
        path.stringValue = text;
        m->handleOSCMessage("/Fixture/bank_save", {path});
    }
    // An argument whose type is not set to String must be refused as well, as the method expects a
    // path.
    OSCArgument number;
    m->handleOSCMessage("/Fixture/bank_save", {number});
    // An accepted message would show as a ModuleCommand event, so none may follow from the three
    // calls.
    for (const InstanceEvent& e : harness.context().events)
        EXPECT_NE(e.kind, ModuleCommand);
    EXPECT_FALSE(log.entries().empty());
}

// A plug-in that sends its tempo and transport is a sync source; the bar
// start is its own when it marks it valid and fits, else worked out.
TEST(VorbelVSTTest, APluginThatSendsTimeIsASyncSource) {
    auto m = makeModule("good/sendtime.so", "1447458879");
    test::ModuleHarness harness(*m, 64, 48000);
    EXPECT_TRUE(m->hasCapabilities(CapSyncSource));
    using Send = void (*)(double, double, int);
    auto send = test::fixtureFunction<Send>(vst2Fixture("good/sendtime.so"), "fixtureSendTime");
    ASSERT_NE(send, nullptr);
    struct Case {
        double ppq, barStart;
        int flags;
        double expectedBar;
    };
    using namespace vst2;
    // The values fit bars of four quarter notes. At 9.5 the bar starts at 8.0; at 3.5 a marked
    // start of 1.0 lies within one bar and is taken; at 9.5 the same start is 8.5 back, more than
    // a bar, so 8.0 is worked out instead.
    const Case cases[] = {
        {9.5, 0.0, kVstPpqPosValid | kVstTempoValid | kVstTimeSigValid, 8.0},
        {3.5, 1.0, kVstPpqPosValid | kVstTempoValid | kVstTimeSigValid | kVstBarsValid, 1.0},
        {9.5, 1.0, kVstPpqPosValid | kVstTempoValid | kVstTimeSigValid | kVstBarsValid, 8.0},
    };
    for (const Case& c : cases) {
        send(c.ppq, c.barStart, c.flags);
        m->connectListeners();
        EXPECT_EQ(m->getSourceSyncInfo().barStartPos, c.expectedBar) << c.ppq;
        EXPECT_EQ(m->getSourceSyncInfo().tempo, 90.0);
    }
}

// Nothing pulls a module without outputs: the clock after each block runs it.
TEST(VorbelVSTTest, AModuleWithoutOutputsRunsFromTheClock) {
    test::FakeVorbelContext context(64, 48000);
    auto m = makeModule("good/midionly.so", "1447458877");
    ASSERT_TRUE(m->init(&context, context.getDSPInfo()));
    m->start();
    // start enters one listener with the clock. The check also protects the access to element 0
    // below.
    ASSERT_EQ(context.postClock.size(), 1u);
    test::FixtureRecord* record = fixtureRecord(vst2Fixture("good/midionly.so"));
    // The counter belongs to the library, so the test compares with its value before the ticks.
    const int before = record->floatBlocks;
    context.postClock[0]->clockTick(0, false);
    context.postClock[0]->clockTick(0, false);  // the same time once only
    context.postClock[0]->clockTick(64, true);  // before the block: nothing
    EXPECT_EQ(record->floatBlocks, before + 1);
    m->stop();
    // Destroying the module must leave no listener with the clock, which would otherwise call a
    // module that is gone. The context is declared first and so outlives the module.
    m.reset();
    EXPECT_TRUE(context.postClock.empty());
}

// MIDI in and out, audio in double or single precision: after the first
// blocks nothing is allocated (the output lists keep their room).
TEST(VorbelVSTTest, BlocksAllocateNothingAfterWarmUp) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocation counting is not available under a sanitizer";
    for (const char* fixture : {"good/plain.so", "good/doubles.so"}) {
        auto m = makeModule(fixture, std::string(fixture) == "good/plain.so" ? "1447458865" : "1447458866");
        test::ModuleHarness harness(*m, 64, 48000);
        harness.setConstantInput(0, 0.5, 64 * 8);
        // clear keeps a vector's capacity, so once warmed up the two events go in without
        // allocating, and a count above zero points to process.
        auto feed = [&] {
            VorbelVSTAccess::midiOut(*m, 0).clear();
            VorbelVSTAccess::midiIn(*m, 0).clear();
            VorbelVSTAccess::midiIn(*m, 0).push_back(note(0x90, 64, 90, 3));
            VorbelVSTAccess::midiIn(*m, 0).push_back(note(0x80, 64, 0, 40));
            m->process();
        };
        for (int i = 0; i < 4; ++i) {
            harness.pullBlock();
            feed();
        }
        // Counting starts after four warm-up rounds and covers only feed, so what the harness does
        // in pullBlock is not included.
        test::AllocationCounter counter;
        for (int i = 0; i < 16; ++i)
            feed();
        EXPECT_EQ(counter.count(), 0u) << fixture;
    }
}

} // namespace kestro::vorbelvst_test
