// The pointer state machine of the scene (Scene::Mode): a press on an
// object arms a move (Pressed), a drag then moves the selection (Moving);
// a press on empty space and a drag draw a rubber band; a press on a port
// drags a cable (DraggingCable) that the release drops (Released); a press
// on a port whose cables are selected detaches them on the first drag
// (Rerouting). Shift or Command toggles selection and pans on a drag.

#include "gui/patchbay/Scene.h"

#include "editing/ChangeGroupCommand.h"
#include "editing/CommandHistory.h"
#include "engine/group/VorbelGroup.h"
#include "engine/instance/InstanceEvent.h"
#include "engine/instance/VorbelInstance.h"
#include "engine/module/Vorbel.h"
#include "engine/poly/DSPAdapter.h"
#include "gui/patchbay/Body.h"
#include "gui/patchbay/Cable.h"
#include "gui/patchbay/Connector.h"

#include <algorithm>
#include <cmath>

namespace kestro {

namespace scene_input {

int whole(double v) { return static_cast<int>(v); }

bool inside(double x, double y, double x0, double y0, double x1, double y1) {
    return x >= std::min(x0, x1) && x <= std::max(x0, x1) && y >= std::min(y0, y1) && y <= std::max(y0, y1);
}

} // namespace scene_input

using namespace scene_input;

// Takes window pixels and hit-tests in truncated scene units. A plain press uses the last object
// of the result, so its order matters to onMouse.
std::vector<GLObject*> Scene::hitsAt(double px, double py) {
    const auto p = scenePoint(px, py);
    std::vector<GLObject*> hits;
    hit(whole(p[0]), whole(p[1]), hits);
    return hits;
}

void Scene::pan(double dx, double dy) {
    position[0] += static_cast<float>(dx);
    position[1] += static_cast<float>(dy);
}

// Scales the distance from the click to the middle of the radar box up to the window, then takes
// the zoom out. With W = 800, z = 2 and a box from 250 to 350, a click at 310 gives 300 - 310 =
// -10, then -10 * 8 / 2 = -40 for the x pan. A zero w or h must return early because both are
// divisors.
void Scene::recentreFromRadar(double cx, double cy) {
    const int w = whole(radarBox[2] - radarBox[0]);
    const int h = whole(radarBox[3] - radarBox[1]);
    // Past zoom 40 x scale the radar is less than a scene unit wide.
    if (w == 0 || h == 0)
        return;
    const double z = zoom();
    const double W = viewport[2], H = viewport[3];
    pan(whole(whole(w / 2 + radarBox[0]) - cx) * (W / w) / z, whole(whole(h / 2 + radarBox[1]) - cy) * (H / h) / z);
}

// Stores the pointer first, then handles a release by mode, a press on the radar, and last the
// objects under the pointer.
bool Scene::onMouse(const SceneMouseEvent& event) {
    if (needsSetUp)
        return false;
    const double s = backingScale;
    const int px = whole(event.x * s), py = whole(event.y * s);
    mouseX = px;
    mouseY = py;
    if (event.kind == SceneMouseEvent::LeftUp) {
        switch (mode) {
        case Pressed:
            return true;
        // The move ends as Pressed and goes on to the hit test below: with an object under the
        // pointer the selection stays and the hover is updated.
        case Moving:
            mode = Pressed;
            pressX = px;
            pressY = py;
            rectWidth = rectHeight = 0;
            if (event.option && optionInsertArmed)
                optionInsertFinish();
            break;
        case RubberBand:
            finishRubberBand(event);
            return true;
        case DraggingCable:
            // Released lasts for the rest of this call: the hit test below passes the objects to
            // dropOn, or finds empty space, and both ways end in Idle.
            mode = Released;
            pressX = px;
            pressY = py;
            rectWidth = rectHeight = 0;
            break;
        default:
            break;
        }
    }
    if (event.kind == SceneMouseEvent::LeftDown) {
        // unproject is given y counted upwards, hence the flip. The radar is tested before the
        // objects, so a press on it changes neither the selection nor mode.
        const auto c = unproject(px, viewport[3] - py);
        // radarBox is stored as x0, y0, x1, y1 but radarContent as x0, x1, y0, y1, hence the
        // different index order.
        if (inside(c[0], c[1], radarBox[0], radarBox[1], radarBox[2], radarBox[3]) ||
            inside(c[0], c[1], radarContent[0], radarContent[2], radarContent[1], radarContent[3])) {
            recentreFromRadar(c[0], c[1]);
            return true;
        }
    }
    const std::vector<GLObject*> hits = hitsAt(px, py);
    if (hits.empty()) {
        pressX = px;
        pressY = py;
        // Over empty space Shift or Command keeps the selection, except after a cable drag, which
        // must end in Idle and clear draggedPorts in either case.
        if (!event.shiftOrCommand() || mode == Released) {
            draggedPorts.clear();
            unselectAll();
            mode = Idle;
        }
    } else if (mode == Idle || mode == Pressed) {
        mode = Pressed;
        if (event.shiftOrCommand())
            dispatchToHits(hits, event);
        else
            dispatchToHits({hits.back()}, event);
    } else if (mode == Released) {
        dispatchToHits(hits, event);
        draggedPorts.clear();
        mode = Idle;
    }
    if (event.kind == SceneMouseEvent::MiddleDClick) {
        position[0] = position[1] = 0.0f;
        setZoom(1.0);
        placeGroupConnectors();
    }
    return true;
}

// The band runs from the press point to the release point, in any direction. The larger window y
// is the lower edge: with H = 600 and y from 100 to 250, the flipped values are 350 and 500.
// position is subtracted because unproject leaves the pan in, while hitBox takes scene
// coordinates.
void Scene::finishRubberBand(const SceneMouseEvent& event) {
    const double s = backingScale;
    const int px = whole(event.x * s), py = whole(event.y * s);
    const int x0 = std::min(pressX, px), x1 = std::max(pressX, px);
    const int y0 = std::min(pressY, py), y1 = std::max(pressY, py);
    rectWidth = rectHeight = 0;
    pressX = px;
    pressY = py;
    const double H = viewport[3];
    const auto a = unproject(x0, H - y1), b = unproject(x1, H - y1), c = unproject(x0, H - y0);
    std::vector<GLObject*> hits;
    hitBox(whole(a[0] - position[0]), whole(a[1] - position[1]), whole(b[0] - position[0]),
           whole(c[1] - position[1]), hits);
    if (hits.empty()) {
        if (!event.shiftOrCommand()) {
            unselectAll();
            mode = Idle;
        }
        return;
    }
    // mode must still be RubberBand during the dispatch, since dispatchToHits selects by it.
    dispatchToHits(hits, event);
    mode = Pressed;
}

// Keeps at most one object hovered. Called for several hits in turn, it leaves the last of them
// hovered.
void Scene::hoverOn(GLObject* object) {
    if (object == hovered)
        return;
    if (hovered)
        hovered->setHover(false);
    object->setHover(true);
    hovered = object;
}

// A press on an object already selected keeps the rest of the selection, so a following drag moves
// it as a whole.
void Scene::pressOn(GLObject* object, const std::vector<GLObject*>& hits, const SceneMouseEvent& event) {
    if (mode == Pressed && !object->selected && !event.shiftOrCommand())
        unselectAll();
    else if (mode == Moving)
        unselectAll();
    // Read before the loop, which selects the object too. With Shift on a single selected object,
    // was is true, the loop leaves it selected, and the last line unselects it.
    const bool was = object->selected;
    const std::uint64_t shown = resets_;
    for (GLObject* o : hits) {
        o->setSelected(true);
        if (resets_ != shown)
            return;
    }
    if (event.shiftOrCommand())
        object->setSelected(!was);
}

void Scene::doubleClickOn(GLObject* object, const SceneMouseEvent& event) {
    if (auto* body = dynamic_cast<Body*>(object)) {
        unselectAll();
        VorbelGroup* inner = body->group;
        // A body without a group of its own may still have one through its adapter. With neither,
        // even a Shift double-click goes on to the open parameter below.
        if (!inner && body->adapter)
            inner = body->adapter->getGroup();
        if (inner && event.shiftOrCommand()) {
            if (inner->isReadOnly())
                return;
            if (CommandHistory* commands = history()) {
                VorbelGroup* from = group;
                // body must not be used after the submit, because entering a group deletes the
                // objects of the one left.
                commands->submit(std::make_unique<ChangeGroupCommand>(from, inner, commands->context()));
                if (group != inner)
                    group = inner;
                if (groupEntered)
                    groupEntered(inner);
            }
            return;
        }
        if (Parameter* open = body->module->getParameter(ParamOpenUI)) {
            body->module->setParameter(open, true);
            body->module->fireParameterUpdate(open, true);
        }
        return;
    }
    if (auto* port = dynamic_cast<Connector*>(object); port && port->terminal && renameTerminal)
        renameTerminal(port);
}

// Hands the event to the hits in turn until a handler rebuilds the scene, which shows as a changed
// resets_; the remaining pointers may then be gone. Should the list hold the scene itself, it is
// skipped by its id.
void Scene::dispatchToHits(const std::vector<GLObject*>& hits, const SceneMouseEvent& event) {
    const std::uint64_t shown = resets_;
    for (std::size_t i = 0; i < hits.size() && resets_ == shown; ++i) {
        GLObject* o = hits[i];
        if (o->id == id)
            continue;
        switch (event.kind) {
        case SceneMouseEvent::LeftDown:
            if (auto* port = dynamic_cast<Connector*>(o); port && (mode == Idle || mode == Pressed)) {
                startCable(port, event);
                // Once startCable has switched to Rerouting, the other hits must not be pressed as
                // well.
                if (mode == Rerouting)
                    return;
                continue;
            }
            pressOn(o, hits, event);
            break;
        case SceneMouseEvent::LeftDClick: {
            // Read before the handler: entering a group deletes o.
            const bool body = dynamic_cast<Body*>(o) != nullptr;
            doubleClickOn(o, event);
            if (body)
                return;
            break;
        }
        default:
            if (mode == RubberBand) {
                o->setSelected(true);
                if (auto* cable = dynamic_cast<Cable*>(o)) {
                    for (Connector* end : {cable->source, cable->destination}) {
                        if (!end || end->terminal)
                            continue;
                        end->setHover(true);
                        end->pinned = true;
                    }
                }
            } else if (mode == Released) {
                dropOn(o, event);
            } else {
                hoverOn(o);
            }
            break;
        }
    }
}

// Uses the stored mouseX and mouseY, not the event's position, so the caller updates them first.
// Returns false when nothing is under the pointer and no hover had to be ended.
bool Scene::onHover(const SceneMouseEvent& event) {
    if (needsSetUp)
        return false;
    const std::vector<GLObject*> hits = hitsAt(mouseX, mouseY);
    (void)event;
    if (hits.empty()) {
        if (!hovered)
            return false;
        hovered->setHover(false);
        hovered = nullptr;
        return true;
    }
    dispatchToHits(hits, event);
    return true;
}

// Goes over mode twice: first to pan or refresh the hover, then to start or continue the band,
// cable or move. The fallthroughs let the first drag event already size the band or move the
// selection.
bool Scene::onMouseDrag(const SceneMouseEvent& event) {
    if (needsSetUp)
        return false;
    const double s = backingScale;
    const int px = whole(event.x * s), py = whole(event.y * s);
    bool result = false;
    switch (mode) {
    case Idle:
    case Pressed:
        if (event.shiftOrCommand() || event.middleDown) {
            pan(px - mouseX, -(py - mouseY));
            mouseX = px;
            mouseY = py;
            return true;
        }
        // Pressed does not store the pointer here, because moveSelection measures its step from
        // the old mouseX and mouseY.
        if (mode == Idle) {
            mouseX = px;
            mouseY = py;
            result = onHover(event);
        }
        break;
    case DraggingCable:
        mouseX = px;
        mouseY = py;
        result = onHover(event);
        break;
    case Rerouting:
        reroute(event);
        return true;
    default:
        break;
    }
    switch (mode) {
    case Idle:
        if (event.shiftOrCommand())
            return result;
        mode = RubberBand;
        [[fallthrough]];
    case DraggingCable:
    case RubberBand:
        rectWidth = px - pressX;
        rectHeight = py - pressY;
        mouseX = px;
        mouseY = py;
        return true;
    case Pressed:
        mode = Moving;
        [[fallthrough]];
    case Moving:
        moveSelection(event);
        return true;
    default:
        return result;
    }
}

void Scene::moveSelection(const SceneMouseEvent& event) {
    const double s = backingScale;
    const int px = whole(event.x * s), py = whole(event.y * s);
    rectWidth = px - mouseX;
    rectHeight = py - mouseY;
    // Cleared at each step, so a release does not insert on the strength of an earlier one.
    optionInsertArmed = false;
    if (event.option)
        armOption();
    // Bridging removes cables: done before the selection is walked.
    if (event.option && optionExtractArmed)
        optionExtract();
    std::vector<GLObject*> chosen;
    collectSelected(this, chosen);
    optionFound_ = false;
    const auto now = scenePoint(px, py);
    const auto before = scenePoint(mouseX, mouseY);
    for (GLObject* object : chosen) {
        if (event.option)
            optionInsertStep(object);
        if (dynamic_cast<Cable*>(object))
            continue;
        if (instance)
            instance->pushEvent(LayoutModified, nullptr);
        object->moveBy(now[0] - before[0], now[1] - before[1], 0.0);
    }
    mouseX = px;
    mouseY = py;
    if (event.option)
        endOptionStep();
}

} // namespace kestro
