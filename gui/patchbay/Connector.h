#pragma once

#include "gui/patchbay/GLObject.h"

#include <cstdint>
#include <map>

namespace kestro {

class Cable;
class Vorbel;

// One port drawn as a small square: a module's inputs above its box, its
// outputs below; the shown group's own ports are terminal connectors placed
// by the scene. Hover grows the square by the skin's hover delta.
//
// GUI thread only.
class Connector : public GLObject {
public:
    enum Direction : std::int32_t { Input = 0, Output = 1 };

    // A terminal of the shown group (module is the group), in the scene.
    Connector(GLObject* parent, Vorbel* module, std::int32_t direction, std::int32_t kind, std::int32_t index,
              double width, double height, std::int32_t indexInKind, const std::array<float, 3>& position);
    // A port of the parent body's module (or of a parent scene's group).
    Connector(GLObject* parent, std::int32_t direction, std::int32_t kind, std::int32_t index,
              std::int32_t indexInKind, double width, double height, const std::array<float, 3>& position);
    ~Connector() override;

    void setSelected(bool selected) override;
    void setHover(bool hover) override;
    void applySkin() override;
    void render(int mode) override;
    void renderScaled(int mode, float ratio) override;
    void hit(int x, int y, std::vector<GLObject*>& out) override;
    void hitBox(int x1, int y1, int x2, int y2, std::vector<GLObject*>& out) override;

    // Called by a cable's destructor on both of its ends.
    void removeCable(std::int32_t cableId);
    // The port's name, or the kind word and direction when it has none.
    std::string describe() const;
    // The port's name in its module's list; empty when it has none.
    std::string portName() const;

    double width, height;
    std::int32_t direction, kind, index, indexInKind;
    Vorbel* module = nullptr;
    std::map<std::int32_t, Cable*> cables;  // by cable id; not owned
    bool pinned = false;
    bool quiet = false;
    double lineScale = 1.0;

private:
    void adopt();
};

// Both rectangle tests of the patchbay: an object spanning [low, low +
// size] is met on one axis by [a, b] when a < low < b or low < a < low +
// size (equal coordinates do not count).
bool spanMet(double a, double b, double low, double size);

// The skin's per-kind colour slot of a port kind (sample, MIDI, magnitude,
// frequency, discrete); -1 for another number.
int skinSlotOfKind(std::int32_t kind);

} // namespace kestro
