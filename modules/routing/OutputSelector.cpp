/*
 * Sends one input signal to the output, or the two neighbouring outputs, that an index signal
 * points at. process() and processSample() both leave the choice and the gains to spread(), which
 * calls back with an output channel and a value. process() marks the channels it writes in
 * written_, and the next block uses those marks to clear just these, unless something else may
 * have left samples behind.
 */
#include "modules/routing/OutputSelector.h"

#include "engine/dsp/DSPInfo.h"
#include "modules/routing/SelectorIndex.h"
#include "modules/routing/StereoPortNames.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace kestro {

OutputSelector::OutputSelector(std::uint32_t count, bool stereo)
    : SelectorModule({.typeId = typeIdFor("OutputSelector", count, stereo).c_str(), .typeName = "Output Selector",
                      .ports = {.sampleIn = stereo ? 3u : 2u, .sampleOut = stereo ? 2 * count : count},
                      .capabilitiesOn = CapSampleMode},
                     count, stereo),
      written_(new std::uint8_t[stereo ? 2 * count : count]()) {}

void OutputSelector::updateChannelNames() {
    KitModule::updateChannelNames();
    char text[64];
    std::snprintf(text, sizeof text, "Output to use [1,%u]", count_);
    if (stereo_) {
        inputs[0].name = "Left Input";
        inputs[1].name = "Right Input";
        inputs[2].name = text;
        nameStereoPorts(outputs, "Output  ");
    } else {
        inputs[0].name = "Audio Input";
        inputs[1].name = text;
    }
}

// An index of 2.25 gives k = 2 and f = 0.25: the second output (lower = 1) gets the larger share
// and the third the rest. Indexes below 1, or from count_ + 1 up, write nothing.
template <class Write>
void OutputSelector::spread(double index, std::int32_t interpolation, const double x[2], Write&& write) {
    std::int32_t k = 0;
    double f = 0.0;
    if (!selector_index::decompose(index, k, f) || k <= 0 || static_cast<std::uint32_t>(k) > count_)
        return;
    const std::uint32_t per = stereo_ ? 2 : 1;
    const auto lower = static_cast<std::uint32_t>(k - 1);
    if (f > 0.0) {
        // At f = 0.5 Linear gives 0.5 and 0.5, while Pan gives about 0.707 on each side, keeping
        // the sum of the squared gains at 1.
        double g1 = 1.0 - f, g2 = f;
        if (interpolation != Linear) {
            const double theta = f * selector_index::kHalfPi;
            g1 = std::cos(theta);
            g2 = std::sin(theta);
        }
        for (std::uint32_t c = 0; c < per; ++c) {
            write(lower * per + c, g1 * x[c]);
            // Past the last output there is no upper neighbour: with 8 outputs, index 8.5 writes
            // the eighth at its reduced gain and drops the other share.
            if (static_cast<std::uint32_t>(k) < count_)
                write((lower + 1) * per + c, g2 * x[c]);
        }
        return;
    }
    for (std::uint32_t c = 0; c < per; ++c)
        write(lower * per + c, x[c]);
}

void OutputSelector::process() {
    const std::int32_t h = dspInfo->bufferSize;
    // A block longer than the last reaches samples that block's clearing left
    // alone: clear every output once.
    const bool fresh = currentTime != nextBlockTime_ || othersWrite_ || h > lastBlockFrames_;
    nextBlockTime_ = currentTime + static_cast<std::uint64_t>(h);
    lastBlockFrames_ = h;
    // Read by the next block: after a block involving another mode, written_ does not account for
    // everything in the outputs, so all are cleared.
    othersWrite_ = getBlockMode() != ModeProcess || getSettledMode() != ModeProcess;
    for (std::uint32_t k = 0; k < sampleOutCount; ++k) {
        if (fresh || written_[k])
            std::memset(sampleOut[k], 0, static_cast<std::size_t>(h) * sizeof(Sample));
        written_[k] = 0;
    }
    const std::int32_t interpolation = interpolation_;
    const std::uint32_t per = stereo_ ? 2 : 1;
    // The index follows the audio: input 1 for mono, input 2 for stereo.
    const Sample* index = sampleIn[per];
    for (std::int32_t i = 0; i < h; ++i) {
        const double x[2] = {sampleIn[0][i], stereo_ ? static_cast<double>(sampleIn[1][i]) : 0.0};
        spread(index[i], interpolation, x, [&](std::uint32_t port, double v) {
            sampleOut[port][i] = static_cast<Sample>(v);
            written_[port] = 1;
        });
    }
}

void OutputSelector::processSample() {
    // Each output value is cleared on each call, so written_ plays no part here.
    for (std::uint32_t k = 0; k < sampleOutCount; ++k)
        sampleOutValues[k] = 0;
    const std::uint32_t per = stereo_ ? 2 : 1;
    const double x[2] = {sampleInValues[0], stereo_ ? static_cast<double>(sampleInValues[1]) : 0.0};
    spread(sampleInValues[per], interpolation_, x, [&](std::uint32_t port, double v) {
        sampleOutValues[port] = static_cast<Sample>(v);
    });
}

} // namespace kestro
