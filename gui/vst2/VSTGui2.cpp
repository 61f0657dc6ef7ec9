#include "gui/vst2/VSTGui2.h"

#include "hosting/vst2/VorbelVST.h"
#include "platform/toolkit/GtkNativeWindow.h"
#include "platform/vst2/VSTABI.h"

#include <wx/panel.h>
#include <wx/sizer.h>

#include <algorithm>

namespace kestro {

namespace {

// The bars sit above the view; the view starts at least this low.
constexpr int kViewTop = 50;

std::intptr_t virtualKeyOf(int code) {
    using namespace vst2;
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
    default: return 0;
    }
}

} // namespace

VSTGui2::VSTGui2(VorbelVST& module, wxWindow* parent, const wxString& title, const wxSize& size, long style)
    : VSTWindowFrame(module, parent, title, size, style, "VVSTG") {
    closeDestroys_ = true;
    SetSizer(sizer_);
    // Not in the sizer: the plug-in's view decides its size.
    panel_ = new wxPanel(this, wxID_ANY, wxPoint(0, panelTop()), size, wxBORDER_NONE, "panel");
    SetClientSize(size.GetWidth(), panelTop() + size.GetHeight());
    Bind(wxEVT_KEY_DOWN, &VSTGui2::onKey, this);
    Bind(wxEVT_KEY_UP, &VSTGui2::onKey, this);
    Bind(wxEVT_CHAR, [](wxKeyEvent&) {});
    placeAt(module.getWindowGeometry());
    shown = false;
}

int VSTGui2::panelTop() const { return std::max(kViewTop, sizer_->GetMinSize().GetHeight()); }

void* VSTGui2::nativeView() {
    const std::uintptr_t xid = nativeXWindowOf(panel_->GetHandle());
    return reinterpret_cast<void*>(xid);
}

void VSTGui2::fitToView(int width, int height) {
    const int top = panelTop();
    panel_->SetSize(0, top, width, height);
    SetClientSize(std::max(width, sizer_->GetMinSize().GetWidth()), top + height);
    Layout();
}

void VSTGui2::show(bool visible) {
    VSTWindowFrame::show(visible);
}

VSTGui2::PluginKey VSTGui2::pluginKey(int keyCode, bool control, bool shift, bool alt) {
    PluginKey key;
    if (keyCode < 300) {
        key.character = keyCode;
        if (keyCode >= 'A' && keyCode <= 'Z')
            key.character = keyCode + 32;
        else if (keyCode == WXK_RETURN)
            key.character = 3;
    }
    key.virtualKey = virtualKeyOf(keyCode);
    key.modifier = control ? 8.0f : shift ? 1.0f : alt ? 2.0f : 0.0f;
    return key;
}

void VSTGui2::onKey(wxKeyEvent& event) {
    if (!module_.sendsEditKeys() || !module_.isEditorOpen())
        return;
    const PluginKey key = pluginKey(event.GetKeyCode(), event.ControlDown(), event.ShiftDown(), event.AltDown());
    const std::int32_t opcode = event.GetEventType() == wxEVT_KEY_DOWN ? vst2::effEditKeyDown : vst2::effEditKeyUp;
    module_.dispatch(opcode, key.character, key.virtualKey, nullptr, key.modifier);
}

} // namespace kestro
