#pragma once

// The GUI tests' own toolkit: wxWidgets started once for the program, the
// default skin of the source tree, real input through xdotool (XTest) at a
// control's screen rectangle while the test pumps events, and pixels read
// back from the X server. Needs a display (tests/on_display.sh gives each
// test one).

#include "plugin/app/services/Skin.h"
#include "tests/fixtures/TestPaths.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/timer.h>

#include <dlfcn.h>

#if defined(VORBEL_TEST_GLIB)
#include <glib.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace kestro::test::gui_support {

inline void failOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                         const wxString& message) {
    ADD_FAILURE() << "wxWidgets assertion " << cond.utf8_str().data() << " in " << func.utf8_str().data() << " ("
                  << file.utf8_str().data() << ":" << line << ") " << message.utf8_str().data();
}

#if defined(VORBEL_TEST_GLIB)
// A toolkit critical (Gtk-CRITICAL and the like) fails the test that caused
// it; every message still goes where the toolkit would send it.
inline void failOnCritical(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
    if (level & G_LOG_LEVEL_CRITICAL)
        ADD_FAILURE() << (domain ? domain : "") << "-CRITICAL: " << (message ? message : "");
    g_log_default_handler(domain, level, message, nullptr);
}
#endif

class ShellApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

// wxWidgets for the whole program, the skin read from the source tree.
class WxEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        wxSetAssertHandler(&failOnAssert);
#if defined(VORBEL_TEST_GLIB)
        g_log_set_default_handler(&failOnCritical, nullptr);
#endif
        wxApp::SetInstance(new ShellApp);
        int argc = 0;
        wxChar** argv = nullptr;
        ASSERT_TRUE(wxEntryStart(argc, argv)) << "needs a display: run under xvfb-run";
        wxInitAllImageHandlers();
        Skin::setFolders(vorbel::test::besideTestProgram(VORBEL_BUNDLE_RESOURCES), {});
        ASSERT_TRUE(Skin::instance().load("default"));
    }
    void TearDown() override {
        Skin::release();
        wxEntryCleanup();
    }
};

// Runs what the toolkit has ready for ms milliseconds.
inline void pump(int ms = 100) {
    static wxGUIEventLoop* loop = new wxGUIEventLoop;
    wxEventLoopBase* previous = wxEventLoopBase::GetActive();
    if (!previous)
        wxEventLoopBase::SetActive(loop);
    wxEventLoopBase* active = wxEventLoopBase::GetActive();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        while (active->Pending())
            active->Dispatch();
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < until);
    if (!previous)
        wxEventLoopBase::SetActive(nullptr);
}

// Runs the toolkit until seen() holds, or timeoutMs have passed (that only
// stops a hung run); whether it held.
inline bool pumpUntil(const std::function<bool()>& seen, int timeoutMs = 20000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!seen()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        pump(20);
    }
    return true;
}

// The X window of a toplevel, through GDK as the toolkit loaded it.
inline unsigned long xidOf(wxWindow* window) {
    using WidgetWindow = void* (*)(void*);
    using XidOf = unsigned long (*)(void*);
    static const auto widgetWindow = reinterpret_cast<WidgetWindow>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
    static const auto xid = reinterpret_cast<XidOf>(dlsym(RTLD_DEFAULT, "gdk_x11_window_get_xid"));
    void* gdkWindow = widgetWindow ? widgetWindow(window->GetHandle()) : nullptr;
    return gdkWindow && xid ? xid(gdkWindow) : 0;
}

