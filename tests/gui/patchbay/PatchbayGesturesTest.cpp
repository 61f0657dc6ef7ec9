// Pointer gestures, keys and zoom on a headless scene: every change of the
// layout goes through the instance's command history.

#include "tests/gui/patchbay/PatchbayFixture.h"

#include "editing/CommandHistory.h"
#include "engine/instance/VorbelInstance.h"

namespace kestro::test {

namespace patchbay_gestures_test {

// Plays presses, drags, releases and keys on the fixture's scene and checks what reaches the
// drawing and the group behind it. Each test adds probes, rebuilds the scene so that they get
// boxes and ports, and then turns scene points into device pixels for the pointer. Where links
// change or a module is deleted, the command history is read as well: its position counts
// commands, and an undo must bring back model and drawing together. This helper needs the
// instance's processor to be a CommandHistory, because the result of the cast is dereferenced at
// once.
CommandHistory& historyOf(VorbelInstance& instance) {
    return *dynamic_cast<CommandHistory*>(instance.getCommandProcessor());
}

} // namespace patchbay_gestures_test

using namespace patchbay_gestures_test;

TEST_F(PatchbayTest, DroppingACableFollowsTheLinkingRule) {
    ProbeModule* a = addProbe("A", {.sampleOut = 2, .midiOut = 1}, -200, 100);
    ProbeModule* b = addProbe("B", {.sampleIn = 2, .sampleOut = 1, .midiIn = 1}, 100, -100);
    rebuild();
    // Ports are numbered per direction, sample ports first and MIDI after them, so index 2 is the
    // MIDI port on A's output side and on B's input side. The expected links name the output end
    // first, whichever end the drag began at. The port pointers are fetched once for the whole
    // table, which works only while neither a drop nor an undo replaces the connectors.
    struct DropCase {
        const char* what;
        Connector* from;
        Connector* to;
        bool shift;
        std::vector<LinkInfo> links;
    } cases[] = {
        {"output on input", port(a, 1, 0), port(b, 0, 1), false, {{a->getUID(), 0, b->getUID(), 1}}},
        {"input on output", port(b, 0, 0), port(a, 1, 1), false, {{a->getUID(), 1, b->getUID(), 0}}},
        {"output on output", port(a, 1, 0), port(b, 1, 0), false, {}},
        {"MIDI on sample", port(a, 1, 2), port(b, 0, 0), false, {}},
        {"two ports of one box", port(b, 1, 0), port(b, 0, 0), false, {}},
        // Every kind pairs up from the two pressed ports on.
        {"shift: the runs of each kind", port(a, 1, 0), port(b, 0, 0), true,
         {{a->getUID(), 0, b->getUID(), 0}, {a->getUID(), 1, b->getUID(), 1}, {a->getUID(), 2, b->getUID(), 2}}},
        {"shift from the second output", port(a, 1, 1), port(b, 0, 0), true,
         {{a->getUID(), 1, b->getUID(), 0}, {a->getUID(), 2, b->getUID(), 2}}},
        {"shift onto the second input", port(a, 1, 0), port(b, 0, 1), true,
         {{a->getUID(), 0, b->getUID(), 1}, {a->getUID(), 2, b->getUID(), 2}}},
    };
    // With Shift the runs are counted per kind. From output 1 onto input 0 the sample run gives 1
    // to 0 and stops, as A has no third sample output, while the MIDI run still joins 2 to 2.
    for (const DropCase& c : cases) {
        ASSERT_NE(c.from, nullptr) << c.what;
        ASSERT_NE(c.to, nullptr) << c.what;
        const std::size_t before = historyOf(instance()).position();
        const auto from = centreOf(c.from);
        const auto to = centreOf(c.to);
        press(from[0], from[1]);
        EXPECT_EQ(scene().mode, Scene::DraggingCable) << c.what;
        drag((from[0] + to[0]) / 2, (from[1] + to[1]) / 2, c.shift);
        drag(to[0], to[1], c.shift);
        release(to[0], to[1], c.shift);
        EXPECT_EQ(scene().mode, Scene::Idle) << c.what;
        EXPECT_TRUE(scene().draggedPorts.empty()) << c.what;
        for (const LinkInfo& link : c.links) {
            EXPECT_TRUE(linked(link)) << c.what;
            EXPECT_NE(scene().findCable(link), nullptr) << c.what;
        }
        EXPECT_EQ(top()->getLinks().size(), c.links.size()) << c.what;
        // A Shift drop may make three links, yet the position grows by one: the whole drop is one
        // command and one undo step.
        if (!c.links.empty())
            EXPECT_EQ(historyOf(instance()).position(), before + 1) << c.what;
        // Undo takes the cables out again, drawings included.
        while (!top()->getLinks().empty())
            ASSERT_TRUE(historyOf(instance()).undo());
        // A row without links looks up a default LinkInfo, which must find no cable either.
        EXPECT_EQ(scene().findCable(c.links.empty() ? LinkInfo{} : c.links[0]), nullptr);
    }
    // An existing link is not made twice.
    ASSERT_TRUE(top()->linkVorbels({a->getUID(), 0, b->getUID(), 0}, false));
    rebuild();
    // The link above was made straight on the group, so the position is read after it and only the
    // drop could still change it.
    const std::size_t before = historyOf(instance()).position();
    const auto from = centreOf(port(a, 1, 0));
    const auto to = centreOf(port(b, 0, 0));
    press(from[0], from[1]);
    drag(to[0], to[1]);
    release(to[0], to[1]);
    EXPECT_EQ(historyOf(instance()).position(), before);
    EXPECT_EQ(top()->getLinks().size(), 1u);
}

TEST_F(PatchbayTest, ClickSelectsShiftTogglesBandSelects) {
    ProbeModule* a = addProbe("A", {}, -100, 0);
    ProbeModule* b = addProbe("B", {}, 100, 0);
    rebuild();
    // Both points lie 10 right of and 10 above a box's lower left corner. A box with a one-letter
    // name and no ports is 6 + 5 + 5 = 16 wide and 20 high, so the points are inside.
    const auto pa = pixelOf(-90, 10), pb = pixelOf(110, 10);
    press(pa[0], pa[1]);
    release(pa[0], pa[1]);
    EXPECT_TRUE(bodyOf(a)->selected);
    // Pressed outlasts the release while something is selected; Idle returns only when a click
    // leaves the selection empty.
    EXPECT_EQ(scene().mode, Scene::Pressed);
    press(pb[0], pb[1], true);
    release(pb[0], pb[1], true);
    EXPECT_TRUE(bodyOf(a)->selected);
    EXPECT_TRUE(bodyOf(b)->selected);
    press(pa[0], pa[1], true);
    // No release has happened yet: Shift toggles at the press itself.
    EXPECT_FALSE(bodyOf(a)->selected);
    // A press on empty space clears the selection.
    const auto empty = pixelOf(0, 200);
    press(empty[0], empty[1]);
    release(empty[0], empty[1]);
    EXPECT_EQ(scene().selectedCount(), 0u);
    EXPECT_EQ(scene().mode, Scene::Idle);
    // A rubber band over both.
    const auto c0 = pixelOf(-150, 50), c1 = pixelOf(250, -50);
    press(c0[0], c0[1]);
    drag(c1[0], c1[1]);
    EXPECT_EQ(scene().mode, Scene::RubberBand);
    release(c1[0], c1[1]);
    EXPECT_EQ(scene().selectedBodyCount(), 2u);
    EXPECT_EQ(scene().mode, Scene::Pressed);
    // With Shift, a band over nothing keeps the selection and the mode.
    const auto e0 = pixelOf(-150, 250), e1 = pixelOf(250, 200);
    // A drag with Shift pans the scene, so the band is entered by writing the mode and the press
    // point that the release measures from.
    scene().mode = Scene::RubberBand;
    scene().pressX = static_cast<int>(e0[0]);
    scene().pressY = static_cast<int>(e0[1]);
    release(e1[0], e1[1], true);
    EXPECT_EQ(scene().selectedBodyCount(), 2u);
    EXPECT_EQ(scene().mode, Scene::RubberBand);
}

TEST_F(PatchbayTest, DraggingABoxMovesItByThePointerInSceneUnits) {
    ProbeModule* m = addProbe("M", {}, 0, 0);
    m->getGeometries()[0] = {0, 0, 90, 40};
    rebuild();
    for (double zoom : {1.0, 2.0}) {
        scene().setZoom(zoom);
        // Read anew in each round, because the box stays where the last round left it. The same 40
        // pixels right and 20 up are (40, 20) units at zoom 1 and (20, 10) at zoom 2, so the box
        // ends at (60, 30).
        const Geometry start = m->getGeometries()[0];
        const auto p = pixelOf(start.x + 5, start.y + 5);
        press(p[0], p[1]);
        drag(p[0] + 10, p[1] - 4);
        EXPECT_EQ(scene().mode, Scene::Moving);
        // This offset counts from the press, not from the drag before it: the box must end 40
        // pixels away and not 10 + 40.
        drag(p[0] + 40, p[1] - 20);
        release(p[0] + 40, p[1] - 20);
        const Geometry end = m->getGeometries()[0];
        EXPECT_FLOAT_EQ(end.x - start.x, static_cast<float>(40 / zoom)) << zoom;
        EXPECT_FLOAT_EQ(end.y - start.y, static_cast<float>(20 / zoom)) << zoom;
        EXPECT_FLOAT_EQ(end.w, 90.0f);
        EXPECT_FLOAT_EQ(end.h, 40.0f);
        // A click on empty space drops the selection, so the next zoom starts with an unselected
        // box.
        const auto empty = pixelOf(300, 250);
        press(empty[0], empty[1]);
        release(empty[0], empty[1]);
    }
    // Shift-drag and middle drag pan 1:1 at zoom 1.
    scene().setZoom(1.0);
    const auto p = pixelOf(200, 200);
    press(p[0], p[1]);
    release(p[0], p[1]);
    drag(p[0] + 30, p[1] + 10, true);
    // The pan is in pixels with y turned over: 30 right and 10 down give 30 and -10.
    EXPECT_FLOAT_EQ(scene().position[0], 30.0f);
    EXPECT_FLOAT_EQ(scene().position[1], -10.0f);
}

TEST_F(PatchbayTest, KeysAndZoomSteps) {
    ProbeModule* m = addProbe("M", {}, 0, 0);
    rebuild();
    struct KeyCase {
        int flags, key;
        bool handled;
        double zoom;
    } cases[] = {
        {0, 367, true, 0.25},          // Page Down from 0.3
        {0, 367, true, 0.25},          // and again
        {0, 366, true, 0.35},          // Page Up from 0.25
        {Scene::KeyOption, 315, true, 0.45},   // Option-Up
        {Scene::KeyOption, 317, true, 0.35},   // Option-Down
        {Scene::KeyOption, 314, false, 0.35},  // Option-Left: nothing
        {0, 65, false, 0.35},          // A without Command
        {0, 127, false, 0.35},         // Delete, nothing selected
        {0, 9, true, 0.35},            // Tab in the top group
        {0, 1000, false, 0.35},
    };
    // The rows run in order, each from the zoom the last one left. A step is 0.1 and the floor is
    // 0.25: 0.3 would fall to 0.2 and stops at 0.25, a second step down stays there and still
    // counts as handled, and a step up gives 0.35.
    scene().setZoom(0.3);
    for (const KeyCase& c : cases) {
        EXPECT_EQ(scene().onKey(c.flags, c.key), c.handled) << c.key;
        EXPECT_NEAR(scene().zoom(), c.zoom, 1e-9) << c.key;
    }
    EXPECT_TRUE(scene().zoomChanged);
    // Without Option the arrows pan by 5: Left moves the content right and Up moves it down, hence
    // 5 and -5.
    scene().onKey(0, 314);
    scene().onKey(0, 315);
    EXPECT_FLOAT_EQ(scene().position[0], 5.0f);
    EXPECT_FLOAT_EQ(scene().position[1], -5.0f);
    scene().setZoom(3.0);
    // Cleared by hand to show that key 313 puts zoom and position back without raising the flag
    // again.
    scene().zoomChanged = false;
    EXPECT_TRUE(scene().onKey(0, 313));
    EXPECT_DOUBLE_EQ(scene().zoom(), 1.0);
    EXPECT_FALSE(scene().zoomChanged);
    EXPECT_FLOAT_EQ(scene().position[0], 0.0f);
    EXPECT_TRUE(scene().onKey(Scene::KeyCommand, 97));
    EXPECT_TRUE(bodyOf(m)->selected);
    EXPECT_TRUE(scene().onKey(0, 27));
    EXPECT_EQ(scene().selectedCount(), 0u);
    // Delete removes the selected module through the history.
    EXPECT_TRUE(scene().onKey(Scene::KeyCommand, 65));
    // Copied before the delete, since m must not be used after it. The undo has to bring the
    // module back under the same id, and its box with it.
    const std::string uid = m->getUID();
    EXPECT_TRUE(scene().onKey(0, 127));
    EXPECT_EQ(top()->findChild(uid), nullptr);
    EXPECT_TRUE(scene().children.empty());
    ASSERT_TRUE(historyOf(instance()).undo());
    ASSERT_NE(top()->findChild(uid), nullptr);
    EXPECT_TRUE(editor->hasBodies(uid));
}

TEST_F(PatchbayTest, RadarGeometryAndRecentre) {
    addProbe("M", {}, 300, 200);
    rebuild();
    // The radar's place is worked out here, not at a paint. Its box is in scene units, and project
    // gives pixels with y up, so the 10 below is the distance from the bottom edge.
    scene().updateOverlays();
    // 40 pixels square, 10 inside the bottom right corner of 800 x 600.
    const auto low = scene().project(scene().radarBox[0], scene().radarBox[1]);
    const auto high = scene().project(scene().radarBox[2], scene().radarBox[3]);
    EXPECT_DOUBLE_EQ(low[0], 750.0);
    EXPECT_DOUBLE_EQ(low[1], 10.0);
    EXPECT_DOUBLE_EQ(high[0], 790.0);
    EXPECT_DOUBLE_EQ(high[1], 50.0);
    // One child: bounds (300, 315, 200, 215) scaled 40 / 800 and 40 / 600.
    EXPECT_DOUBLE_EQ(scene().radarContent[0], (300 + 400) * 0.05 + scene().radarBox[0]);
    // The 400 and 300 move the origin from the viewport's centre to its corner: 700 * 0.05 = 35
    // units from the radar's left edge, and 515 / 15 = 34.33 from its lower edge.
    EXPECT_DOUBLE_EQ(scene().radarContent[3], (215 + 300) * (40.0 / 600) + scene().radarBox[1]);
    // A click right of the radar's centre pans left.
    press(785, 600 - 30);
    const double w = 40, h = 40;
    // The click in scene units: 785 - 400 = 385 and 30 - 300 = -270. The radar's centre is (370,
    // -270), so x pans by (370 - 385) * 20 = -300 and y by 0.
    const double cx = 385, cy = -270;
    EXPECT_FLOAT_EQ(scene().position[0], static_cast<float>(static_cast<int>(static_cast<int>(20 + 350) - cx) * (800 / w)));
    EXPECT_FLOAT_EQ(scene().position[1], static_cast<float>(static_cast<int>(static_cast<int>(20 - 290) - cy) * (600 / h)));
    EXPECT_EQ(scene().selectedCount(), 0u);
    // Past zoom 40 the radar is under a unit wide: no re-centre, no crash.
    scene().position = {0, 0, 0};
    // At zoom 50 the 40 pixels are 0.8 units, which truncates to 0. The position was zeroed first,
    // as the last click left -300 there.
    scene().setZoom(50);
    scene().updateOverlays();
    press(785, 600 - 30);
    EXPECT_FLOAT_EQ(scene().position[0], 0.0f);
    // No viewport, no content.
    scene().setViewport(0, 0);
    // The content still holds values from the call before, so this update has to clear it.
    scene().updateOverlays();
    EXPECT_EQ(scene().radarContent, (std::array<double, 4>{}));
}

} // namespace kestro::test

