/*
 * Feeds toolkit key codes and modifier states through vstPluginKey and compares the character,
 * virtual key and modifier that come back. One table holds the inputs and the expected results,
 * and a single test walks it, naming the row in any failure.
 */
#include "gui/vst2/VSTKeyMap.h"

#include <gtest/gtest.h>

namespace kestro::vstkeymaptest {

// Toolkit key codes as wxWidgets 3.2 numbers them, and the published
// VstVirtualKey values, written out rather than taken from either header.
struct KeyCase {
    const char* name;
    int keyCode;
    bool control, shift, alt;
    // 0 where the key has no character to pass on, as for the arrows and function keys.
    int character;
    int virtualKey;
    // One value, not a sum of flags: 8 for Control, 1 for Shift, 2 for Alt, taken in that order
    // when several are held.
    float modifier;
};

// Letters come back in lower case even with Shift held: 'S' gives 115, which is 's'. Keypad keys
// share the virtual key of their main counterparts but give character 0, as keypad Delete (385)
// and Delete (127) show.
const KeyCase kCases[] = {
    {"A: lower-case character, no virtual key", 'A', false, false, false, 97, 0, 0.0f},
    {"z stays", 'z', false, false, false, 122, 0, 0.0f},
    {"Left: no character", 314, false, false, false, 0, 11, 0.0f},
    {"Return: character 3", 13, false, false, false, 3, 4, 0.0f},
    {"keypad Enter is Return", 370, false, false, false, 0, 4, 0.0f},
    {"Back", 8, false, false, false, 8, 1, 0.0f},
    {"Escape", 27, false, false, false, 27, 6, 0.0f},
    {"Space", 32, false, false, false, 32, 7, 0.0f},
    {"Delete", 127, false, false, false, 127, 22, 0.0f},
    {"keypad Delete", 385, false, false, false, 0, 22, 0.0f},
    {"keypad 0", 324, false, false, false, 0, 24, 0.0f},
    {"keypad Left", 376, false, false, false, 0, 11, 0.0f},
    {"multiply", 334, false, false, false, 0, 34, 0.0f},
    {"F1", 340, false, false, false, 0, 40, 0.0f},
    {"F12", 351, false, false, false, 0, 51, 0.0f},
    {"keypad F1 is F1", 371, false, false, false, 0, 40, 0.0f},
    {"Shift key", 306, false, true, false, 0, 54, 1.0f},
    {"Alt key", 307, false, false, true, 0, 56, 2.0f},
    {"Control key", 308, true, false, false, 0, 55, 8.0f},
    {"keypad Equal", 386, false, false, false, 0, 57, 0.0f},
    {"Shift with Command: Control wins", 'S', true, true, false, 115, 0, 8.0f},
    {"Shift with Alt: Shift wins", '1', false, true, true, 49, 0, 1.0f},
    {"an unlisted key above 300", 399, false, false, false, 0, 0, 0.0f},
};

TEST(VSTKeyMap, ToolkitKeysBecomeVSTKeys) {
    for (const KeyCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const VSTPluginKey key = vstPluginKey(c.keyCode, c.control, c.shift, c.alt);
        EXPECT_EQ(key.character, c.character);
        EXPECT_EQ(key.virtualKey, c.virtualKey);
        EXPECT_EQ(key.modifier, c.modifier);
    }
}

} // namespace kestro::vstkeymaptest
