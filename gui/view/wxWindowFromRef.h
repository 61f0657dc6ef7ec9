#pragma once

#include <wx/frame.h>

#include <functional>

namespace kestro {

// The host's window as the toolkit sees it. On Linux the host hands the
// view only a token for its window, so this frame stands for it: the
// editor lives inside, and a close request (the window manager's close box)
// goes to the host, which decides, instead of closing the frame.
class wxWindowFromRef : public wxFrame {
public:
    wxWindowFromRef(void* hostWindow, const wxSize& clientSize);

    void* hostWindow() const { return hostWindow_; }
    void setCloseRequest(std::function<void()> request) { closeRequest_ = std::move(request); }

private:
    void onClose(wxCloseEvent& event);

    void* hostWindow_;
    std::function<void()> closeRequest_;
};

// The plug-in's view as a toolkit child window of the host's window.
class wxPanelFromRef : public wxWindow {
public:
    wxPanelFromRef(wxWindowFromRef* parent, const wxSize& size);
};

} // namespace kestro
