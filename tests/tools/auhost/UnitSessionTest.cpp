/*
 * Runs real test units through UnitSession, the way the auhost commands do. Each test opens a
 * component of the test bundle and prepares it with the fixture's helpers, then renders or asks
 * for properties, and reads back what the unit saw. The units make the host's side visible: one
 * reports the transport as parameters and sends MIDI, the other changes its latency with a
 * parameter. The session is a fixture member, so each test has its own, and its transport must be
 * set before the render that should see it.
 */
#include "platform/au/AUConstants.h"
#include "platform/au/BundleLocator.h"
#include "platform/au/PropertyList.h"
#include "tests/tools/auhost/AuhostFixture.h"
#include "tools/auhost/lib/UnitSession.h"

#include <filesystem>

namespace kestro::auhost::test {
namespace unit_session_test {

using namespace au;

class UnitSessionTest : public AuhostTest {
protected:
    UnitSession session;

    // The unit must be open before prepare, and both must succeed before parameters or renders are
    // tried. ASSERT_TRUE needs a function that returns void, which is why the session is a member
    // and not the result.
    void open(const std::string& component) {
        UnitOptions options;
        options.bundlePath = bundle;
        options.component = component;
        std::string error;
        ASSERT_TRUE(session.open(options, error)) << error;
        ASSERT_TRUE(session.prepare(error)) << error;
    }

    // EXPECT_TRUE is used because ASSERT_TRUE cannot stand in a function that returns a value. The
    // test goes on after a failed read, with -1 unless the call wrote something else.
    float parameter(AudioUnitParameterID id) {
        float value = -1;
        std::string error;
        EXPECT_TRUE(session.getParameter(id, value, error)) << error;
        return value;
    }

