/*
 * Describes the pitch bend reader to its base: one MIDI input, one sample output and the type id
 * of the discrete variant. The decoding is in the take template in the header, which reports its
 * value for output 0.
 */
#include "modules/midiconv/MIDIPitchbendExtractor.h"

namespace kestro {

namespace {
namespace m_i_d_i_pitchbend_extractor {
constexpr const char* kOutputNames[] = {"Normalized Value [-1,1]"};
} // namespace m_i_d_i_pitchbend_extractor
} // namespace

MIDIPitchbendExtractor::MIDIPitchbendExtractor(int discrete)
    : MIDIValueExtractor({.typeId = "com.kestro.MIDIPitchbendExtractor", .typeName = "Pitchbend Extractor",
                          .ports = {.sampleOut = 1, .midiIn = 1},
                          .capabilitiesOff = CapRandomize | CapPresets, .guiState = 2,
                          .outputNames = m_i_d_i_pitchbend_extractor::kOutputNames,
                          .discreteTypeId = "com.kestro.discrete.MIDIPitchbendExtractor"},
                         discrete != 0) {}

} // namespace kestro
