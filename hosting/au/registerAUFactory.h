#pragma once

namespace kestro {

// Installs the Audio Unit sub-factory as the provider of the Factory's AU
// slot, with its aliases.
bool registerAUFactory();

} // namespace kestro
