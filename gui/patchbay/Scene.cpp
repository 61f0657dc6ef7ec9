/*
 * Keeps the tree of objects drawn for the shown group and converts between its coordinate systems.
 * reset empties the tree and takeOut removes one object with its attached cables; both also clear
 * the scene's own pointers to what leaves, since these do not own it. The zoom is stored in the
 * group and the pan in the scene's position; together with the viewport they feed the conversions,
 * the terminals and the radar. Commands reach the instance's history through submit.
 */
#include "gui/patchbay/Scene.h"

#include "editing/CommandHistory.h"
#include "engine/group/VorbelGroup.h"
#include "engine/instance/VorbelInstance.h"
#include "engine/module/Vorbel.h"
#include "gui/patchbay/Body.h"
#include "gui/patchbay/Cable.h"
#include "gui/patchbay/Connector.h"
#include "gui/patchbay/SceneFont.h"
#include "platform/log/TraceLog.h"
#include "plugin/app/services/Skin.h"

#include <algorithm>
#include <cmath>

namespace kestro {

// The scene has no parent, which is what lets Scene::of recognise the root. instance is inherited,
// so it is assigned in the body and not in the initialiser list.
Scene::Scene(VorbelInstance* owner, VorbelGroup* shown) : GLObject(nullptr, 0.0f, 0.0f, 0.0f), group(shown) {
    instance = owner;
    TraceLog::info("Scene ctor");
    applySkin();
}

Scene::~Scene() {
    TraceLog::info("Scene dtor in");
    for (auto& font : fonts_)
        font.reset();
    TraceLog::info("Scene dtor out");
}

// Climbs to the topmost object. A null object, or a detached one whose root is not a scene, gives
// null.
Scene* Scene::of(GLObject* object) {
    while (object && object->parent)
        object = object->parent;
    return dynamic_cast<Scene*>(object);
}

void Scene::reset(VorbelGroup* shown) {
    TraceLog::info("Scene::reset in");
    ++resets_;
    group = shown;
    // These point into the tree about to be deleted, so they are cleared before the first delete.
    hovered = nullptr;
    highlightedCables.clear();
    insertionMatches.clear();
    draggedPorts.clear();
    reroutePort = nullptr;
    optionInsertArmed = false;
    // Cables first: their destructors reach into the ports.
    std::vector<GLObject*> doomed;
    // With the children swapped out first, code run by a destructor finds an empty scene and not a
    // half deleted list.
    doomed.swap(children);
    std::stable_partition(doomed.begin(), doomed.end(),
                          [](GLObject* o) { return dynamic_cast<Cable*>(o) != nullptr; });
    for (GLObject* object : doomed)
        delete object;
    TraceLog::info("Scene::reset out");
}

// Must run while object is still alive, because it reads its children and the parents of matched
// ports. The hover is dropped whatever object is, as it may point at one of its ports.
void Scene::forgetObject(GLObject* object) {
    hovered = nullptr;
    draggedPorts.erase(std::remove(draggedPorts.begin(), draggedPorts.end(), object), draggedPorts.end());
    highlightedCables.erase(std::remove(highlightedCables.begin(), highlightedCables.end(), object),
                            highlightedCables.end());
    if (reroutePort == object)
        reroutePort = nullptr;
    // Ports of a removed body go with it.
    for (GLObject* child : object->children) {
        draggedPorts.erase(std::remove(draggedPorts.begin(), draggedPorts.end(), child), draggedPorts.end());
        if (reroutePort == child)
            reroutePort = nullptr;
    }
    for (auto it = insertionMatches.begin(); it != insertionMatches.end();) {
        if (it->second == object || it->second->parent == object)
            it = insertionMatches.erase(it);
        else
            ++it;
    }
}

GLObject* Scene::removeChild(GLObject* object) {
    std::vector<GLObject*> also;
    return takeOut(object, also);
}

GLObject* Scene::takeOut(GLObject* object, std::vector<GLObject*>& alsoRemoved) {
    // The qualified call is essential: a plain removeChild would come back through the override
    // into takeOut without end.
    if (!GLObject::removeChild(object)) {
        hovered = nullptr;
        return nullptr;
    }
    forgetObject(object);
    if (auto* body = dynamic_cast<Body*>(object)) {
        const std::string& uid = body->module->getUID();
        // Cables refer to modules by UID, so the ones to remove are found by comparing both ends
        // of the link. They are erased through the iterator because the loop is walking children
        // itself; the caller receives them in alsoRemoved.
        for (auto it = children.begin(); it != children.end();) {
            auto* cable = dynamic_cast<Cable*>(*it);
            if (cable && (cable->link.producerId == uid || cable->link.listenerId == uid)) {
                alsoRemoved.push_back(cable);
                forgetObject(cable);
                it = children.erase(it);
            } else {
                ++it;
            }
        }
    }
    return object;
}

// A connector directly in the range is a terminal of the shown group and is matched by its own
// module; other ports are found inside the box with that UID. The first match wins, and null means
// none.
Connector* Scene::findConnector(std::vector<GLObject*>::const_iterator first,
                                std::vector<GLObject*>::const_iterator last, const std::string& uid,
                                std::int32_t direction, std::int32_t channel) {
    for (auto it = first; it != last; ++it) {
        if (auto* port = dynamic_cast<Connector*>(*it)) {
            if (port->module && port->module->getUID() == uid && port->direction == direction &&
                port->index == channel)
                return port;
        } else if (auto* body = dynamic_cast<Body*>(*it)) {
            if (body->module->getUID() != uid)
                continue;
            for (GLObject* child : body->children) {
                auto* bodyPort = dynamic_cast<Connector*>(child);
                if (bodyPort && bodyPort->direction == direction && bodyPort->index == channel)
                    return bodyPort;
            }
        }
    }
    return nullptr;
}

Cable* Scene::findCable(const LinkInfo& link) {
    for (GLObject* child : children)
        if (auto* cable = dynamic_cast<Cable*>(child); cable && cable->link == link)
            return cable;
    return nullptr;
}

// Appends to out without clearing it, so several ranges can be collected.
void Scene::findBodies(std::vector<GLObject*>::const_iterator first, std::vector<GLObject*>::const_iterator last,
                       Vorbel* module, std::vector<Body*>& out) {
    for (auto it = first; it != last; ++it)
        if (auto* body = dynamic_cast<Body*>(*it); body && body->module == module)
            out.push_back(body);
}

void Scene::unselectAll() {
    std::vector<GLObject*> chosen;
    collectSelected(this, chosen);
    for (GLObject* object : chosen)
        object->setSelected(false);
}

std::size_t Scene::selectedCount() {
    std::vector<GLObject*> chosen;
    collectSelected(this, chosen);
    return chosen.size();
}

std::size_t Scene::selectedBodyCount() {
    std::vector<GLObject*> chosen;
    collectSelected(this, chosen);
    return static_cast<std::size_t>(
        std::count_if(chosen.begin(), chosen.end(), [](GLObject* o) { return dynamic_cast<Body*>(o) != nullptr; }));
}

void Scene::highlightByName(const std::string& text) {
    unselectAll();
    for (GLObject* child : children) {
        auto* body = dynamic_cast<Body*>(child);
        if (!body)
            continue;
        // The match is case sensitive and takes part of a name. An empty text is found at position
        // 0 of each name, so it selects all boxes.
        const bool named = body->module->getName().find(text) != std::string::npos;
        const bool inside = body->group && body->group->findByName(text);
        if (!named && !inside)
            continue;
        for (GLObject* port : body->children)
            port->setSelected(true);
        body->selected = true;
        body->redrawMark = true;
    }
    if (repaintRequest)
        repaintRequest();
}

// Puts the terminals in two centred rows, 20 units apart: three give x = -20, 0 and 20. Inside the
// group its inputs act as Output connectors, hence nIn for the upper row. Dividing y by the zoom
// keeps the row 20 pixels from the edge before panning: height 600 at zoom 2 gives y = 140, shown
// 280 pixels above the centre. Zoom or size changes therefore need a new call.
void Scene::placeGroupConnectors() {
    if (!group)
        return;
    const double z = zoom();
    const double h = viewport[3];
    const double nIn = static_cast<double>(group->getChannels(0).size());
    const double nOut = static_cast<double>(group->getChannels(1).size());
    int i = 0, j = 0;
    for (GLObject* child : children) {
        auto* port = dynamic_cast<Connector*>(child);
        if (!port)
            continue;
        if (port->direction == Connector::Output) {
            port->position[0] = static_cast<float>((i - (nIn - 1) / 2) * 20);
            port->position[1] = static_cast<float>((h / 2 - 20) / z);
            ++i;
        } else {
            port->position[0] = static_cast<float>((j - (nOut - 1) / 2) * 20);
            port->position[1] = static_cast<float>((-h / 2 + 20) / z);
            ++j;
        }
        port->redrawMark = true;
    }
}

void Scene::applySkin() {
    const Skin& skin = Skin::instance();
    pathTextColour = glColour(skin.radarFontColour);
    radarBoxColour = glColour(skin.radarBoxColour);
    radarContentColour = glColour(skin.radarContentColour);
    selectionBoxColour = glColour(skin.selectionBoxColour);
    GLObject::applySkin();
}

void Scene::syncWithModule() {
    for (GLObject* child : children)
        child->syncWithModule();
}

Vorbel* Scene::findModule(const std::string& uid) const {
    if (group) {
        if (group->getUID() == uid)
            return group;
        if (Vorbel* child = group->findChild(uid))
            return child;
    }
    return findVorbelByUID(uid);
}

double Scene::zoom() const { return group ? group->getZoom() : 1.0; }

void Scene::setZoom(double value) {
    if (group)
        group->setZoom(value);
}

// Stores the old zoom before changing it. The lower limit holds for large steps too: 0.3 with d =
// -0.1 ends at 0.25.
void Scene::zoomStep(double d) {
    previousZoom = zoom();
    zoomChanged = true;
    setZoom(std::max(zoom() + d, 0.25));
    placeGroupConnectors();
}

void Scene::setViewport(int width, int height) {
    viewport = {0, 0, width, height};
    placeGroupConnectors();
}

// At zoom 2 in an 800 x 600 viewport at the origin, pixel (500, 400) lies 100 right of and above
// the centre and becomes (50, 50). project is the exact reverse, so change both together.
std::array<double, 2> Scene::unproject(double wx, double wy) const {
    const double z = zoom();
    return {(wx - viewport[0] - viewport[2] / 2.0) / z, (wy - viewport[1] - viewport[3] / 2.0) / z};
}

std::array<double, 2> Scene::project(double sx, double sy) const {
    const double z = zoom();
    return {sx * z + viewport[0] + viewport[2] / 2.0, sy * z + viewport[1] + viewport[3] / 2.0};
}

std::array<double, 2> Scene::scenePoint(double px, double py) const {
    // Flips y first: 200 from the top of a 600 pixel viewport is 400 from the bottom.
    const auto p = unproject(px, viewport[3] - py);
    return {p[0] - position[0], p[1] - position[1]};
}

void Scene::updateOverlays() {
    // Starting from zero means that with several children the bounds include the scene origin. A
    // single child instead gets a box of 15 units at its position.
    contentBounds = {0.0, 0.0, 0.0, 0.0};
    if (children.size() == 1) {
        const auto& p = children.front()->position;
        contentBounds = {p[0], p[0] + 15.0, p[1], p[1] + 15.0};
    } else {
        for (GLObject* child : children) {
            contentBounds[0] = std::min(contentBounds[0], static_cast<double>(child->position[0]));
            contentBounds[1] = std::max(contentBounds[1], static_cast<double>(child->position[0]));
            contentBounds[2] = std::min(contentBounds[2], static_cast<double>(child->position[1]));
            contentBounds[3] = std::max(contentBounds[3], static_cast<double>(child->position[1]));
        }
    }
    const double s = backingScale;
    const double w = viewport[2], h = viewport[3];
    // The radar is a square of 40 points, 10 points from the right and bottom edges, stored in
    // scene units.
    const auto r0 = unproject(w - 50 * s, 10 * s);
    const auto r1 = unproject(w - 10 * s, 50 * s);
    radarBox = {r0[0], r0[1], r1[0], r1[1]};
    // A viewport without size shows no content in the radar.
    if (viewport[2] <= 0 || viewport[3] <= 0) {
        radarContent = {0.0, 0.0, 0.0, 0.0};
        return;
    }
    const auto v0 = unproject(0, 0);
    const auto v1 = unproject(w, h);
    const double z = zoom();
    // Scales the visible area to the radar's size. At width 800, zoom 2 and backing scale 1 the
    // view spans 400 units and kx is 0.05, giving 20 units, or the radar's 40 pixels. The spans
    // are divisors, so the size check has to come first.
    const double kx = (1 / z) * (40 / (v1[0] - v0[0])) * s;
    const double ky = (1 / z) * (40 / (v1[1] - v0[1])) * s;
    radarContent = {(contentBounds[0] - v0[0] + position[0]) * kx + radarBox[0],
                    (contentBounds[1] - v0[0] + position[0]) * kx + radarBox[0],
                    (contentBounds[2] - v0[1] + position[1]) * ky + radarBox[1],
                    (contentBounds[3] - v0[1] + position[1]) * ky + radarBox[1]};
}

double Scene::textAdvance(int font, const std::string& text) {
    if (font < 0 || font >= FontCount || !fonts_[static_cast<std::size_t>(font)])
        return 0.0;
    return fonts_[static_cast<std::size_t>(font)]->advance(text);
}

// Takes the face over. With an index out of range it is destroyed on return, and a null face
// empties the slot.
void Scene::setFont(int index, std::unique_ptr<SceneFont> font) {
    if (index >= 0 && index < FontCount)
        fonts_[static_cast<std::size_t>(index)] = std::move(font);
}

void Scene::showInfo(const std::string& text) {
    if (infoSink)
        infoSink(text);
}

CommandHistory* Scene::history() const {
    return instance ? dynamic_cast<CommandHistory*>(instance->getCommandProcessor()) : nullptr;
}

// The command is consumed even on failure: without a history it is destroyed here and not run.
bool Scene::submit(std::unique_ptr<CommandBase> command) {
    CommandHistory* commands = history();
    if (!commands) {
        TraceLog::error("Scene: no command history, change not made");
        return false;
    }
    return commands->submit(std::move(command));
}

std::string Scene::groupPath() const {
    std::string path;
    // Walks outwards from the shown group and puts each name in front, so B inside A inside Main
    // gives "Main / A / B".
    for (Vorbel* level = group; level; level = level->getParentGroup())
        path = level->getName() + (path.empty() ? "" : " / " + path);
    return path;
}

} // namespace kestro
