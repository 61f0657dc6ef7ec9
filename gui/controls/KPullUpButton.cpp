/*
 * Replaces the button's mouse handling so that a release inside opens the owned menu and no click
 * command is sent.
 */
#include "gui/controls/KPullUpButton.h"

namespace kestro {

KPullUpButton::KPullUpButton(wxWindow* parent, wxWindowID id, const wxSize& size, const wxString& label)
    : KButton(parent, id, size, label) {
    showArrow = true;
}

KPullUpButton::KPullUpButton(wxWindow* parent, wxWindowID id, const wxString& label, wxMenu* m)
    : KButton(parent, id, label, false) {
    menu = m;
}

KPullUpButton::~KPullUpButton() { delete menu; }

void KPullUpButton::onMouse(wxMouseEvent& event) {
    if (!enabled) {
        Refresh(false);
        return;
    }
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_DCLICK) {
        pressed = true;
        visualState = kDown;
        toggledOn = true;
        if (!HasCapture())
            CaptureMouse();
    } else if (type == wxEVT_LEFT_UP) {
        pressed = false;
        if (HasCapture()) {
            // Released before the menu opens, because the menu needs the mouse for itself.
            ReleaseMouse();
            const wxPoint at = event.GetPosition();
            if (menu && at.x >= 0 && at.x < width && at.y >= 0 && at.y < height)
                PopupMenu(menu, 0, height);
            // PopupMenu returns once the menu is closed, so the button looks pressed until then. A
            // menu command may have disabled it meanwhile, hence the check.
            visualState = IsEnabled() ? kUp : kDisabled;
            toggledOn = false;
        }
    }
    Refresh(false);
}

} // namespace kestro
