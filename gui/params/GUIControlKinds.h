#pragma once

#include <wx/string.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kestro {

// The display name of a control kind ("Slider", "Label (Large)", ...),
// translated; "Unknown" for numbers without a kind.
std::string guiControlKindName(std::int32_t kind);

// The sixteen kinds an exported parameter can be given, in the chooser's
// order, and their chooser labels (translated; 13 reads "Large Label" and
// 18 "Medium Label" there).
inline constexpr std::array<std::int32_t, 16> kChooserKinds = {0, 1, 2, 3, 6, 10, 11, 13, 14, 15, 16, 17, 4, 5, 18, 19};
std::vector<wxString> guiControlChooserLabels();

} // namespace kestro
