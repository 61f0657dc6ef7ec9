#include "gui/view/wxWindowFromRef.h"

namespace kestro {

wxWindowFromRef::wxWindowFromRef(void* hostWindow, const wxSize& clientSize)
    : wxFrame(nullptr, wxID_ANY, "Vorbel", wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE),
      hostWindow_(hostWindow) {
    SetClientSize(clientSize);
    Bind(wxEVT_CLOSE_WINDOW, &wxWindowFromRef::onClose, this);
}

void wxWindowFromRef::onClose(wxCloseEvent& event) {
    // The host owns its window: it takes the view out and lets it go.
    if (event.CanVeto())
        event.Veto();
    if (closeRequest_)
        closeRequest_();
}

wxPanelFromRef::wxPanelFromRef(wxWindowFromRef* parent, const wxSize& size)
    : wxWindow(parent, wxID_ANY, wxPoint(0, 0), size, 0, "panel") {}

} // namespace kestro
