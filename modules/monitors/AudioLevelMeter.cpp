/*
 * Copies each input to its output and measures it into that channel's own record. The decay for a
 * whole block is worked out when the DSP settings are set or change, so process() only adapts it
 * to the block at hand.
 */
#include "modules/monitors/AudioLevelMeter.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/dsp/ShortBlockMeter.h"

#include <algorithm>
#include <cmath>

namespace kestro {

namespace {
namespace level_meter {

constexpr ModuleShape kShape{.typeId = "com.kestro.AudioLevelMeter", .typeName = "Level Meter",
                             .ports = {.sampleIn = AudioLevelMeter::kChannels, .sampleOut = AudioLevelMeter::kChannels},
                             .capabilitiesOff = CapMIDIControl | CapRandomize | CapPresets};

} // namespace level_meter
} // namespace

AudioLevelMeter::AudioLevelMeter() : KitModule(level_meter::kShape) {}

void AudioLevelMeter::initDSP() {
    KitModule::initDSP();
    takeBlockTiming();
}

void AudioLevelMeter::dspInfoChanged() {
    KitModule::dspInfoChanged();
    takeBlockTiming();
}

void AudioLevelMeter::takeBlockTiming() {
    const DSPInfo* info = getDSPInfo();
    // Without usable settings the earlier timing stays, which also avoids a division by zero
    // below.
    if (!info || info->sampleRate <= 0 || info->blockSize <= 0)
        return;
    blockSeconds_ = info->blockSize / info->sampleRate;
    // Ten halvings a second: a block of 0.01 s gives 0.5^0.1, about 0.933, and ten such blocks
    // halve the level.
    decay_ = std::pow(0.5, 10.0 * blockSeconds_);
}

void AudioLevelMeter::process() {
    const std::int32_t frames = dspInfo->bufferSize;
    double decay = decay_;
    double seconds = blockSeconds_;
    shortBlockMeterStep(*dspInfo, decay, seconds);
    for (std::uint32_t k = 0; k < sampleInCount && k < sampleOutCount; ++k) {
        std::copy_n(sampleIn[k], frames, sampleOut[k]);
        if (PortMeter* record = channelMeter(k))
            record->update(sampleIn[k], static_cast<std::size_t>(frames), decay, seconds);
    }
}

} // namespace kestro
