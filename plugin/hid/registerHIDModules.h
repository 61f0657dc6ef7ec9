#pragma once

namespace kestro {

// Binds the HID-to-MIDI module's maker in the built-in catalogue. Called
// beside registerModuleMakers by every program that makes modules of the
// plug-in.
void registerHIDModules();

} // namespace kestro
