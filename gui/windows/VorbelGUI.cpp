/*
 * Decides whether a stored window place can be used again. Both paths reject coordinates that do
 * not fit an int before converting them, then ask a replaceable display test about points of the
 * window. clampToDisplay answers an unusable place with the default position, while
 * restoreGeometry refuses it and leaves the stored geometry as it was.
 */
#include "gui/windows/VorbelGUI.h"

#include <wx/display.h>

#include <cmath>
#include <limits>

namespace kestro {

namespace {

bool pointOnSomeDisplay(int x, int y) { return wxDisplay::GetFromPoint(wxPoint(x, y)) != wxNOT_FOUND; }

VorbelGUI::DisplayTest displayTest = &pointOnSomeDisplay;

} // namespace

void VorbelGUI::setDisplayTest(DisplayTest test) { displayTest = test ? test : &pointOnSomeDisplay; }

bool VorbelGUI::onDisplay(int x, int y) { return displayTest(x, y); }

bool VorbelGUI::usable(float coordinate) {
    // As a float the int maximum rounds up to 2147483648, one past the range, so the upper
    // comparison has to be strict.
    return std::isfinite(coordinate) && coordinate > static_cast<float>(std::numeric_limits<int>::min()) &&
           coordinate < static_cast<float>(std::numeric_limits<int>::max());
}

void VorbelGUI::clampToDisplay(const Geometry& g, int position[2], bool& useDefaultPosition) {
    // NaN, infinite or out-of-int coordinates (a damaged layout file) would
    // make the conversions below undefined: never placed.
    if (!usable(g.x) || !usable(g.y) || !usable(g.w) || !usable(g.x + g.w)) {
        position[0] = position[1] = -1;
        useDefaultPosition = true;
        return;
    }
    position[0] = static_cast<int>(g.x);
    position[1] = static_cast<int>(g.y);
    // An x of -1 counts as unplaced whatever y holds, and so does 0, 0.
    if (g.x == -1.0f || (g.x == 0.0f && g.y == 0.0f))
        position[0] = position[1] = -1;
    if (position[0] == -1 && position[1] == -1) {
        useDefaultPosition = true;
        return;
    }
    if (position[1] <= 24)
        position[1] = 25;
    if (onDisplay(position[0], position[1]))
        return;
    // With the top left corner off the displays, a point 20 pixels inside the right edge can still
    // save the place: x -100 and width 300 test 180.
    const float corner = g.w - 20.0f + static_cast<float>(position[0]);
    if (usable(corner) && onDisplay(static_cast<int>(corner), position[1]))
        return;
    position[0] = position[1] = -1;
    useDefaultPosition = true;
}

const Geometry& VorbelGUI::captureGeometry() {
    geometry = {static_cast<float>(getX()), static_cast<float>(getY()), static_cast<float>(getWidth()),
                static_cast<float>(getHeight())};
    return geometry;
}

bool VorbelGUI::restoreGeometry(const Geometry& g) {
    if (!usable(g.x) || !usable(g.y) || !usable(g.w) || !usable(g.h))
        return false;
    if (!onDisplay(static_cast<int>(g.x), static_cast<int>(g.y)) || g.y < 20.0f || !(g.w > 0.0f || g.h > 0.0f))
        return false;
    geometry = g;
    return true;
}

} // namespace kestro
