/*
 * Turns a file's loop settings into a list of regions, with lengths in quarter notes and positions
 * in file frames. Without bar adaptation the loop is one region. Otherwise file bars start on
 * successive host bars, padded with silence when the host bar is longer and cut when it is
 * shorter.
 */
#include "modules/audiofile/LooperTimeline.h"

#include <algorithm>
#include <cmath>

namespace kestro {

namespace {
namespace looper_timeline {

// Both methods drop the region once kMaxRegions is reached, so a long loop loses its end and out
// is not overrun.
struct Writer {
    AudioRegion* out;
    const LooperTimeline::File& file;
    std::size_t count = 0;

    void region(double length, double first, double last) {
        if (count >= AudioRegionStreamer::kMaxRegions)
            return;
        AudioRegion& r = out[count++];
        r = AudioRegion{};
        r.length = length;
        r.left = file.left;
        r.right = file.right;
        r.firstFrame = first;
        r.lastFrame = last;
        r.rateRatio = file.rateRatio;
    }
    void silence(double length) {
        if (count >= AudioRegionStreamer::kMaxRegions)
            return;
        AudioRegion& r = out[count++];
        r = AudioRegion{};
        r.mute = 2;
        r.length = length;
        r.rateRatio = file.rateRatio;
    }
};

} // namespace looper_timeline
} // namespace

std::size_t LooperTimeline::build(const FileLoopInfo& s, const Host& host, const File& file, double sampleRate,
                                  AudioRegion* out) {
    // The negated comparisons also turn away NaN, and the divisors used below stay above zero.
    if (s.numerator <= 0 || s.denominator <= 0 || !(s.beats > 0.0) || s.outFrame <= s.inFrame || !(sampleRate > 0.0))
        return 0;
    looper_timeline::Writer w{out, file};
    const double in = s.inFrame, outFrame = s.outFrame;
    const double fileBar = s.numerator * 4.0 / s.denominator;
    if (!host.synced || s.meterAdaptation == 0 || host.numerator <= 0 || host.denominator <= 0) {
        // Beats count in denominator units: 6 beats of 6/8 last 3 quarter notes.
        w.region(s.beats * 4.0 / s.denominator, in, outFrame);
        return w.count;
    }
    const double hostBar = host.numerator * 4.0 / host.denominator;
    const double barsExact = s.beats / s.numerator;
    const auto bars = static_cast<std::int64_t>(std::min(256.0, std::ceil(barsExact)));
    const double framesPerBar = (outFrame - in) / barsExact;
    const double qnPerFrame = host.tempo / (60.0 * sampleRate);
    const double diff = hostBar - fileBar;
    if (diff >= 0.0) {
        // A 4/4 file of 6 beats over frames 0 to 600 in a 5/4 host gives 4 quarter notes and 1 of
        // silence, then frames 400 to 600 for 2 and 3 of silence.
        const double missing = (static_cast<double>(bars) - barsExact) * fileBar;
        for (std::int64_t k = 0; k < bars; ++k) {
            const double first = in + static_cast<double>(k) * framesPerBar;
            const double last = std::min(outFrame, first + framesPerBar);
            const bool partial = k == bars - 1 && missing > qnPerFrame;
            w.region(partial ? fileBar - missing : fileBar, first, last);
            const double pad = (partial ? missing : 0.0) + diff;
            if (pad > 0.0)
                w.silence(pad);
        }
        return w.count;
    }
    const double lastFraction = static_cast<double>(bars) - barsExact;
    // Zero stands for a full last bar, which is then cut like the others.
    const double content = lastFraction > qnPerFrame ? (1.0 - lastFraction) * fileBar : 0.0;
    const double lastLength = std::min(hostBar, content);
    for (std::int64_t k = 0; k < bars; ++k) {
        const double first = in + static_cast<double>(k) * framesPerBar;
        // Frames shrink in proportion: in a 3/4 host, a 4/4 bar of 400 frames plays its first 300.
        const double last = std::min(outFrame, first + hostBar * framesPerBar / fileBar);
        if (k == bars - 1 && lastLength > qnPerFrame) {
            w.region(lastLength, first, last);
            if (hostBar - lastLength > 0.0)
                w.silence(hostBar - lastLength);
        } else {
            w.region(hostBar, first, last);
        }
    }
    return w.count;
}

} // namespace kestro
