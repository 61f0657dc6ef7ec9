#pragma once

namespace kestro {

// Binds the value family (triggers and clocks, variables, value lists,
// lookup tables, maps, stacks) to its catalogue rows; false when a binding
// was refused. GUI thread, at start-up.
bool registerValueModules();

} // namespace kestro
