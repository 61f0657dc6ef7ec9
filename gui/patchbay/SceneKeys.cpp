/*
 * Turns key presses into edits and view changes of the scene. Deleting and leaving a group are
 * submitted to the command history, while selecting, panning and zooming act on the scene
 * directly. The result tells whether the key was taken; without a history the two edits do
 * nothing, yet their keys still count as taken.
 */
#include "gui/patchbay/Scene.h"

#include "editing/ChangeGroupCommand.h"
#include "editing/CommandHistory.h"
#include "editing/CutSelectionCommand.h"
#include "engine/group/VorbelGroup.h"
#include "gui/patchbay/Body.h"
#include "gui/patchbay/Cable.h"

namespace kestro {

namespace scene_keys {

enum Key {
    Backspace = 8, Tab = 9, Escape = 27, LetterA = 65, Lettera = 97, Delete = 127, Home = 313, Left = 314, Up = 315,
    Right = 316, Down = 317, PageUp = 366, PageDown = 367
};

// The selection as the editing commands take it.
EditSelection selectionOf(Scene& scene) {
    std::vector<GLObject*> chosen;
    GLObject::collectSelected(&scene, chosen);
    EditSelection selection;
    // Boxes are named by module uid and side rather than by pointer, so these entries do not
    // depend on the drawn objects. Selected objects that are neither body nor cable are left out.
    for (GLObject* o : chosen) {
        if (auto* body = dynamic_cast<Body*>(o))
            selection.boxes.push_back({body->module->getUID(), static_cast<std::uint32_t>(body->side)});
        else if (auto* cable = dynamic_cast<Cable*>(o))
            selection.cables.push_back(cable->link);
    }
    return selection;
}

} // namespace scene_keys

using namespace scene_keys;

bool Scene::onKey(int flags, int key) {
    const bool option = (flags & KeyOption) != 0;
    switch (key) {
    case Backspace:
    case Delete: {
        if (selectedCount() == 0)
            return false;
        // The hover is dropped before the submit, since the cut may delete the hovered object and
        // leave the pointer dangling.
        if (hovered)
            hovered->setHover(false);
        hovered = nullptr;
        const EditSelection selection = selectionOf(*this);
        if (CommandHistory* commands = history())
            commands->submit(std::make_unique<CutSelectionCommand>(group, selection, commands->context(),
                                                                   CutSelectionCommand::Delete));
        mode = Idle;
        return true;
    }
    case Tab:
        if (group && group->getParentGroup())
            if (CommandHistory* commands = history())
                commands->submit(
                    std::make_unique<ChangeGroupCommand>(group, group->getParentGroup(), commands->context()));
        return true;
    case Escape:
        unselectAll();
        return true;
    case LetterA:
    case Lettera:
        if (!(flags & KeyCommand))
            return false;
        // Walks a copy, so the loop does not depend on children staying unchanged while
        // setSelected runs.
        for (GLObject* child : std::vector<GLObject*>(children))
            child->setSelected(true);
        return true;
    case Home:
        position[0] = position[1] = 0.0f;
        setZoom(1.0);
        placeGroupConnectors();
        return true;
    case Left:
    case Right:
        if (option)
            return false;
        // The pan is in scene units: at zoom 2 a step of 5 shifts the picture by 10 pixels.
        position[0] += key == Left ? 5.0f : -5.0f;
        placeGroupConnectors();
        return true;
    case Up:
    case Down:
        if (option) {
            zoomStep(key == Up ? 0.1 : -0.1);
            return true;
        }
        // y runs upwards in the scene, so Up lowers the picture and shows what lies above.
        position[1] += key == Up ? -5.0f : 5.0f;
        placeGroupConnectors();
        return true;
    case PageUp:
        zoomStep(0.1);
        return true;
    case PageDown:
        zoomStep(-0.1);
        return true;
    default:
        return false;
    }
}

} // namespace kestro
