// Drawn objects without GL: hit tests, cable geometry, hover, body widths,
// duplex placement, the tree services of the scene.

#include "tests/gui/patchbay/PatchbayFixture.h"

#include "engine/module/UnknownVorbel.h"
#include "engine/sync/SyncSource.h"
#include "plugin/app/services/Skin.h"

#include <algorithm>
#include <cmath>

namespace kestro::test {

namespace patchbay_objects_test {

// Checks the drawn objects and the scene's tree by calling bodies, ports, cables and the scene
// directly, without pointer events. A test usually adds probes, rebuilds the scene, looks objects
// up by module or link, and compares positions, sizes, hit lists or the hover text the fixture
// keeps in info. Coordinates are scene units with y up: a box is 20 high, with input squares of 10
// on top of it and output squares hanging below. This record pairs a point with whether it should
// hit and serves both the box and the cable tests. Hit calls append to the caller's vector, so
// each check starts with an empty one.
struct HitCase {
    int x, y;
    bool hit;
};

} // namespace patchbay_objects_test

using namespace patchbay_objects_test;

TEST_F(PatchbayTest, PointHitsIncludeEdgesRectangleHitsDoNot) {
    ProbeModule* m = addProbe("M", {.sampleIn = 1, .sampleOut = 1}, 100, 100);
    rebuild();
    Body* body = bodyOf(m);
    ASSERT_NE(body, nullptr);
    // Set by hand so that the right edge is at 150, whatever width the name and ports would give.
    body->width = 50;
    // Body spans [100, 150] x [100, 120]; the input port [100, 110] x [120, 130].
    const HitCase points[] = {{100, 100, true}, {150, 120, true}, {99, 110, false}, {151, 110, false},
                              {125, 121, false}};
    for (const HitCase& c : points) {
        std::vector<GLObject*> hits;
        body->hit(c.x, c.y, hits);
        // Counting to exactly 1 also fails a hit that lists the box twice.
        EXPECT_EQ(std::count(hits.begin(), hits.end(), body) == 1, c.hit) << c.x << "," << c.y;
    }
    struct BoxCase {
        int x1, y1, x2, y2;
        bool hit;
    } boxes[] = {{90, 90, 101, 101, true}, {90, 90, 100, 100, false}, {110, 105, 200, 110, true},
                 {150, 100, 200, 120, false}, {99, 121, 151, 200, false}};
    // Touching is not enough here: the box ending at (100, 100) meets only the corner and the one
    // starting at x 150 only the right edge. A partial overlap, as from x 110 to 200, does hit.
    for (const BoxCase& c : boxes) {
        std::vector<GLObject*> hits;
        body->hitBox(c.x1, c.y1, c.x2, c.y2, hits);
        EXPECT_EQ(std::count(hits.begin(), hits.end(), body) == 1, c.hit)
            << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    }
    // A port lies before its box in the hit list.
    std::vector<GLObject*> hits;
    // This point is the box's upper left corner and the port's lower left one, so both are hit and
    // the order can be checked.
    scene().hit(100, 120, hits);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0], port(m, Connector::Input, 0));
    EXPECT_EQ(hits[1], body);
}

