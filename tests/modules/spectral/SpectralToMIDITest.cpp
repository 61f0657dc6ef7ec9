#include "modules/spectral/SpectralToMIDI.h"

#include "modules/spectral/FFT.h"
#include "tests/fixtures/ModuleTestTools.h"
#include "tests/modules/spectral/SpectralRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kestro {
namespace spectral_to_midi_test {

using test::PlaneSource;
using test::SignalSource;
using test::SpectralRig;

constexpr double kTwoPi = 6.283185307179586;

struct Note {
    int status, note, velocity, offset;
    bool operator==(const Note&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Note& n) {
    return os << std::hex << n.status << std::dec << " " << n.note << " " << n.velocity << " @" << n.offset;
}

// A To MIDI fed one partial per block (bin 5 at a frequency and magnitude
// the test sets), the rest silent.
class SpectralToMIDIRig : public ::testing::Test {
protected:
    explicit SpectralToMIDIRig(std::int32_t block = 512) : rig(block, 512, 2) {
        rig.link(planes, 0, module, 0);
        rig.link(planes, 1, module, 1);
        planes.frequency = {std::vector<float>(256, 0.0f)};
        planes.magnitude = {std::vector<float>(256, 0.0f)};
        set(SpectralToMIDI::ThresholdId, 0.2);
    }
    void set(std::int32_t id, double v) {
        module.setParameter(module.getParameter(id), v);
        module.parameterChanged(id, nullptr);
    }
    std::vector<Note> run(float hz, float magnitude, std::vector<float>* cents = nullptr) {
        planes.frequency[0][5] = hz;
        planes.magnitude[0][5] = magnitude;
        std::vector<Note> notes;
        rig.runBlock([&](std::uint64_t t) {
            std::vector<MIDIEvent> events;
            module.getMIDIOutput(&module.getChannels(DirectionOutput)[0], t, events);
            for (std::size_t k = 0; k < events.size(); ++k) {
                notes.push_back({events[k].status, events[k].data1, events[k].data2, events[k].offset});
                if (cents)
                    cents->push_back(events[k].cents);
            }
        });
        return notes;
    }

