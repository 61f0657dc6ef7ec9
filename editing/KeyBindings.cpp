/*
 * Supplies the default shortcuts as a fixed table and copies them into an instance's map by name.
 * The entries keep the Command flag as written in the table; setDefaults does not convert it, so
 * whoever builds the real shortcuts has to pass the flags through platformFlags.
 */
#include "editing/KeyBindings.h"

namespace kestro {

namespace {

// The toolkit's numbers of the special keys.
constexpr std::int32_t kBack = 8;
constexpr std::int32_t kTab = 9;
constexpr std::int32_t kEscape = 27;
constexpr std::int32_t kSpace = 32;
constexpr std::int32_t kDelete = 127;
// From here on the numbers lie above the character codes, so they cannot clash with a letter or
// digit key.
constexpr std::int32_t kHome = 313;
constexpr std::int32_t kLeft = 314;
constexpr std::int32_t kUp = 315;
constexpr std::int32_t kRight = 316;
constexpr std::int32_t kDown = 317;
constexpr std::int32_t kF2 = 341;
constexpr std::int32_t kPageUp = 366;
constexpr std::int32_t kPageDown = 367;

constexpr std::int32_t C = KeyBindings::kCommand;
constexpr std::int32_t K = KeyBindings::kControl;

} // namespace

// Built on the first call and kept until the program ends, so the reference stays valid. Names
// must differ, since the map is keyed by them, but ids may repeat: Delete and Delete2 both send
// 1034.
const std::vector<KeyBindings::Named>& KeyBindings::defaults() {
    static const std::vector<Named> table = {
        {"Parameter Pool", {C, 'P', 1010}},
        {"Media Pool", {C, 'E', 1009}},
        {"Save", {C, 'S', 1004}},
        {"New", {C, 'N', 1002}},
        {"Group Selected Vorbels", {C, 'G', 1070}},
        {"Open", {C, 'O', 1003}},
        {"Undo", {C, 'Z', 5007}},
        {"Redo", {C | kShift, 'Z', 5008}},
        {"Palette", {C, 'B', 1011}},
        {"Cut", {C, 'X', 5031}},
        {"Copy", {C, 'C', 5032}},
        {"Paste", {C, 'V', 5033}},
        {"Copy+Paste", {C, 'D', 1028}},
        {"Delete", {0, kDelete, 1034}},
        {"Delete2", {0, kBack, 1034}},
        {"Select All", {C, 'A', 1035}},
        {"Scene Parent", {0, kTab, 1044}},
        {"Find vorbel", {C, 'F', 1046}},
        {"Mode Processing", {C, '1', 1059}},
        {"Mode Mute", {C, '2', 1060}},
        {"Mode Bypass", {C, '3', 1061}},
        {"Group Properties", {C, '9', 1062}},
        {"Group Parameters", {C, '0', 1063}},
        {"Monitoring", {C, '8', 1064}},
        {"Locate Parameters Source", {C, '[', 1068}},
        {"Locate Parameters Target", {C, ']', 1069}},
        {"Scene Rename", {0, kF2, 1045}},
        {"Scene Home", {0, kHome, 1042}},
        {"Scene Unselect All", {0, kEscape, 1043}},
        {"Scene Zoom In", {K, kUp, 1040}},
        {"Scene Zoom Out", {K, kDown, 1041}},
        {"Scene Zoom In 2", {0, kPageUp, 1040}},
        {"Scene Zoom Out 2", {0, kPageDown, 1041}},
        {"Scene Left", {0, kLeft, 1036}},
        {"Scene Right", {0, kRight, 1037}},
        {"Scene Up", {0, kUp, 1038}},
        {"Scene Down", {0, kDown, 1039}},
        {"Play - Stop", {K, kSpace, 1030}},
    };
    return table;
}

// Command with Shift is 8 + 4 = 12; dropping 8 and adding Control's 2 gives 6. Flags without
// Command come back unchanged.
std::int32_t KeyBindings::platformFlags(std::int32_t flags) {
    // GTK has no Command modifier: the Command entries are the Control ones.
    return (flags & kCommand) ? (flags & ~kCommand) | kControl : flags;
}

void KeyBindings::setDefaults() {
    // Bindings changed or added since the last call are dropped as well.
    entries_.clear();
    for (const Named& entry : defaults())
        entries_[entry.name] = entry.binding;
}

} // namespace kestro