TEST_F(PatchbayTest, CableHandlesAndLinesHits) {
    // A's output square sits at y 290; the inputs at listener y + 20.
    ProbeModule* a = addProbe("A", {.sampleOut = 1}, 0, 300);
    ProbeModule* far = addProbe("Far", {.sampleIn = 1}, 0, -30);     // input at -10: 300 apart
    ProbeModule* near = addProbe("Near", {.sampleIn = 1}, 0, 220);   // input at 240: 50 apart
    ProbeModule* level = addProbe("Level", {.sampleIn = 1}, 200, 270);  // input at 290: level
    struct HandleCase {
        Vorbel* listener;
        double handle;
    } cases[] = {{far, 120.0}, {near, 50.0}, {level, 0.0}};
    for (const HandleCase& h : cases)
        ASSERT_TRUE(top()->linkVorbels({a->getUID(), 0, h.listener->getUID(), 0}, false));
    rebuild();
    for (const HandleCase& h : cases) {
        Cable* cable = scene().findCable({a->getUID(), 0, h.listener->getUID(), 0});
        ASSERT_NE(cable, nullptr);
        std::array<Cable::Point, 4> p;
        ASSERT_TRUE(cable->controlPoints(p));
        // Point 1 hangs below the output end and point 2 stands above the input end by the same
        // handle. The handle follows the vertical gap while that is small, 50 for 50 and 0 for 0,
        // but a gap of 300 gives only 120.
        EXPECT_DOUBLE_EQ(p[0][1] - p[1][1], h.handle) << h.listener->getName();
        EXPECT_DOUBLE_EQ(p[2][1] - p[3][1], h.handle) << h.listener->getName();
        // Level ports: the curve is the straight line between the ends.
        if (h.handle == 0.0) {
            const Cable::Point mid = Cable::evaluate(p, 0.5);
            EXPECT_DOUBLE_EQ(mid[0], (p[0][0] + p[3][0]) / 2);
            EXPECT_DOUBLE_EQ(mid[1], (p[0][1] + p[3][1]) / 2);
        }
    }
    // A horizontal cable at y 90 from x 505 to 705.
    ProbeModule* e = addProbe("E", {.sampleOut = 1}, 500, 100);
    // F's input square spans y 80 to 90, so its upper edge is level with the lower edge of E's
    // output square, which spans 90 to 100. The ends lie at the middle of each square, 5 in from
    // its left side.
    ProbeModule* f = addProbe("F", {.sampleIn = 1}, 700, 60);
    ASSERT_TRUE(top()->linkVorbels({e->getUID(), 0, f->getUID(), 0}, false));
    rebuild();
    Cable* flat = scene().findCable({e->getUID(), 0, f->getUID(), 0});
    ASSERT_NE(flat, nullptr);
    // "Lines": 4 units off the cable hits, 5 does not.
    Cable::setSteps(1);
    const HitCase lines[] = {{600, 94, true}, {600, 86, true}, {600, 95, false}, {600, 85, false}};
    for (const HitCase& h : lines) {
        std::vector<GLObject*> hits;
        flat->hit(h.x, h.y, hits);
        EXPECT_EQ(!hits.empty(), h.hit) << h.y;
    }
    std::vector<GLObject*> boxed;
    // The rectangle encloses the whole cable, which must be listed once and not once per piece.
    flat->hitBox(400, 0, 800, 200, boxed);
    EXPECT_EQ(boxed.size(), 1u);
    Cable::setSteps(30);
    std::vector<GLObject*> hits;
    flat->hit(520, 89, hits);
    EXPECT_EQ(hits.size(), 1u);
    hits.clear();
    // 50 units above the cable, far outside the reach of 4.
    flat->hit(600, 140, hits);
    EXPECT_TRUE(hits.empty());
}

