/*
 * Turns a span of loop time into output frames: setPosition cuts the span where a region or the
 * loop ends, shares out the frames, maps the sounding pieces to file positions and renders them.
 * Pieces are read directly, at a speed that fits the region, or through two grain heads per
 * channel that keep pitch apart from speed. A decaying gain hides the joins: the first of several
 * pieces fades out, later ones fade in, an uninterrupted one carries the gain on. Gain, heads,
 * last region and mode persist between blocks, so blocks must come in playing order.
 */
#include "modules/audiofile/AudioRegionStreamer.h"

#include "modules/audiofile/PoolInterpolation.h"

#include "platform/log/TraceLog.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace kestro {

namespace {

// ln(1000) / 0.009: the de-click gain falls to 1/1000 within 9 ms.
constexpr double kDeclickRate = 767.5283643313485;

// Applied once per output frame. At 48000 Hz it is about 0.98414, and 432 frames (9 ms) of it
// multiply to 0.001.
float declickFactorFor(double sampleRate) {
    return static_cast<float>(std::exp(-kDeclickRate / sampleRate));
}

void writeSilence(Sample* out, std::int32_t count) {
    if (out != nullptr && count > 0)
        std::fill(out, out + count, Sample(0));
}

} // namespace

void OLAStretcher::setGrainSize(float grain) {
    // Stored sizes past 2^53 frames are 2^53, NaN and negatives the smallest.
    const double size = std::isnan(grain) ? 0.0 : std::clamp(static_cast<double>(grain), 0.0, 0x1p53);
    std::int64_t n = static_cast<std::int64_t>(size);
    if (n < 2)
        n = 2;
    // Even, so that half a grain is a whole number of frames and head B can restart where its
    // weight is 0: 801 becomes 802.
    grainSize_ = static_cast<double>(n % 2 != 0 ? n + 1 : n);
    phaseStep_ = 3.14159265358979323846 / grainSize_;
    headOffset_ = grainSize_ / 2.0;
    counterA_ = 0.0;
    counterB_ = -grainSize_ / 2.0;
    restart_ = true;
}

void OLAStretcher::render(const Sample* x, Sample* out, std::int32_t count, std::int32_t transition, double position,
                          double step, double lastFrame, double rateRatio) {
    // File frames the timeline covers during one grain. With a grain of 800 and step 0.5, grains
    // start 400 frames apart yet read 800 frames at speed 1: twice the duration at the same pitch.
    const double hop = step * grainSize_;
    const double half = hop / 2.0;
    // A fade-in moves the heads but lets the counters run on, so these stay half a grain apart and
    // the window keeps its phase.
    if (restart_ || transition == 1) {
        restart_ = false;
        headA_ = position;
        headB_ = position + half - headOffset_;
        grainNumber_ = hop != 0.0 ? std::trunc(position / hop) : 0.0;
    }
    float g = gain_;
    if (transition == 1 || transition == 2)
        g = 1.0f;
    const double speed = static_cast<float>(rateRatio * rateFactor_);
    for (std::int32_t k = 0; k < count; ++k) {
        const float w = static_cast<float>(std::sin(counterA_ * phaseStep_));
        // The weights sin² for head A and 1 - a for head B add up to 1, and at the end of its own
        // grain a head has weight 0, so its jump makes no click.
        const float a = w * w;
        const float contributionA =
            headA_ <= lastFrame ? static_cast<float>(AudioRegionStreamer::interpolate(x, headA_, 2) * a) : 0.0f;
        // Head B can begin before frame 0: position 0, grain 800 and step 0.5 put it at 0 + 200 -
        // 400 = -200.
        const float contributionB = headB_ >= 0.0 && headB_ <= lastFrame
                                        ? static_cast<float>(AudioRegionStreamer::interpolate(x, headB_, 2) * (1.0f - a))
                                        : 0.0f;
        const float sum = contributionA + contributionB;
        out[k] = static_cast<Sample>(transition == 2 ? g * sum : (1.0f - g) * sum);
        headA_ += speed;
        headB_ += speed;
        counterA_ += 1.0;
        if (counterA_ >= grainSize_) {
            grainNumber_ += 1.0;
            headA_ = grainNumber_ * hop;
            counterA_ = 0.0;
        }
        counterB_ += 1.0;
        if (counterB_ >= grainSize_) {
            // At speed 1 this lies half a hop after the start of head A's grain: begun at 1200,
            // head A is now at 1600, and with hop 400 head B goes to 1600 + 200 - 400 = 1400.
            headB_ = headA_ + half - headOffset_;
            counterB_ = 0.0;
        }
        g *= declickFactor_;
    }
    gain_ = g;
}

