/*
 * Drives an OSCMIDI module in both directions. Outwards, a linked event source feeds its input,
 * clockTick() runs a block at a given sample time, and a recording sender turns what is sent into
 * text lines. Inwards, handleOSCMessage() queues arguments as MIDI events, and the next process()
 * puts them on the output, where received() collects them. The fixture initialises and starts a
 * module before each test; a sender has to be installed before the blocks it is to record.
 */
#include "modules/osc/OSCMIDI.h"

#include "engine/module/ProcessingMode.h"
#include "engine/osc/OSCSender.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/ModuleWiring.h"
#include "tests/fixtures/TestModules.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kestro {
namespace oscmidi_test {

// What the module handed to the client.
class RecordingSender : public OSCSender {
public:
    // The destructor installs nullptr, not an earlier sender, so the lifetimes of two recorders
    // must not overlap.
    RecordingSender() { install(this); }
    ~RecordingSender() override { install(nullptr); }
    void sendParameter(Parameter*) override {}
    void sendMessage(const std::string&, const char*, std::span<const OSCSendArgument>) override {}
    void sendModuleMessage(Vorbel*, const char* name, std::span<const OSCSendArgument> arguments) override {
        // One line per message: the name, then a letter for the kind and the value of each
        // argument. std::to_string writes six decimals, so 12.5 cents reads "f12.500000".
        std::string line = name;
        for (const OSCSendArgument& a : arguments)
            line += a.kind == OSCSendArgument::Float ? " f" + std::to_string(a.floatValue)
                                                      : " i" + std::to_string(a.intValue);
        sent.push_back(line);
    }
    std::vector<std::string> sent;
};

class OpenOSCMIDI : public OSCMIDI {
public:
    // These return references to the module's own port buffers, so clearing one through them
    // changes what the module holds.
    std::vector<MIDIEvent>& input() { return midiIn[0]; }
    std::vector<MIDIEvent>& output() { return midiOut[0]; }
};

OSCArgument i(std::int32_t v) {
    OSCArgument a;
    a.type = OSCArgument::Int32;
    a.intValue = v;
    return a;
}

// Sets the float field alone; the value is not mirrored in intValue, which the refused case with
// three floats relies on.
OSCArgument f(float v) {
    OSCArgument a;
    a.type = OSCArgument::Float;
    a.floatValue = v;
    return a;
}

class OSCMIDITest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so no test works on a module that
        // failed to initialise.
        ASSERT_TRUE(module.init(&context, context.getDSPInfo()));
        module.start();
    }
    // The events the next processing puts out.
    std::vector<MIDIEvent> received() {
        // Clearing first makes the result the work of this one process() call; it is returned as a
        // copy, so a later call cannot change it.
        module.output().clear();
        module.process();
        return module.output();
    }
    test::FakeVorbelContext context;
    OpenOSCMIDI module;
};

TEST_F(OSCMIDITest, InputEventsGoOutOncePerSampleTime) {
    RecordingSender sender;
    test::EventSource source;
    ASSERT_TRUE(source.init(&context, context.getDSPInfo()));
    test::linkModules(source, 0, module, 0);
    MIDIEvent note;
    note.status = 144;
    note.data1 = 60;
    note.data2 = 100;
    note.cents = 12.5f;
    source.midi.assign(1, note);
    // The source offers the same note in each block. The second tick repeats sample time 0 and
    // must send nothing, so the next line expected comes from time 512.
    module.clockTick(0, false);
    module.clockTick(0, false);
    // With detune off the cents argument is left out, both for the note at 512 and for the end
    // sent on muting.
    module.setParameter(OSCMIDI::SendDetuneId, "0");
    module.parameterChanged(OSCMIDI::SendDetuneId, module.getParameter(OSCMIDI::SendDetuneId));
    module.clockTick(512, false);
    module.setProcessingMode(1, false);
    module.clockTick(1024, false);
    // The mute ends the note it sent at the peer.
    EXPECT_EQ(sender.sent, (std::vector<std::string>{"MIDI i144 i60 i100 f12.500000", "MIDI i144 i60 i100",
                                                     "MIDI i128 i60 i0"}));
    // The source dies with this body while the module lives on in the fixture, so the link is
    // removed while both exist.
    test::unlinkModules(source, 0, module, 0);
}

