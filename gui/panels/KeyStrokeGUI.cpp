/*
 * Turns key presses and releases into module_.keyEvent calls, listening on both the panel and,
 * when one is given, the enclosing frame.
 */
#include "gui/panels/KeyStrokeGUI.h"

#include "gui/controls/StaticText.h"
#include "gui/skin/SkinLook.h"
#include "modules/control/KeyStroke.h"

#include <wx/frame.h>
#include <wx/intl.h>

namespace kestro {

KeyStrokeGUI::KeyStrokeGUI(wxWindow* parent, KeyStroke& module, wxFrame* window, int firstId)
    : wxPanel(parent, firstId, wxDefaultPosition, wxSize(200, 200), wxTAB_TRAVERSAL | wxNO_BORDER | wxWANTS_CHARS,
              "panel"),
      module_(module), window_(window) {
    SkinLook::applySkinWindowBackground(this);
    new StaticText(this, firstId + 1, _("This window must have focus for keystrokes to work properly"));
    // The window's keys, and the panel's own: it is what holds the focus.
    Bind(wxEVT_KEY_DOWN, &KeyStrokeGUI::onKey, this);
    Bind(wxEVT_KEY_UP, &KeyStrokeGUI::onKey, this);
    if (window_) {
        window_->Bind(wxEVT_KEY_DOWN, &KeyStrokeGUI::onKey, this);
        window_->Bind(wxEVT_KEY_UP, &KeyStrokeGUI::onKey, this);
    }
    focusControl = this;
}

KeyStrokeGUI::~KeyStrokeGUI() {
    if (window_) {
        // The frame's handler table still points at this panel, so both bindings must go before
        // the panel does; the frame therefore has to be alive here.
        window_->Unbind(wxEVT_KEY_DOWN, &KeyStrokeGUI::onKey, this);
        window_->Unbind(wxEVT_KEY_UP, &KeyStrokeGUI::onKey, this);
    }
}

void KeyStrokeGUI::onKey(wxKeyEvent& event) {
    // Passes the key code and true for down, false for up; a held key that auto-repeats arrives as
    // several downs.
    module_.keyEvent(event.GetKeyCode(), event.GetEventType() == wxEVT_KEY_DOWN);
}

} // namespace kestro
