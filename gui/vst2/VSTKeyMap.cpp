/*
 * Translates a toolkit key press into the three values a hosted VST2 editor receives. vstPluginKey
 * works out the character itself and takes the virtual key from virtualKeyOf, independently, so a
 * key can end up with both, just one or neither. Nothing is kept between calls.
 */
#include "gui/vst2/VSTKeyMap.h"

#include "platform/vst2/VSTABI.h"

#include <wx/defs.h>

namespace kestro {

namespace {

std::intptr_t virtualKeyOf(int code) {
    using namespace vst2;
    // The range cases count on both enumerations being consecutive: WXK_NUMPAD7 lies 7 past
    // WXK_NUMPAD0 and becomes VKEY_NUMPAD0 + 7.
    if (code >= WXK_NUMPAD0 && code <= WXK_NUMPAD9)
        return VKEY_NUMPAD0 + (code - WXK_NUMPAD0);
    if (code >= WXK_F1 && code <= WXK_F12)
        return VKEY_F1 + (code - WXK_F1);
    if (code >= WXK_NUMPAD_F1 && code <= WXK_NUMPAD_F4)
        return VKEY_F1 + (code - WXK_NUMPAD_F1);
    switch (code) {
    case WXK_BACK: return VKEY_BACK;
    case WXK_TAB: case WXK_NUMPAD_TAB: return VKEY_TAB;
    case WXK_CLEAR: return VKEY_CLEAR;
    case WXK_RETURN: case WXK_NUMPAD_ENTER: return VKEY_RETURN;
    case WXK_PAUSE: return VKEY_PAUSE;
    case WXK_ESCAPE: return VKEY_ESCAPE;
    case WXK_SPACE: case WXK_NUMPAD_SPACE: return VKEY_SPACE;
    case WXK_END: case WXK_NUMPAD_END: return VKEY_END;
    case WXK_HOME: case WXK_NUMPAD_HOME: return VKEY_HOME;
    case WXK_LEFT: case WXK_NUMPAD_LEFT: return VKEY_LEFT;
    case WXK_UP: case WXK_NUMPAD_UP: return VKEY_UP;
    case WXK_RIGHT: case WXK_NUMPAD_RIGHT: return VKEY_RIGHT;
    case WXK_DOWN: case WXK_NUMPAD_DOWN: return VKEY_DOWN;
    case WXK_PAGEUP: case WXK_NUMPAD_PAGEUP: return VKEY_PAGEUP;
    case WXK_PAGEDOWN: case WXK_NUMPAD_PAGEDOWN: return VKEY_PAGEDOWN;
    case WXK_SELECT: return VKEY_SELECT;
    case WXK_PRINT: return VKEY_PRINT;
    case WXK_SNAPSHOT: return VKEY_SNAPSHOT;
    case WXK_HELP: return VKEY_HELP;
    case WXK_INSERT: case WXK_NUMPAD_INSERT: return VKEY_INSERT;
    case WXK_DELETE: case WXK_NUMPAD_DELETE: return VKEY_DELETE;
    case WXK_MULTIPLY: case WXK_NUMPAD_MULTIPLY: return VKEY_MULTIPLY;
    case WXK_ADD: case WXK_NUMPAD_ADD: return VKEY_ADD;
    case WXK_SEPARATOR: case WXK_NUMPAD_SEPARATOR: return VKEY_SEPARATOR;
    case WXK_SUBTRACT: case WXK_NUMPAD_SUBTRACT: return VKEY_SUBTRACT;
    case WXK_DECIMAL: case WXK_NUMPAD_DECIMAL: return VKEY_DECIMAL;
    case WXK_DIVIDE: case WXK_NUMPAD_DIVIDE: return VKEY_DIVIDE;
    case WXK_NUMLOCK: return VKEY_NUMLOCK;
    case WXK_SCROLL: return VKEY_SCROLL;
    case WXK_SHIFT: return VKEY_SHIFT;
    case WXK_CONTROL: return VKEY_CONTROL;
    case WXK_ALT: return VKEY_ALT;
    case WXK_NUMPAD_EQUAL: return VKEY_EQUALS;
    // Letters, main-row digits and F13 upwards end here; the first two still reach the plug-in
    // through the character.
    default: return 0;
    }
}

} // namespace

VSTPluginKey vstPluginKey(int keyCode, bool control, bool shift, bool alt) {
    VSTPluginKey key;
    // Toolkit codes for special keys start at 300 and leave the character at 0, so numpad Enter
    // gives 0 with VKEY_RETURN, while the main Return gives 3 with VKEY_RETURN.
    if (keyCode < 300) {
        key.character = keyCode;
        // 'A' (65) becomes 'a' (97) even with Shift held; Shift shows only in the modifier.
        if (keyCode >= 'A' && keyCode <= 'Z')
            key.character = keyCode + 32;
        else if (keyCode == WXK_RETURN)
            key.character = 3;
    }
    key.virtualKey = virtualKeyOf(keyCode);
    // Modifiers are not summed: Control with Shift gives 8, not 9.
    key.modifier = control ? 8.0f : shift ? 1.0f : alt ? 2.0f : 0.0f;
    return key;
}

} // namespace kestro
