// A cable is hit where it is drawn: each drawing step (one straight
// segment with "Lines") against the square of 4 units round the point.

#include "gui/patchbay/Cable.h"

#include "engine/config/Config.h"
#include "engine/instance/VorbelInstance.h"
#include "engine/module/Vorbel.h"
#include "gui/patchbay/Body.h"
#include "gui/patchbay/Connector.h"
#include "gui/patchbay/GLHeaders.h"
#include "gui/patchbay/Scene.h"
#include "platform/log/TraceLog.h"
#include "plugin/app/services/Skin.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kestro {

namespace {

// Stays at 1 or more because setSteps clamps it; drawing and hit testing divide by it.
std::int32_t cableSteps = 30;

// Stipples are kept MIDI first.
int stippleSlotOf(int skinSlot) {
    // Indexed by skin slot without a range check, so applySkin turns negative slots away first.
    // The table swaps the first two entries: slot 0 reads stipple 1, slot 1 reads stipple 0, and 2
    // to 4 keep their place.
    static const int slots[Skin::kKindCount] = {1, 0, 2, 3, 4};
    return slots[skinSlot];
}

// Which side of the line through a and b p lies on: <0, 0, >0.
double side(const Cable::Point& a, const Cable::Point& b, double px, double py) {
    // Cross product of b - a and p - a. With a (0, 0), b (10, 0) and p (5, 3) it is 10 * 3 - 0 * 5
    // = 30, so p lies left of the direction from a to b; p (5, -3) gives -30.
    return (b[0] - a[0]) * (py - a[1]) - (b[1] - a[1]) * (px - a[0]);
}

bool strictlySameSide(double s1, double s2) { return (s1 > 0 && s2 > 0) || (s1 < 0 && s2 < 0); }

bool segmentsMeet(const Cable::Point& a, const Cable::Point& b, const Cable::Point& c, const Cable::Point& d) {
    // Two segments meet when neither has both ends strictly on one side of the other's line. A
    // zero is not strict, so an end that just touches the other segment counts.
    return !strictlySameSide(side(a, b, c[0], c[1]), side(a, b, d[0], d[1])) &&
           !strictlySameSide(side(c, d, a[0], a[1]), side(c, d, b[0], b[1]));
}

// Tests the four edges only. A segment wholly inside the rectangle crosses none of them and gives
// false, which is why the curve loop in hit and the straight case in hitBox test for points inside
// as well.
bool segmentMeetsRect(const Cable::Point& a, const Cable::Point& b, double x1, double y1, double x2, double y2) {
    const Cable::Point corners[4] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
    for (int i = 0; i < 4; ++i)
        if (segmentsMeet(a, b, corners[i], corners[(i + 1) % 4]))
            return true;
    return false;
}

} // namespace

std::int32_t Cable::steps() { return cableSteps; }

void Cable::setSteps(std::int32_t n) { cableSteps = n < 1 ? 1 : n; }

void Cable::readSteps() {
    std::int32_t n = 30;
    readConfigInt("GL.cableSteps", n);
    setSteps(n);
}

// The base constructor has already put the cable among the scene's children when the ends are
// looked up, so a cable with a missing end still belongs to the scene, marked invalid and
// registered with no port.
Cable::Cable(Scene* owner, const LinkInfo& l) : GLObject(owner, 0.0f, 0.0f, 0.0f), link(l), scene(owner) {
    normalColour = {0.3f, 0.3f, 1.0f, 1.0f};
    resolveEnds();
    if (!source || !destination) {
        valid = false;
        // The message below is this cable's one report; endsMissing stays silent from here on.
        reported_ = true;
        TraceLog::error("Cable ctor src or dst is 0");
        return;
    }
    Vorbel* listener = scene->findModule(link.listenerId);
    Vorbel* producer = scene->findModule(link.producerId);
    if (listener)
        setContext(listener->getContext());
    else if (producer)
        setContext(producer->getContext());
    // The ports keep the cable by id so that a port destroyed first can clear the pointers held
    // here, and the destructor can take the entry out again.
    source->cables[id] = this;
    destination->cables[id] = this;
    // Must follow resolveEnds: colours and stipple depend on the source's kind.
    applySkin();
    lineScale = scene->backingScale;
}

Cable::~Cable() {
    if (source)
        source->removeCable(id);
    if (destination)
        destination->removeCable(id);
}

