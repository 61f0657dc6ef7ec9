#pragma once

namespace kestro {

// Binds the gate and trigger modules' makers to the built-in catalogue.
bool registerTriggerModules();

} // namespace kestro
