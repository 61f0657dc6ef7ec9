#pragma once

namespace kestro {

// Binds the OSC family's makers to their catalogue class names; true when
// every binding holds.
bool registerOSCModules();

} // namespace kestro
