#pragma once

#include "engine/module/LinkInfo.h"
#include "gui/patchbay/GLObject.h"

#include <array>
#include <cstdint>

namespace kestro {

class Body;
class Connector;
class Scene;

// One link drawn from an output port down and into an input port from
// above: a cubic Bezier (or a straight line with one cable step) in the
// colour and stipple of the source's port kind. A child of the scene; its
// ports hold only pointers to it.
//
// GUI thread only.
class Cable : public GLObject {
public:
    using Point = std::array<double, 2>;

    Cable(Scene* scene, const LinkInfo& link);
    ~Cable() override;

    void setSelected(bool selected) override;
    // Looks both ends up again; once invalid, never valid again.
    bool isValid() override;
    void setHover(bool hover) override;
    void applySkin() override;
    void render(int mode) override;
    void hit(int x, int y, std::vector<GLObject*>& out) override;
    void hitBox(int x1, int y1, int x2, int y2, std::vector<GLObject*>& out) override;

    // P0..P3 of the curve; false when an end is missing.
    bool controlPoints(std::array<Point, 4>& points) const;
    // The curve at t in 0..1.
    static Point evaluate(const std::array<Point, 4>& points, double t);

    // Process-wide number of drawing steps ("GL.cableSteps", default 30);
    // 1 draws straight lines.
    static std::int32_t steps();
    static void setSteps(std::int32_t steps);
    // Reads "GL.cableSteps".
    static void readSteps();

    Connector* source = nullptr;
    Connector* destination = nullptr;
    Body* sourceBody = nullptr;
    Body* destinationBody = nullptr;
    LinkInfo link;
    std::int32_t stipple = 0xFFFF;
    double lineScale = 1.0;
    Scene* scene;

private:
    void resolveEnds();
    // A lost end is told once per cable, not on every frame and motion.
    bool endsMissing(const char* what);
    bool reported_ = false;
};

} // namespace kestro
