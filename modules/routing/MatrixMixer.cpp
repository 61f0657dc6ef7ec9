/*
 * Mixes each input into each output through a gain of its own, gliding from one gain to the next.
 * Parameter ids run input by input and double as the index into points_. parameterChanged() stores
 * a target and then raises a flag; process() and processSample() first take the raised flags
 * through startRequestedRamps(), then runCrossPoint() moves each gain while handing it to the
 * mixing lambda. The ramp state persists between calls, so a ramp can span several blocks.
 */
#include "modules/routing/MatrixMixer.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/module/NumberedTypeId.h"
#include "modules/routing/GainRamp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kestro {

MatrixMixer::MatrixMixer(std::uint32_t count, bool stereo)
    : KitModule({.typeId = numberedTypeId(stereo ? "MatrixMixerS" : "MatrixMixer", static_cast<int>(count)).c_str(),
                 .typeName = "Matrix Mixer",
                 .ports = {.sampleIn = stereo ? 2 * count : count, .sampleOut = stereo ? 2 * count : count},
                 .capabilitiesOn = CapSampleMode}),
      count_(count), stereo_(stereo), points_(new CrossPoint[static_cast<std::size_t>(count) * count]) {
    for (std::uint32_t in = 0; in < count; ++in)
        for (std::uint32_t out = 0; out < count; ++out) {
            char name[48];
            std::snprintf(name, sizeof name, " In %u Out %u", in + 1, out + 1);
            // With a count of 4, input 1 and output 2 give id 1 * 4 + 2 = 6, named In 2 Out 3.
            declare(static_cast<std::int32_t>(in * count + out),
                    NumberDecl{.name = name, .min = 0.0, .max = kMaxGain, .unit = "dB", .gui = GuiKnob,
                               .curve = CurveCubeGain});
        }
}

void MatrixMixer::initDSP() {
    KitModule::initDSP();
    // At least 1, because startRequestedRamps() divides by it.
    rampLength_ = std::max(1, GainRamp::rampLength(dspInfo->sampleRate));
    for (std::size_t k = 0; k < static_cast<std::size_t>(count_) * count_; ++k) {
        // target and restart are left as they are, so a request already published still starts its
        // ramp, now from 0.
        CrossPoint& p = points_[k];
        p.current = p.step = p.end = 0.0;
        p.remaining = 0;
        p.ramping = false;
    }
}

void MatrixMixer::dspInfoChanged() {
    KitModule::dspInfoChanged();
    // A ramp already running keeps its step and remaining count; the new length applies from the
    // next ramp on.
    rampLength_ = std::max(1, GainRamp::rampLength(dspInfo->sampleRate));
}

void MatrixMixer::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    const auto crossPoints = static_cast<std::int32_t>(count_ * count_);
    auto publish = [this](std::int32_t k) {
        // Held to the gain range: values from layouts and links are not.
        const double v = value<double>(k, 0.0);
        CrossPoint& p = points_[static_cast<std::size_t>(k)];
        // NaN fails the comparison and is stored as 0.
        p.target.store(v > 0.0 ? std::min(v, kMaxGain) : 0.0, std::memory_order_relaxed);
        // Raised after the target is stored: this release and the acquire in startRequestedRamps()
        // ensure that the ramp sees this target or a newer one.
        p.restart.store(true, std::memory_order_release);
    };
    if (id == ParamAllChanged) {
        for (std::int32_t k = 0; k < crossPoints; ++k)
            publish(k);
        fromSilence_.store(true, std::memory_order_release);
    } else if (id >= 0 && id < crossPoints) {
        publish(id);
    }
}

// --- render thread ----------------------------------------------------------------------------------

