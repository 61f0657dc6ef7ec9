#pragma once

#include <string>

namespace kestro {

class VorbelGroup;
class VorbelMainWindow;

// The group's new catalogue path after it was saved as baseName: up to and
// including the last "\t" (backslash, t) followed by baseName, or the path
// unchanged when it has no such separator.
std::string savedGroupDisplayPath(const std::string& displayPath, const std::string& baseName);

// Saves group as a group file chosen through window's file dialog (group
// files, save mode, the group's name + ".vgrp" proposed, each '/' of the
// name as '_'): its type id
// becomes "com.kestro.groups." + the file's base name, its name the base
// name, its catalogue path as savedGroupDisplayPath says. When the file
// cannot be written, the group keeps its type id, name and path and
// nothing is registered. A chosen name without ".vgrp" gets it, and when
// that file exists the user is asked before it is replaced. True when the
// file was written.
bool saveGroupFile(VorbelMainWindow& window, VorbelGroup* group);

} // namespace kestro