void Cable::resolveEnds() {
    const auto& kids = scene->children;
    source = Scene::findConnector(kids.begin(), kids.end(), link.producerId, Connector::Output, link.producerChannel);
    destination =
        Scene::findConnector(kids.begin(), kids.end(), link.listenerId, Connector::Input, link.listenerChannel);
    // A terminal's parent is the scene, so the cast gives null; users of the body pointers have to
    // test them.
    sourceBody = source ? dynamic_cast<Body*>(source->parent) : nullptr;
    destinationBody = destination ? dynamic_cast<Body*>(destination->parent) : nullptr;
}

bool Cable::isValid() {
    resolveEnds();
    if (!source || !destination)
        valid = false;
    return valid;
}

bool Cable::endsMissing(const char* what) {
    if (source && destination)
        return false;
    if (!reported_) {
        reported_ = true;
        TraceLog::error(what);
    }
    return true;
}

void Cable::applySkin() {
    GLObject::applySkin();
    if (!source)
        return;
    const int slot = skinSlotOfKind(source->kind);
    // With an unknown kind the earlier colours and stipple stay in force.
    if (slot < 0)
        return;
    const Skin& skin = Skin::instance();
    const auto s = static_cast<std::size_t>(slot);
    normalColour = glColour(skin.cableColours[s]);
    selectedColour = glColour(skin.cableSelectedColours[s]);
    hoverColour = glColour(skin.cableHoverColours[s]);
    stipple = skin.cableStipples[static_cast<std::size_t>(stippleSlotOf(slot))];
}

void Cable::setSelected(bool s) {
    selected = s;
    if (!valid)
        return;
    for (GLObject* child : children)
        child->setSelected(s);
    // The pin holds a port at its hover size while the cable is selected. Connector::setHover does
    // not resize a pinned port, so the pin is lifted before hover goes off and set only after
    // hover went on. quiet keeps the port's description out of the info line meanwhile.
    for (Connector* end : {source, destination}) {
        if (!end || end->terminal)
            continue;
        if (!s)
            end->pinned = false;
        end->quiet = true;
        end->setHover(s);
        end->quiet = false;
        end->pinned = s;
    }
}

void Cable::setHover(bool h) {
    hover = h;
    if (!scene)
        return;
    if (!h || !source || !destination) {
        scene->showInfo("");
        return;
    }
    auto nameOf = [](Connector* end) { return end->module ? end->module->getName() : std::string(); };
    auto portOf = [](Connector* end) { return end->portName(); };
    scene->showInfo(nameOf(source) + " - " + portOf(source) + " to " + nameOf(destination) + " - " +
                    portOf(destination));
}

bool Cable::controlPoints(std::array<Point, 4>& p) const {
    if (!source || !destination)
        return false;
    // Length of the vertical handles: the height difference cut to whole units, at most 120. Ports
    // at y 200 and 100.6 differ by 99.4 and give 99; a difference of 300 gives 120. Ports at equal
    // height give 0, so the curve becomes a straight line.
    const double m = std::min(120.0, std::fabs(static_cast<double>(
                                         static_cast<int>(source->position[1] - destination->position[1]))));
    // The direction of the port, not its role in the link, picks the edge: an Input is left at its
    // top edge going up, an Output at its bottom edge going down. The same rule serves the
    // destination.
    const bool sourceIsInput = source->direction == Connector::Input;
    p[0] = {source->position[0] + source->width / 2,
            source->position[1] + (sourceIsInput ? source->height : 0.0)};
    p[1] = {p[0][0], p[0][1] + (sourceIsInput ? m : -m)};
    const bool destinationIsInput = destination->direction == Connector::Input;
    p[3] = {destination->position[0] + destination->width / 2,
            destination->position[1] + (destinationIsInput ? destination->height : 0.0)};
    p[2] = {p[3][0], p[3][1] + (destinationIsInput ? m : -m)};
    return true;
}

Cable::Point Cable::evaluate(const std::array<Point, 4>& p, double t) {
    const double u = 1.0 - t;
    // The weights add up to 1 for every t. At t = 0.5 they are 0.125, 0.375, 0.375 and 0.125; at 0
    // and 1 the result is exactly P0 or P3.
    const double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
    return {b0 * p[0][0] + b1 * p[1][0] + b2 * p[2][0] + b3 * p[3][0],
            b0 * p[0][1] + b1 * p[1][1] + b2 * p[2][1] + b3 * p[3][1]};
}

