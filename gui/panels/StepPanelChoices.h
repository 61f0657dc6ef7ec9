#pragma once

#include <wx/string.h>

#include <cstdint>

class wxChoice;

namespace kestro {

class Vorbel;

// What the step panels' choice rows read of their module.
namespace step_panel {

// The parameter's int value, or fallback when the module has no such one.
std::int32_t intValue(Vorbel& module, std::int32_t id, std::int32_t fallback);
// A stored value outside the items selects the nearest one.
void selectNearest(wxChoice* choice, int index);
// The parameter's name for its row's label; empty without the parameter.
wxString nameOf(Vorbel& module, std::int32_t id);

} // namespace step_panel
} // namespace kestro
