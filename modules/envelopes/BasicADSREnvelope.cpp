/*
 * Sets up the shared stage envelope without a hold stage.
 */
#include "modules/envelopes/BasicADSREnvelope.h"

namespace kestro {

namespace {
namespace basic_adsr_envelope {

// BasicStageEnvelope reads its inputs by position, so this order must match the Inputs enum and
// the base's own AdsrInput.
constexpr const char* kInputNames[] = {"Attack Time (ms) [0,...]", "Decay Time (ms) [0,...]",
                                       "Sustain (%) [0,...]",      "Release Time (ms) [0,...]",
                                       "Gate Input",               "Retrigger Input"};

} // namespace basic_adsr_envelope
} // namespace

BasicADSREnvelope::BasicADSREnvelope()
    : BasicStageEnvelope("com.kestro.BasicADSREnvelope", "Basic ADSR", false, basic_adsr_envelope::kInputNames) {}

} // namespace kestro