// Muted or bypassed, the module sends nothing: a note-off that arrives then
// would never reach the peer. The first such block ends each note sent and
// not ended, with its cents, once.
TEST_F(OSCMIDITest, AMutedOrBypassedModuleEndsTheNotesItSentAtThePeer) {
    for (const std::int32_t mode : {ModeMute, ModeBypass}) {
        SCOPED_TRACE(mode);
        RecordingSender sender;
        OpenOSCMIDI midi; // a module of its own: the cable removed ends notes at its input
        ASSERT_TRUE(midi.init(&context, context.getDSPInfo()));
        midi.start();
        test::EventSource source;
        ASSERT_TRUE(source.init(&context, context.getDSPInfo()));
        test::linkModules(source, 0, midi, 0);
        MIDIEvent tuned = makeMIDIEvent(0x92, 60, 100, 0);
        tuned.cents = 12.5f;
        // Key 64 is ended by its velocity 0, so after this block key 60 on status 0x92 and key 10
        // on 0x90 are still sounding at the peer.
        source.midi = {tuned, makeMIDIEvent(0x92, 64, 100, 3), makeMIDIEvent(0x92, 64, 0, 9),
                       makeMIDIEvent(0x90, 10, 1, 12)};
        midi.clockTick(0, false);
        midi.setProcessingMode(mode, false);
        // This note-off arrives while the module is silent and is not passed on; the end for key
        // 60 comes from the module's own record, with velocity 0 and the 12.5 cents of its
        // note-on.
        source.midi = {makeMIDIEvent(0x82, 60, 0, 5)};
        midi.clockTick(512, false);
        // A second silent block, and then an active one without input, must not repeat the ends.
        midi.clockTick(1024, false);
        midi.setProcessingMode(ModeProcess, false);
        source.midi.clear();
        midi.clockTick(1536, false);
        // The first four lines are the block at time 0. The two ends follow in order of channel,
        // not of sending: key 10 (128) comes before key 60 (130), though 60 was sent first.
        const std::vector<std::string> expected = {
            "MIDI i146 i60 i100 f12.500000", "MIDI i146 i64 i100 f0.000000", "MIDI i146 i64 i0 f0.000000",
            "MIDI i144 i10 i1 f0.000000",    "MIDI i128 i10 i0 f0.000000",   "MIDI i130 i60 i0 f12.500000"};
        EXPECT_EQ(sender.sent, expected);
        test::unlinkModules(source, 0, midi, 0);
    }
}

// A new DSP context starts the sample clock at 0 again: a host that runs
// one block and then changes the block size gives a first block at the
// time of the last one sent before, and its events are new.
TEST_F(OSCMIDITest, TheFirstBlockAfterAContextChangeSendsItsEvents) {
    RecordingSender sender;
    test::EventSource source;
    ASSERT_TRUE(source.init(&context, context.getDSPInfo()));
    module.setParameter(OSCMIDI::SendDetuneId, "0");
    module.parameterChanged(OSCMIDI::SendDetuneId, module.getParameter(OSCMIDI::SendDetuneId));
    // Both calls tick at sample time 0. Without the reset between them the second would count as a
    // repeat of a block already sent, and its event would be lost.
    const auto block = [&](std::uint8_t status) {
        test::linkModules(source, 0, module, 0);
        source.midi.assign(1, makeMIDIEvent(status, 60, 100, 0));
        module.clockTick(0, false);
        test::unlinkModules(source, 0, module, 0);
    };
    block(0x90);
    for (Vorbel* m : std::initializer_list<Vorbel*>{&source, &module}) {
        m->preDSPInfoChanged();
        ASSERT_TRUE(m->resetDSPInfo(context.getDSPInfo()));
    }
    block(0x80);
    // Velocity 100 in the second line shows that it is the source's event, since an end made by
    // the module carries 0.
    EXPECT_EQ(sender.sent, (std::vector<std::string>{"MIDI i144 i60 i100", "MIDI i128 i60 i100"}));
}

