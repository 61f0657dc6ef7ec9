/*
 * Copies each input to the output of the same number, by block or by sample. A terminal is built
 * with no outputs, so both copy loops have nothing to do.
 */
#include "modules/routing/AudioDummy.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/module/NumberedTypeId.h"

#include <cstring>
#include <string>

namespace kestro {

namespace {
namespace audio_dummy {
std::string typeIdFor(std::uint32_t channels, bool terminal) {
    // One and two channels share the plain id; from three up the count becomes part of it.
    if (channels <= 2)
        return terminal ? "com.kestro.DummyTerminal" : "com.kestro.Dummy";
    return numberedTypeId(terminal ? "DummyTerminal" : "Dummy", channels);
}
} // namespace audio_dummy
} // namespace

AudioDummy::AudioDummy(std::uint32_t channels, bool terminal)
    : TerminalDummy({.typeId = audio_dummy::typeIdFor(channels, terminal).c_str(), .typeName = "Audio Dummy",
                     .ports = {.sampleIn = channels, .sampleOut = terminal ? 0u : channels},
                     .capabilitiesOn = CapSampleMode, .capabilitiesOff = CapRandomize | CapPresets, .guiState = 2},
                    terminal),
      channels_(channels) {}

void AudioDummy::process() {
    const std::size_t bytes = static_cast<std::size_t>(dspInfo->bufferSize) * sizeof(Sample);
    // The two-channel form copies to both outputs regardless. Other widths skip an unconnected
    // output, whose buffer then keeps its old contents.
    for (std::uint32_t k = 0; k < sampleOutCount; ++k)
        if (channels_ == 2 || outputs[k].connectionCount > 0)
            std::memcpy(sampleOut[k], sampleIn[k], bytes);
}

void AudioDummy::processSample() {
    for (std::uint32_t k = 0; k < sampleOutCount; ++k)
        sampleOutValues[k] = sampleInValues[k];
}

} // namespace kestro
