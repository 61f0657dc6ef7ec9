// The curve layer without a window: its pixel arithmetic, presses, drags
// (plain and in slide mode), deletion, zoom, repositioning and play
// positions, on a host that keeps the curve as the envelope does (refusing
// an x it holds) and logs every call. After each step the layer's three
// indexes must describe the same points, and nothing non-finite or
// negative may reach the curve.

#include "gui/views/TLLayerGraph.h"

#include "tests/fixtures/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace kestro {
namespace tl_layer_graph_test {

// The toolkit's key codes the layer takes.
enum Key : std::int64_t { Back = 8, Delete = 127, Add = 335, Subtract = 337, NumpadAdd = 388 };

class Host : public TLLayerGraphParent {
public:
    void extentChanged() override { ++extents; }
    void captureMouse() override { captured = true; }
    void releaseMouse() override { captured = false; }
    void setCursor(const wxCursor&) override {}
    void showValues(double x, double y) override { shown = {x, y}; }

    const std::map<double, double>& getCurves() override { return curve; }
    double getPosition() override { return position; }
    void getPositions(std::vector<double>& out) override { out.insert(out.end(), positions.begin(), positions.end()); }
    bool hasMultiplePositions() override { return several; }
    void addPoint(double x, double y) override {
        calls.push_back("add " + std::to_string(x) + " " + std::to_string(y));
        EXPECT_TRUE(std::isfinite(x) && std::isfinite(y) && x >= 0 && y >= 0) << x << ", " << y;
        curve.emplace(x, y);  // an x held already is refused
    }
    void deletePoint(double x) override {
        calls.push_back("delete " + std::to_string(x));
        curve.erase(x);
    }
    void setSlideMode(std::uint8_t mode) override { slide = mode; }
    std::uint8_t isSlideMode() override { return slide; }

    std::map<double, double> curve;
    std::vector<std::string> calls;
    std::pair<double, double> shown{-1, -1};
    double position = 0.0;
    std::vector<double> positions;
    bool several = false;
    std::uint8_t slide = 0;
    int extents = 0;
    bool captured = false;
};

// A view 640 wide: graph 630 x height. Presses are in view coordinates
// (graph + (5, 12)).
class TLLayerGraphTest : public ::testing::Test {
protected:
    void make(std::map<double, double> points, std::int32_t areaHeight = 232) {
        host.curve = std::move(points);
        layer = std::make_unique<TLLayerGraph>(&host);
        layer->arrange(640, areaHeight, 0);
        layer->updatePixels();
    }
    void press(int x, int y, std::uint8_t modifiers = 0) {
        layer->setModifiers(modifiers);
        layer->leftDown(x, y);
        layer->setMouseState(TLLayer::LeftDown);
        check();
    }
    // Motion events as the host hands them: the state the layer holds is
    // the previous event's.
    void moveTo(int x, int y) {
        layer->mouseMovedTo(x, y);
        layer->setMouseState(TLLayer::Moved | TLLayer::Dragging | TLLayer::LeftDown);
        check();
    }
    void release() {
        layer->leftUp(0, 0);
        layer->setMouseState(TLLayer::LeftReleased);
    }
    // The model and the curve agree, index by index.
    void check() {
        std::map<double, double> model;
        for (const auto& [x, record] : layer->points()) {
            EXPECT_EQ(record.x, x);
            model[x] = record.y;
        }
        EXPECT_EQ(model, host.curve);
        for (const auto& [column, x] : layer->pixelIndex()) {
            ASSERT_EQ(layer->points().count(x), 1u) << "column " << column;
            EXPECT_EQ(layer->points().at(x).pixelX, column);
        }
        std::map<double, int> columns;
        for (const auto& [x, record] : layer->points())
            ++columns[record.pixelX];
        EXPECT_EQ(columns.size(), layer->pixelIndex().size()) << "a point's column is missing from the index";
    }