TEST_F(OSCMIDITest, ReceivedMessagesBecomeEventsAtTheBlockStart) {
    // Three or four arguments are accepted. The status is cut to its low 8 bits, so 144 + 256 =
    // 400 reads as 144, while a data byte of 200 is refused and not wrapped.
    struct Case {
        const char* name;
        std::vector<OSCArgument> arguments;
        bool accepted;
        std::uint8_t status, data1, data2;
        float cents;
    } cases[] = {
        {"note on", {i(144), i(60), i(100)}, true, 144, 60, 100, 0.0f},
        {"with cents", {i(144), i(60), i(100), f(12.5f)}, true, 144, 60, 100, 12.5f},
        {"NaN cents read as 0", {i(144), i(60), i(100), f(NAN)}, true, 144, 60, 100, 0.0f},
        {"infinite cents read as 0", {i(144), i(60), i(100), f(INFINITY)}, true, 144, 60, 100, 0.0f},
        {"negative infinite cents read as 0", {i(128), i(60), i(0), f(-INFINITY)}, true, 128, 60, 0, 0.0f},
        {"low 8 bits", {i(144 + 256), i(60), i(100)}, true, 144, 60, 100, 0.0f},
        {"two arguments", {i(144), i(60)}, false, 0, 0, 0, 0.0f},
        {"five arguments", {i(144), i(60), i(100), f(0), i(1)}, false, 0, 0, 0, 0.0f},
        {"floats give status 0, refused", {f(144), f(60), f(100)}, false, 0, 0, 0, 0.0f},
        {"a data byte above 127", {i(144), i(200), i(100)}, false, 0, 0, 0, 0.0f},
        {"a status below 0x80", {i(0x40), i(1), i(2)}, false, 0, 0, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        module.handleOSCMessage("/OSC_MIDI/MIDI", c.arguments);
        const std::vector<MIDIEvent> events = received();
        // The size must be a fatal check, because events[0] is read below. Each received() also
        // empties the queue for the next case.
        ASSERT_EQ(events.size(), c.accepted ? 1u : 0u);
        if (!c.accepted)
            continue;
        EXPECT_EQ(events[0].status, c.status);
        EXPECT_EQ(events[0].data1, c.data1);
        EXPECT_EQ(events[0].data2, c.data2);
        EXPECT_EQ(events[0].offset, 0);
        EXPECT_EQ(events[0].cents, c.cents);
    }
}

TEST_F(OSCMIDITest, MessagesAreIgnoredWhileStopped) {
    // process() is still called by hand after this, so the empty output does not come from a block
    // that never ran.
    module.stop();
    module.handleOSCMessage("/OSC_MIDI/MIDI", {i(144), i(60), i(100)});
    EXPECT_TRUE(received().empty());
}

TEST_F(OSCMIDITest, AFullQueueDropsAndCounts) {
    // The first kQueueCapacity messages stay and the last three are dropped; one block then drains
    // the whole queue.
    for (std::size_t n = 0; n < OSCMIDI::kQueueCapacity + 3; ++n)
        module.handleOSCMessage("/OSC_MIDI/MIDI", {i(144), i(60), i(100)});
    EXPECT_EQ(module.droppedMessages(), 3u);
    EXPECT_EQ(received().size(), OSCMIDI::kQueueCapacity);
    EXPECT_TRUE(received().empty());
}

// Behind a flood that fills the queue the ends of notes still arrive,
// after everything queued before them; other messages are dropped, and so
// is a note-on that would overtake a waiting end.
TEST_F(OSCMIDITest, NoteOffsBehindAFullQueueStillEndTheirNotes) {
    module.handleOSCMessage("/OSC_MIDI/MIDI", {i(0x90), i(60), i(100)});
    module.handleOSCMessage("/OSC_MIDI/MIDI", {i(0x92), i(64), i(90), f(12.5f)});
    // Starts at 2 because two note-ons are already queued, which fills the queue exactly. The
    // modulo keeps the data byte within 0 to 127; a larger one would be refused and leave a free
    // place.
    for (std::size_t n = 2; n < OSCMIDI::kQueueCapacity; ++n)
        module.handleOSCMessage("/OSC_MIDI/MIDI", {i(0xB0), i(1), i(static_cast<std::int32_t>(n % 128))});
    // Both ends are kept although the queue is full, the first being a note-on with velocity 0.
    // The controller and the new note-on for key 60, whose end is still waiting, make up the two
    // drops.
    module.handleOSCMessage("/OSC_MIDI/MIDI", {i(0x92), i(64), i(0), f(12.5f)});
    module.handleOSCMessage("/OSC_MIDI/MIDI", {i(0x80), i(60), i(40)});
    module.handleOSCMessage("/OSC_MIDI/MIDI", {i(0xB0), i(7), i(1)});
    module.handleOSCMessage("/OSC_MIDI/MIDI", {i(0x90), i(60), i(100)});
    EXPECT_EQ(module.droppedMessages(), 2u);

    const std::vector<MIDIEvent> events = received();
    ASSERT_EQ(events.size(), OSCMIDI::kQueueCapacity + 2);
    EXPECT_EQ(events[0].status, 0x90);
    EXPECT_EQ(events[1].status, 0x92);
    EXPECT_EQ(events[OSCMIDI::kQueueCapacity - 1].status, 0xB0);
    // The waiting ends come out with 0x80 before 0x92, the reverse of their arrival, and keep the
    // velocity and cents they were received with.
    struct End {
        std::uint8_t status, key, velocity;
        float cents;
    } ends[] = {{0x80, 60, 40, 0.0f}, {0x92, 64, 0, 12.5f}};
    for (std::size_t k = 0; k < std::size(ends); ++k) {
        const MIDIEvent& e = events[OSCMIDI::kQueueCapacity + k];
        SCOPED_TRACE(k);
        EXPECT_EQ(e.status, ends[k].status);
        EXPECT_EQ(e.data1, ends[k].key);
        EXPECT_EQ(e.data2, ends[k].velocity);
        EXPECT_EQ(e.cents, ends[k].cents);
        EXPECT_EQ(e.offset, 0);
    }
    EXPECT_TRUE(received().empty());
    // Once the ends are delivered, a note-on for the same key is accepted again.
    module.handleOSCMessage("/OSC_MIDI/MIDI", {i(0x90), i(60), i(100)});
    EXPECT_EQ(received().size(), 1u);
}

TEST_F(OSCMIDITest, TheMIDIMethodIsListedAndDocumented) {
    std::vector<std::string> names;
    module.getOSCMethods(names);
    EXPECT_EQ(names.back(), "MIDI");
    std::string help;
    EXPECT_TRUE(module.getOSCMethodHelp("MIDI", help));
    // rfind with position 0 can match at the start alone, so this tests a prefix and leaves the
    // rest of the help text free.
    EXPECT_EQ(help.rfind("Send MIDI data as the 3 data bytes of MIDI.", 0), 0u);
}

} // namespace oscmidi_test
} // namespace kestro
