/*
 * Ties the class names of the envelope family to the functions that build them: one constant table
 * pairs each name with a makeBuiltin instance, and registerEnvelopeModules hands it to
 * BuiltinCatalogue::bindMakers and passes the result back.
 */
#include "modules/envelopes/registerEnvelopeModules.h"

#include "engine/factory/BuiltinCatalogue.h"
#include "engine/factory/Generator.h"
#include "modules/envelopes/BasicADSREnvelope.h"
#include "modules/envelopes/BasicAHDSREnvelope.h"
#include "modules/envelopes/BasicExpEnvelope.h"
#include "modules/envelopes/Envelope.h"
#include "modules/envelopes/EnvelopeFollower.h"
#include "modules/envelopes/EnvelopeSynced.h"
#include "modules/envelopes/Smoother.h"
#include "modules/envelopes/ExpEnvelope.h"
#include "modules/envelopes/Sanitizer.h"
#include "modules/envelopes/VorbelAR.h"

namespace kestro {

namespace {
namespace envelope_modules {

// The strings are lookup keys and must match the catalogue's class names, since an unknown name
// makes registration return false. Envelope is the one row that gives makeBuiltin a second type
// argument, int.
constexpr MakerBinding kBindings[] = {
    {"Sanitizer", &makeBuiltin<Sanitizer>},
    {"ExpEnvelope", &makeBuiltin<ExpEnvelope>},
    {"BasicExpEnvelope", &makeBuiltin<BasicExpEnvelope>},
    {"VorbelAR", &makeBuiltin<VorbelAR>},
    {"BasicADSREnvelope", &makeBuiltin<BasicADSREnvelope>},
    {"BasicAHDSREnvelope", &makeBuiltin<BasicAHDSREnvelope>},
    {"Envelope", &makeBuiltin<Envelope, int>},
    {"EnvelopeSynced", &makeBuiltin<EnvelopeSynced>},
    {"EnvelopeFollower", &makeBuiltin<EnvelopeFollower>},
    {"Smoother", &makeBuiltin<Smoother>},
    {"BasicSmoother", &makeBuiltin<BasicSmoother>},
};

} // namespace envelope_modules
} // namespace

bool registerEnvelopeModules() {
    return BuiltinCatalogue::bindMakers(envelope_modules::kBindings);
}

} // namespace kestro