AudioRegionStreamer::AudioRegionStreamer(double sampleRate)
    : declickFactor_(declickFactorFor(sampleRate)), leftStretcher_(declickFactor_), rightStretcher_(declickFactor_) {}

void AudioRegionStreamer::setGrainSize(float grain) {
    leftStretcher_.setGrainSize(grain);
    rightStretcher_.setGrainSize(grain);
}

void AudioRegionStreamer::setPitch(float cents) {
    // Kept to the parameter's range, NaN as no shift: far beyond it the
    // factor overflows to infinity (the heads read past the row) or to 0
    // (they stand still).
    const float c = std::isnan(cents) ? 0.0f : std::clamp(cents, -1200.0f, 1200.0f);
    const double factor = std::pow(2.0f, c * 0.00083333335f);
    leftStretcher_.setRateFactor(factor);
    rightStretcher_.setRateFactor(factor);
}

// An empty list leaves the present timeline in place. A region's own start is replaced by the sum
// of the lengths before it: 4, 2, 3 start at 0, 4, 6 and loop at 9. The samples are not copied, so
// they must stay valid while the regions are in use.
void AudioRegionStreamer::setRegions(const AudioRegion* regions, std::size_t count) {
    if (count == 0)
        return;
    count = std::min(count, kMaxRegions);
    double start = 0.0;
    for (std::size_t k = 0; k < count; ++k) {
        regions_[k] = regions[k];
        regions_[k].start = start;
        start += regions[k].length;
    }
    regionCount_ = count;
    timelineLength_ = start;
    // A new timeline starts with a fade-in.
    lastRegion_ = nullptr;
}

void AudioRegionStreamer::clearRegions() {
    regionCount_ = 0;
    timelineLength_ = 0.0;
    // New regions go into the same array, so an old pointer could match a new region and skip its
    // fade-in.
    lastRegion_ = nullptr;
}

// Steps back from the first region that starts after position: with starts 0, 4, 6, position 4
// gives 1. Where an empty region shares its start with the next, the later one is taken.
std::size_t AudioRegionStreamer::regionIndexAt(double position) const {
    const AudioRegion* end = regions_ + regionCount_;
    const AudioRegion* it =
        std::upper_bound(regions_, end, position, [](double p, const AudioRegion& r) { return p < r.start; });
    return it == regions_ ? 0 : static_cast<std::size_t>(it - regions_) - 1;
}

double AudioRegionStreamer::interpolate(const Sample* x, double p, std::int32_t type) {
    return pool_interpolation::at(x, p, type);
}

void AudioRegionStreamer::render(const Sample* x, Sample* out, std::int32_t count, double position, double step,
                                 float& gain) const {
    float g = gain;
    if (transition_ == 1 || transition_ == 2)
        g = 1.0f;
    double p = position;
    for (std::int32_t k = 0; k < count; ++k) {
        const float factor = transition_ == 2 ? g : 1.0f - g;
        const double y = interpolate(x, p, interpolation_);
        if (interpolation_ <= 2)
            out[k] = static_cast<Sample>(y * static_cast<double>(factor));
        else
            out[k] = static_cast<Sample>(static_cast<float>(y) * factor);
        g *= declickFactor_;
        p += step;
    }
    if (count > 0)
        gain = g;
}

