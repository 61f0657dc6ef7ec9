#pragma once

namespace kestro {

// Binds every module family of this library to the built-in catalogue, so
// the factory builds the real modules instead of placeholders. Every
// program that creates modules calls it once at start-up, before the first
// layout is read (the library is static: nothing here runs by itself).
// Calling it again does nothing. False when a family could not bind a
// class (logged by the catalogue).
// Start-up or GUI thread; not while another thread creates modules.
bool registerModuleMakers();

} // namespace kestro
