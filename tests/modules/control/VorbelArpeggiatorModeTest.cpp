#include "modules/control/VorbelArpeggiator.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/MIDIModuleDriver.h"
#include "tests/fixtures/ModuleTestTools.h"
#include "tests/fixtures/ModuleWiring.h"
#include "tests/fixtures/TestModules.h"

#include <set>
#include <vector>

namespace kestro {
namespace vorbel_arpeggiator_mode_test {

using test::Msg;

// An arpeggiator fed by a key source and read through the engine, as a
// cable downstream reads it, in blocks of 64 at 48 kHz (a sixteenth at
// 120 BPM is 6000 samples, its note 5400). What reaches downstream is
// followed: the notes it holds, the note-offs that found no note and the
// note-ons of a note already sounding.
struct Downstream {
    test::FakeVorbelContext context{64, 48000};
    test::EventSource source;
    VorbelArpeggiator arp;
    std::uint64_t time = 0;
    std::set<int> sounding;
    int strayOffs = 0;
    int doubleOns = 0;
    std::vector<Msg> last;  // the last block's output

    Downstream() {
        EXPECT_TRUE(source.init(&context, context.getDSPInfo()));
        EXPECT_TRUE(arp.init(&context, context.getDSPInfo()));
        test::linkModules(source, 0, arp, 0);
    }
    void block(const std::vector<Msg>& in = {}) {
        source.midi = test::midiEvents(in);
        std::vector<MIDIEvent> out;
        arp.getMIDIOutput(&arp.getChannels(DirectionOutput)[0], time, out);
        time += 64;
        last = test::msgs(out);
        for (const MIDIEvent& e : out) {
            const int kind = e.status & 0xF0;
            const int key = (e.status & 0x0F) * 128 + e.data1;
            if (kind == 0x90 && e.data2 > 0) {
                doubleOns += sounding.insert(key).second ? 0 : 1;
            } else if (kind == 0x80 || kind == 0x90) {
                strayOffs += sounding.erase(key) == 1 ? 0 : 1;
            }
        }
    }
    void blocks(int count) {
        for (int b = 0; b < count; ++b)
            block();
    }
};

// Keys held through a mute or bypass: the engine ends what the arpeggiator
// left sounding, and once it processes again a note sounds at the next step
// (at once where the one held note would otherwise sound for good), no
// note-off goes out for a note already ended, and once the keys are up
// nothing sounds.
TEST(VorbelArpeggiatorModeTest, HeldKeysPlayOnAfterAMuteOrBypassAndEveryNoteEnds) {
    const std::vector<Msg> chord = {{0x91, 60, 100, 5}, {0x91, 64, 100, 5}, {0x91, 67, 100, 5}};
    struct Setup {
        const char* what;
        bool repeat;
        std::int32_t playMode;
        std::vector<Msg> keys;
        bool pedal;
    } const setups[] = {
        {"one key, no repeat", false, 0, {{0x91, 60, 100, 5}}, false},
        {"one key, no repeat, pedal held", false, 0, {{0x91, 60, 100, 5}}, true},
        {"one key, repeat", true, 0, {{0x91, 60, 100, 5}}, false},
        {"three keys", true, 0, chord, false},
        {"three keys, no repeat, pedal held", false, 0, chord, true},
        {"three keys, one shot", true, 1, chord, false},
    };
    struct Mode {
        const char* what;
        std::int32_t mode;
        bool fades;
    } const modes[] = {{"mute", ModeMute, false},
                       {"mute with fades", ModeMute, true},
                       {"bypass", ModeBypass, false},
                       {"bypass with fades", ModeBypass, true}};
    for (const Setup& s : setups) {
        for (const Mode& m : modes) {
            SCOPED_TRACE(std::string(s.what) + ", " + m.what);
            Downstream d;
            test::changeParameter(d.arp, ParamUseFades, m.fades ? 1 : 0);
            test::changeParameter(d.arp, VorbelArpeggiator::OneNoteRepeatId, s.repeat ? 1 : 0);
            test::changeParameter(d.arp, VorbelArpeggiator::PlayModeId, s.playMode);
            std::vector<Msg> down = s.keys;
            if (s.pedal)
                down.insert(down.begin(), Msg{0xB1, 64, 127, 0});
            d.block(down);
            d.blocks(40);  // into the first note (2560 samples)
            ASSERT_EQ(d.sounding.size(), 1u);
            d.arp.setProcessingMode(m.mode, false);
            d.blocks(8);
            if (m.mode == ModeMute)
                EXPECT_TRUE(d.sounding.empty());
            d.arp.setProcessingMode(ModeProcess, false);
            // The next step is due within a sixteenth (94 blocks).
            bool heard = false;
            for (int b = 0; b < 100; ++b) {
                d.block();
                heard |= !d.sounding.empty();
                // The one held note starts again at once, as its key sounds.
                if (b == 0 && !s.repeat && s.keys.size() == 1 && m.mode == ModeMute && !m.fades)
                    EXPECT_EQ(d.last, (std::vector<Msg>{{0x91, 60, 100, 0}}));
            }
            EXPECT_TRUE(heard) << "no note after the mode";
            std::vector<Msg> up;
            for (const Msg& k : s.keys)
                up.push_back({0x81, k.data1, 0, 3});
            if (s.pedal)
                up.push_back({0xB1, 64, 0, 4});
            d.block(up);
            d.blocks(200);
            EXPECT_EQ(d.sounding, std::set<int>{});
            EXPECT_EQ(d.strayOffs, 0);
            EXPECT_EQ(d.doubleOns, 0);
        }
    }
}

// "One Shot and Sustain Last" muted while the last note sustains: the
// mode ends it, and it is not ended again when its key goes up; the next
// press plays its pass.
TEST(VorbelArpeggiatorModeTest, ASustainedLastNoteEndedByAMuteIsNotEndedAgain) {
    for (const bool fades : {false, true}) {
        SCOPED_TRACE(fades ? "with fades" : "without fades");
        Downstream d;
        test::changeParameter(d.arp, ParamUseFades, fades ? 1 : 0);
        test::changeParameter(d.arp, VorbelArpeggiator::PlayModeId, 2);
        d.block({{0x91, 60, 100, 5}});
        d.blocks(200);  // past the note's gate (5400 samples after the 1500 of the countdown)
        ASSERT_EQ(d.sounding, std::set<int>{128 + 60});
        d.arp.setProcessingMode(ModeMute, false);
        d.blocks(8);
        EXPECT_TRUE(d.sounding.empty());
        d.arp.setProcessingMode(ModeProcess, false);
        d.blocks(8);
        d.block({{0x81, 60, 0, 3}});
        d.blocks(8);
        EXPECT_EQ(d.strayOffs, 0);
        d.block({{0x91, 62, 100, 7}});
        d.blocks(40);
        EXPECT_EQ(d.sounding, std::set<int>{128 + 62});
        EXPECT_EQ(d.doubleOns, 0);
    }
}

// "One Shot and Sustain Last" muted while the last note sustains, its key
// held: once the arpeggiator processes again the note starts again at
// offset 0, as the one held note of "Looped" does, unless its key went up
// during the mute or a new chord starts there; every note ends once.
TEST(VorbelArpeggiatorModeTest, ASustainedLastNoteEndedByAMuteStartsAgainWhileItsKeyIsHeld) {
    struct Case {
        const char* what;
        std::vector<Msg> muted;      // input in the last muted block
        std::vector<Msg> first;      // input in the first block processed
        std::vector<Msg> firstOut;   // what that block sends, without fades
        std::set<int> soundingAfter; // 40 blocks on
    } const cases[] = {
        {"key held", {}, {}, {{0x91, 60, 100, 0}}, {128 + 60}},
        {"key held, a new chord later", {}, {{0x91, 62, 90, 9}}, {{0x91, 60, 100, 0}, {0x81, 60, 0, 9}},
         {128 + 62}},
        {"key let go during the mute", {{0x81, 60, 0, 3}}, {}, {}, {}},
        {"a new chord at offset 0", {}, {{0x91, 62, 90, 0}}, {}, {128 + 62}},
    };
    for (const Case& c : cases) {
        for (const bool fades : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (fades ? ", with fades" : ""));
            Downstream d;
            test::changeParameter(d.arp, ParamUseFades, fades ? 1 : 0);
            test::changeParameter(d.arp, VorbelArpeggiator::PlayModeId, 2);
            d.block({{0x91, 60, 100, 5}});
            d.blocks(200);  // past the note's gate (5400 samples after the 1500 of the countdown)
            ASSERT_EQ(d.sounding, std::set<int>{128 + 60});
            d.arp.setProcessingMode(ModeMute, false);
            d.blocks(7);
            d.block(c.muted);
            EXPECT_TRUE(d.sounding.empty());
            d.arp.setProcessingMode(ModeProcess, false);
            d.block(c.first);
            if (!fades) {
                EXPECT_EQ(d.last, c.firstOut);
            }
            d.blocks(40);
            EXPECT_EQ(d.sounding, c.soundingAfter);
            d.block({{0x81, 60, 0, 3}, {0x81, 62, 0, 4}});
            d.blocks(100);
            EXPECT_EQ(d.sounding, std::set<int>{});
            EXPECT_EQ(d.strayOffs, 0);
            EXPECT_EQ(d.doubleOns, 0);
        }
    }
}

// "One Shot and Sustain Last" muted during the gate of the pass's last
// note, its key held: the mute ends the note, and once the arpeggiator
// processes again it starts again at offset 0 and sustains past its gate,
// as a sustained last note a mute ended does; a key let go during the mute
// or a new chord at offset 0 starts nothing, and no end goes out for the
// ended note.
TEST(VorbelArpeggiatorModeTest, ALastNoteEndedByAMuteDuringItsGateStartsAgainWhileItsKeyIsHeld) {
    struct Setup {
        const char* what;
        std::vector<Msg> keys;
        int blocks;  // to the mute, inside the last note's gate
        std::uint8_t last;
    } const setups[] = {
        {"one key", {{0x91, 60, 100, 5}}, 40, 60},
        // 67, the third step, sounds from about 13500 to 18900.
        {"the last of three keys", {{0x91, 60, 100, 5}, {0x91, 64, 100, 5}, {0x91, 67, 100, 5}}, 240, 67},
    };
    for (const Setup& s : setups) {
        struct Case {
            const char* what;
            std::vector<Msg> muted;      // input in the last muted block
            std::vector<Msg> first;      // input in the first block processed
            std::vector<Msg> firstOut;   // what that block sends, without fades
            std::set<int> soundingAfter; // past the gate
        } const cases[] = {
            {"key held", {}, {}, {{0x91, s.last, 100, 0}}, {128 + s.last}},
            {"key held, a new chord later", {}, {{0x91, 62, 90, 9}},
             {{0x91, s.last, 100, 0}, {0x81, s.last, 0, 9}}, {128 + 62}},
            // The gate's end ends it.
            {"key let go in the gate", {}, {{0x81, s.last, 0, 9}}, {{0x91, s.last, 100, 0}}, {}},
            {"key let go during the mute", {{0x81, s.last, 0, 3}}, {}, {}, {}},
            {"a new chord at offset 0", {}, {{0x91, 62, 90, 0}}, {}, {128 + 62}},
        };
        for (const Case& c : cases) {
            for (const bool fades : {false, true}) {
                SCOPED_TRACE(std::string(s.what) + ", " + c.what + (fades ? ", with fades" : ""));
                Downstream d;
                test::changeParameter(d.arp, ParamUseFades, fades ? 1 : 0);
                test::changeParameter(d.arp, VorbelArpeggiator::PlayModeId, 2);
                d.block(s.keys);
                d.blocks(s.blocks);
                ASSERT_EQ(d.sounding, std::set<int>{128 + s.last});
                d.arp.setProcessingMode(ModeMute, false);
                d.blocks(7);
                d.block(c.muted);
                EXPECT_TRUE(d.sounding.empty());
                d.arp.setProcessingMode(ModeProcess, false);
                d.block(c.first);
                if (!fades) {
                    EXPECT_EQ(d.last, c.firstOut);
                }
                d.blocks(150);  // past the gate's end
                EXPECT_EQ(d.sounding, c.soundingAfter);
                std::vector<Msg> up;
                for (const Msg& k : s.keys)
                    up.push_back({0x81, k.data1, 0, 3});
                up.push_back({0x81, 62, 0, 4});
                d.block(up);
                d.blocks(100);
                EXPECT_EQ(d.sounding, std::set<int>{});
                EXPECT_EQ(d.strayOffs, 0);
                EXPECT_EQ(d.doubleOns, 0);
            }
        }
    }
}

// A change of the audio context keeps the sounding note: it ends at its
// step as before (the one held note when its key goes up), and a mute
// after the change ends it.
TEST(VorbelArpeggiatorModeTest, TheSoundingNoteOutlivesAContextChange) {
    struct Case {
        const char* what;
        bool repeat;
        std::vector<Msg> keys;
    } const cases[] = {{"one key, no repeat", false, {{0x91, 60, 100, 5}}},
                       {"three keys", true, {{0x91, 60, 100, 5}, {0x91, 64, 100, 5}, {0x91, 67, 100, 5}}}};
    for (const Case& c : cases) {
        for (const bool mute : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (mute ? ", muted after the change" : ""));
            test::MIDIDriven<VorbelArpeggiator> m;
            test::changeParameter(m, ParamUseFades, 0);
            m.set(VorbelArpeggiator::OneNoteRepeatId, c.repeat ? 1 : 0);
            m.run(c.keys);
            ASSERT_EQ(m.outMsgs(), (std::vector<Msg>{{0x91, 60, 100, 5}}));
            m.changeContext(64);
            if (mute) {
                m.setProcessingMode(ModeMute, false);
                std::vector<MIDIEvent> out;
                m.getMIDIOutput(&m.getChannels(DirectionOutput)[0], 0, out);
                EXPECT_EQ(test::msgs(out), (std::vector<Msg>{{0x81, 60, 0, 0}}));
                continue;
            }
            // Up to its end at 5400 + 5 (block 84, offset 29), or to the key's release.
            std::vector<Msg> out;
            for (int b = 0; b < 90; ++b) {
                m.run(std::vector<Msg>{});
                for (const Msg& e : m.outMsgs())
                    out.push_back(e);
            }
            if (!c.repeat) {
                EXPECT_EQ(out, std::vector<Msg>{});
                m.run(std::vector<Msg>{{0x81, 60, 0, 9}});
                out = m.outMsgs();
            }
            ASSERT_FALSE(out.empty());
            EXPECT_EQ(out[0].status, 0x81);
            EXPECT_EQ(out[0].data1, 60);
        }
    }
}

} // namespace vorbel_arpeggiator_mode_test
} // namespace kestro