TEST_F(PatchbayTest, ACurvedCableIsHitWhereItIsDrawnAndItsNeighbourIsNot) {
    // Two S-curves side by side, 30 apart, each falling 300 over 120 across:
    // steep in the middle, where a search on x alone finds the wrong part.
    ProbeModule* a = addProbe("A", {.sampleOut = 1}, 0, 300);
    ProbeModule* b = addProbe("B", {.sampleIn = 1}, 120, -20);
    ProbeModule* c = addProbe("C", {.sampleOut = 1}, 30, 300);
    ProbeModule* d = addProbe("D", {.sampleIn = 1}, 150, -20);
    ASSERT_TRUE(top()->linkVorbels({a->getUID(), 0, b->getUID(), 0}, false));
    ASSERT_TRUE(top()->linkVorbels({c->getUID(), 0, d->getUID(), 0}, false));
    rebuild();
    Cable* left = scene().findCable({a->getUID(), 0, b->getUID(), 0});
    Cable* right = scene().findCable({c->getUID(), 0, d->getUID(), 0});
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    std::array<Cable::Point, 4> p;
    ASSERT_TRUE(left->controlPoints(p));
    // The values run from near one end to near the other, with more of them around the steep
    // middle.
    for (const double t : {0.05, 0.2, 0.35, 0.45, 0.5, 0.55, 0.65, 0.8, 0.95}) {
        const Cable::Point on = Cable::evaluate(p, t);
        // Rounding moves a point by at most 0.5, so 3 sideways stays within 3.5 of the curve,
        // under the reach of 4.
        for (const int dx : {-3, 0, 3}) {
            const int x = static_cast<int>(std::lround(on[0])) + dx, y = static_cast<int>(std::lround(on[1]));
            std::vector<GLObject*> hits;
            // Asked of the scene and not of one cable, so that the neighbour gets its chance to be
            // hit wrongly. Ports near the ends may be listed too, which is why the two cables are
            // counted by pointer.
            scene().hit(x, y, hits);
            EXPECT_EQ(std::count(hits.begin(), hits.end(), left), 1) << "t " << t << " dx " << dx;
            EXPECT_EQ(std::count(hits.begin(), hits.end(), right), 0) << "t " << t << " dx " << dx;
        }
        // Beyond the tolerance, between the two cables: neither.
        std::vector<GLObject*> hits;
        // 12 to the right is clear of this curve and still 18 short of its neighbour at the same
        // height.
        left->hit(static_cast<int>(std::lround(on[0])) + 12, static_cast<int>(std::lround(on[1])), hits);
        EXPECT_TRUE(hits.empty()) << "t " << t;
    }
}

TEST_F(PatchbayTest, HoverGrowsOncePinsAndShrinksExactly) {
    ProbeModule* a = addProbe("A", {.sampleOut = 1}, 100, 110);
    ProbeModule* b = addProbe("B", {.sampleIn = 1}, 300, 0);
    ASSERT_TRUE(top()->linkVorbels({a->getUID(), 0, b->getUID(), 0}, false));
    rebuild();
    Connector* out = port(a, Connector::Output, 0);
    ASSERT_NE(out, nullptr);
    EXPECT_FLOAT_EQ(out->position[1], 100.0f);
    a->getChannels(1)[0].name = "";
    out->setHover(true);
    // The second call must change nothing. The hover delta of 2 goes on each side once: 100
    // becomes 98 and the size 10 + 2 * 2 = 14; growing twice would give 96 and 18.
    out->setHover(true);
    EXPECT_FLOAT_EQ(out->position[0], 98.0f);
    EXPECT_FLOAT_EQ(out->position[1], 98.0f);
    EXPECT_DOUBLE_EQ(out->width, 14.0);
    // With an empty channel name the text falls back to the port's kind and direction; once the
    // channel is named, the name is shown instead.
    EXPECT_EQ(info, "Sample output");
    out->setHover(false);
    EXPECT_FLOAT_EQ(out->position[0], 100.0f);
    EXPECT_DOUBLE_EQ(out->height, 10.0);
    EXPECT_EQ(info, "");
    a->getChannels(1)[0].name = "Left";
    out->setHover(true);
    EXPECT_EQ(info, "Left");
    out->setHover(false);
    // A selected cable keeps its ports grown until it is deselected.
    Cable* cable = scene().findCable({a->getUID(), 0, b->getUID(), 0});
    ASSERT_NE(cable, nullptr);
    cable->setSelected(true);
    // The port is not hovered at this point, so its size of 14 comes from the cable's selection
    // alone. Ending the hover must not shrink it; only deselecting the cable does.
    out->setHover(false);
    EXPECT_DOUBLE_EQ(out->width, 14.0);
    cable->setSelected(false);
    EXPECT_DOUBLE_EQ(out->width, 10.0);
    EXPECT_FALSE(out->pinned);
}

