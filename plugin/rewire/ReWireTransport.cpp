/*
 * Moves the transport on with its old settings and only then stores the requests, so a new tempo,
 * loop or play state first counts in the next call.
 */
#include "plugin/rewire/ReWireTransport.h"

#include <cmath>

namespace kestro {

void advanceReWireTransport(ReWireTransport& t, std::int32_t frames, double sampleRate, const ReWireRequests& r) {
    const double start = t.position;
    double moved = t.position;
    // At tempo 120000 and 48000 Hz, 480 frames add 307.2 units.
    if (t.playing && sampleRate > 0.0)
        moved += static_cast<double>(frames) * 15360.0 * static_cast<double>(t.tempo) / (sampleRate * 60000.0);

    bool jump = r.jump;
    bool wrapped = false;
    double wrappedTo = 0.0;
    if (t.loopOn) {
        const bool ahead = t.loopEnd > t.loopStart && moved >= t.loopEnd;
        // A loop end before its start skips forward: with end 100 and start 500, 120 becomes 520.
        const bool inverted = t.loopEnd <= t.loopStart && moved >= t.loopEnd && moved < t.loopStart;
        if (ahead || inverted) {
            wrapped = true;
            wrappedTo = std::trunc(moved - t.loopEnd + t.loopStart);
            jump = true;
        }
    }
    if (!wrapped)
        t.position = moved;
    t.jumped = false;
    if (r.hasTempo)
        t.tempo = r.tempo;
    if (r.hasSignature) {
        t.numerator = r.numerator;
        t.denominator = r.denominator;
    }
    if (r.hasLoop) {
        t.loopStart = r.loopStart;
        t.loopEnd = r.loopEnd;
        t.loopOn = r.loopOn;
    }
    if (r.hasPlaying)
        t.playing = r.playing;
    if (jump) {
        // Without a position or wrap, a jump drops the distance just moved.
        t.position = r.hasPosition && !wrapped ? r.position : wrapped ? wrappedTo : std::round(start);
        t.jumped = true;
    }
}

} // namespace kestro
