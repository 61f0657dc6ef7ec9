/*
 * Gives translated names for control kinds, one by number and one as the chooser's whole list.
 */
#include "gui/params/GUIControlKinds.h"

#include "engine/parameters/ParameterGuiKind.h"

#include <wx/intl.h>

namespace kestro {

std::string guiControlKindName(std::int32_t kind) {
    const std::string name(guiKindChooserName(kind));
    return std::string(wxGetTranslation(wxString::FromUTF8(name)).utf8_str());
}

std::vector<wxString> guiControlChooserLabels() {
    // The order must match kChooserKinds entry by entry, since a label belongs to the kind at the
    // same index: "Text Box" at index 12 stands for kind 4.
    static const char* const labels[] = {"No GUI",      "Slider",    "Checkbox",       "Choice",
                                         "Button",      "Label",     "LED",            "Large Label",
                                         "Knob",        "Vertical Slider", "LED (Gate)", "Switch Button",
                                         "Text Box",    "Text Area", "Medium Label",   "Slider (No Text Box)"};
    std::vector<wxString> out;
    for (const char* label : labels)
        out.push_back(wxGetTranslation(label));
    return out;
}

} // namespace kestro
