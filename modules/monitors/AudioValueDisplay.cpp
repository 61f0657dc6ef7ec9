/*
 * Takes the first sample of each block and publishes it when it differs from the last one, to be
 * fetched later as the display's name.
 */
#include "modules/monitors/AudioValueDisplay.h"

#include "engine/dsp/DSPInfo.h"

#include <algorithm>
#include <cmath>

namespace kestro {

namespace {
namespace audio_value_display {

// The terminal variant has its own type id and no output.
ModuleShape shape(bool terminal) {
    return {.typeId = terminal ? "com.kestro.AudioValueDisplay.Terminal" : "com.kestro.AudioValueDisplay",
            .typeName = "Audio Value Display",
            .ports = {.sampleIn = 1, .sampleOut = terminal ? 0u : 1u},
            .capabilitiesOff = CapRandomize | CapPresets,
            .guiState = 2};
}

} // namespace audio_value_display
} // namespace

AudioValueDisplay::AudioValueDisplay(int terminal)
    : ValueDisplay(audio_value_display::shape(terminal == 1), terminal == 1, {ParamMode}) {}

void AudioValueDisplay::show() {
    // Done before the early return below, so the audio passes even when the shown value stays the
    // same.
    if (sampleOutCount > 0)
        std::copy_n(sampleIn[ValueIn], dspInfo->bufferSize, sampleOut[ValueOut]);
    const double first = static_cast<double>(sampleIn[ValueIn][0]);
    // A comparison with a NaN counts as equal: NaN never renames.
    if (first == shown_ || std::isnan(first) || std::isnan(shown_))
        return;
    // It starts at DBL_MAX, so a first sample of 0 counts as a change and is published.
    shown_ = first;
    latest_.publish(first);
}

bool AudioValueDisplay::takeName(std::string& name) { return takeNumberName(latest_, name); }

} // namespace kestro