    // The block size is fixed at 512, so a render of 1024 frames makes two calls and the unit
    // keeps the transport of the second.
    void render(std::uint64_t frames, std::vector<MidiEvent> midi = {}) {
        RenderJob job;
        job.frames = frames;
        job.blockSize = 512;
        job.midi = std::move(midi);
        RenderOutput out;
        std::string error;
        ASSERT_TRUE(session.render(job, out, error)) << error;
    }
};

TEST_F(UnitSessionTest, TheUnitSeesTheHostsTransportPerBlock) {
    open("aumu:mcnt:Kstr");
    HostTransport& t = session.transport();
    t.tempo = 90;
    t.startBeat = 8;
    t.playing = true;
    t.numerator = 3;
    t.denominator = 4;
    render(512);
    EXPECT_EQ(parameter(1), 90.0f);
    EXPECT_EQ(parameter(2), 8.0f);
    EXPECT_EQ(parameter(3), 1.0f);
    // Bars of 3/4 are 3 quarter notes long and start at 0, 3, 6 and 9, so beat 8 lies in the bar
    // that starts at 6.
    EXPECT_EQ(parameter(5), 6.0f) << "bar start of beat 8 in 3/4";
    // Each render counts from frame 0 and startBeat again. The block at 512 starts 512 / 44100 s
    // later, and 90 beats a minute are 1.5 a second, so beat 8 has moved to about 8.017.
    render(1024);
    EXPECT_FLOAT_EQ(parameter(2), static_cast<float>(8 + 512 / 44100.0 * 1.5)) << "the last block starts at 512";
}

TEST_F(UnitSessionTest, AnnouncedChangesReachTheHostsListener) {
    open("aufx:gain:Kstr");
    std::string error;
    ASSERT_TRUE(session.setParameter(1, 5.0f, error)) << error;
    const auto& events = session.events();
    ASSERT_EQ(events.size(), 1u);
    // 12 is the number of the latency property, followed by global scope and element 0. The value
    // set, 5, comes back below as 0.005 seconds.
    EXPECT_EQ(events[0], "property 12 0 0");
    Float64 latency = 0;
    ASSERT_EQ(session.unit().get(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, latency), noErr);
    EXPECT_DOUBLE_EQ(latency, 0.005);
}

TEST_F(UnitSessionTest, APlugInFindsItsOwnBundle) {
    open("aufx:gain:Kstr");
    std::string error;
    const void* factory = reinterpret_cast<const void*>(session.bundle().factory("TestGainFactory", error));
    ASSERT_NE(factory, nullptr) << error;
    // Both paths are made canonical first, so a symbolic link or a different spelling of the same
    // folder does not fail the comparison.
    EXPECT_EQ(std::filesystem::weakly_canonical(BundleLocator::bundleOfAddress(factory)),
              std::filesystem::weakly_canonical(bundle));
}

TEST_F(UnitSessionTest, ABundleExportsOnlyItsEntryPoints) {
    open("aufx:gain:Kstr");
    std::string error;
    EXPECT_TRUE(session.bundle().entry("TestGainEntry", error));
    EXPECT_FALSE(session.bundle().factory("_ZN6kestro2au6AUBaseD2Ev", error)) << "kit symbols stay inside";
    EXPECT_EQ(error, "bundle does not export _ZN6kestro2au6AUBaseD2Ev");
}

TEST_F(UnitSessionTest, MidiOutputNamesComeAsAnArrayTheHostOwns) {
    open("aumu:mcnt:Kstr");
    PropertyList* names = nullptr;
    ASSERT_EQ(session.unit().get(kAudioUnitProperty_MIDIOutputCallbackInfo, kAudioUnitScope_Global, 0, names), noErr);
    // The property hands over a pointer the caller must delete, so it goes into a unique_ptr
    // before any assertion can leave the test.
    std::unique_ptr<PropertyList> owned(names);
    ASSERT_TRUE(owned && owned->is(PropertyList::Kind::Array));
    EXPECT_EQ(owned->item(0).asString(), "Test MIDI Out");
}

// Stepped events wait for their step, then come at the start of a block in
// list order, each once.
// A render for its MIDI or its state alone (save-state) holds no audio: it
// kept every sample of its length and then dropped them, 8 bytes a frame in
// stereo, 1.27 GB for an hour at 44.1 kHz.
TEST_F(UnitSessionTest, ARenderThatKeepsNoOutputHoldsNoAudioButItsMidi) {
    open("aumu:mcnt:Kstr");
    RenderJob job;
    job.frames = 100000;
    job.keepOutput = false;
    MidiEvent note;
    note.frame = 70000;
    note.bytes = {0x90, 60, 100};
    job.midi = {note};
    RenderOutput out;
    std::string error;
    ASSERT_TRUE(session.render(job, out, error)) << error;
    // The channel list keeps its two entries; only their samples are missing. The note lies many
    // blocks into the render, and its frame must still count from the start of the render, not of
    // its block.
    ASSERT_EQ(out.audio.size(), 2u);
    EXPECT_EQ(out.audio[0].size(), 0u);
    EXPECT_EQ(out.audio[1].size(), 0u);
    ASSERT_EQ(out.midi.size(), 1u);
    EXPECT_EQ(out.midi[0].frame, 70000u);
}

TEST_F(UnitSessionTest, SteppedMidiWaitsForItsStep) {
    open("aumu:mcnt:Kstr");
    // The first field of a stepped event is a step number here, not a frame. Two events share step
    // 2 and must keep their order.
    const std::vector<MidiEvent> stepped{{1, {0x90, 0x3c, 0x7f}}, {2, {0x90, 0x3e, 0x20}}, {2, {0x80, 0x3c, 0x00}}};
    struct Case {
        unsigned steps;
        std::vector<MidiEvent> sent;
    };
    // The unit sends each note 12 higher: 3c comes back as 48 and 3e as 4a. With two steps already
    // counted, the events of steps 1 and 2 all go out at frame 0.
    const Case cases[] = {
        {0, {}},
        {1, {{0, {0x90, 0x48, 0x7f}}}},
        {2, {{0, {0x90, 0x48, 0x7f}}, {0, {0x90, 0x4a, 0x20}}, {0, {0x80, 0x48, 0x00}}}},
    };
    for (const auto& c : cases) {
        // The job holds only a pointer to the counter, so the counter must outlive the render.
        // Every round uses a new job and starts the list from its first event again.
        const std::atomic<unsigned> steps{c.steps};
        RenderJob job;
        job.frames = 1024;
        job.steppedMidi = stepped;
        job.steps = &steps;
        RenderOutput out;
        std::string error;
        ASSERT_TRUE(session.render(job, out, error)) << error;
        EXPECT_EQ(out.midi, c.sent) << c.steps << " steps";
    }
}

} // namespace unit_session_test
} // namespace kestro::auhost::test
