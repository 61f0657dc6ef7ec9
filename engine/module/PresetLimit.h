#pragma once

#include <cstddef>

namespace kestro {

class Vorbel;

// The most presets the add commands (OSC preset_add, the editor's Add) let
// a bank grow to: a sender looping preset_add must not fill the memory.
// Reading a preset file has its own bound.
constexpr std::size_t kMaxAddedPresets = 1024;

// True, with an error line, when the module's bank holds kMaxAddedPresets
// already. GUI thread.
bool refusePresetAdd(Vorbel& module);

} // namespace kestro
