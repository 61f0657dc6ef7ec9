/*
 * Sets up the two outputs of the extractor in its audio or discrete form; take, a template in the
 * header, fills them from key pressure messages.
 */
#include "modules/midiconv/MIDIAftertouchExtractor.h"

namespace kestro {

namespace {
namespace m_i_d_i_aftertouch_extractor {
// The order must match the indices take passes to set: 0 for the note, 1 for the pressure divided
// by 127.
constexpr const char* kOutputNames[] = {"Note Number [0, 127]", "Normalized Value Output [0, 1]"};
} // namespace m_i_d_i_aftertouch_extractor
} // namespace

MIDIAftertouchExtractor::MIDIAftertouchExtractor(int discrete)
    : MIDIValueExtractor({.typeId = "com.kestro.MIDIAftertouchExtractor", .typeName = "Aftertouch Extractor",
                          .ports = {.sampleOut = 2, .midiIn = 1},
                          .capabilitiesOff = CapRandomize | CapPresets, .guiState = 2,
                          .outputNames = m_i_d_i_aftertouch_extractor::kOutputNames,
                          .discreteTypeId = "com.kestro.discrete.MIDIAftertouchExtractor"},
                         discrete != 0) {}

} // namespace kestro
