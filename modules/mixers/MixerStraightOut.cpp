/*
 * Gives each channel its own gain, input s to output s, with nothing summed. A change found at the
 * start of a block sets up a linear ramp from the current gains to the new targets; the ramp may
 * run over several blocks, and once it ends the gains are applied as constants. Strip names are
 * carried over to the ports.
 */
#include "modules/mixers/MixerStraightOut.h"

#include "engine/dsp/ApplyGain.h"
#include "engine/dsp/DSPInfo.h"

#include <algorithm>

namespace kestro {

MixerStraightOut::MixerStraightOut(unsigned short strips)
    : Mixer(std::max<unsigned>(1, strips), 1, std::max<unsigned>(1, strips), 0,
            Switches{.solo = false, .pan = false, .master = false}, "", "") {
    const std::string count = std::to_string(strips_);
    setTypeId("com.kestro.MultiGain" + count);
    typeName = "Multi Gain " + count;
}

void MixerStraightOut::updateChannelNames() {
    KitModule::updateChannelNames();
    for (const auto& [strip, name] : stripNames_) {
        const auto s = static_cast<std::size_t>(strip);
        if (s < inputs.size())
            inputs[s].name = name;
        if (s < outputs.size())
            outputs[s].name = name;
    }
}

void MixerStraightOut::setStripName(std::int32_t index, const std::string& name) {
    Mixer::setStripName(index, name);
    if (index >= 0 && static_cast<std::size_t>(index) < outputs.size() && static_cast<std::uint32_t>(index) < strips_)
        outputs[static_cast<std::size_t>(index)].name = name;
}

void MixerStraightOut::process() {
    const std::int32_t b = dspInfo->bufferSize;
    std::int32_t i = 0;
    const bool change = takeChange();
    if (ramping_ || change) {
        if (change) {
            ramping_ = true;
            remaining_ = rampLength_;
            for (std::uint32_t s = 0; s < strips_; ++s) {
                // stripEnds_ keeps the exact target for the end of the ramp. From a start of 0.2
                // to a target of 0.7 over 100 samples the increment is 0.005.
                const double target = stripEnds_[s] = stripTarget(s, false);
                stripIncrements_[s] = (target - rampFrom(stripGains_[s], target)) / rampLength_;
            }
        }
        // A ramp can end inside a block: with 100 samples remaining and blocks of 64, the first
        // block ramps 64, the second 36, and its other 28 take the constant gain from i on.
        const auto n = static_cast<std::int32_t>(std::min<std::uint32_t>(static_cast<std::uint32_t>(b), remaining_));
        remaining_ -= static_cast<std::uint32_t>(n);
        for (; i < n; ++i)
            for (std::uint32_t s = 0; s < strips_; ++s) {
                sampleOut[s][i] = static_cast<Sample>(applyGain(stripGains_[s], sampleIn[s][i]));
                stripGains_[s] += stripIncrements_[s];
            }
        if (remaining_ == 0) {
            ramping_ = false;
            // Adding increments gathers rounding error, so the gains are set to the exact targets;
            // a muted strip then reaches the 0.0 tested below.
            std::copy(stripEnds_.begin(), stripEnds_.end(), stripGains_.begin());
        } else {
            meterOutputs();
            return;
        }
    }
    for (std::uint32_t s = 0; s < strips_; ++s) {
        const double g = stripGains_[s];
        if (g == 0.0) {
            std::fill(sampleOut[s] + i, sampleOut[s] + b, Sample(0));
            continue;
        }
        for (std::int32_t j = i; j < b; ++j)
            sampleOut[s][j] = static_cast<Sample>(g * sampleIn[s][j]);
    }
    meterOutputs();
}

} // namespace kestro
