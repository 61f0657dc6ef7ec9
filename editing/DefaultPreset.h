#pragma once

#include <string>

namespace kestro {

class Vorbel;

// The default preset file of a module type under folder
// (folder/presets/default/<type id>.vprs), or empty, logged, when the type
// id could leave that folder or name a hidden file ("/", "\", NUL, a
// leading ".") or is empty.
std::string defaultPresetPath(const std::string& folder, const std::string& typeId);

// A new module of a type with presets takes its type's default preset:
// the user's product folder first, then the folder "Application.baseDir"
// names; a file that does not hold presets of the module's type counts as
// none. The first preset of the file is recalled. False when no file was
// read, and the module's presets are then as they were.
//
// GUI thread.
bool loadDefaultPreset(Vorbel& module);

} // namespace kestro
