#pragma once

// Helpers of the table editors' tests: drags as one XTest motion per step,
// the X clipboard through xclip, and the modal dialog a click opened.

#include "tests/gui/controls/GuiTestSupport.h"

#include <wx/dialog.h>
#include <wx/timer.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace kestro::test::table_support {

using namespace gui_support;

inline std::string at(wxWindow* window, int x, int y) {
    const wxPoint p = onScreen(window, x, y);
    return std::to_string(p.x) + " " + std::to_string(p.y);
}

// Presses the left button at the first point, moves to each further point
// in one motion (with a pause between them) and releases there.
inline void drag(wxWindow* window, std::initializer_list<wxPoint> path) {
    bool first = true;
    for (const wxPoint& p : path) {
        xdo("mousemove " + at(window, p.x, p.y));
        pump(60);
        if (first)
            xdo("mousedown 1");
        first = false;
        pump(60);
    }
    xdo("mouseup 1");
    pump(100);
}

// A shell command run while the toolkit keeps serving events (the
// clipboard's owner must answer xclip); its standard output. False when it
// failed or ran past the time-out.
inline bool runPumping(const std::string& command, std::string& output) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto result = std::make_shared<std::pair<int, std::string>>(-1, "");
    std::thread worker([command, done, result] {
        FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
        if (pipe) {
            std::array<char, 4096> buffer{};
            std::size_t n = 0;
            while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
                result->second.append(buffer.data(), n);
            result->first = pclose(pipe);
        }
        done->store(true);
    });
    for (int waited = 0; waited < 20000 && !done->load(); waited += 20)
        pump(20);
    if (!done->load()) {
        worker.detach();
        return false;
    }
    worker.join();
    output = result->second;
    return result->first == 0;
}

inline std::string clipboardText() {
    std::string text;
    if (!runPumping("xclip -selection clipboard -o", text))
        return "<none>";
    return text;
}

// Puts text on the clipboard (xclip keeps serving it in the background).
inline void setClipboard(const std::string& text) {
    char path[] = "/tmp/vorbel-clip-XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0) {
        (void)!write(fd, text.data(), text.size());
        close(fd);
    }
    std::string ignored;
    runPumping(std::string("xclip -selection clipboard -i ") + path + " >/dev/null", ignored);
    std::remove(path);
}

// Runs body on the first shown dialog of type D, from within its modal
// loop; polls for it (up to 20 s). The flag turns true once body ran.
template <class D>
std::shared_ptr<bool> whenShown(std::function<void(D&)> body) {
    auto* timer = new wxTimer;
    auto tries = std::make_shared<int>(0);
    auto ran = std::make_shared<bool>(false);
    timer->Bind(wxEVT_TIMER, [timer, body, tries, ran](wxTimerEvent&) {
        for (wxWindow* top : wxTopLevelWindows)
            if (auto* dialog = dynamic_cast<D*>(top); dialog && dialog->IsShown() && dialog->IsModal()) {
                timer->Stop();
                body(*dialog);
                *ran = true;
                timer->CallAfter([timer] { delete timer; });
                return;
            }
        if (++*tries > 400) {
            timer->Stop();
            timer->CallAfter([timer] { delete timer; });
        }
    });
    timer->Start(50);
    return ran;
}

// Pumps until flag is set and no dialog of type D is shown (up to 20 s).
template <class D>
void waitClosed(const std::shared_ptr<bool>& flag) {
    auto shown = [] {
        for (wxWindow* top : wxTopLevelWindows)
            if (auto* dialog = dynamic_cast<D*>(top); dialog && dialog->IsShown())
                return true;
        return false;
    };
    for (int waited = 0; waited < 20000 && (!*flag || shown()); waited += 20)
        pump(20);
    pump(100);
}

inline void doubleClickAt(wxWindow* window, int x, int y) {
    xdo("mousemove " + at(window, x, y));
    pump(60);
    // A single click first, then the pair: the toolkit counts clicks since
    // a dialog took the previous ones.
    xdo("click 1");
    pump(700);
    xdo("click --repeat 2 --delay 40 1");
}

} // namespace kestro::test::table_support
