#pragma once

namespace kestro {

// Binds the envelope family's catalogue classes to their makers. Idempotent;
// false when a class name is missing from the catalogue.
bool registerEnvelopeModules();

} // namespace kestro