void AudioRegionStreamer::setPosition(Sample* left, Sample* right, std::int32_t frames, double duration,
                                      double position) {
    if (frames <= 0)
        return;
    if (regionCount_ == 0 || !(duration > 0.0) || !std::isfinite(duration) || !std::isfinite(position)) {
        writeSilence(left, frames);
        writeSilence(right, frames);
        return;
    }
    // 1-2: cut the span at region boundaries and at the timeline's end.
    std::size_t index = regionIndexAt(position);
    double remaining = duration;
    double end = position + duration;
    double at = position;
    std::size_t count = 0;
    // The 1e-8 keeps a rounding remainder from becoming a piece of its own.
    while (count < kMaxSegments && remaining > 1e-8) {
        const AudioRegion& region = regions_[index];
        Segment& segment = segments_[count];
        segment.region = &region;
        segment.position = at;
        segment.startsAtZero = at == 0.0;
        const double regionEnd = region.start + region.length;
        double e = end;
        bool wrapped = false;
        if (regionEnd < end) {
            e = regionEnd;
            if (++index >= regionCount_) {
                index = 0;
                wrapped = true;
            }
        }
        segment.length = e - at;
        remaining -= segment.length;
        ++count;
        if (wrapped) {
            // Moves the end into the next pass: with a loop of 4, position 3.5 and duration 1, end
            // goes from 4.5 to 0.5 and the next piece starts at 0.
            end -= e;
            at = 0.0;
        } else {
            at = e;
        }
    }
    // 4: share the frames out and render each segment.
    double carry = 0.0;
    std::int32_t done = 0;
    for (std::size_t j = 0; j < count; ++j) {
        const Segment& segment = segments_[j];
        const AudioRegion& region = *segment.region;
        // 2 fades out, 1 fades in, 0 goes on with the stored gain. startsAtZero catches the loop's
        // seam: a timeline of one region comes back to the same region, yet jumps in the file.
        if (count >= 2 && j == 0)
            transition_ = 2;
        else if (!segment.startsAtZero && segment.region == lastRegion_ && mode_ == lastMode_)
            transition_ = 0;
        else
            transition_ = 1;
        lastRegion_ = segment.region;
        lastMode_ = mode_;
        const double exact = segment.length * frames / duration;
        // Rounds to whole frames and passes the remainder on: shares of 10.4 and 21.6 out of 32
        // become 10 and floor(0.4 + 0.5 + 21.6) = 22.
        const auto n = static_cast<std::int32_t>(std::floor(carry + 0.5 + exact));
        const std::int32_t u = std::max(0, n + done <= frames ? n : frames - done);
        Sample* outs[2] = {left != nullptr ? left + done : nullptr, right != nullptr ? right + done : nullptr};
        if (region.mute != 0 || mode_ == Silent || region.length <= 0.0 || region.left == nullptr) {
            writeSilence(outs[0], u);
            writeSilence(outs[1], u);
        } else {
            readPosition_ = (segment.position - region.start) / region.length * (region.lastFrame - region.firstFrame) +
                            region.firstFrame;
            if (readPosition_ > region.lastFrame && !overrunLogged_) {
                overrunLogged_ = true;
                std::ostringstream line;
                line << "ARS ramPos > ram->b len" << duration << " pos:" << position;
                TraceLog::error(line.str());
            }
            // File frames per output frame: 88200 frames over 4 quarter notes, with a block of 441
            // frames lasting 0.02, give 88200 * 0.02 / (4 * 441) = 1.
            const double step = (region.lastFrame - region.firstFrame) * segment.length / (region.length * exact);
            const Sample* rows[2] = {region.left, region.right != nullptr ? region.right : nullptr};
            OLAStretcher* stretchers[2] = {&leftStretcher_, &rightStretcher_};
            // Taken before the loop, because the first channel overwrites declickGain_ with its
            // end value.
            const float segmentGain = declickGain_;
            for (int c = 0; c < 2; ++c) {
                if (outs[c] == nullptr)
                    continue;
                if (rows[c] == nullptr) {
                    writeSilence(outs[c], u);
                    continue;
                }
                if (mode_ == Interpolated) {
                    // Both channels fade along the same curve.
                    float g = segmentGain;
                    render(rows[c], outs[c], u, readPosition_, step, g);
                    declickGain_ = g;
                } else {
                    stretchers[c]->render(rows[c], outs[c], u, transition_, readPosition_, step, region.lastFrame,
                                          region.rateRatio);
                }
            }
        }
        done += u;
        carry = exact - u;
    }
    // Frames no segment reached (more than kMaxSegments pieces, shares that fall short) stay silent.
    if (done < frames) {
        writeSilence(left != nullptr ? left + done : nullptr, frames - done);
        writeSilence(right != nullptr ? right + done : nullptr, frames - done);
    }
}

} // namespace kestro
