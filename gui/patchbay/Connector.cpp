/*
 * Draws a port, tests it against the pointer and ties its hover and selection state to its cables
 * and its parent. The port and its cables point at each other without owning, so whichever dies
 * first clears the other's reference: the destructor here nulls the cable's end, and a dying cable
 * calls removeCable. Hover changes the stored position and size themselves, so drawing, hit
 * testing and cable ends all follow the enlarged square.
 */
#include "gui/patchbay/Connector.h"

#include "engine/group/VorbelGroup.h"
#include "engine/module/Vorbel.h"
#include "gui/patchbay/Body.h"
#include "gui/patchbay/Cable.h"
#include "gui/patchbay/GLHeaders.h"
#include "gui/patchbay/Scene.h"
#include "plugin/app/services/Skin.h"

namespace kestro {

namespace {

const char* kindWord(std::int32_t kind) {
    static const char* const words[] = {"Sample ", "MIDI ", "Magnitude ", "Frequency ", "Discrete "};
    return kind >= 0 && kind < 5 ? words[kind] : "";
}

} // namespace

int skinSlotOfKind(std::int32_t kind) {
    switch (kind) {
    case 0: return Skin::kSample;
    case 1: return Skin::kMIDI;
    case 2: return Skin::kMagnitude;
    case 3: return Skin::kFrequency;
    case 4: return Skin::kDiscrete;
    default: return -1;
    }
}

// The first half finds ranges that reach over the low edge, the second those that start inside.
// For low 10 and size 8, [5, 12] passes by the first and [12, 15] by the second. Expects a <= b.
bool spanMet(double a, double b, double low, double size) {
    return (a < low && b > low) || (low < a && a < low + size);
}

Connector::Connector(GLObject* parentObject, Vorbel* owner, std::int32_t dir, std::int32_t k, std::int32_t i,
                     double w, double h, std::int32_t inKind, const std::array<float, 3>& p)
    : GLObject(parentObject, p[0], p[1], p[2]),
      width(w), height(h), direction(dir), kind(k), index(i), indexInKind(inKind), module(owner) {
    adopt();
}

Connector::Connector(GLObject* parentObject, std::int32_t dir, std::int32_t k, std::int32_t i, std::int32_t inKind,
                     double w, double h, const std::array<float, 3>& p)
    : GLObject(parentObject, p[0], p[1], p[2]),
      width(w), height(h), direction(dir), kind(k), index(i), indexInKind(inKind) {
    if (auto* body = dynamic_cast<Body*>(parentObject))
        module = body->module;
    else if (auto* scene = dynamic_cast<Scene*>(parentObject))
        module = scene->group;
    adopt();
}

void Connector::adopt() {
    // Without a module no context is set; the skin is applied either way.
    if (module)
        setContext(module->getContext());
    applySkin();
}

Connector::~Connector() {
    for (auto& [cableId, cable] : cables) {
        if (direction == Output) {
            // The cable may have looked its ends up again and now point at another port; only a
            // pointer to this one is cleared. The cable then finds its end missing when it draws
            // or is hit.
            if (cable->source == this) {
                cable->source = nullptr;
                cable->sourceBody = nullptr;
            }
        } else if (cable->destination == this) {
            cable->destination = nullptr;
            cable->destinationBody = nullptr;
        }
    }
}

void Connector::applySkin() {
    GLObject::applySkin();
    const int slot = skinSlotOfKind(kind);
    if (slot < 0)
        return;
    const Skin& skin = Skin::instance();
    const auto s = static_cast<std::size_t>(slot);
    normalColour = glColour(skin.connectorColours[s]);
    selectedColour = glColour(skin.connectorSelectedColours[s]);
    hoverColour = glColour(skin.connectorHoverColours[s]);
}

void Connector::setSelected(bool s) {
    if (terminal)
        return;
    selected = s;
    // The state is stored before the parent is told, and a parent already in that state is not
    // called, which ends the round trip when a parent passes selection on to its children.
    if (parent && parent->selected != s)
        parent->setSelected(s);
    for (GLObject* child : children)
        child->setSelected(s);
}

std::string Connector::describe() const {
    const std::string name = portName();
    if (!name.empty())
        return name;
    return std::string(kindWord(kind)) + (direction == Input ? "input" : "output");
}

std::string Connector::portName() const {
    if (!module)
        return "";
    // A terminal stands for the opposite side of the group.
    const bool inScene = dynamic_cast<Scene*>(parent) != nullptr;
    // A body's Output reads list 1 and its Input list 0; for a terminal in the scene it is the
    // reverse, so an Output terminal reads list 0.
    const int listDirection = (direction == Output) != inScene ? 1 : 0;
    const std::vector<ChannelInfo>& ports = module->getChannels(listDirection);
    if (index >= 0 && static_cast<std::size_t>(index) < ports.size() &&
        !ports[static_cast<std::size_t>(index)].name.empty())
        return ports[static_cast<std::size_t>(index)].name;
    return "";
}

void Connector::setHover(bool h) {
    // A pinned port keeps its size and hover flag, yet the info line below is still updated.
    // Resizing happens only when hover really changes, so repeated calls do not add up. With a
    // delta of 2, a port at x 10 and 8 wide goes to x 8 and 12 wide, keeping its centre.
    if (!pinned) {
        const double d = Skin::instance().connectorHoverDelta;
        if (h && !hover) {
            position[0] -= static_cast<float>(d);
            position[1] -= static_cast<float>(d);
            width += 2 * d;
            height += 2 * d;
        } else if (!h && hover) {
            position[0] += static_cast<float>(d);
            position[1] += static_cast<float>(d);
            width -= 2 * d;
            height -= 2 * d;
        }
        hover = h;
        redrawMark = true;
    }
    Scene* scene = Scene::of(this);
    if (!scene)
        return;
    if (h) {
        if (!quiet)
            scene->showInfo(describe());
    } else {
        scene->showInfo("");
    }
}

void Connector::render(int) {
    const auto w = static_cast<float>(width), h = static_cast<float>(height);
    // The fill uses the state colour that drawTree has set, and corners start at 0 because
    // drawTree has already moved the origin here.
    glBegin(GL_QUADS);
    glVertex2f(0.0f, 0.0f);
    glVertex2f(w, 0.0f);
    glVertex2f(w, h);
    glVertex2f(0.0f, h);
    glEnd();
    glLineWidth(static_cast<float>(0.4 * lineScale));
    glColor4f(outlineColour.r, outlineColour.g, outlineColour.b, outlineColour.a);
    glBegin(GL_LINE_LOOP);
    glVertex2f(0.0f, 0.0f);
    glVertex2f(w, 0.0f);
    glVertex2f(w, h);
    glVertex2f(0.0f, h);
    glEnd();
    redrawMark = false;
}

void Connector::renderScaled(int mode, float) { render(mode); }

void Connector::hit(int x, int y, std::vector<GLObject*>& out) {
    GLObject::hit(x, y, out);
    // Edges count as hits here, unlike in hitBox, where spanMet leaves equal coordinates out.
    if (position[0] <= x && x <= position[0] + width && position[1] <= y && y <= position[1] + height)
        out.push_back(this);
}

void Connector::hitBox(int x1, int y1, int x2, int y2, std::vector<GLObject*>& out) {
    GLObject::hitBox(x1, y1, x2, y2, out);
    if (spanMet(x1, x2, position[0], width) && spanMet(y1, y2, position[1], height))
        out.push_back(this);
}

void Connector::removeCable(std::int32_t cableId) {
    cables.erase(cableId);
    if (terminal)
        return;
    // The pin has to go first, or setHover would leave the port enlarged.
    pinned = false;
    quiet = true;
    setHover(false);
    quiet = false;
}

} // namespace kestro