    Host host;
    std::unique_ptr<TLLayerGraph> layer;
};

TEST_F(TLLayerGraphTest, PixelArithmetic) {
    make({});
    EXPECT_EQ(layer->height(), 208);
    EXPECT_EQ(layer->scale(), 128u);
    const struct {
        double x, y;
        std::int32_t column, row;
    } points[] = {{0.0, 0.0, 0, 207}, {1.0, 1.0, 128, 0}, {0.5, 0.5, 64, 103}, {0.0078125, 0.999, 1, 0}};
    for (const auto& p : points) {
        EXPECT_EQ(layer->toPixelX(p.x), p.column) << p.x;
        EXPECT_EQ(layer->toPixelY(p.y), p.row) << p.y;
    }
    EXPECT_EQ(layer->toValueX(64), 0.5);
    EXPECT_EQ(layer->toValueY(0), 1.0);
    EXPECT_EQ(layer->toValueY(207), 0.0);
    // Huge or non-finite values keep inside the pixel type.
    EXPECT_EQ(layer->toPixelX(1e300), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(layer->toPixelX(std::nan("")), 0);
    // Snapping to multiples of 128: ties go down.
    const std::pair<std::uint32_t, std::uint32_t> snaps[] = {{0, 0}, {63, 0}, {64, 0}, {65, 128}, {128, 128},
                                                             {300, 256}};
    for (const auto& [column, snapped] : snaps)
        EXPECT_EQ(layer->snapColumn(column), snapped) << column;
    std::int32_t w = 0, h = 0;
    layer->getExtent(w, h);
    EXPECT_EQ(w, 10 * 128 + 10);
}

TEST_F(TLLayerGraphTest, PressAddsSelectsOrLeavesAlone) {
    make({{0.0, 0.0}});
    press(133, 12);  // graph (128, 0)
    EXPECT_EQ(host.curve.count(1.0), 1u);
    EXPECT_EQ(host.curve.at(1.0), 1.0);
    EXPECT_EQ(host.shown, std::make_pair(1.0, 1.0));
    EXPECT_TRUE(host.captured);
    release();
    EXPECT_FALSE(host.captured);
    // Within 3 columns of it but not within 3 rows: nothing added.
    press(136, 100);
    EXPECT_EQ(host.curve.size(), 2u);
    EXPECT_TRUE(layer->selection().empty());
    // On it: selected alone; Control adds and removes.
    press(134, 14);
    EXPECT_EQ(layer->selection(), std::set<double>{128.0});
    press(5, 12 + 207, TLLayer::ModControl);
    EXPECT_EQ(layer->selection(), (std::set<double>{0.0, 128.0}));
    press(5, 12 + 207, TLLayer::ModControl);
    EXPECT_EQ(layer->selection(), std::set<double>{128.0});
    // Outside the graph: nothing.
    press(4, 50);
    press(5 + 630, 50);
    press(50, 12 + 208);
    EXPECT_EQ(host.curve.size(), 2u);
}

TEST_F(TLLayerGraphTest, DragMovesRemovesAndSlides) {
    make({{0.5, 0.5}, {1.0, 0.5}, {2.0, 0.25}});
    const int y = 12 + 103;
    press(5 + 64, y);
    moveTo(5 + 80, y);  // the first motion after a press moves nothing
    EXPECT_EQ(host.calls, std::vector<std::string>{});
    moveTo(5 + 81, y);
    moveTo(5 + 82, y);  // within one pixel of the last step: nothing
    EXPECT_EQ(host.calls, (std::vector<std::string>{"delete 0.500000", "add 0.632812 0.502415"}));
    EXPECT_EQ(host.curve.count(81.0 / 128), 1u);
    // Onto the columns of the point at 1.0 (column 128): it goes.
    moveTo(5 + 126, y);
    EXPECT_EQ(host.curve.count(1.0), 0u);
    EXPECT_EQ(host.curve.count(126.0 / 128), 1u);
    // Zoom waits for the release after a drag has moved a point.
    layer->keyDown('-');
    EXPECT_EQ(layer->scale(), 128u);
    release();
    layer->keyDown('-');
    EXPECT_EQ(layer->scale(), 256u);
}

TEST_F(TLLayerGraphTest, SlideModeShiftsThePointsToTheRight) {
    make({{0.25, 0.5}, {0.5, 0.5}, {1.0, 0.0}, {1.5, 1.0}});
    host.slide = 1;
    const int y = 12 + 103;
    press(5 + 64, y);  // the point at 0.5
    moveTo(5 + 70, y);
    moveTo(5 + 80, y);  // 16 columns right: 1.0 and 1.5 follow
    EXPECT_EQ(host.curve, (std::map<double, double>{{0.25, 0.5}, {80.0 / 128, 104.0 / 207},
                                                    {144.0 / 128, 0.0}, {208.0 / 128, 1.0}}));
    // Left over the point at 0.25 (column 32): it goes, the others follow.
    moveTo(5 + 20, y);
    EXPECT_EQ(host.curve.count(0.25), 0u);
    EXPECT_EQ(host.curve.count(20.0 / 128), 1u);
    EXPECT_EQ(host.curve.count(84.0 / 128), 1u);
    EXPECT_EQ(host.curve.count(148.0 / 128), 1u);
    EXPECT_EQ(host.curve.size(), 3u);
}

TEST_F(TLLayerGraphTest, DeleteRemovesTheSelectionAcrossAZoom) {
    make({{0.5, 0.5}, {1.0, 0.5}, {2.0, 0.25}});
    press(5 + 64, 12 + 103);
    press(5 + 128, 12 + 103, TLLayer::ModControl);
    release();
    // The columns change with the zoom; the selection follows its points.
    layer->keyDown('+');
    layer->updatePixels();
    EXPECT_EQ(layer->selection(), (std::set<double>{32.0, 64.0}));
    layer->keyDown(Delete);
    check();
    EXPECT_EQ(host.curve, (std::map<double, double>{{2.0, 0.25}}));
    EXPECT_TRUE(layer->selection().empty());
    layer->keyDown(Back);  // nothing selected: nothing goes
    EXPECT_EQ(host.curve.size(), 1u);
}

TEST_F(TLLayerGraphTest, ZoomStopsAtOneAnd8192) {
    make({{1.0, 0.5}});
    const int extents = host.extents;
    for (int k = 0; k < 20; ++k)
        layer->keyDown(k % 2 ? NumpadAdd : '=');
    EXPECT_EQ(layer->scale(), 1u);
    EXPECT_GT(host.extents, extents);
    layer->wheelUp(0, 0, 1.0);
    EXPECT_EQ(layer->scale(), 1u);
    for (int k = 0; k < 20; ++k)
        layer->wheelDown(0, 0, -1.0);
    EXPECT_EQ(layer->scale(), 8192u);
    layer->keyDown('_');
    layer->keyDown(Subtract);
    EXPECT_EQ(layer->scale(), 8192u);
    // The extent is the last drawn column (none was drawn since: 128) plus
    // ten units of the new scale.
    EXPECT_EQ(layer->extent(), 128 + 10 * 8192);
}

// Refusals leave the curve as it was and log why. A text gives no NaN (one
// without digits reads 0), but more digits than a double holds give an
// infinity.
TEST_F(TLLayerGraphTest, RepositionPoint) {
    make({{0.5, 0.5}, {1.0, 0.25}});
    struct Case {
        const char* name;
        std::string x, y;
        bool ok;
        std::map<double, double> want;
        std::string log;  // the one line logged, if any
    };
    const std::map<double, double> before{{0.5, 0.5}, {1.0, 0.25}};
    const std::string huge = "1" + std::string(400, '0');
    const std::string refused = "TLLayerGraph: Reposition Point refused ";
    const Case cases[] = {
        {"cancelled", "2", "1", false, before, ""},
        {"unchanged", "0.500000", "0.500000", true, before, ""},
        {"onto another point's x: refused, nothing lost", "1.0", "0.9", true, before,
         "TLLayerGraph: Reposition Point refused, a point is at x = 1.0"},
        {"negative x", "-1", "0.5", true, before, refused + "-1, 0.5"},
        {"negative y", "2", "-0.5", true, before, refused + "2, -0.5"},
        {"infinite x", huge, "0.5", true, before, refused + huge + ", 0.5"},
        {"infinite y", "2", huge, true, before, refused + "2, " + huge},
        {"negative infinite x", "-" + huge, "0.5", true, before, refused + "-" + huge + ", 0.5"},
        {"a text that does not parse gives 0", "abc", "0,75", true, {{0.0, 0.75}, {1.0, 0.25}}, ""},
    };
    for (const Case& c : cases) {
        std::pair<std::string, std::string> offered;
        TLLayerGraph::setPositionAskerForTests([&](std::string& x, std::string& y) {
            offered = {x, y};
            x = c.x;
            y = c.y;
            return c.ok;
        });
        test::LogCapture log;
        layer->leftDoubleClick(5 + 64, 12 + 103);
        check();
        EXPECT_EQ(host.curve, c.want) << c.name;
        if (c.want == before)
            EXPECT_EQ(offered, std::make_pair(std::string("0.500000"), std::string("0.500000"))) << c.name;
        EXPECT_EQ(log.messages(), c.log.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.log})
            << c.name;
    }
    TLLayerGraph::setPositionAskerForTests(nullptr);
}

// A graph lower than two rows has no value scale: presses, drags and
// repositioning change nothing (toValueY would divide by h - 1 = 0).
TEST_F(TLLayerGraphTest, LowGraphTakesNoEdits) {
    make({{0.5, 0.5}}, 25);
    EXPECT_EQ(layer->height(), 1);
    press(5 + 200, 12);  // would add
    press(5 + 64, 12);   // selects the point
    moveTo(5 + 70, 12);
    moveTo(5 + 90, 12);  // would drag it
    TLLayerGraph::setPositionAskerForTests([](std::string& x, std::string& y) {
        x = "2";
        y = "0.5";
        return true;
    });
    layer->leftDoubleClick(5 + 64, 12);
    TLLayerGraph::setPositionAskerForTests(nullptr);
    EXPECT_EQ(host.curve, (std::map<double, double>{{0.5, 0.5}}));
    EXPECT_EQ(host.calls, std::vector<std::string>{});
}

// A moved play position asks for a redraw when it is in view (630 columns
// at 128 per unit: x below 4.92) or one was shown at the last drawing.
TEST_F(TLLayerGraphTest, PlayPositionsRedrawOnlyWhenSeen) {
    const struct {
        const char* name;
        bool several;
        std::vector<double> steps;  // one position, or with several: pairs
        bool redraw;
    } cases[] = {
        {"unmoved", false, {0.0}, false},
        {"moved in view", false, {2.0}, true},
        {"moved outside, none shown", false, {10.0}, false},
        {"several outside", true, {20.0, 30.0}, false},
        {"several, one moved into view", true, {20.0, 30.0, 20.0, 1.0}, true},
    };
    for (const auto& c : cases) {
        make({});
        host.several = c.several;
        if (!c.several) {
            host.position = c.steps[0];
            layer->idle(60);
        }
        for (std::size_t k = 0; c.several && k < c.steps.size(); k += 2) {
            host.positions = {c.steps[k], c.steps[k + 1]};
            layer->idle(60);
        }
        EXPECT_EQ(layer->needsRedraw(), c.redraw) << c.name;
    }
}

TEST_F(TLLayerGraphTest, TwoPointsOnOneColumnLeaveTheLaterOne) {
    make({{1.0, 0.0}, {1.001, 1.0}});
    ASSERT_EQ(layer->pixelIndex().size(), 1u);
    EXPECT_EQ(layer->pixelIndex().at(128.0), 1.001);
    EXPECT_NE(layer->hitTest(128, 0), 0u);
    EXPECT_EQ(layer->hitTest(128, 207), 0u);
    layer->reloadPoints();
    EXPECT_EQ(layer->points().size(), 2u);
}

} // namespace tl_layer_graph_test
} // namespace kestro
