/*
 * Runs small Audio Units inside a hosting module and checks the audio, MIDI, parameters and timing
 * that pass between the two. Each test first sets up the unit folders, then makes a module from
 * type and subtype codes. All but the authorisation test then bind it to a harness that gives it a
 * block size and a sample rate. Audio goes through the harness, while MIDI tests fill the module's
 * buffers and call process themselves. A parameter is moved by setParameter followed by
 * fireParameterUpdate, and events from a unit take effect in dispatchUnitEvents. The event hub and
 * the parameter pool are singletons, so they outlive each test.
 */
#include "hosting/au/VorbelAU.h"

#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPool.h"
#include "engine/parameters/VirtualParameter.h"
#include "engine/sync/SyncInfo.h"
#include "engine/sync/SyncSource.h"
#include "platform/au/AUConstants.h"
#include "platform/au/host/AUEventHub.h"
#include "platform/au/host/AUEventListener.h"
#include "platform/au/host/AudioUnitCalls.h"
#include "platform/au/host/ComponentRegistry.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/MIDIModuleDriver.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/hosting/au/AUFixtures.h"
#include "tests/hosting/au/VorbelAUAccess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <thread>

namespace kestro::vorbelau_test {

using namespace au;
using test::makeTestAU;

// A sine of peak 0.8 with a tiny ramp added. Its values are doubles that in general have no exact
// float form, so a test can see where the signal is rounded to single precision.
std::vector<double> wave(std::size_t n) {
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = 0.8 * std::sin(0.05 * static_cast<double>(i)) + 1e-9 * static_cast<double>(i);
    return x;
}

// Finds an output by its position among outputs of the same kind, not among all outputs. The "?"
// for no match makes a name comparison fail with a readable value.
std::string outputName(Vorbel& m, PortKind kind, std::uint32_t index) {
    for (const ChannelInfo& c : m.getChannels(DirectionOutput))
        if (c.kind == kind && c.indexInKind == index)
            return c.name;
    return "?";
}

TEST(VorbelAUTest, GainOutputIsTheSinglePrecisionProductAndLatencyHasItsOutput) {
    test::AUFolders folders;
    auto m = makeTestAU("aufx", "hgan", 2, 2, "Hosted Gain");
    // Declared after the module, here and in the other tests, so that it is destroyed before the
    // module it refers to.
    test::ModuleHarness harness(*m, 64, 48000);
    ASSERT_TRUE(m->isActive());
    ASSERT_TRUE(m->unitInitialised());
    Parameter* gain = m->getParameter(0);
    ASSERT_NE(gain, nullptr);
    m->setParameter(gain, 0.7);
    m->fireParameterUpdate(gain, true);
    const auto x = wave(640);
    harness.setInput(0, x);
    harness.setInput(1, x);
    const auto out = harness.runBlocks(640);
    ASSERT_EQ(out.samples.size(), 3u);  // two channels and the latency
    for (std::size_t i = 0; i < x.size(); ++i) {
        // The input is rounded to float before the multiplication. A product taken in double and
        // rounded afterwards can differ in the last bit, and the comparisons are exact.
        const float expected = static_cast<float>(x[i]) * 0.7f;
        ASSERT_EQ(static_cast<float>(out.samples[0][i]), expected) << i;
        // The comparison before this one narrows the output and would miss extra digits. This one
        // demands that the double sample is exactly the widened float.
        ASSERT_EQ(out.samples[0][i], static_cast<double>(expected)) << i;
    }
    // One hundredth of the sample rate: 480 at 48000 here, and 441 at 44100 in the next test.
    EXPECT_EQ(m->latencySamples(), 480.0);
    EXPECT_EQ(outputName(*m, PortKind::Sample, 2), "Latency in samples");
    // The latency is a signal like the others, so it is read at both ends of the run: sample 0 of
    // the first block and sample 639, the last of the tenth.
    EXPECT_EQ(out.samples[2][0], 480.0);
    EXPECT_EQ(out.samples[2][639], 480.0);
}

// A new block size gives new buffers before the unit is initialised
// again; a unit that then refuses renders silence, never the old buffers.
TEST(VorbelAUTest, ContextChangesRebuildBuffersAndAFailedRestartIsSilent) {
    test::AUFolders folders;
    auto m = makeTestAU("aufx", "hgan", 2, 2, "Hosted Gain");
    test::ModuleHarness harness(*m, 64, 48000);
    const auto x = wave(1024);
    harness.setInput(0, x);
    harness.changeContext(256, 44100);
    ASSERT_TRUE(m->unitInitialised());
    // Two blocks of the new size. The gain was never set and stands at 1, so the expected output
    // is just the input rounded to float.
    auto out = harness.runBlocks(512);
    for (std::size_t i = 0; i < 512; ++i)
        ASSERT_EQ(out.samples[0][i], static_cast<double>(static_cast<float>(x[i]))) << i;
    // 44100 / 100: the latency is read again after the restart and does not keep the 480 of the
    // first rate.
    EXPECT_EQ(m->latencySamples(), 441.0);
    test::LogCapture log;
    // The unit refuses to initialise with this context, which is the failure the rest of the test
    // depends on.
    harness.changeContext(512, 192000);
    EXPECT_TRUE(log.containsError("Hosted Gain AudioUnitInitialize failed on dspInfoChanged"));
    EXPECT_FALSE(m->unitInitialised());
    // A constant is used because any sample let through would be 0.5, whereas the wave starts at
    // 0. The input is also longer than the 1024 samples run, so the zeros can't come from its end.
    harness.setInput(0, std::vector<double>(2048, 0.5));
    out = harness.runBlocks(1024);
    for (double v : out.samples[0])
        ASSERT_EQ(v, 0.0);
    // Nothing more is tried until the module is initialised again.
    harness.changeContext(64, 48000);
    // The first context, which the unit accepted when the harness was made, does not bring it back
    // either.
    EXPECT_FALSE(m->unitInitialised());
}

// The module numbers parameters by their place in the unit's list, while the unit names them by
// scope, element and ID. The test checks the mapping both ways, then a change reported by the unit
// and the unit's value text.
TEST(VorbelAUTest, ParametersAreNumberedInListOrderAndKeyedByScopeElementAndID) {
    test::AUFolders folders;
    auto m = makeTestAU("aufx", "hgan", 2, 2, "Hosted Gain");
    test::ModuleHarness harness(*m, 64, 48000);
    struct Row {
        std::int32_t id;
        const char* name;
        bool exported;
    };
    // The id is the list position. The unused parameter is not exported but still takes number 2,
    // so the one after it is 3.
    const Row rows[] = {{0, "Gain", true}, {1, "Colour", true}, {2, "unused", false}, {3, "Part 1 : Level", true}};
    for (const Row& r : rows) {
        Parameter* p = m->getParameter(r.id);
        ASSERT_NE(p, nullptr) << r.id;
        EXPECT_EQ(p->getName(), r.name);
        EXPECT_EQ(p->isExported(), r.exported) << r.name;
    }
    // ID 7 exists in two scopes and maps to 0 in the global one and to 3 in the part one, so the
    // ID alone can't identify a parameter. ID 3 maps to 1, which shows that unit IDs are not
    // module ids.
    EXPECT_EQ(m->moduleIdOf(kAudioUnitScope_Global, 0, 7), 0);
    EXPECT_EQ(m->moduleIdOf(kAudioUnitScope_Global, 0, 3), 1);
    EXPECT_EQ(m->moduleIdOf(kAudioUnitScope_Part, 0, 7), 3);
    Parameter* colour = m->getParameter(1);
    // A parameter with value strings becomes a choice: four entries, with a step of 1 from one to
    // the next.
    EXPECT_EQ(colour->getGuiKind(), GuiChoice);
    EXPECT_EQ(colour->getChoices().size(), 4u);
    EXPECT_EQ(colour->getStep(), 1.0);

    // The unit reports a change of its part parameter: it lands there, not
    // on the global parameter of the same ID.
    AudioUnitSetParameter(m->unit(), 7, kAudioUnitScope_Part, 0, -12.0f, 0);
    // Setting the value on the unit directly goes round the module, so the event that tells of the
    // change is built and posted by hand. The braces zero the fields not filled in here.
    AudioUnitEvent e{};
    e.mEventType = kAudioUnitEvent_ParameterValueChange;
    e.mArgument.mParameter = {m->unit(), 7, kAudioUnitScope_Part, 0};
    AUEventHub::instance().post(nullptr, e);
    // A posted event waits until this call, which brings the new value into the module's
    // parameter.
    m->dispatchUnitEvents();
    // Both start at a value that is not expected, so a getValue that wrote nothing would fail the
    // checks below.
    double part = 0, global = 0;
    m->getParameter(3)->getValue(part);
    m->getParameter(0)->getValue(global);
    EXPECT_EQ(part, -12.0);
    EXPECT_EQ(global, 1.0);

    // The unit's own text for a value with strings.
    std::string text;
    m->setParameter(colour, 1.0);
    m->fireParameterUpdate(colour, true);
    ASSERT_TRUE(m->getValueText(colour, text));
    EXPECT_EQ(text, "Colour Warm");
}

// The receiving end of a plain listener. The callback is static because the listener takes a
// function pointer, and the object comes back through the first argument.
struct Counter {
    static void proc(void* self, void*, const AudioUnitEvent*, UInt64, AudioUnitParameterValue value) {
        auto* c = static_cast<Counter*>(self);
        ++c->events;
        c->last = value;
    }
    int events = 0;
    float last = 0;
};

TEST(VorbelAUTest, ASetReachesOtherListenersOnceAndNeverEchoes) {
    test::AUFolders folders;
    auto m = makeTestAU("aufx", "hgan", 2, 2, "Hosted Gain");
    test::ModuleHarness harness(*m, 64, 48000);
    Counter counter;
    // Declared after the counter it points to, so it is destroyed first.
    AUEventListener other(&Counter::proc, &counter);
    AudioUnitEvent e{};
    e.mEventType = kAudioUnitEvent_ParameterValueChange;
    e.mArgument.mParameter = {m->unit(), 7, kAudioUnitScope_Global, 0};
    ASSERT_EQ(other.addEventType(nullptr, e), noErr);
    // Delivers whatever is already waiting for the module, so that the count of 0 below speaks
    // only of the set made here.
    m->dispatchUnitEvents();
    Parameter* gain = m->getParameter(0);
    m->setParameter(gain, 1.25);
    m->fireParameterUpdate(gain, true);
    // Exactly one event for one set. The value 1.25 has an exact float form, so it can be compared
    // with == on the way out and in the unit.
    EXPECT_EQ(other.dispatch(), 1u);
    EXPECT_EQ(counter.last, 1.25f);
    // The module gets no event for its own set. The read from the unit below shows that the value
    // did arrive there.
    EXPECT_EQ(m->dispatchUnitEvents(), 0u);
    Float32 inUnit = 0;
    AudioUnitGetParameter(m->unit(), 7, kAudioUnitScope_Global, 0, &inUnit);
    EXPECT_EQ(inUnit, 1.25f);
}

// Changing one parameter makes the unit offer a longer list. Whatever pointed at the old
// parameters, a link in the pool and a proxy, must then point at the new ones with the same ids.
TEST(VorbelAUTest, AParameterListChangeRemakesTheParametersAndTheirLinks) {
    test::AUFolders folders;
    auto m = makeTestAU("aufx", "hlst", 2, 2, "Hosted List Changer");
    auto peer = makeTestAU("aufx", "hgan", 2, 2, "Hosted Gain");
    test::ModuleHarness harness(*m, 64, 48000);
    test::ModuleHarness peerHarness(*peer, 64, 48000);
    ASSERT_NE(m->getParameter(0), nullptr);
    EXPECT_EQ(m->getParameter(3), nullptr);
    ParameterPool::instance().addSource(m.get());
    ParameterPool::instance().addSource(peer.get());
    // Made before the list changes, between a parameter that will be remade and one of a module
    // that stays as it is.
    ASSERT_TRUE(ParameterPool::instance().linkParameters(m->getParameter(0), peer->getParameter(0), nullptr, true));
    // A proxy of parameter B (a group's exported parameter, say).
    auto proxy = std::make_unique<VirtualParameter>(peer.get(), 100, m->getParameter(1));
    Parameter* pages = m->getParameter(2);
    ASSERT_EQ(pages->getName(), "Pages");
    m->setParameter(pages, 1.0);
    // Sends the new page to the unit. The parameters are remade in the dispatch below, so from
    // there on they are looked up by id again and the earlier pointer is not used.
    m->fireParameterUpdate(pages, true);
    test::LogCapture log;
    m->dispatchUnitEvents();
    ASSERT_NE(m->getParameter(3), nullptr);
    EXPECT_EQ(m->getParameter(3)->getName(), "C");
    EXPECT_TRUE(ParameterPool::instance().isLinkedTo(m->getParameter(0), peer->getParameter(0)));
    // The proxy was not touched by the test, so its target was moved to the new parameter 1. The
    // list read below checks the same tie from the module's side.
    EXPECT_EQ(proxy->getTarget(), m->getParameter(1));
    ParameterList proxies;
    m->getProxies(1, proxies);
    EXPECT_EQ(proxies, ParameterList{proxy.get()});
    // The proxy belongs to the peer and targets a parameter of the other module, so it goes while
    // both are alive. The pool outlives the test and was given plain pointers, so both modules are
    // taken out before they are destroyed.
    proxy.reset();
    ParameterPool::instance().removeSource(m.get());
    ParameterPool::instance().removeSource(peer.get());
}

TEST(VorbelAUTest, AnUnauthorisedUnitStaysInactiveAndIsDisposed) {
    test::AUFolders folders;
    test::LogCapture log;
    auto m = makeTestAU("aufx", "hrfs", 2, 2, "Hosted Refuser");
    test::FakeVorbelContext context(64, 48000);
    {
        // Called directly with a context of its own, because a false result is what the test wants
        // to see.
        EXPECT_FALSE(m->init(&context, context.getDSPInfo()));
        EXPECT_FALSE(m->isActive());
        EXPECT_TRUE(log.containsError("Hosted Refuser failed to load because it is not authorized"));
        // The refused unit is kept, still as a live instance, until the module is destroyed.
        ASSERT_NE(m->unit(), nullptr);
        EXPECT_NE(AudioComponentInstanceGetComponent(m->unit()), nullptr);
    }
    // The handle is copied out because the module can't be asked after the reset. A null component
    // for it then means that the instance was disposed.
    AudioUnit unit = m->unit();
    m.reset();
    EXPECT_EQ(AudioComponentInstanceGetComponent(unit), nullptr);
}

// The synth's MIDI: names on its outputs; after stop and start, all notes
// off and all sound off on every channel come before the block's events.
TEST(VorbelAUTest, SynthMidiOutputsAndNotesOffAfterRestart) {
    test::AUFolders folders;
    auto m = makeTestAU("aumu", "hsyn", 0, 2, "Hosted Synth");
    test::ModuleHarness harness(*m, 64, 48000);
    ASSERT_EQ(m->midiOutputNames(), (std::vector<std::string>{"Notes Out", "Echo Out"}));
    EXPECT_EQ(outputName(*m, PortKind::MIDI, 0), "Notes Out");
    EXPECT_EQ(outputName(*m, PortKind::MIDI, 1), "Echo Out");
    m->stop();
    m->start();
    // The input and output buffers are filled and cleared by hand around process, so what is read
    // afterwards comes from this one block.
    VorbelAUAccess::midiIn(*m, 0).clear();
    VorbelAUAccess::midiIn(*m, 0).push_back(test::midiEvent(0x90, 60, 100, 5));
    VorbelAUAccess::midiOut(*m, 1).clear();
    m->process();
    const auto echoed = test::msgs(VorbelAUAccess::midiOut(*m, 1));
    // Two messages for each of 16 channels, plus the note: 2 * 16 + 1 = 33. Output 1 is the unit's
    // echo, so it shows what the unit was given and in which order.
    ASSERT_EQ(echoed.size(), 33u);
    for (int ch = 0; ch < 16; ++ch) {
        // Channel ch has its pair at 2 * ch and 2 * ch + 1: controller 123 (all notes off), then
        // 120 (all sound off), both at offset 0.
        EXPECT_EQ(echoed[2 * ch], (test::Msg{static_cast<std::uint8_t>(0xB0 | ch), 123, 0, 0}));
        EXPECT_EQ(echoed[2 * ch + 1], (test::Msg{static_cast<std::uint8_t>(0xB0 | ch), 120, 0, 0}));
    }
    EXPECT_EQ(echoed[32], (test::Msg{0x90, 60, 100, 5}));
    VorbelAUAccess::midiIn(*m, 0).clear();
    VorbelAUAccess::midiOut(*m, 1).clear();
    // An empty second block echoes nothing, so the messages are sent once per restart and not with
    // each block.
    m->process();
    EXPECT_TRUE(VorbelAUAccess::midiOut(*m, 1).empty());
}

// The blocks of a fade out to Mute or Bypass still run the unit (process is
// called under the new mode) and are its last until processing resumes: a
// note started in one is followed there by notes off on every channel.
TEST(VorbelAUTest, ANoteStartedWhileFadingOutIsEndedInItsBlock) {
    test::AUFolders folders;
    auto m = makeTestAU("aumu", "hsyn", 0, 2, "Hosted Synth");
    test::ModuleHarness harness(*m, 64, 48000);
    Parameter* mode = m->getParameter(ParamMode);
    ASSERT_NE(mode, nullptr);
    // References to the module's own buffers, so the helper below writes where process reads and
    // reads where the unit's echo arrives.
    auto& in = VorbelAUAccess::midiIn(*m, 0);
    auto& echo = VorbelAUAccess::midiOut(*m, 1);
    auto block = [&](std::vector<test::Msg> events) {
        in = test::midiEvents(events);
        echo.clear();
        m->process();
        return test::msgs(echo);
    };
    // The 32 messages that silence all channels, at one offset, in the order the module sends
    // them: 123 then 120 for channel 0, then channel 1 and so on.
    auto notesOff = [](std::int32_t offset) {
        std::vector<test::Msg> out;
        for (std::uint8_t ch = 0; ch < 16; ++ch) {
            out.push_back({static_cast<std::uint8_t>(0xB0 | ch), 123, 0, offset});
            out.push_back({static_cast<std::uint8_t>(0xB0 | ch), 120, 0, offset});
        }
        return out;
    };
    auto join = [](std::vector<test::Msg> a, const std::vector<test::Msg>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    for (const std::int32_t target : {ModeMute, ModeBypass}) {
        m->setParameter(mode, target);
        m->fireParameterUpdate(mode, true);
        // The first block under the new mode has the messages on both sides of the note: at offset
        // 0 for what sounded before, and at 63, the last offset of a block of 64, for the note
        // started in it.
        EXPECT_EQ(block({{0x90, 60, 100, 10}}), join(join(notesOff(0), {{0x90, 60, 100, 10}}), notesOff(63)))
            << target;
        // The mode has not changed since the last block, so nothing is sent at the start. The new
        // note alone brings the messages at 63.
        EXPECT_EQ(block({{0x91, 62, 90, 20}}), join({{0x91, 62, 90, 20}}, notesOff(63))) << target;
        // A block that starts no note gets no messages at its end, only its own note-off.
        EXPECT_EQ(block({{0x81, 62, 0, 5}}), (std::vector<test::Msg>{{0x81, 62, 0, 5}})) << target;
        m->setParameter(mode, ModeProcess);
        m->fireParameterUpdate(mode, true);
        // Back in normal processing a note passes alone, with nothing before or after it. It is
        // still held when the loop goes on from Mute to Bypass, where the messages at offset 0 end
        // it.
        EXPECT_EQ(block({{0x90, 64, 80, 3}}), (std::vector<test::Msg>{{0x90, 64, 80, 3}})) << target;
    }
}

// A block the unit cannot take (its render lock busy, as while a stored
// state is restored or the offline switch is made) is silent, but its
// note-offs and pedal releases come at the start of the next block.
TEST(VorbelAUTest, NoteEndsOfABlockTheUnitCouldNotTakeComeInTheNext) {
    test::AUFolders folders;
    auto m = makeTestAU("aumu", "hsyn", 0, 2, "Hosted Synth");
    test::ModuleHarness harness(*m, 64, 48000);
    auto& in = VorbelAUAccess::midiIn(*m, 0);
    auto& echo = VorbelAUAccess::midiOut(*m, 1);
    auto block = [&](std::vector<test::Msg> events) {
        in = test::midiEvents(events);
        echo.clear();
        m->process();
        return test::msgs(echo);
    };
    // A note on each of two channels and a pedal pressed (controller 64). With the unit free, the
    // block passes unchanged, offsets included.
    const std::vector<test::Msg> held{{0x90, 60, 100, 3}, {0x91, 62, 100, 3}, {0xB0, 64, 127, 3}};
    EXPECT_EQ(block(held), held);
    {
        // The test thread holds the lock for the whole block. process must run on another thread,
        // since a thread may not try to lock a std::mutex it already owns, and the join comes
        // before the guard is released.
        std::lock_guard<std::mutex> busy(VorbelAUAccess::renderMutex(*m));
        std::thread render([&] {
            EXPECT_TRUE(
                block({{0x80, 60, 0, 7}, {0x91, 62, 0, 8}, {0xB0, 64, 0, 9}, {0x90, 64, 90, 9}, {0xB0, 7, 100, 9}})
                    .empty());
        });
        render.join();
    }
    // Three of the five events return, moved from offsets 7, 8 and 9 to 0 and ahead of the new
    // note: the note-off, the note-on with velocity 0, which is a note-off too, and the pedal
    // release. The new note 64 and controller 7 are dropped with their block.
    EXPECT_EQ(block({{0x90, 65, 80, 4}}),
              (std::vector<test::Msg>{{0x80, 60, 0, 0}, {0x91, 62, 0, 0}, {0xB0, 64, 0, 0}, {0x90, 65, 80, 4}}));
    // The kept events are sent once, so a further empty block is empty.
    EXPECT_TRUE(block({}).empty());
}

// A MIDI processor has no audio ports; what it sends is its product.
TEST(VorbelAUTest, AMidiProcessorRendersItsFirstBusAndSends) {
    test::AUFolders folders;
    auto m = makeTestAU("aumi", "hmid", 0, 0, "Hosted MIDI Processor");
    test::ModuleHarness harness(*m, 64, 48000);
    ASSERT_TRUE(m->isActive());
    // Without audio ports there is no sample output at all, not even one for the latency.
    EXPECT_EQ(VorbelAUAccess::sampleOutCount(*m), 0u);
    EXPECT_EQ(VorbelAUAccess::midiInCount(*m), 1u);
    VorbelAUAccess::midiIn(*m, 0) = {test::midiEvent(0x90, 60, 99, 7), test::midiEvent(0xB0, 1, 5, 9)};
    VorbelAUAccess::midiOut(*m, 0).clear();
    m->process();
    // The unit raises the note by an octave, 60 + 12 = 72, and leaves the control change alone.
    // Offsets are kept.
    EXPECT_EQ(test::msgs(VorbelAUAccess::midiOut(*m, 0)),
              (std::vector<test::Msg>{{0x90, 72, 99, 7}, {0xB0, 1, 5, 9}}));
}

// Declared for any width: every bus takes the unit's own count, the ports
// are their sum, and each bus renders its own channels.
TEST(VorbelAUTest, AnyWidthBusesTakeTheUnitsCounts) {
    test::AUFolders folders;
    auto m = makeTestAU("aufx", "h2bs", 99999, 99999, "Hosted Two Bus");
    test::ModuleHarness harness(*m, 64, 48000);
    ASSERT_TRUE(m->isActive());
    ASSERT_EQ(VorbelAUAccess::sampleOutCount(*m), 4u);
    std::vector<std::vector<double>> x;
    for (int k = 0; k < 4; ++k) {
        // The channels carry 0.125, 0.25, 0.375 and 0.5. All differ, so a swapped or shared
        // channel shows, and all are exact in float, so they can be compared with ==.
        x.push_back(std::vector<double>(128, 0.125 * (k + 1)));
        harness.setInput(static_cast<std::uint32_t>(k), x.back());
    }
    // Two blocks are run and sample 100 is read, which is sample 36 of the second block.
    const auto out = harness.runBlocks(128);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(out.samples[static_cast<std::size_t>(k)][100], 0.125 * (k + 1)) << k;
}

// Calls the callback as the unit would, with a packet built by hand, and reads the events it adds
// to the module's output buffer.
TEST(VorbelAUTest, MidiOutputCallbackReadsOnlyWhatThePacketHolds) {
    test::AUFolders folders;
    auto m = makeTestAU("aumi", "hmid", 0, 0, "Hosted MIDI Processor");
    test::ModuleHarness harness(*m, 64, 48000);
    ASSERT_EQ(m->midiOutputNames(), (std::vector<std::string>{"Octave Up"}));
    struct Case {
        const char* what;
        std::vector<UInt8> bytes;
        MIDITimeStamp time;
        std::vector<test::Msg> events;
    };
    // The packet's time is the offset of every event in it, limited to 63 in a block of 64. In the
    // fourth case 0x80 stands where the velocity belongs: the note gets velocity 0 and 0x80 starts
    // the next message. Of a system exclusive message, only the bytes 0xF0 and 0xF7 become events.
    const std::vector<Case> cases = {
        {"note and control change share the offset", {0x90, 60, 100, 0xB0, 7, 90}, 3,
         {{0x90, 60, 100, 3}, {0xB0, 7, 90, 3}}},
        {"system exclusive: its ends only", {0xF0, 1, 2, 3, 0xF7}, 0, {{0xF0, 0, 0, 0}, {0xF7, 0, 0, 0}}},
        {"a message cut short reads 0", {0x90, 60}, 0, {{0x90, 60, 0, 0}}},
        {"a status where data belongs reads 0", {0x90, 60, 0x80, 61, 0}, 0, {{0x90, 60, 0, 0}, {0x80, 61, 0, 0}}},
        {"leading data bytes are skipped", {5, 6, 0xC0, 9}, 0, {{0xC0, 9, 0, 0}}},
        {"an offset past the block is clamped", {0x80, 1, 2}, 100000, {{0x80, 1, 2, 63}}},
    };
    for (const Case& c : cases) {
        // Raw bytes with the alignment the list needs, zeroed for each case so that nothing is
        // left from the one before.
        alignas(8) unsigned char storage[sizeof(MIDIPacketList)] = {};
        auto* list = reinterpret_cast<MIDIPacketList*>(storage);
        list->numPackets = 1;
        list->packet[0].timeStamp = c.time;
        list->packet[0].length = static_cast<UInt16>(c.bytes.size());
        std::copy(c.bytes.begin(), c.bytes.end(), list->packet[0].data);
        VorbelAUAccess::midiOut(*m, 0).clear();
        EXPECT_EQ(VorbelAU::midiOutputCallback(m.get(), nullptr, 0, list), noErr);
        EXPECT_EQ(test::msgs(VorbelAUAccess::midiOut(*m, 0)), c.events) << c.what;
    }
    // The unit has one named output, number 0, so number 1 with no list is answered with an error
    // code.
    EXPECT_EQ(VorbelAU::midiOutputCallback(m.get(), nullptr, 1, nullptr), kAudio_ParamError);
}

// A source whose record the test writes.
struct TestSyncSource : SyncSource {
    std::string getSourceUID() const override { return "test-sync"; }
};

TEST(VorbelAUTest, HostCallbacksReadTheSyncRecord) {
    test::AUFolders folders;
    auto m = makeTestAU("aufx", "htrp", 2, 2, "Hosted Transport");
    test::ModuleHarness harness(*m, 64, 44100);
    // Each variable starts at a value other than the expected default, 99 for a distance of 0 for
    // instance, so a callback that leaves one unwritten is noticed.
    UInt32 toNext = 99;
    Float32 numerator = 0;
    UInt32 denominator = 0;
    Float64 downbeat = 1, beat = 1, tempo = 0;
    // The transport state is not offered to the unit: the call returns an error, while the other
    // two work even without a sync source.
    EXPECT_EQ(VorbelAU::getTransportState(m.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              kAudioUnitErr_CannotDoInCurrentContext);
    VorbelAU::getBeatAndTempo(m.get(), &beat, &tempo);
    VorbelAU::getMusicalTimeLocation(m.get(), &toNext, &numerator, &denominator, &downbeat);
    // Without a source the unit is told beat 0, 120 beats a minute and a 4/4 bar that starts at 0.
    EXPECT_EQ(std::make_tuple(beat, tempo, toNext, numerator, denominator, downbeat),
              std::make_tuple(0.0, 120.0, 0u, 4.0f, 4u, 0.0));

    TestSyncSource source;
    m->setSyncSource(&source);
    source.addListener(m.get());
    struct Case {
        double ppq, tempo, bar;
        std::int32_t num, den;
        UInt32 toNext;
    };
    // Samples to the next beat are the distance in quarter notes * 60 / tempo * 44100. From 3.5 to
    // 4 that is 0.5 * 0.5 s = 0.25 s, or 11025. In the last row a 3/8 bar lasts 3 * 4 / 8 = 1.5
    // quarters, so it ends at 4 + 1.5 = 5.5. The remaining 0.25 quarters give 5512.5, reported as
    // 5512.
    const Case cases[] = {
        {3.5, 120, 0, 4, 4, 11025},  // half a beat at 2 beats a second
        {4.0, 120, 4, 4, 4, 0},      // on a beat
        {3.5, 0, 0, 4, 4, 0},        // no tempo: no distance, no division
        {3.5, 120, 0, 4, 0, 11025},  // no denominator: a bar of 4
        {5.25, 120, 4, 3, 8, 5512},  // 3/8: the bar ends at 5.5, before the beat at 6
    };
    for (const Case& c : cases) {
        SyncInfo& info = source.getSourceSyncInfo();
        info.ppqPos = c.ppq;
        info.tempo = c.tempo;
        info.barStartPos = c.bar;
        info.numerator = c.num;
        info.denominator = c.den;
        // Passes the edited record on to the listeners, so it has to follow the writes and come
        // before the callback is asked.
        source.connectListeners();
        // Reset for each case: two neighbouring rows both expect 0, and a value left from the
        // first would hide a missing write in the second.
        toNext = 99;
        VorbelAU::getMusicalTimeLocation(m.get(), &toNext, nullptr, nullptr, nullptr);
        ASSERT_NE(m->getSyncInfo(), nullptr);
        EXPECT_EQ(toNext, c.toNext) << c.ppq << " " << c.tempo << " " << c.den;
    }
    // The unit reads it while it renders.
    SyncInfo& info = source.getSourceSyncInfo();
    info.ppqPos = 3.5;
    info.tempo = 120;
    info.barStartPos = 0;
    info.numerator = info.denominator = 4;
    source.connectListeners();
    const auto out = harness.runBlocks(64);
    // The unit writes what it was told into its outputs: the distance to the next beat in the
    // first channel and the tempo in the second.
    EXPECT_EQ(out.samples[0][0], 11025.0);
    EXPECT_EQ(out.samples[1][0], 120.0);
    EXPECT_TRUE(m->hasCapabilities(CapSyncFollower));
    // The source is declared after the module and so is destroyed before it. Unsetting it keeps
    // the module from holding a pointer to a dead object.
    m->setSyncSource(nullptr);
}

TEST(VorbelAUTest, InputCallbackBoundsTheUnitsCountsAndFlagsSilence) {
    test::AUFolders folders;
    auto m = makeTestAU("aufx", "hgan", 2, 2, "Hosted Gain");
    test::ModuleHarness harness(*m, 64, 48000);
    float a[128], b[128];
    // Room for three buffer entries, since AudioBufferList itself declares only one.
    alignas(8) unsigned char storage[audioBufferListSize(3)] = {};
    auto* list = reinterpret_cast<AudioBufferList*>(storage);
    list->mNumberBuffers = 3;  // one more than the bus has
    list->mBuffers[0] = {1, sizeof a, a};
    list->mBuffers[1] = {1, sizeof b, b};
    // The surplus entry has no memory behind it, so the callback must stop at the bus's two
    // channels and leave this one alone.
    list->mBuffers[2] = {1, 0, nullptr};
    AudioUnitRenderActionFlags flags = 0;
    // More frames than a block: only a block is written.
    EXPECT_EQ(VorbelAU::inputRenderCallback(m.get(), &flags, nullptr, 0, 128, list), noErr);
    // The flags went in as 0 and no input was set, so the silence flag comes from the callback.
    EXPECT_EQ(flags, kAudioUnitRenderAction_OutputIsSilence);
    EXPECT_EQ(list->mBuffers[2].mData, nullptr);
    flags = 0;
    EXPECT_EQ(VorbelAU::inputRenderCallback(m.get(), &flags, nullptr, 5, 64, list), noErr);  // no such bus
}

} // namespace kestro::vorbelau_test
