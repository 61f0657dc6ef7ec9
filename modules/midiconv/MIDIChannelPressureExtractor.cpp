/*
 * Sets up an extractor with one output for the amount of channel pressure messages, scaled to 0..1
 * by take in the header.
 */
#include "modules/midiconv/MIDIChannelPressureExtractor.h"

namespace kestro {

namespace {
namespace m_i_d_i_channel_pressure_extractor {
constexpr const char* kOutputNames[] = {"Normalized Value Output [0, 1]"};
} // namespace m_i_d_i_channel_pressure_extractor
} // namespace

// The discrete argument picks the variant, and both share the one output name. No parameters are
// declared here, and presets are off.
MIDIChannelPressureExtractor::MIDIChannelPressureExtractor(int discrete)
    : MIDIValueExtractor({.typeId = "com.kestro.MIDIChannelPressureExtractor", .typeName = "Channel Pressure Extractor",
                          .ports = {.sampleOut = 1, .midiIn = 1},
                          .capabilitiesOff = CapRandomize | CapPresets, .guiState = 2,
                          .outputNames = m_i_d_i_channel_pressure_extractor::kOutputNames,
                          .discreteTypeId = "com.kestro.discrete.MIDIChannelPressureExtractor"},
                         discrete != 0) {}

} // namespace kestro