    SpectralRig rig;
    PlaneSource& planes = rig.add<PlaneSource>();
    SpectralToMIDI& module = rig.add<SpectralToMIDI>();
};

// One note-on for a steady peak; a new note ends the old one first (off at
// 0, on at 1); losing the peak ends the note; at or below the threshold,
// at 0 Hz or outside the notes nothing starts.
TEST_F(SpectralToMIDIRig, FollowsTheLoudestNote) {
    EXPECT_EQ(run(440.0f, 0.9f), (std::vector<Note>{{0x90, 69, 100, 0}}));
    EXPECT_EQ(run(452.0f, 0.9f), (std::vector<Note>{}));
    EXPECT_EQ(run(493.88f, 0.9f), (std::vector<Note>{{0x90, 69, 0, 0}, {0x90, 71, 100, 1}}));
    EXPECT_EQ(run(493.88f, 0.2f), (std::vector<Note>{{0x90, 71, 0, 0}}));
    EXPECT_EQ(run(0.0f, 0.9f), (std::vector<Note>{}));
    EXPECT_EQ(run(13000.0f, 0.9f), (std::vector<Note>{}));
    EXPECT_EQ(run(453.2f, 0.5f), (std::vector<Note>{{0x90, 70, 100, 0}}));
    set(SpectralToMIDI::ThresholdId, 1.0);
    EXPECT_EQ(run(453.2f, 1.0f), (std::vector<Note>{{0x90, 70, 0, 0}}));
}

// With microtonal info the cents of 452 Hz and 453.2 Hz against notes 69
// and 70 ride on the notes; the note end repeats them.
TEST_F(SpectralToMIDIRig, MicrotonalCents) {
    set(SpectralToMIDI::MicrotonalId, 1.0);
    std::vector<float> cents;
    run(452.0f, 0.9f, &cents);
    run(453.2f, 0.9f, &cents);
    ASSERT_EQ(cents.size(), 3u);
    EXPECT_NEAR(cents[0], 1200 * std::log2(452.0 / 440.0), 1e-3);
    EXPECT_NEAR(cents[1], cents[0], 0.0);
    EXPECT_NEAR(cents[2], 1200 * std::log2(453.2 / (440.0 * std::pow(2.0, 1 / 12.0))), 1e-3);
}

// A mute or bypass ends the sounding note downstream; a steady tone then
// starts it again in the first block processed after, with fades (6 ms,
// inside one block) or without, and nothing is ended twice.
TEST_F(SpectralToMIDIRig, SteadyToneSoundsAgainAfterAMuteOrBypass) {
    struct Case {
        const char* name;
        std::int32_t mode;
        bool fades;
    } const cases[] = {{"mute", ModeMute, false}, {"mute with fades", ModeMute, true},
                       {"bypass", ModeBypass, false}, {"bypass with fades", ModeBypass, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::changeParameter(module, ParamUseFades, c.fades ? 1 : 0);
        std::vector<Note> heard = run(440.0f, 0.9f);
        module.setProcessingMode(c.mode, false);
        for (int b = 0; b < 3; ++b)
            for (const Note& n : run(440.0f, 0.9f))
                heard.push_back(n);
        module.setProcessingMode(ModeProcess, false);
        for (int b = 0; b < 3; ++b)
            for (const Note& n : run(440.0f, 0.9f))
                heard.push_back(n);
        // On, ended by the mode, on again (a fade in scales the velocity).
        ASSERT_EQ(heard.size(), 3u);
        EXPECT_EQ(heard[0], (Note{0x90, 69, 100, 0}));
        EXPECT_EQ(heard[1], (Note{0x80, 69, 0, 0}));
        EXPECT_EQ(heard[2].status, 0x90);
        EXPECT_EQ(heard[2].note, 69);
        EXPECT_GT(heard[2].velocity, 0);
        EXPECT_EQ(heard[2].offset, 0);
        EXPECT_EQ(run(0.0f, 0.0f), (std::vector<Note>{{0x90, 69, 0, 0}}));
    }
}

// A change of the audio context keeps the sounding note: the steady tone
// goes on without a second note-on, and a mute after it still ends it.
TEST_F(SpectralToMIDIRig, ContextChangeKeepsTheNoteAndAMuteStillEndsIt) {
    EXPECT_EQ(run(440.0f, 0.9f), (std::vector<Note>{{0x90, 69, 100, 0}}));
    DSPInfo* info = rig.context().replaceDSPInfo(256, 44100);
    ASSERT_TRUE(planes.resetDSPInfo(info));
    ASSERT_TRUE(module.resetDSPInfo(info));
    EXPECT_EQ(run(440.0f, 0.9f), (std::vector<Note>{}));
    test::changeParameter(module, ParamUseFades, 0);
    module.setProcessingMode(ModeMute, false);
    EXPECT_EQ(run(440.0f, 0.9f), (std::vector<Note>{{0x80, 69, 0, 0}}));
    EXPECT_EQ(run(440.0f, 0.9f), (std::vector<Note>{}));
}

// In a block of one sample the note end and the new note share offset 0,
// in that order.
class SpectralToMIDIOneSample : public SpectralToMIDIRig {
protected:
    SpectralToMIDIOneSample() : SpectralToMIDIRig(1) {}
};

TEST_F(SpectralToMIDIOneSample, NoteChangeStaysInsideTheBlock) {
    EXPECT_EQ(run(440.0f, 0.9f), (std::vector<Note>{{0x90, 69, 100, 0}}));
    EXPECT_EQ(run(493.88f, 0.9f), (std::vector<Note>{{0x90, 69, 0, 0}, {0x90, 71, 100, 0}}));
}

// Through FFT ("Hanning", N = B = 512, overlap 2): 452 Hz at 0.9 for one
// second starts note 69 at frame 0 and ends it at 44544 (the block whose
// frames no longer see the tone above 0.2), nothing more.
TEST(SpectralToMIDI, AnalysedToneGivesOneNote) {
    SpectralRig rig(512, 512, 2);
    auto& source = rig.add<SignalSource>();
    auto& fft = rig.add<FFT>();
    auto& module = rig.add<SpectralToMIDI>();
    module.setParameter(module.getParameter(SpectralToMIDI::ThresholdId), 0.2);
    module.parameterChanged(SpectralToMIDI::ThresholdId, nullptr);
    rig.link(source, 0, fft, FFT::SignalIn);
    rig.link(fft, FFT::FrequencyOut, module, 0);
    rig.link(fft, FFT::MagnitudeOut, module, 1);
    for (int n = 0; n < 44100; ++n)
        source.signal.push_back(0.9 * std::sin(kTwoPi * 452.0 * n / 44100));
    std::vector<std::pair<std::uint64_t, Note>> notes;
    for (int b = 0; b < 100; ++b)
        rig.runBlock([&](std::uint64_t t) {
            std::vector<MIDIEvent> events;
            module.getMIDIOutput(&module.getChannels(DirectionOutput)[0], t, events);
            for (std::size_t k = 0; k < events.size(); ++k)
                notes.push_back({t + static_cast<std::uint64_t>(events[k].offset),
                                 {events[k].status, events[k].data1, events[k].data2, events[k].offset}});
        });
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].first, 0u);
    EXPECT_EQ(notes[0].second, (Note{0x90, 69, 100, 0}));
    EXPECT_EQ(notes[1].first, 44544u);
    EXPECT_EQ(notes[1].second, (Note{0x90, 69, 0, 0}));
}

} // namespace spectral_to_midi_test
} // namespace kestro
