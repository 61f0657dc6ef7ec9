#pragma once

#include "engine/group/VorbelGroup.h"
#include "gui/patchbay/Body.h"
#include "gui/patchbay/Cable.h"
#include "gui/patchbay/Connector.h"
#include "gui/patchbay/Scene.h"
#include "gui/patchbay/SceneEditor.h"
#include "gui/patchbay/SceneFont.h"
#include "tests/fixtures/ProbeModule.h"
#include "tools/vorbelctl/HeadlessSession.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kestro::test {

// Every character 6 units wide; draws nothing.
class FixedWidthFont : public SceneFont {
public:
    double advance(const std::string& text) override { return 6.0 * static_cast<double>(text.size()); }
    void render(const std::string&) override {}
};

vorbelctl::HeadlessSession& patchbaySession();

// A scene on the top group of an empty layout in the process's headless
// session, on an 800 x 600 viewport, skin spacings 10 and hover delta 2,
// fonts of fixed width, the objects made as at the first paint.
class PatchbayTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A probe module in the top group at (x, y) with one geometry entry.
    ProbeModule* addProbe(const std::string& name, const PortCounts& ports, float x, float y);
    // Rebuilds the scene from the group.
    void rebuild();
    Body* bodyOf(Vorbel* module, int side = 0);
    Connector* port(Vorbel* module, int direction, int index);
    bool linked(const LinkInfo& link) const;
    // The device pixel (y down) where a scene point shows.
    std::array<double, 2> pixelOf(double sx, double sy);
    // Mouse events at device pixels (backing scale 1).
    void press(double px, double py, bool shift = false);
    void drag(double px, double py, bool shift = false, bool option = false);
    void release(double px, double py, bool shift = false, bool option = false);
    void doubleClick(double px, double py, bool shift);
    // Centre of a port in device pixels.
    std::array<double, 2> centreOf(Connector* c);

    VorbelInstance& instance() { return *patchbaySession().instance(); }
    VorbelGroup* top();
    Scene& scene() { return editor->scene(); }

    std::unique_ptr<SceneEditor> editor;
    std::string info;
};

} // namespace kestro::test
