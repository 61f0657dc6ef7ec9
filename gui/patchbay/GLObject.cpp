/*
 * Holds the tree that the patchbay's objects form and the walks over it for drawing, hit testing,
 * skinning, moving and selection. Each parent owns its children, and a child enters the list from
 * its own constructor. Positions are absolute rather than relative to the parent, so moving a
 * whole subtree means shifting each object in it.
 */
#include "gui/patchbay/GLObject.h"

#include "engine/instance/VorbelInstance.h"
#include "gui/patchbay/GLHeaders.h"
#include "plugin/app/services/Skin.h"

#include <algorithm>

namespace kestro {

namespace {

// Ids are never reused, so a cable's id is a safe key in its ports' maps.
std::int32_t nextObjectId = 0;

} // namespace

GLColour glColour(const SkinColour& colour) { return {colour.r, colour.g, colour.b, colour.a}; }

GLObject::GLObject(GLObject* parentObject, float x, float y, float z)
    : id(nextObjectId++), position{x, y, z}, parent(parentObject) {
    defectiveColour = glColour(Skin::instance().defectiveColour);
    if (parent)
        parent->children.push_back(this);
}

GLObject::~GLObject() {
    // The object does not take itself out of its parent's list. To delete one child alone, call
    // removeChild on the parent first, or the parent would delete it again.
    for (GLObject* child : children)
        delete child;
    children.clear();
}

void GLObject::setContext(VorbelContext* context) {
    Contextual::setContext(context);
    // Null when the context is of another type.
    instance = dynamic_cast<VorbelInstance*>(context);
}

void GLObject::setSelected(bool s) { selected = s; }

void GLObject::setHover(bool h) { hover = h; }

void GLObject::applySkin() {
    const Skin& skin = Skin::instance();
    outlineColour = glColour(skin.outlineColour);
    defectiveColour = glColour(skin.defectiveColour);
    for (GLObject* child : children)
        child->applySkin();
}

// Looks at direct children only and deletes nothing: ownership passes to the caller. Null means it
// was not found.
GLObject* GLObject::removeChild(GLObject* child) {
    const auto it = std::find(children.begin(), children.end(), child);
    if (it == children.end())
        return nullptr;
    children.erase(it);
    redrawMark = true;
    return child;
}

void GLObject::moveBy(double dx, double dy, double dz) {
    position[0] += static_cast<float>(dx);
    position[1] += static_cast<float>(dy);
    position[2] += static_cast<float>(dz);
}

void GLObject::moveTreeBy(const std::array<float, 3>& d) {
    for (int i = 0; i < 3; ++i)
        position[static_cast<std::size_t>(i)] += d[static_cast<std::size_t>(i)];
    for (GLObject* child : children)
        child->moveTreeBy(d);
}

void GLObject::setPosition(double x, double y, double z) {
    position = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
}

void GLObject::setTreePosition(const std::array<float, 3>& p) {
    // The children get the same shift, computed before the position is overwritten: moving x from
    // 10 to 15 adds 5 to every descendant.
    const std::array<float, 3> d{p[0] - position[0], p[1] - position[1], p[2] - position[2]};
    position = p;
    for (GLObject* child : children)
        child->moveTreeBy(d);
}

void GLObject::render(int) {}

void GLObject::renderScaled(int mode, float) { render(mode); }

void GLObject::hit(int x, int y, std::vector<GLObject*>& out) {
    for (GLObject* child : children)
        child->hit(x, y, out);
}

void GLObject::hitBox(int x1, int y1, int x2, int y2, std::vector<GLObject*>& out) {
    for (GLObject* child : children)
        child->hitBox(x1, y1, x2, y2, out);
}

void GLObject::syncWithModule() {
    for (GLObject* child : children)
        child->syncWithModule();
}

const GLColour& GLObject::stateColour() const {
    // Selection outranks hover.
    return selected ? selectedColour : hover ? hoverColour : normalColour;
}

void GLObject::drawTree(GLObject* object, int mode, float ratio) {
    // Children are drawn before their parent. Each object undoes its own translation at the end,
    // so the absolute positions do not add up along the tree.
    for (GLObject* child : object->children)
        drawTree(child, mode, ratio);
    const GLColour& colour = object->stateColour();
    glColor3f(colour.r, colour.g, colour.b);
    if (ratio != 1.0f && object->terminal) {
        // The scaled position is stored in the object and outlasts the call: at ratio 2 an x of
        // 100 becomes 50. The translation back uses the same new value and so cancels out.
        for (float& p : object->position)
            p /= ratio;
        glTranslatef(object->position[0], object->position[1], object->position[2]);
        object->renderScaled(mode, ratio);
    } else {
        glTranslatef(object->position[0], object->position[1], object->position[2]);
        object->render(mode);
    }
    glTranslatef(-object->position[0], -object->position[1], -object->position[2]);
}

void GLObject::markTree(GLObject* object, bool mark) {
    object->redrawMark = mark;
    for (GLObject* child : object->children)
        markTree(child, mark);
}

void GLObject::collectSelected(GLObject* object, std::vector<GLObject*>& out) {
    // Descendants land in the list ahead of their ancestors.
    for (GLObject* child : object->children)
        collectSelected(child, out);
    if (object->selected)
        out.push_back(object);
}

} // namespace kestro
