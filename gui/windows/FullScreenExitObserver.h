#pragma once

#include <wx/event.h>

class wxTopLevelWindow;
class wxWindowDestroyEvent;

namespace kestro {

// Hides a window that is in full-screen mode once it has left it: the
// window is asked to leave full screen and hidden when the toolkit reports
// the change. One-shot; it ends itself after hiding, and also when the
// window is destroyed first (it then hides nothing).
//
// GUI thread.
class FullScreenExitObserver : public wxEvtHandler {
public:
    // Hides window now when it is not in full-screen mode; otherwise leaves
    // full screen and hides it when that has finished.
    static void hide(wxTopLevelWindow* window);
    // Observers waiting now (tests).
    static int pending();

private:
    explicit FullScreenExitObserver(wxTopLevelWindow* window);
    ~FullScreenExitObserver() override;
    void onFullScreen(wxFullScreenEvent& event);
    void onDestroy(wxWindowDestroyEvent& event);
    void finish();

    wxTopLevelWindow* window_;
};

} // namespace kestro
