/*
 * Maps parameter GUI kind numbers to chooser and layout names, and layout names back to kinds.
 * Both directions use one constant table whose row index is the kind number, so the returned views
 * point at literals and stay valid.
 */
#include "engine/parameters/ParameterGuiKind.h"

#include <array>

namespace kestro {

namespace {

struct KindNames {
    std::string_view chooser;
    std::string_view layout;
};

// Row order must follow the enum: GuiKnob is 14, so "Knob" has to stay at index 14.
constexpr std::array<KindNames, 20> kNames = {{
    {"No GUI", "nogui"},
    {"Slider", "slider"},
    {"Checkbox", "checkbox"},
    {"Choice", "choice"},
    {"Text Box", "textbox"},
    {"Text Area", "textarea"},
    {"Button", "button"},
    {"File Selector", ""},
    {"MediaPool Shortcut", ""},
    {"Toggle Button", ""},
    {"Label", "label"},
    {"LED", "led"},
    {"Command Button", ""},
    {"Label (Large)", "largelabel"},
    {"Knob", "knob"},
    {"Vertical Slider", "verticalslider"},
    {"LED (Gate)", "gateled"},
    {"Switch Button", "switchbutton"},
    {"Label (Medium)", "mediumlabel"},
    {"Slider (No Text Box)", "slidernotext"},
}};

// Stored numbers may lie outside the table, so both lookups must ask this before indexing.
bool known(std::int32_t kind) { return kind >= 0 && kind < static_cast<std::int32_t>(kNames.size()); }

} // namespace

std::string_view guiKindChooserName(std::int32_t kind) {
    return known(kind) ? kNames[kind].chooser : std::string_view("Unknown");
}

std::string_view guiKindLayoutName(std::int32_t kind) {
    return known(kind) ? kNames[kind].layout : std::string_view();
}

bool guiKindFromLayoutName(std::string_view name, ParameterGuiKind& kind) {
    // Empty is the answer for a kind without a layout name, so it must not select one.
    if (name.empty())
        return false;
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (kNames[i].layout == name) {
            kind = static_cast<ParameterGuiKind>(i);
            return true;
        }
    }
    return false;
}

} // namespace kestro
