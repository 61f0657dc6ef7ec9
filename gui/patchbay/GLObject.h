#pragma once

#include "engine/module/Contextual.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kestro {

class VorbelInstance;

// Red, green, blue, alpha in 0..1.
struct GLColour {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
    bool operator==(const GLColour&) const = default;
};

// Base of everything the patchbay draws for the shown group: the scene,
// module boxes, ports and cables. Positions are absolute scene units (y
// up), not relative to the parent. An object owns its children and draws,
// hit-tests and skins them in list order.
//
// GUI thread only.
class GLObject : public Contextual {
public:
    // Appends the object to parent's children when parent is given.
    GLObject(GLObject* parent, float x, float y, float z);
    ~GLObject() override;

    GLObject(const GLObject&) = delete;
    GLObject& operator=(const GLObject&) = delete;

    void setContext(VorbelContext* context) override;
    virtual void setSelected(bool selected);
    virtual bool isValid() { return valid; }
    virtual void setHover(bool hover);
    virtual void applySkin();
    // Takes child out of the list without deleting it; null when it is not
    // a child.
    virtual GLObject* removeChild(GLObject* child);
    virtual void moveBy(double dx, double dy, double dz);
    virtual void moveTreeBy(const std::array<float, 3>& d);
    virtual void setPosition(double x, double y, double z);
    virtual void setTreePosition(const std::array<float, 3>& p);
    // Draws at the current model-view origin (the object's position); needs
    // a current GL context.
    virtual void render(int mode);
    virtual void renderScaled(int mode, float ratio);
    // Appends what contains the point (children before their parent); x and
    // y are whole scene units without the pan.
    virtual void hit(int x, int y, std::vector<GLObject*>& out);
    // The same for a rectangle, (x1, y1) lower left, (x2, y2) upper right.
    virtual void hitBox(int x1, int y1, int x2, int y2, std::vector<GLObject*>& out);
    virtual void syncWithModule();

    // The draw walk: children first, then the object in its state colour.
    // A terminal object is rescaled by 1 / ratio when ratio is not 1.
    static void drawTree(GLObject* object, int mode, float ratio);
    static void markTree(GLObject* object, bool mark);
    // Depth first, children before their parent.
    static void collectSelected(GLObject* object, std::vector<GLObject*>& out);
    // The colour the draw walk gives the object (selected, else hover,
    // else normal).
    const GLColour& stateColour() const;

    std::int32_t id;
    bool selected = false;
    bool hover = false;
    bool valid = true;
    bool terminal = false;
    bool redrawMark = true;
    std::array<float, 3> position{};
    GLColour normalColour{0.0f, 0.0f, 0.0f, 0.0f};
    GLColour selectedColour{1.0f, 1.0f, 0.6f, 1.0f};
    GLColour hoverColour{0.8f, 0.8f, 0.8f, 1.0f};
    GLColour outlineColour{0.2f, 0.2f, 0.2f, 1.0f};
    std::vector<GLObject*> children;  // owned
    GLObject* parent;
    GLColour defectiveColour;
    VorbelInstance* instance = nullptr;
};

// A skin colour as drawn.
struct SkinColour;
GLColour glColour(const SkinColour& colour);

} // namespace kestro
