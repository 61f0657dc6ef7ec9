#pragma once

#include "gui/patchbay/GLObject.h"

#include <cstdint>
#include <string>

namespace kestro {

class DataRecorder;
class DSPAdapter;
class PolyphonicVorbel;
class Scene;
class Vorbel;
class VorbelGroup;

// The box of one module: inputs above, outputs below, the name inside and
// status tags to the left. A duplex device module gets two boxes, side 0
// with its inputs and side 1 with its outputs. The box keeps the module's
// Geometry entry `side` in step with its position.
//
// GUI thread only.
class Body : public GLObject {
public:
    Body(GLObject* parent, Vorbel* module, const std::array<float, 3>& position, std::int32_t side, double width,
         double height);
    ~Body() override;

    void setSelected(bool selected) override;
    void setHover(bool hover) override;
    void applySkin() override;
    void moveBy(double dx, double dy, double dz) override;
    void moveTreeBy(const std::array<float, 3>& d) override;
    void setPosition(double x, double y, double z) override;
    void setTreePosition(const std::array<float, 3>& p) override;
    void render(int mode) override;
    void hit(int x, int y, std::vector<GLObject*>& out) override;
    void hitBox(int x1, int y1, int x2, int y2, std::vector<GLObject*>& out) override;
    void syncWithModule() override;

    void setColour(float r, float g, float b, float a);
    void resetColour();
    // Recomputes the width when it is stale or the module's name or mode
    // changed since the last time.
    void refreshWidth();
    // A status tag left of the box: its text, colour and height above the
    // box's origin in units of the display scale.
    struct Tag {
        enum Colour { Active, Inactive, Red };
        std::string text;
        Colour colour;
        double y;
    };
    // The tags in drawing order: sync source, followed source, then one of
    // polyphony and DSP adaptation.
    std::vector<Tag> statusTags() const;
    // The text shown when the box is hovered.
    std::string hoverText() const;
    // Whether a module gets an input and an output box.
    static bool isDuplex(Vorbel* module);

    double width, height;
    Vorbel* module;
    GLColour nameColour, topColour, bottomColour, activeTagColour, inactiveTagColour;
    std::int32_t side;
    std::int32_t seenMode = 0;
    std::string seenName;
    Scene* scene = nullptr;
    bool widthStale = true;
    char tagText[32] = {};
    VorbelGroup* group = nullptr;
    PolyphonicVorbel* polyphonic = nullptr;
    DSPAdapter* adapter = nullptr;
    DataRecorder* recorder = nullptr;
    bool hasCustomColour = false;

private:
    void storeGeometry(float x, float y, float w, float h);
    void renderTags(double scale);
};

// The module's box, or both boxes of a duplex module (side 0 first, which
// is returned).
Body* createModuleBodies(GLObject* parent, Vorbel* module, const std::array<float, 3>& position, double width,
                         double height);

} // namespace kestro
