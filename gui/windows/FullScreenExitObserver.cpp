/*
 * Hides a window at once, or waits on the heap until it has left full screen. Each waiting object
 * is counted in observersWaiting and frees itself through finish, which either the full-screen
 * event or the window's destruction reaches first.
 */
#include "gui/windows/FullScreenExitObserver.h"

#include <wx/toplevel.h>

namespace kestro {

namespace {
int observersWaiting = 0;
} // namespace

int FullScreenExitObserver::pending() { return observersWaiting; }

void FullScreenExitObserver::hide(wxTopLevelWindow* window) {
    if (!window)
        return;
    if (!window->IsFullScreen()) {
        window->Show(false);
        return;
    }
    // Created before the call below, because the event may arrive while that call is still
    // running.
    new FullScreenExitObserver(window);
    window->ShowFullScreen(false);
}

FullScreenExitObserver::FullScreenExitObserver(wxTopLevelWindow* window) : window_(window) {
    ++observersWaiting;
    window_->Bind(wxEVT_FULLSCREEN, &FullScreenExitObserver::onFullScreen, this);
    // A window destroyed before its notification would be hidden once
    // freed: the observer goes with it instead.
    window_->Bind(wxEVT_DESTROY, &FullScreenExitObserver::onDestroy, this);
}

FullScreenExitObserver::~FullScreenExitObserver() { --observersWaiting; }

void FullScreenExitObserver::finish() {
    window_->Unbind(wxEVT_FULLSCREEN, &FullScreenExitObserver::onFullScreen, this);
    window_->Unbind(wxEVT_DESTROY, &FullScreenExitObserver::onDestroy, this);
    window_ = nullptr;
    delete this;
}

void FullScreenExitObserver::onFullScreen(wxFullScreenEvent& event) {
    event.Skip();
    if (event.IsFullScreen())
        return;
    // finish deletes this object, so the window is kept in a local for the call after it.
    wxTopLevelWindow* window = window_;
    finish();
    window->Show(false);
}

void FullScreenExitObserver::onDestroy(wxWindowDestroyEvent& event) {
    event.Skip();
    if (event.GetEventObject() == window_)
        finish();
}

} // namespace kestro
