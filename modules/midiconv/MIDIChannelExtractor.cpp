/*
 * Sets up an extractor with one output that gives the channel of each message, counted from 0;
 * take in the header hands the number to the shared extractor base.
 */
#include "modules/midiconv/MIDIChannelExtractor.h"

namespace kestro {

namespace {
namespace m_i_d_i_channel_extractor {
constexpr const char* kOutputNames[] = {"Channel Number [0, 15]"};
} // namespace m_i_d_i_channel_extractor
} // namespace

// The module declares no parameters here, and presets are switched off along with randomizing.
MIDIChannelExtractor::MIDIChannelExtractor(int discrete)
    : MIDIValueExtractor({.typeId = "com.kestro.MIDIChannelExtractor", .typeName = "Channel Extractor",
                          .ports = {.sampleOut = 1, .midiIn = 1},
                          .capabilitiesOff = CapRandomize | CapPresets, .guiState = 2,
                          .outputNames = m_i_d_i_channel_extractor::kOutputNames,
                          .discreteTypeId = "com.kestro.discrete.MIDIChannelExtractor"},
                         discrete != 0) {}

} // namespace kestro