void MatrixMixer::startRequestedRamps() {
    const std::size_t n = static_cast<std::size_t>(count_) * count_;
    if (fromSilence_.exchange(false, std::memory_order_acquire))
        for (std::size_t k = 0; k < n; ++k)
            points_[k].current = 0.0;
    const double inverse = 1.0 / rampLength_;
    for (std::size_t k = 0; k < n; ++k) {
        CrossPoint& p = points_[k];
        // The flag is taken before the target is read, so a change landing in between raises it
        // again and gets another ramp.
        if (!p.restart.exchange(false, std::memory_order_acquire))
            continue;
        p.ramping = true;
        p.remaining = rampLength_;
        p.end = p.target.load(std::memory_order_relaxed);
        // Measured from the gain in use, so a ramp restarted halfway does not jump: from 0.5 to 1
        // over 100 samples the step is 0.005.
        p.step = (p.end - p.current) * inverse;
    }
}

template <class Mix>
void MatrixMixer::runCrossPoint(CrossPoint& p, std::int32_t frames, Mix&& mix) {
    std::int32_t k = 0;
    if (p.ramping) {
        // With 100 samples remaining and blocks of 64, the first block ramps 64 and returns; the
        // second ramps 36 and mixes its last 28 at the end gain.
        const std::int32_t n = std::min(frames, p.remaining);
        p.remaining -= n;
        for (; k < n; ++k) {
            mix(k, p.current);
            p.current += p.step;
        }
        if (p.remaining > 0)
            return;
        // Setting current to end below drops the rounding error of the summed steps, so a ramp to
        // 0 finishes at exactly 0 and the zero test can skip it.
        p.ramping = false;
        p.step = 0.0;
        // A target published since the ramp started is the next ramp's.
        p.current = p.end;
    }
    const double gain = p.current;
    // A cross-point held at 0 adds nothing, not 0 x its input: a NaN or an
    // infinity on an input stays off the outputs it is not mixed into.
    if (gain == 0.0)
        return;
    for (; k < frames; ++k)
        mix(k, gain);
}

void MatrixMixer::process() {
    const std::int32_t h = dspInfo->bufferSize;
    startRequestedRamps();
    for (std::uint32_t k = 0; k < sampleOutCount; ++k)
        std::memset(sampleOut[k], 0, static_cast<std::size_t>(h) * sizeof(Sample));
    const std::uint32_t per = stereo_ ? 2 : 1;
    for (std::uint32_t in = 0; in < count_; ++in)
        for (std::uint32_t out = 0; out < count_; ++out) {
            const Sample* left = sampleIn[in * per];
            Sample* leftOut = sampleOut[out * per];
            if (per == 1) {
                runCrossPoint(points_[in * count_ + out], h,
                              [&](std::int32_t k, double g) { leftOut[k] += static_cast<Sample>(g * left[k]); });
                continue;
            }
            const Sample* right = sampleIn[in * per + 1];
            Sample* rightOut = sampleOut[out * per + 1];
            // One run serves both channels: a run per channel would advance the shared ramp twice
            // per sample.
            runCrossPoint(points_[in * count_ + out], h, [&](std::int32_t k, double g) {
                leftOut[k] += static_cast<Sample>(g * left[k]);
                rightOut[k] += static_cast<Sample>(g * right[k]);
            });
        }
}

void MatrixMixer::processSample() {
    startRequestedRamps();
    const std::uint32_t per = stereo_ ? 2 : 1;
    for (std::uint32_t out = 0; out < count_; ++out) {
        // Summed in samples, cross-point by cross-point, as the block form
        // sums into its output blocks: the two forms agree in every build.
        Sample sum[2] = {0, 0};
        for (std::uint32_t in = 0; in < count_; ++in)
            runCrossPoint(points_[in * count_ + out], 1, [&](std::int32_t, double g) {
                for (std::uint32_t c = 0; c < per; ++c)
                    sum[c] += static_cast<Sample>(g * sampleInValues[in * per + c]);
            });
        for (std::uint32_t c = 0; c < per; ++c)
            sampleOutValues[out * per + c] = sum[c];
    }
}

} // namespace kestro