void Cable::render(int) {
    std::array<Point, 4> p;
    if (endsMissing("Cable::render has no src or dst!!!") || !controlPoints(p))
        return;
    GLColour colour = stateColour();
    colour.a = scene->hideCables ? 0.05f : 1.0f;
    const bool defective = (sourceBody && sourceBody->module && !sourceBody->module->isActive()) ||
                           (destinationBody && destinationBody->module && !destinationBody->module->isActive());
    // Replaces the alpha too, so a cable at an inactive module stays fully visible even while
    // cables are hidden.
    if (defective)
        colour = {defectiveColour.r, defectiveColour.g, defectiveColour.b, 1.0f};
    // The model-view origin is the cable's position (0, 0): points are absolute.
    glEnable(GL_LINE_STIPPLE);
    glLineStipple(1, static_cast<GLushort>(stipple));
    glLineWidth(static_cast<float>((selected ? 2.5 : 2.0) * lineScale));
    glColor4f(colour.r, colour.g, colour.b, colour.a);
    const int n = steps();
    glBegin(GL_LINE_STRIP);
    // n steps need n + 1 points, both ends included.
    for (int i = 0; i <= n; ++i) {
        const Point q = evaluate(p, static_cast<double>(i) / n);
        glVertex2d(q[0], q[1]);
    }
    glEnd();
    // Stippling is global GL state; left on, it would break up the port outlines drawn later.
    glDisable(GL_LINE_STIPPLE);
    redrawMark = false;
}

void Cable::hit(int x, int y, std::vector<GLObject*>& out) {
    std::array<Point, 4> p;
    if (endsMissing("Cable::hit has no src or dst!!!") || !controlPoints(p))
        return;
    const Point a = p[0], b = p[3];
    if (steps() == 1) {
        if (segmentMeetsRect(a, b, x - 4, y - 4, x + 4, y + 4))
            out.push_back(this);
        return;
    }
    // The curve as drawn, each of its steps against the square of 4 units
    // round the point: a halving search on x misses the steep middle of a
    // curve, where many steps share one x.
    double left = std::min(a[0], b[0]), right = std::max(a[0], b[0]);
    // A Bezier curve stays within the bounds of its control points. P1 and P2 share their x with
    // P0 and P3, so the ends are enough for left and right, but low and high need all four points.
    double low = p[0][1], high = p[0][1];
    for (const Point& q : p) {
        low = std::min(low, q[1]);
        high = std::max(high, q[1]);
    }
    if (x < left - 4 || x > right + 4 || y < low - 4 || y > high + 4)
        return;
    const double x1 = x - 4, y1 = y - 4, x2 = x + 4, y2 = y + 4;
    // Catches steps lying wholly inside the square, which cross none of its edges. A curve 60
    // units long in 30 steps has steps of about 2 units against a square 8 wide.
    const auto within = [&](const Point& q) { return q[0] >= x1 && q[0] <= x2 && q[1] >= y1 && q[1] <= y2; };
    const int n = steps();
    Point from = a;
    for (int i = 1; i <= n; ++i) {
        const Point to = evaluate(p, static_cast<double>(i) / n);
        if (within(from) || within(to) || segmentMeetsRect(from, to, x1, y1, x2, y2)) {
            out.push_back(this);
            return;
        }
        from = to;
    }
}

void Cable::hitBox(int x1, int y1, int x2, int y2, std::vector<GLObject*>& out) {
    std::array<Point, 4> p;
    if (endsMissing("Cable::hitBox has no src or dst!!!") || !controlPoints(p))
        return;
    const Point a = p[0], b = p[3];
    const double left = std::min(a[0], b[0]), right = std::max(a[0], b[0]);
    double low = p[0][1], high = p[0][1];
    for (const Point& q : p) {
        low = std::min(low, q[1]);
        high = std::max(high, q[1]);
    }
    if (steps() == 1) {
        // The edge test misses a cable that is enclosed completely, so that case is tested apart.
        const bool inside = left >= x1 && right <= x2 && low >= y1 && high <= y2;
        if (inside || segmentMeetsRect(a, b, x1, y1, x2, y2))
            out.push_back(this);
        return;
    }
    // Cheap rejection by the control points' bounds before any curve point is computed.
    if (!spanMet(x1, x2, left, right - left) || !spanMet(y1, y2, low, high - low))
        return;
    const int n = steps();
    for (int i = 0; i <= n; ++i) {
        const Point q = evaluate(p, static_cast<double>(i) / n);
        // The bounds are inclusive and need x1 <= x2 and y1 <= y2; with swapped corners no point
        // could pass.
        if (q[0] >= x1 && q[0] <= x2 && q[1] >= y1 && q[1] <= y2) {
            out.push_back(this);
            return;
        }
    }
}

} // namespace kestro
