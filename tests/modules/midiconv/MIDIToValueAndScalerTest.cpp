/*
 * Tests a module that turns one controller, or the notes, of one channel into a smoothed audio
 * signal, and a module that rescales note velocities. The smoothing closes the gap to the target
 * by a fixed factor per sample, so that 99 percent is reached after the set time. The scaler drops
 * notes whose velocity becomes 0 and has to remember them, so that their note ends are dropped as
 * well.
 */
#include "modules/midiconv/MIDIToValue.h"
#include "modules/midiconv/MIDIVelocityScaler.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/MIDIModuleDriver.h"

#include <cmath>

namespace kestro {
namespace to_value_test {

using test::MIDIDriven;
using test::Msg;
using test::runMIDICases;
using V = MIDIToValue;
using S = MIDIVelocityScaler;

TEST(MIDIToValueTest, ReachesNinetyNinePercentAfterTheSmoothingTime) {
    MIDIDriven<V> m;
    m.changeContext(512, 44100);
    m.run(std::vector<Msg>{{0xB0, 0, 127, 0}});
    std::vector<double> all = m.audioOut(0);
    while (all.size() < 22050) {
        m.run(std::vector<Msg>{});
        const auto block = m.audioOut(0);
        all.insert(all.end(), block.begin(), block.end());
    }
    // The event's own sample already moves, so index 22049 is the 22050th step, which is 500 ms at
    // 44.1 kHz.
    EXPECT_NEAR(all[22049], 0.99, 1e-7);
    EXPECT_LT(all[22048], 0.99);
}

TEST(MIDIToValueTest, FollowsOneControllerOrNotesOnOneChannel) {
    MIDIDriven<V> m;
    m.set(V::SmoothingId, 1.0);  // k = exp(ln 0.01 / 48)
    const double k = std::exp(std::log(0.01) / 48.0);
    // 48 samples are 1 ms at 48 kHz. Just the third message fits the channel and controller; its
    // own sample moves to 1 - k, the next to 1 - k x k.
    m.run(std::vector<Msg>{{0xB1, 0, 127, 5}, {0xB0, 1, 127, 5}, {0xB0, 0, 127, 10}});
    auto out = m.audioOut(0);
    EXPECT_EQ(out[9], 0.0) << "other channels and controllers change nothing";
    EXPECT_NEAR(out[10], 1.0 - k, 1e-7);
    EXPECT_NEAR(out[11], 1.0 - k * k, 1e-7);

    m.set(V::UseNotesId, 1.0);
    // A very slow approach leaves the output still rising through the next block, so a target
    // changed by the note ends would show as a fall.
    m.set(V::SmoothingId, 60000.0);
    m.run(std::vector<Msg>{});
    const double before = m.audioOut(0)[63];
    m.run(std::vector<Msg>{{0x80, 100, 0, 0}, {0x90, 100, 0, 0}});
    EXPECT_GT(m.audioOut(0)[63], before) << "note ends leave the target where it was";
    m.set(V::SmoothingId, -5.0);  // held to 1 ms: stays bounded
    // The note number sets the target, not the velocity: 127 leads to 1.0 although the velocity is
    // 1.
    m.run(std::vector<Msg>{{0x90, 127, 1, 0}});
    for (int k2 = 0; k2 < 20; ++k2)
        m.run(std::vector<Msg>{});
    EXPECT_NEAR(m.audioOut(0)[63], 1.0, 1e-7);
}

TEST(MIDIToValueTest, LearnTakesTheNextEvent) {
    MIDIDriven<V> m;
    m.set(V::UseNotesId, 1.0);
    m.set(V::LearnId, 1.0);
    m.set(V::SmoothingId, 1.0);
    // The program change is passed over while learning; the controller after it sets number and
    // channel, turns note mode off and ends learning.
    m.run(std::vector<Msg>{{0xC2, 1, 0, 0}, {0xB2, 7, 127, 3}});
    EXPECT_EQ(m.get(V::ControllerId), 7.0);
    EXPECT_EQ(m.get(V::ChannelId), 2.0);
    EXPECT_EQ(m.get(V::UseNotesId), 0.0);
    EXPECT_EQ(m.get(V::LearnId), 0.0);
    EXPECT_GT(m.audioOut(0)[3], 0.0) << "the learning event drives the output";
}

TEST(MIDIVelocityScalerTest, MapsVelocitiesAndDropsZeros) {
    std::vector<Msg> all, expected;
    for (std::uint8_t v = 1; v < 128; ++v) {
        all.push_back({0x90, 1, v});
        const bool lower = v == 9 || v == 13 || v == 18 || v == 26 || v == 36 || v == 52 || v == 72 || v == 104;
        expected.push_back({0x90, 1, static_cast<std::uint8_t>(lower ? v - 1 : v)});
    }
    // A velocity scaled to 0 would read as a note end, so the note is dropped. Drops are counted
    // per channel and key, and each one removes one later end: key 60 dropped twice loses both its
    // ends, while 0x81 still passes. Swapped bounds map upwards all the same: 1 gives 20 and 127
    // gives 100.
    runMIDICases<S>({
        {"defaults", {}, all, expected},
        {"attenuation 0 drops notes and their ends", {{S::AttenuationId, 0.0}},
         {{0x90, 60, 100}, {0xB0, 1, 1}, {0x80, 60, 0}, {0x80, 61, 0}}, {{0xB0, 1, 1}, {0x80, 61, 0}}},
        {"bounds either way round", {{S::LowestId, 100}, {S::HighestId, 20}}, {{0x90, 1, 127}, {0x90, 1, 1}},
         {{0x90, 1, 100}, {0x90, 1, 20}}},
        {"attenuation 2 limited to 127", {{S::AttenuationId, 2.0}}, {{0x90, 1, 100}}, {{0x90, 1, 127}}},
        {"negative attenuation held to 0", {{S::AttenuationId, -3.0}}, {{0x90, 1, 100}}, {}},
        {"a dropped note leaves the same note of another channel alone", {{S::AttenuationId, 0.5}},
         {{0x90, 60, 1}, {0x91, 60, 100}, {0x81, 60, 0}, {0x80, 60, 0}}, {{0x91, 60, 50}, {0x81, 60, 0}}},
        {"a key dropped twice drops both its ends", {{S::AttenuationId, 0.0}},
         {{0x90, 60, 100}, {0x90, 60, 90}, {0x80, 60, 0}, {0x80, 60, 0}}, {}},
    });
    MIDIDriven<S> m;
    m.setParameter(m.getParameter(S::AttenuationId), std::string("-7"));
    m.parameterChanged(ParamAllChanged, nullptr);
    m.run(std::vector<Msg>{{0x90, 1, 100}, {0x80, 1, 0}});
    EXPECT_TRUE(m.out().empty()) << "a layout's negative attenuation never writes a byte of 128 or more";
}

} // namespace to_value_test
} // namespace kestro