TEST_F(PatchbayTest, BodyWidthFromPortsAndName) {
    struct WidthCase {
        const char* name;
        PortCounts ports;
        double width;
    } cases[] = {
        {"", {}, 10.0},                                       // 5 + int(5)
        {"ab", {.sampleIn = 3, .sampleOut = 1}, 65.0},        // max(60, 20, 12 + 5) + 5
        {"a long module name", {.sampleIn = 1}, 118.0},       // 108 + 5 + 5
    };
    float y = 0;
    // The width is the largest of the input row and the output row, at 20 a port, and the name at
    // 6 a character plus 5; then 5 more are added. Three inputs give 60 against 17 for "ab", while
    // 18 characters give 113 against 20 for one input.
    for (const WidthCase& c : cases) {
        ProbeModule* m = addProbe(c.name, c.ports, 0, y += 100);
        rebuild();
        Body* body = bodyOf(m);
        ASSERT_NE(body, nullptr);
        body->refreshWidth();
        EXPECT_DOUBLE_EQ(body->width, c.width) << c.name;
    }
    // A new name changes the width at the next refresh.
    ProbeModule* m = addProbe("x", {}, 0, -100);
    rebuild();
    Body* body = bodyOf(m);
    body->refreshWidth();
    const double before = body->width;
    m->applyName("xxxxxxxxxx");
    body->refreshWidth();
    // Nine more characters at 6 each: the width goes from 16 to 70.
    EXPECT_DOUBLE_EQ(body->width - before, 54.0);
}

TEST_F(PatchbayTest, BoxHoverShowsTheNameAndTheTypeWhenItDiffers) {
    ProbeModule* m = addProbe("Probe 1", {}, 0, 0);
    rebuild();
    Body* body = bodyOf(m);
    // Read from the module, so the table holds for any type name. A name made of the type and a
    // number is shown alone, as the type would only repeat it.
    const std::string type = m->getTypeName();
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {{type + " 2", type + " 2"}, {"Lead", type.empty() ? "Lead" : "Lead ( " + type + " )"}};
    for (const auto& c : cases) {
        m->applyName(c.name);
        body->setHover(true);
        EXPECT_EQ(info, c.shown);
        body->setHover(false);
        EXPECT_EQ(info, "");
    }
}

TEST_F(PatchbayTest, StatusTagsTellTheFollowedSource) {
    ProbeModule* m = addProbe("M", {}, 0, 0);
    m->setCapabilities(CapSyncFollower);
    rebuild();
    Body* body = bodyOf(m);
    auto tags = body->statusTags();
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].text, "s");
    EXPECT_EQ(tags[0].colour, Body::Tag::Inactive);
    EXPECT_DOUBLE_EQ(tags[0].y, 10.0);
    SyncSource* source = top();
    m->setSyncSource(source);
    // Tags are computed at each call, so a new source shows without a rebuild. The id is taken
    // from the source itself because its value is not fixed here.
    tags = body->statusTags();
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].text, "s" + std::to_string(source->getSourceSyncInfo().sourceId));
    EXPECT_EQ(tags[0].colour, Body::Tag::Active);
    m->setSyncSource(nullptr);
    m->setCapabilities(0);
    EXPECT_TRUE(body->statusTags().empty());
}