// xdotool with these arguments; true when it succeeded.
inline bool xdo(const std::string& arguments) {
    const std::string command = "xdotool " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// The screen point of a window's client point.
inline wxPoint onScreen(wxWindow* window, int x, int y) { return window->ClientToScreen(wxPoint(x, y)); }

inline void moveTo(wxWindow* window, int x, int y) {
    const wxPoint at = onScreen(window, x, y);
    // No --sync: it waits for a motion that never comes when the pointer
    // is there already. XTest events keep their order anyway.
    xdo("mousemove " + std::to_string(at.x) + " " + std::to_string(at.y));
    pump(40);
}

// A real click at the window's client point, with keys held (e.g. "shift").
inline void clickAt(wxWindow* window, int x, int y, const std::string& keys = "", int button = 1) {
    moveTo(window, x, y);
    if (!keys.empty())
        xdo("keydown " + keys);
    xdo("click " + std::to_string(button));
    if (!keys.empty())
        xdo("keyup " + keys);
    pump(120);
}

inline void clickCentre(wxWindow* window, const std::string& keys = "", int button = 1) {
    const wxSize size = window->GetClientSize();
    clickAt(window, size.x / 2, size.y / 2, keys, button);
}

// Keyboard focus for a toplevel: no window manager gives it under Xvfb.
inline void focus(wxWindow* toplevel) {
    xdo("windowfocus --sync " + std::to_string(xidOf(toplevel)));
    pump(60);
}

inline void keys(const std::string& names) {
    xdo("key --delay 30 " + names);
    pump(120);
}

// Types text into a text box as a person does: its window in front, the
// box focused and what it holds selected, the text typed (none: nothing)
// with keyDelayMs between keys, then Return.
inline void typeIntoBox(wxWindow* box, const std::string& text, int keyDelayMs = 20) {
    focus(wxGetTopLevelParent(box));
    box->SetFocus();
    pump(60);
    keys("ctrl+a");
    if (!text.empty())
        xdo("type --delay " + std::to_string(keyDelayMs) + " -- '" + text + "'");
    keys("Return");
    pump(60);
}

// The screen's pixels in a rectangle, from the X server.
inline wxImage grab(const wxRect& screen) {
    char path[] = "/tmp/vorbel-grab-XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0)
        close(fd);
    const std::string file = std::string(path) + ".png";
    const std::string command = "import -window root -crop " + std::to_string(screen.width) + "x" +
                                std::to_string(screen.height) + "+" + std::to_string(screen.x) + "+" +
                                std::to_string(screen.y) + " +repage png:" + file + " >/dev/null 2>&1";
    wxImage image;
    if (std::system(command.c_str()) == 0)
        image.LoadFile(file, wxBITMAP_TYPE_PNG);
    std::remove(path);
    std::remove(file.c_str());
    return image;
}

inline wxImage grabWindow(wxWindow* window) {
    const wxSize size = window->GetClientSize();
    const wxPoint at = onScreen(window, 0, 0);
    return grab(wxRect(at, size));
}

// Runs body once, ms milliseconds from now, from within whatever loop runs
// then (a modal dialog's). Nothing stops it: body must hold nothing that can
// go before then, or it runs on freed memory in a later test. A dialog's
// hang guard is a ModalTimeout, which stops with its scope.
inline void after(int ms, std::function<void()> body) {
    auto* timer = new wxTimer;
    timer->Bind(wxEVT_TIMER, [timer, body](wxTimerEvent&) {
        body();
        timer->CallAfter([timer] { delete timer; });
    });
    timer->StartOnce(ms);
}

// Runs act and hands the modal dialog it opens to answer, which must end
// it; whether a dialog opened.
inline bool answerDialogDuring(const std::function<void()>& act, const std::function<void(wxDialog&)>& answer) {
    bool shown = false;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* d = dynamic_cast<wxDialog*>(w); d && !shown && d->IsModal() && d->IsShownOnScreen()) {
                shown = true;
                timer.Stop();
                answer(*d);
            }
    });
    timer.Start(20);
    act();
    pumpUntil([&] { return shown; });
    timer.Stop();
    return shown;
}

// The same for the dialog a click on the button opens.
inline bool answerDialogOf(wxWindow* button, const std::function<void(wxDialog&)>& answer) {
    return answerDialogDuring([button] { clickCentre(button); }, answer);
}

// Closes the toplevel's popup menus with Escape once they are open, and
// again every 300 ms until they have gone. A key sent on the clock is lost
// when a loaded machine shows the menu later, and the popup's own loop
// then never ends.
class MenuDismisser {
public:
    explicit MenuDismisser(wxWindow* toplevel) : toplevel_(toplevel) {
        timer_.Bind(wxEVT_TIMER, [](wxTimerEvent&) { xdo("key Escape"); });
        toplevel_->Bind(wxEVT_MENU_OPEN, &MenuDismisser::onOpen, this);
        toplevel_->Bind(wxEVT_MENU_CLOSE, &MenuDismisser::onClose, this);
    }
    ~MenuDismisser() {
        timer_.Stop();
        toplevel_->Unbind(wxEVT_MENU_OPEN, &MenuDismisser::onOpen, this);
        toplevel_->Unbind(wxEVT_MENU_CLOSE, &MenuDismisser::onClose, this);
    }
    MenuDismisser(const MenuDismisser&) = delete;
    MenuDismisser& operator=(const MenuDismisser&) = delete;

private:
    void onOpen(wxMenuEvent& e) {
        xdo("key Escape");
        timer_.Start(300);
        e.Skip();
    }
    void onClose(wxMenuEvent& e) {
        timer_.Stop();
        e.Skip();
    }

    wxWindow* toplevel_;
    wxTimer timer_;
};

// A frame at a known place, shown and painted.
class TestFrame : public wxFrame {
public:
    explicit TestFrame(const wxString& title, const wxSize& size = wxSize(600, 400))
        : wxFrame(nullptr, wxID_ANY, title, wxPoint(100, 100), size) {}
    void showNow() {
        Show();
        Raise();
        pump(300);
    }
};

} // namespace kestro::test::gui_support
