#pragma once

namespace kestro {

// Binds the filter family's catalogue classes to their makers. Idempotent;
// false when a class name is missing from the catalogue.
bool registerFilterModules();

} // namespace kestro
