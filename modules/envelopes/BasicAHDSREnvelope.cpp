/*
 * Sets up the shared stage envelope with its hold stage.
 */
#include "modules/envelopes/BasicAHDSREnvelope.h"

namespace kestro {

namespace {
namespace basic_ahdsr_envelope {

// Hold must stay at index 1: the base shifts each input after the attack up by one, so decay moves
// from 1 to 2.
constexpr const char* kInputNames[] = {"Attack Time (ms) [0,...]", "Hold Time (ms) [0,...]",
                                       "Decay Time (ms) [0,...]",  "Sustain (%) [0,...]",
                                       "Release Time (ms) [0,...]", "Gate Input",
                                       "Retrigger Input"};

} // namespace basic_ahdsr_envelope
} // namespace

BasicAHDSREnvelope::BasicAHDSREnvelope()
    : BasicStageEnvelope("com.kestro.BasicAHDSREnvelope", "Basic AHDSR", true, basic_ahdsr_envelope::kInputNames) {}

} // namespace kestro
