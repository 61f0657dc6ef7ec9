#pragma once

#include <wx/defs.h>

class wxListCtrl;
class wxWindow;

namespace kestro {

class Vorbel;

// A report list of the module's presets, a row each in bank order with the
// preset's index as item data; with readOnlyColumn a second column marks
// the read-only ones "X".
wxListCtrl* makePresetList(wxWindow* parent, wxWindowID id, Vorbel& module, bool readOnlyColumn);

} // namespace kestro
