#pragma once

namespace kestro {

// Makes VSTFactory the provider of the Factory's VST slot. Call before the
// Factory is first built (programs that make modules call it beside
// registerModuleMakers).
bool registerVST2Factory();

} // namespace kestro