TEST_F(PatchbayTest, DuplexBodiesAreFiftyApart) {
    struct DuplexCase {
        std::vector<Geometry> stored;
        float y0, y1;
    } cases[] = {
        {{}, 250.0f, 350.0f},
        {{{100, 300, 0, 0}}, 250.0f, 300.0f},
        {{{100, 10, 0, 0}, {100, 500, 0, 0}}, 10.0f, 500.0f},
    };
    // The wanted y is 300. With nothing stored the boxes go 50 below and 50 above it; with one
    // stored geometry the first goes to 300 - 50 = 250 and the second to 300; with two stored,
    // both are kept as they are.
    for (const DuplexCase& c : cases) {
        UnknownVorbel module("SlaveDuplex_0");
        module.setGeometries(c.stored);
        // Emptied first, so that the two new boxes are children 0 and 1.
        scene().reset(top());
        Body* first = createModuleBodies(&scene(), &module, {100, 300, 0}, 100, 20);
        ASSERT_EQ(scene().children.size(), 2u);
        auto* second = dynamic_cast<Body*>(scene().children[1]);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(first->side, 0);
        EXPECT_EQ(second->side, 1);
        EXPECT_FLOAT_EQ(first->position[1], c.y0);
        EXPECT_FLOAT_EQ(second->position[1], c.y1);
        // The places are written back to the module, which ends up with two geometries even if it
        // began with none or one.
        ASSERT_EQ(module.getGeometries().size(), 2u);
        EXPECT_FLOAT_EQ(module.getGeometries()[0].y, c.y0);
        EXPECT_FLOAT_EQ(module.getGeometries()[1].y, c.y1);
        // The boxes refer to the module, a local of this round, so they have to go before it does.
        scene().reset(top());
    }
}

TEST_F(PatchbayTest, TerminalsAreCentredTwentyApart) {
    // The first count, 3, appears below as connectors of direction Output along the top: what
    // enters the group is a source for the modules inside. The second, 1, appears as an input at
    // the bottom.
    ASSERT_TRUE(top()->setChannels(3, 1, 0, 0, 0, 0, 0, 0
#if VORBEL_HAS_DISCRETE
                                   , 0, 0
#endif
                                   ));
    rebuild();
    std::vector<float> tops, bottoms;
    for (GLObject* child : scene().children)
        if (auto* t = dynamic_cast<Connector*>(child)) {
            EXPECT_TRUE(t->terminal);
            (t->direction == Connector::Output ? tops : bottoms).push_back(t->position[0]);
            EXPECT_FLOAT_EQ(t->position[1], t->direction == Connector::Output ? 280.0f : -280.0f);
        }
    // A row is centred on 0: three terminals 20 apart start at -20, and a single one sits at 0. At
    // zoom 1 half the height is 300, less 20 gives 280.
    EXPECT_EQ(tops, (std::vector<float>{-20.0f, 0.0f, 20.0f}));
    EXPECT_EQ(bottoms, (std::vector<float>{0.0f}));
    scene().zoomStep(1.0);  // zoom 2: the rows stay 20 pixels inside
    for (GLObject* child : scene().children)
        if (auto* t = dynamic_cast<Connector*>(child))
            EXPECT_FLOAT_EQ(t->position[1], t->direction == Connector::Output ? 140.0f : -140.0f);
    // Terminals ignore selection.
    auto* t = dynamic_cast<Connector*>(scene().children.front());
    t->setSelected(true);
    EXPECT_FALSE(t->selected);
}

