#pragma once

namespace kestro {

// Binds the catalogue classes of the basic signal modules (operators,
// constant, clip, counter, envelopes, accumulator, change detector, shift
// register, allpass filters) to their constructors. A class already bound to
// the same constructor is left as it is, so a second call does nothing.
// False when a class could not be bound (the catalogue logs why).
// Start-up or GUI thread; not while another thread creates modules.
bool registerBasicModules();

} // namespace kestro
