/*
 * Gives a plug-in's own editor a place to live: a panel below the tool bars whose X window
 * nativeView() hands out. fitToView() resizes panel and frame to the view's size, and onKey()
 * passes key presses and releases on through dispatch().
 */
#include "gui/vst2/VSTGui2.h"

#include "gui/vst2/VSTKeyMap.h"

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

} // namespace

VSTGui2::VSTGui2(VorbelVST& module, wxWindow* parent, const wxString& title, const wxSize& size, long style)
    : VSTWindowFrame(module, parent, title, size, style, "VVSTG") {
    closeDestroys_ = true;
    SetSizer(sizer_);
    // Not in the sizer: the plug-in's view decides its size.
    panel_ = new wxPanel(this, wxID_ANY, wxPoint(0, panelTop()), size, wxBORDER_NONE, "panel");
    // As wide as the wider of view and bars: a 300 by 200 view under bars needing 420, with the
    // panel at 50, gives 420 by 250.
    SetClientSize(std::max(size.GetWidth(), barsWidth()), panelTop() + size.GetHeight());
    Bind(wxEVT_KEY_DOWN, &VSTGui2::onKey, this);
    Bind(wxEVT_KEY_UP, &VSTGui2::onKey, this);
    // The empty handler does not call Skip(), so character events end here.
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
    SetClientSize(std::max(width, barsWidth()), top + height);
    Layout();
}

void VSTGui2::show(bool visible) {
    VSTWindowFrame::show(visible);
}

void VSTGui2::onKey(wxKeyEvent& event) {
    // Returns without Skip(), so a key the plug-in does not take goes no further either.
    if (!vst_.sendsEditKeys() || !vst_.isEditorOpen())
        return;
    const VSTPluginKey key = vstPluginKey(event.GetKeyCode(), event.ControlDown(), event.ShiftDown(), event.AltDown());
    const std::int32_t opcode = event.GetEventType() == wxEVT_KEY_DOWN ? vst2::effEditKeyDown : vst2::effEditKeyUp;
    vst_.dispatch(opcode, key.character, key.virtualKey, nullptr, key.modifier);
}

} // namespace kestro
