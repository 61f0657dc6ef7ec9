/*
 * Checks the transport a host shows to a unit, through the callbacks the unit calls and by asking
 * for a beat directly. The first test takes the callback table once and then moves time with
 * beginBlock, so every answer belongs to the first frame of the current block. The second follows
 * beatAt through stop, play and a cycle.
 */
#include "tools/auhost/lib/HostTransport.h"

#include <gtest/gtest.h>

namespace kestro::auhost {
namespace host_transport_test {

TEST(HostTransport, AnswersForTheBlocksFirstFrame) {
    HostTransport t;
    t.sampleRate = 48000;
    t.tempo = 120;
    t.startBeat = 3.5;
    t.playing = true;
    const au::HostCallbackInfo cb = t.callbacks();

    struct Case {
        std::uint64_t frame;
        double beat, downbeat;
        au::UInt32 toNextBeat;
        bool changed;
    };
    // At 48000 Hz and 120 beats a minute a beat is 24000 frames, so frame 6000 is beat 3.5 + 0.25
    // with 6000 frames left to beat 4. Row order matters: the first block alone reports a change,
    // and the last row steps back in time without one.
    const Case cases[] = {
        {0, 3.5, 0.0, 12000, true},
        {12000, 4.0, 4.0, 0, false},
        {36000, 5.0, 4.0, 0, false},
        {6000, 3.75, 0.0, 6000, false},
    };
    for (const auto& c : cases) {
        t.beginBlock(c.frame);
        au::Float64 beat = 0, tempo = 0, downbeat = 0, sample = 0;
        au::UInt32 delta = 0, denominator = 0;
        au::Float32 numerator = 0;
        // cycling starts at 1 so that the 0 expected below must have been written by the callback.
        au::Boolean playing = 0, changed = 0, cycling = 1;
        ASSERT_EQ(cb.beatAndTempoProc(cb.hostUserData, &beat, &tempo), 0);
        ASSERT_EQ(cb.musicalTimeLocationProc(cb.hostUserData, &delta, &numerator, &denominator, &downbeat), 0);
        ASSERT_EQ(cb.transportStateProc(cb.hostUserData, &playing, &changed, &sample, &cycling, nullptr, nullptr), 0);
        EXPECT_DOUBLE_EQ(beat, c.beat) << c.frame;
        EXPECT_EQ(tempo, 120.0);
        EXPECT_DOUBLE_EQ(downbeat, c.downbeat) << c.frame;
        EXPECT_EQ(delta, c.toNextBeat) << c.frame;
        EXPECT_EQ(numerator, 4.0f);
        EXPECT_EQ(denominator, 4u);
        EXPECT_EQ(playing, 1);
        EXPECT_EQ(changed != 0, c.changed) << c.frame;
        EXPECT_EQ(sample, static_cast<double>(c.frame));
        EXPECT_EQ(cycling, 0);
    }
}

TEST(HostTransport, StopsAndCycles) {
    HostTransport t;
    t.sampleRate = 1000;
    t.tempo = 60; // one beat a second
    t.startBeat = 2;
    EXPECT_EQ(t.beatAt(5000), 2.0) << "stopped";
    t.playing = true;
    t.looping = true;
    t.loopStartBeat = 1;
    t.loopEndBeat = 5;
    // A beat is 1000 frames here. Frame 3000 reaches 2 + 3 = 5, the loop end, which already counts
    // as the loop start 1; frame 4500 gives 6.5, less the loop length of 4.
    EXPECT_DOUBLE_EQ(t.beatAt(2500), 4.5);
    EXPECT_DOUBLE_EQ(t.beatAt(3000), 1.0);
    EXPECT_DOUBLE_EQ(t.beatAt(4500), 2.5);
}

} // namespace host_transport_test
} // namespace kestro::auhost