namespace kestro::test {

TEST_F(PatchbayTest, SelectedCablesAreReroutedFromAPort) {
    ProbeModule* a = addProbe("A", {.sampleOut = 1}, -200, 100);
    ProbeModule* b = addProbe("B", {.sampleIn = 1}, 0, -100);
    ProbeModule* c = addProbe("C", {.sampleIn = 1}, 200, -100);
    ProbeModule* d = addProbe("D", {.sampleOut = 1}, 300, 100);
    const std::string ua = a->getUID(), ub = b->getUID(), uc = c->getUID(), ud = d->getUID();
    ASSERT_TRUE(top()->linkVorbels({ua, 0, ub, 0}, false));
    ASSERT_TRUE(top()->linkVorbels({ud, 0, ub, 0}, false));
    rebuild();
    // Selection decides what the press does: with these cables selected it enters Rerouting, while
    // a port without selected cables starts a new cable at once.
    for (const LinkInfo& link : std::vector<LinkInfo>{{ua, 0, ub, 0}, {ud, 0, ub, 0}})
        scene().findCable(link)->setSelected(true);
    auto& history = historyOf(instance());
    const std::size_t before = history.position();
    const auto from = centreOf(port(b, 0, 0));
    press(from[0], from[1]);
    EXPECT_EQ(scene().mode, Scene::Rerouting);
    // Five pixels are enough to take both links out of the group. One dragged port remains for
    // each cable taken off.
    drag(from[0] + 5, from[1] + 5);
    EXPECT_EQ(scene().mode, Scene::DraggingCable);
    EXPECT_TRUE(top()->getLinks().empty());
    EXPECT_EQ(scene().draggedPorts.size(), 2u);
    const auto to = centreOf(port(c, 0, 0));
    drag(to[0], to[1]);
    release(to[0], to[1]);
    EXPECT_EQ(top()->getLinks(), (std::vector<LinkInfo>{{ua, 0, uc, 0}, {ud, 0, uc, 0}}));
    // Two commands: one takes both cables off B, the other links both to C. The first undo
    // therefore leaves no links at all, and only the second restores the old pair.
    EXPECT_EQ(history.position(), before + 2);
    ASSERT_TRUE(history.undo());
    EXPECT_TRUE(top()->getLinks().empty());
    ASSERT_TRUE(history.undo());
    EXPECT_EQ(top()->getLinks().size(), 2u);
    EXPECT_NE(scene().findCable({ud, 0, ub, 0}), nullptr);
}

} // namespace kestro::test
