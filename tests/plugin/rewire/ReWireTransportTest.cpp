/*
 * Checks the arithmetic that moves a ReWire transport forward by one block. Each call first
 * advances a playing transport by the frames at its current tempo, then applies loop wrap and the
 * device's requests, and sets a flag when the position jumped. The tests use 441 frames at 44100
 * Hz throughout, so one step at 120 BPM is 307.2 units.
 */
#include "plugin/rewire/ReWireTransport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kestro::test {
namespace rewire_transport_test {

// The other fields keep their defaults, among them the tempo of 120 BPM that the sums below rely
// on.
ReWireTransport playing(double position = 0.0) {
    ReWireTransport t;
    t.position = position;
    t.playing = true;
    return t;
}

TEST(ReWireTransport, AdvancesByTheFramesAtTheTempoItHad) {
    // 441 frames at 44100 Hz are 1/100 s; at 120 BPM 0.02 quarter notes,
    // 0.02 x 15360 = 307.2 units.
    ReWireTransport t = playing();
    ReWireRequests faster;
    faster.hasTempo = true;
    faster.tempo = 240000;
    advanceReWireTransport(t, 441, 44100.0, faster);
    EXPECT_NEAR(t.position, 307.2, 1e-9);
    EXPECT_EQ(t.tempo, 240000);
    EXPECT_FALSE(t.jumped);
    // At 240 BPM the step doubles to 614.4, which with the first 307.2 makes three times 307.2.
    advanceReWireTransport(t, 441, 44100.0, {});
    EXPECT_NEAR(t.position, 307.2 * 3, 1e-9) << "the new tempo from the next drive";

    ReWireTransport stopped;
    stopped.position = 12.6;
    advanceReWireTransport(stopped, 441, 44100.0, {});
    EXPECT_EQ(stopped.position, 12.6);
}

TEST(ReWireTransport, JumpsLandOnTheRequestedTheWrappedOrTheRoundedPosition) {
    struct Case {
        const char* what;
        ReWireTransport before;
        ReWireRequests requests;
        double position;
        bool jumped;
    };
    // One step ends at 983050, 10 units past the loop end, so the wrap lands 10 units after the
    // start at 0.
    ReWireTransport looping = playing(983040.0 - 307.2 + 10.0);
    looping.loopOn = true;
    looping.loopEnd = 983040;
    // Here the start lies after the end. The step reaches 407.2, which is 207.2 past the end at
    // 200; added to the start at 1000 that is 1207.2, cut to 1207.
    ReWireTransport inverted = playing(100.0);
    inverted.loopOn = true;
    inverted.loopStart = 1000;
    inverted.loopEnd = 200;
    ReWireTransport beforeInverted = inverted;
    beforeInverted.position = 0.0;
    beforeInverted.loopEnd = 400;
    ReWireRequests play;
    play.hasPlaying = play.playing = play.jump = true;
    ReWireRequests moveTo;
    moveTo.hasPosition = moveTo.jump = true;
    moveTo.position = 5000;
    // The half rounds up to 100, and no step is added because the transport was stopped when the
    // call began.
    ReWireTransport stoppedAt;
    stoppedAt.position = 99.5;
    const Case cases[] = {
        {"past the loop end wraps to the start", looping, {}, 10.0, true},
        {"a wrap overrides a requested position", looping, moveTo, 10.0, true},
        {"an inverted loop wraps between end and start", inverted, {}, std::trunc(407.2 - 200 + 1000), true},
        {"before an inverted loop's end it runs on", beforeInverted, {}, 307.2, false},
        {"a play request jumps to the start position rounded", stoppedAt, play, 100.0, true},
        {"a reposition lands there", playing(10.0), moveTo, 5000.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReWireTransport t = c.before;
        advanceReWireTransport(t, 441, 44100.0, c.requests);
        EXPECT_NEAR(t.position, c.position, 1e-9);
        EXPECT_EQ(t.jumped, c.jumped);
    }
}

} // namespace rewire_transport_test
} // namespace kestro::test
