#pragma once

#include <cstdint>

namespace kestro {

// Posts keyboard events to the desktop as if typed on the keyboard. Keys
// are named by macOS virtual key codes (0 "a", 55 Command, 76 keypad Enter,
// ...), which the layouts' key choices store; this layer maps them to X
// keysyms and posts them through XTest. Command and Control both press
// Control, as the editor's Command does.
//
// GUI thread only.
class KeyPoster {
public:
    virtual ~KeyPoster() = default;
    // down: true for a key press, false for its release. A code without a
    // key here is skipped.
    virtual void postKey(std::uint16_t macCode, bool down) = 0;

    // The process's poster: XTest on the display named by DISPLAY, unless a
    // test installed another. Without a display it writes one log line and
    // posts nothing.
    static KeyPoster& current();
    // Tests: poster (not owned) receives every key from now on; null
    // restores the XTest poster.
    static void setCurrent(KeyPoster* poster);
};

// The X keysym of a macOS virtual key code, 0 for codes without one.
unsigned long keysymForMacCode(std::uint16_t macCode);

} // namespace kestro
