/*
 * Describes the program change reader to its base: one MIDI input, one sample output and the type
 * id of the discrete variant. The take template in the header passes on the program number as it
 * is, from 0 to 127, without scaling it.
 */
#include "modules/midiconv/MIDIProgramChangeExtractor.h"

namespace kestro {

namespace {
namespace m_i_d_i_program_change_extractor {
constexpr const char* kOutputNames[] = {"Program Number [0, 127]"};
} // namespace m_i_d_i_program_change_extractor
} // namespace

MIDIProgramChangeExtractor::MIDIProgramChangeExtractor(int discrete)
    : MIDIValueExtractor({.typeId = "com.kestro.MIDIProgramChangeExtractor", .typeName = "Program Change Extractor",
                          .ports = {.sampleOut = 1, .midiIn = 1},
                          .capabilitiesOff = CapRandomize | CapPresets, .guiState = 2,
                          .outputNames = m_i_d_i_program_change_extractor::kOutputNames,
                          .discreteTypeId = "com.kestro.discrete.MIDIProgramChangeExtractor"},
                         discrete != 0) {}

} // namespace kestro