TEST_F(PatchbayTest, TreeServices) {
    ProbeModule* a = addProbe("A", {.sampleOut = 1}, 0, 100);
    ProbeModule* b = addProbe("B", {.sampleIn = 1}, 0, 0);
    ProbeModule* c = addProbe("C", {.sampleIn = 1}, 100, 0);
    ASSERT_TRUE(top()->linkVorbels({a->getUID(), 0, b->getUID(), 0}, false));
    ASSERT_TRUE(top()->linkVorbels({a->getUID(), 0, c->getUID(), 0}, false));
    rebuild();
    // Ids are consecutive and not reused.
    GLObject x(nullptr, 0, 0, 0), y(nullptr, 0, 0, 0);
    EXPECT_EQ(y.id, x.id + 1);
    // Children before their parent.
    Body* body = bodyOf(b);
    Connector* in = port(b, Connector::Input, 0);
    // The fields are written directly, because setSelected on the port would select its box as
    // well and spoil the count. The root of the walk is part of the result.
    scene().selected = true;
    in->selected = true;
    std::vector<GLObject*> chosen;
    GLObject::collectSelected(&scene(), chosen);
    EXPECT_EQ(chosen, (std::vector<GLObject*>{in, &scene()}));
    scene().selected = false;
    in->selected = false;
    // A port's selection selects its box and the box's ports.
    in->setSelected(true);
    EXPECT_TRUE(body->selected);
    EXPECT_EQ(scene().selectedBodyCount(), 1u);
    // The box and its single port; only the box counts as a body.
    EXPECT_EQ(scene().selectedCount(), 2u);
    scene().unselectAll();
    EXPECT_EQ(scene().selectedCount(), 0u);
    // Removing a box takes out its module's cables and only those.
    GLObject stranger(nullptr, 0, 0, 0);
    const std::size_t before = scene().children.size();
    // An object that is not a child gives null and leaves the children as they were.
    EXPECT_EQ(scene().removeChild(&stranger), nullptr);
    EXPECT_EQ(scene().children.size(), before);
    std::vector<GLObject*> also;
    // The box and the cables put in the second argument leave the tree and now belong to the
    // caller, who deletes them below.
    EXPECT_EQ(scene().takeOut(body, also), body);
    ASSERT_EQ(also.size(), 1u);
    EXPECT_EQ(static_cast<Cable*>(also[0])->link.listenerId, b->getUID());
    EXPECT_NE(scene().findCable({a->getUID(), 0, c->getUID(), 0}), nullptr);
    for (GLObject* o : also)
        delete o;
    delete body;
    // A cable whose listener has no box is invalid and not kept.
    editor->makeCable({a->getUID(), 0, b->getUID(), 0});
    EXPECT_EQ(scene().findCable({a->getUID(), 0, b->getUID(), 0}), nullptr);
    // The editor's view: a cable per link, a box per module.
    rebuild();
    EXPECT_TRUE(editor->hasBodies(a->getUID()));
    EXPECT_NE(scene().findCable({a->getUID(), 0, b->getUID(), 0}), nullptr);
    // highlightByName: empty text selects every box.
    scene().highlightByName("");
    EXPECT_EQ(scene().selectedBodyCount(), 3u);
    // A new search replaces the old selection, so two of the three boxes are deselected.
    scene().highlightByName("C");
    EXPECT_EQ(scene().selectedBodyCount(), 1u);
    EXPECT_TRUE(bodyOf(c)->selected);
}

TEST_F(PatchbayTest, MovingABoxKeepsItsGeometry) {
    ProbeModule* m = addProbe("M", {.sampleIn = 1}, 10, 20);
    m->getGeometries()[0] = {10, 20, 90, 40};
    rebuild();
    Body* body = bodyOf(m);
    // The box alone: the scene moves its selected ports itself.
    body->moveBy(5, -3, 0);
    EXPECT_EQ(m->getGeometries()[0], (Geometry{15, 17, 90, 40}));
    EXPECT_FLOAT_EQ(port(m, Connector::Input, 0)->position[0], 10.0f);
    // The box with its ports.
    editor->moveBox(m->getUID(), 0, 50, 60);
    // The ports shift by the same amount as the box and are not laid out again. The box goes from
    // (15, 17) to (50, 60), that is by (35, 43), so the port goes from (10, 40) to (45, 83) and
    // keeps its earlier lag.
    EXPECT_FLOAT_EQ(port(m, Connector::Input, 0)->position[0], 45.0f);
    EXPECT_FLOAT_EQ(port(m, Connector::Input, 0)->position[1], 83.0f);
    // Unlike moveBy, moveBox stores a width and height of 0.
    EXPECT_EQ(m->getGeometries()[0], (Geometry{50, 60, 0, 0}));
}

} // namespace kestro::test
