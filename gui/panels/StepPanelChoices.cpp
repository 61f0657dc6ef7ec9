/*
 * Reads module parameters for choice rows with a fallback when one is missing, and keeps
 * selections within the items.
 */
#include "gui/panels/StepPanelChoices.h"

#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"

#include <wx/choice.h>

#include <algorithm>

namespace kestro::step_panel {

std::int32_t intValue(Vorbel& module, std::int32_t id, std::int32_t fallback) {
    std::int32_t value = fallback;
    if (Parameter* p = module.getParameter(id))
        p->getValue(value);
    return value;
}

void selectNearest(wxChoice* choice, int index) {
    const int count = static_cast<int>(choice->GetCount());
    // An empty choice is left alone, as clamp needs a lower bound no greater than the upper. With
    // 4 items, index 9 selects 3.
    if (count > 0)
        choice->SetSelection(std::clamp(index, 0, count - 1));
}

wxString nameOf(Vorbel& module, std::int32_t id) {
    Parameter* p = module.getParameter(id);
    return p ? wxString::FromUTF8(p->getName()) : wxString();
}

} // namespace kestro::step_panel
