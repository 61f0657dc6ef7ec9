#pragma once

#include "engine/module/Geometry.h"

namespace kestro {

// What a module and the layout know of a window: its place, the checks that
// keep a stored place on a display, and showing it. GUI thread.
class VorbelGUI {
public:
    virtual ~VorbelGUI() = default;

    virtual int getWidth() = 0;
    virtual int getHeight() = 0;
    virtual int getX() = 0;
    virtual int getY() = 0;
    // A stored geometry as a position on a display, or the default
    // position (useDefaultPosition set, never cleared).
    virtual void clampToDisplay(const Geometry& g, int position[2], bool& useDefaultPosition);
    virtual const Geometry& captureGeometry();
    virtual bool restoreGeometry(const Geometry& g);
    virtual bool isShown() { return shown; }
    virtual void show(bool) {}

    // Whether a point lies on a connected display; tests replace it.
    using DisplayTest = bool (*)(int x, int y);
    static void setDisplayTest(DisplayTest test);
    static bool onDisplay(int x, int y);
    // A stored coordinate that can be a window position: finite and inside
    // the int range (layout files may hold anything).
    static bool usable(float coordinate);

    Geometry geometry;
    bool shown = false;
};

} // namespace kestro
