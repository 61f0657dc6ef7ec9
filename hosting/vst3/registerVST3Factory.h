#pragma once

namespace kestro {

// Installs the VST3 sub-factory as the provider of the Factory's VST3 slot.
bool registerVST3Factory();

} // namespace kestro
