#pragma once

namespace kestro {

// Binds the catalogue classes of the spectral modules (analysis,
// resynthesis and the operators on their planes) to their constructors. A
// class already bound to the same constructor is left as it is, so a second
// call does nothing. False when a class could not be bound (the catalogue
// logs why). Start-up or GUI thread; not while another thread creates
// modules.
bool registerSpectralModules();

} // namespace kestro
