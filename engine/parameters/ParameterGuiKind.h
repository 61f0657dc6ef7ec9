#pragma once

#include <cstdint>
#include <string_view>

namespace kestro {

// The control a module window shows for a parameter. Other numbers may be
// stored; they have no names.
enum ParameterGuiKind : std::int32_t {
    GuiNone = 0,
    GuiSlider = 1,
    GuiCheckbox = 2,
    GuiChoice = 3,
    GuiTextBox = 4,
    GuiTextArea = 5,
    GuiButton = 6,
    GuiFileSelector = 7,
    GuiMediaPoolShortcut = 8,
    GuiToggleButton = 9,
    GuiLabel = 10,
    GuiLED = 11,
    GuiCommandButton = 12,
    GuiLabelLarge = 13,
    GuiKnob = 14,
    GuiVerticalSlider = 15,
    GuiLEDGate = 16,
    GuiSwitchButton = 17,
    GuiLabelMedium = 18,
    GuiSliderNoTextBox = 19,
};

// The name the kind chooser shows: "Slider", "Label (Large)", ...;
// "Unknown" for numbers without a kind.
std::string_view guiKindChooserName(std::int32_t kind);

// The name layout files use ("slider", "largelabel", ...); empty for kinds
// that cannot be written there.
std::string_view guiKindLayoutName(std::int32_t kind);

// The kind of a layout name; false and kind untouched for unknown names.
bool guiKindFromLayoutName(std::string_view name, ParameterGuiKind& kind);

} // namespace kestro
