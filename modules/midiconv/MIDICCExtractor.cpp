/*
 * Sets up the controller extractor's number and value outputs and its 14-bit flag, and mirrors
 * that flag into an atomic. The decoding is done by take in the header, which reads the mirror for
 * every control change.
 */
#include "modules/midiconv/MIDICCExtractor.h"

namespace kestro {

namespace {
namespace cc_extractor {
constexpr const char* kOutputNames[] = {"CC Number [0, 127]", "Normalized Value Output [0, 1]"};
} // namespace cc_extractor
} // namespace

MIDICCExtractor::MIDICCExtractor(int discrete)
    : MIDIValueExtractor({.typeId = "com.kestro.MIDICCExtractor", .typeName = "CC Extractor",
                          .ports = {.sampleOut = 2, .midiIn = 1}, .capabilitiesOff = CapRandomize,
                          .outputNames = cc_extractor::kOutputNames,
                          .discreteTypeId = "com.kestro.discrete.MIDICCExtractor"},
                         discrete != 0) {
    declare(FourteenBitId, FlagDecl{.name = "14bit CCs Mode", .value = false});
}

void MIDICCExtractor::parameterChanged(std::int32_t id, Parameter* parameter) {
    MIDIValueExtractor::parameterChanged(id, parameter);
    // ParamAllChanged is answered too, so a change announced without the flag's own id still
    // reaches take.
    if (id == FourteenBitId || id == ParamAllChanged)
        fourteenBit_ = value<bool>(FourteenBitId, false) ? 1 : 0;
}

} // namespace kestro
