/*
 * Turns a macOS key code into an X keysym through a fixed table, then into the keycode the
 * display's keyboard mapping gives it, and sends that as a fake key event. KeyPoster::current
 * answers the installed poster or else one shared XTest poster, which connects to the display only
 * when its first key arrives. The table lookup needs no display, so it also works without an X
 * connection.
 */
#include "platform/keys/KeyPoster.h"

#include "platform/log/TraceLog.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <cstdlib>

namespace kestro {

namespace {
namespace keys {

struct CodeSym {
    std::uint16_t code;
    unsigned long keysym;
};

// macOS virtual key codes (the published kVK values) and their X keysyms.
constexpr CodeSym kTable[] = {
    {0, XK_a}, {11, XK_b}, {8, XK_c}, {2, XK_d}, {14, XK_e}, {3, XK_f}, {5, XK_g}, {4, XK_h}, {34, XK_i},
    {38, XK_j}, {40, XK_k}, {37, XK_l}, {46, XK_m}, {45, XK_n}, {31, XK_o}, {35, XK_p}, {12, XK_q}, {15, XK_r},
    {1, XK_s}, {17, XK_t}, {32, XK_u}, {9, XK_v}, {13, XK_w}, {7, XK_x}, {16, XK_y}, {6, XK_z},
    {29, XK_0}, {18, XK_1}, {19, XK_2}, {20, XK_3}, {21, XK_4}, {23, XK_5}, {22, XK_6}, {26, XK_7}, {28, XK_8},
    {25, XK_9},
    {123, XK_Left}, {124, XK_Right}, {125, XK_Down}, {126, XK_Up}, {51, XK_BackSpace}, {117, XK_Delete},
    {119, XK_End}, {76, XK_KP_Enter}, {53, XK_Escape}, {115, XK_Home}, {114, XK_Insert}, {121, XK_Page_Down},
    {116, XK_Page_Up}, {36, XK_Return}, {49, XK_space}, {48, XK_Tab},
    {82, XK_KP_0}, {83, XK_KP_1}, {84, XK_KP_2}, {85, XK_KP_3}, {86, XK_KP_4}, {87, XK_KP_5}, {88, XK_KP_6},
    {89, XK_KP_7}, {91, XK_KP_8}, {92, XK_KP_9}, {75, XK_KP_Divide}, {67, XK_KP_Multiply}, {78, XK_KP_Subtract},
    {69, XK_KP_Add},
    {122, XK_F1}, {120, XK_F2}, {99, XK_F3}, {118, XK_F4}, {96, XK_F5}, {97, XK_F6}, {98, XK_F7}, {100, XK_F8},
    {101, XK_F9}, {109, XK_F10}, {103, XK_F11}, {111, XK_F12}, {105, XK_F13},
    {58, XK_Alt_L}, {59, XK_Control_L}, {56, XK_Shift_L}, {55, XK_Control_L},
};

// XTest on the default display, opened at the first key.
class XTestKeyPoster : public KeyPoster {
public:
    ~XTestKeyPoster() override {
        if (display_)
            XCloseDisplay(display_);
    }

    void postKey(std::uint16_t macCode, bool down) override {
        if (!open())
            return;
        const unsigned long sym = keysymForMacCode(macCode);
        // Either step can come up empty: a code missing from the table gives keysym 0, and a
        // keysym the keyboard mapping lacks gives keycode 0.
        const KeyCode code = sym ? XKeysymToKeycode(display_, sym) : 0;
        if (code == 0)
            return;
        XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
        // Xlib buffers requests, so without the flush the event could wait in this process until a
        // later call sends it.
        XFlush(display_);
    }

private:
    bool open() {
        if (display_)
            return true;
        // A failure is remembered, so later keys give up at once and the log line below is written
        // only once per poster.
        if (failed_)
            return false;
        const char* name = std::getenv("DISPLAY");
        int event = 0, error = 0, major = 0, minor = 0;
        if (name && *name)
            display_ = XOpenDisplay(nullptr);
        // A display without XTest is closed again and ends in the same failed state as no display.
        if (display_ && !XTestQueryExtension(display_, &event, &error, &major, &minor)) {
            XCloseDisplay(display_);
            display_ = nullptr;
        }
        if (!display_) {
            failed_ = true;
            TraceLog::info("Key Sender: no display with the XTest extension, keys are not posted");
        }
        return display_ != nullptr;
    }

    Display* display_ = nullptr;
    bool failed_ = false;
};

std::atomic<KeyPoster*> installed{nullptr};

} // namespace keys
} // namespace

unsigned long keysymForMacCode(std::uint16_t macCode) {
    for (const keys::CodeSym& e : keys::kTable)
        if (e.code == macCode)
            return e.keysym;
    // Only the result 0 means "no key"; the code 0 is a valid entry and gives XK_a.
    return 0;
}

KeyPoster& KeyPoster::current() {
    // Pairs with the release store in setCurrent, so a thread that sees the pointer also sees the
    // poster behind it fully built.
    if (KeyPoster* p = keys::installed.load(std::memory_order_acquire))
        return *p;
    static keys::XTestKeyPoster xtest;
    return xtest;
}

void KeyPoster::setCurrent(KeyPoster* poster) { keys::installed.store(poster, std::memory_order_release); }

} // namespace kestro
