#pragma once

#include <functional>
#include <string>

namespace kestro {

// What the geometry helpers need of an auxiliary top-level window; the GUI
// side adapts its frames to it.
class GeometryWindow {
public:
    virtual ~GeometryWindow() = default;
    // The window's toolkit name, the prefix of its keys ("OSCGUI").
    virtual std::string name() const = 0;
    // True for a frame that is maximised.
    virtual bool isMaximisedFrame() const = 0;
    // Outer size and top-left position in screen pixels.
    virtual void getSize(int& w, int& h) const = 0;
    virtual void getPosition(int& x, int& y) const = 0;
    // Moves and sizes the window in one call.
    virtual void setGeometry(int x, int y, int w, int h) = 0;
};

// Whether a screen point lies on a display. The GUI side installs the
// display system's answer; until then no point is on a display.
using DisplayQuery = std::function<bool(int x, int y)>;
void setDisplayQuery(DisplayQuery query);

// GUI thread. Stores the window's geometry under "<name>.x", ".y", ".w",
// ".h"; a maximised frame stores nothing; a corner on no display stores
// x = y = -1; w and h only when positive.
void saveWindowGeometry(GeometryWindow& window);

// GUI thread. Applies the stored geometry when the corner is on a display
// and all four values are usable; y under the menu bar (19 or less) becomes
// 25. Otherwise the window keeps its geometry.
void restoreWindowGeometry(GeometryWindow& window);

} // namespace kestro
