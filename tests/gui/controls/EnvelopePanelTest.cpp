// The envelope panel on a curve: a real drag draws points under the pointer
// and replaces the ones it passes over, a right click deletes the point
// under it (and nothing elsewhere), and the screen shows the curve, its
// points and the play position.

#include "gui/panels/EnvelopeGUI.h"
#include "gui/panels/EnvelopePanel.h"
#include "gui/panels/ModulePanels.h"
#include "modules/basic/Constant.h"
#include "engine/module/CurveDB.h"
#include "modules/envelopes/Envelope.h"
#include "tests/gui/controls/GuiTestSupport.h"

#include <wx/checkbox.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace kestro::test {
namespace envelope_panel_test {

using namespace gui_support;

class MapCurve : public CurveDB {
public:
    std::map<double, double> points;
    std::vector<double> positions;
    const std::map<double, double>& getCurves() override { return points; }
    double getPosition() override { return positions.empty() ? 0.0 : positions.front(); }
    void getPositions(std::vector<double>& out) override { out.insert(out.end(), positions.begin(), positions.end()); }
    bool hasMultiplePositions() override { return false; }
    void addPoint(double x, double y) override { points[x] = y; }
    void deletePoint(double x) override { points.erase(x); }
    void setSlideMode(std::uint8_t) override {}
    std::uint8_t isSlideMode() override { return 0; }
};

class EnvelopePanelTest : public ::testing::Test {
protected:
    void open(CurveDB& curve) {
        frame = new TestFrame("envelope panel", wxSize(460, 260));
        auto* holder = new wxPanel(frame);
        panel = new EnvelopePanel(holder, curve, wxSize(412, 212));
        panel->Move(10, 10);
        frame->showNow();
    }
    void TearDown() override {
        if (frame)
            frame->Destroy();
        pump(50);
        envelope.reset();  // after the panel that reads it
    }
    void drag(const std::vector<wxPoint>& path) {
        moveTo(panel, path.front().x, path.front().y);
        xdo("mousedown 1");
        pump(60);
        for (const wxPoint& p : path)
            moveTo(panel, p.x, p.y);
        xdo("mouseup 1");
        pump(120);
    }

    TestFrame* frame = nullptr;
    EnvelopePanel* panel = nullptr;
    // Members: they outlive the panel, which goes in TearDown.
    MapCurve curve;
    std::unique_ptr<Envelope> envelope;
};

// The panel is 412 x 212 with a 6-pixel margin: x = (px - 6) / 400 * span,
// y = 1 - (py - 6) / 200.
TEST_F(EnvelopePanelTest, ADragDrawsUnderThePointerAndReplacesWhatItCrosses) {
    curve.points = {{0.0, 0.0}, {0.5, 1.0}, {0.9, 0.25}};
    open(curve);
    EXPECT_DOUBLE_EQ(panel->span(), 1.0);
    drag({{106, 56}, {166, 106}, {256, 156}, {306, 206}});
    // 0.5 was crossed; 0.0 and 0.9 lie outside the stroke (0.25 to 0.75).
    EXPECT_EQ(curve.points.count(0.5), 0u);
    EXPECT_EQ(curve.points.count(0.0), 1u);
    EXPECT_EQ(curve.points.count(0.9), 1u);
    const std::map<double, double> drawn = {{0.25, 0.75}, {0.4, 0.5}, {0.625, 0.25}, {0.75, 0.0}};
    for (const auto& [x, y] : drawn) {
        auto it = curve.points.lower_bound(x - 1e-9);
        ASSERT_NE(it, curve.points.end()) << x;
        EXPECT_NEAR(it->first, x, 1e-9);
        EXPECT_NEAR(it->second, y, 1e-9) << x;
    }
    EXPECT_EQ(curve.points.size(), 6u);
}

TEST_F(EnvelopePanelTest, ARightClickDeletesOnlyThePointUnderIt) {
    curve.points = {{0.0, 0.0}, {0.5, 1.0}, {2.0, 0.0}};
    open(curve);
    EXPECT_DOUBLE_EQ(panel->span(), 2.0);  // the last point's x
    clickAt(panel, 110, 120, "", 3);       // empty space
    EXPECT_EQ(curve.points.size(), 3u);
    clickAt(panel, 108, 8, "", 3);         // (0.5, 1.0) at (106, 6)
    EXPECT_EQ(curve.points.size(), 2u);
    EXPECT_EQ(curve.points.count(0.5), 0u);
}

TEST_F(EnvelopePanelTest, DrawsOnTheEnvelopeModuleItself) {
    envelope = std::make_unique<Envelope>();
    open(*envelope);
    drag({{6, 206}, {106, 6}, {206, 106}});
    const std::map<double, double>& points = envelope->getCurves();
    ASSERT_GE(points.size(), 3u);
    EXPECT_NEAR(points.at(0.0), 0.0, 1e-9);
    auto top = points.lower_bound(0.25 - 1e-9);
    ASSERT_NE(top, points.end());
    EXPECT_NEAR(top->first, 0.25, 1e-9);
    EXPECT_NEAR(top->second, 1.0, 1e-9);
}

// The module's panel: one editor however often "Edit Envelope" is clicked,
// its title following the module's, slide mode and the option box.
TEST_F(EnvelopePanelTest, TheEnvelopesPanelOpensOneEditorAndSetsItsOptions) {
    envelope = std::make_unique<Envelope>();
    frame = new TestFrame("module panels");
    Constant constant;
    EXPECT_EQ(makeModulePanel(frame, constant, frame, 100), nullptr);
    auto* gui = dynamic_cast<EnvelopeGUI*>(makeModulePanel(frame, *envelope, frame, 100));
    ASSERT_NE(gui, nullptr);
    EXPECT_EQ(gui->nextFreeId(), 103);
    frame->showNow();
    gui->titleChanged("Env A");  // no editor yet: kept for it
    auto* option = dynamic_cast<wxCheckBox*>(gui->FindWindow(102));
    ASSERT_NE(option, nullptr);
    EXPECT_FALSE(option->GetValue());  // a triggered envelope's "force back to zero"
    // The boxes before the editor opens over them.
    clickCentre(gui->FindWindow(101));
    EXPECT_EQ(envelope->isSlideMode(), 1);
    clickCentre(option);
    bool on = false;
    envelope->getParameter(1)->getValue(on);
    EXPECT_TRUE(on);
    envelope->getParameter(1)->setValue(false);
    gui->refreshFromModule({1});
    EXPECT_FALSE(option->GetValue());

    clickCentre(gui->FindWindow(100));
    wxFrame* editor = gui->editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->GetTitle(), "Env A");
    clickCentre(gui->FindWindow(100));
    EXPECT_EQ(gui->editor(), editor);
    gui->titleChanged("Env B");
    EXPECT_EQ(editor->GetTitle(), "Env B");
    // The editor's canvas draws on the module's curve.
    auto* canvas = dynamic_cast<EnvelopePanel*>(editor->FindWindowByName("panel", editor));
    ASSERT_NE(canvas, nullptr);
    const wxSize size = canvas->GetClientSize();
    clickAt(canvas, size.x / 2, size.y / 2);
    EXPECT_GE(envelope->getCurves().size(), 1u);
    if (const char* dir = std::getenv("VORBEL_SCREENSHOT_DIR")) {
        pump(150);
        grab(wxRect(frame->GetScreenPosition(), wxSize(760, 520))).SaveFile(wxString(dir) + "/envelope-editor.png",
                                                                            wxBITMAP_TYPE_PNG);
    }

    editor->Close();
    pump(100);
    EXPECT_EQ(gui->editor(), nullptr);
}

bool near(const wxColour& c, int r, int g, int b) {
    return std::abs(c.Red() - r) < 40 && std::abs(c.Green() - g) < 40 && std::abs(c.Blue() - b) < 40;
}

TEST_F(EnvelopePanelTest, TheScreenShowsTheCurveItsPointsAndThePlayPosition) {
    curve.points = {{0.0, 0.0}, {1.0, 1.0}};
    curve.positions = {0.25};
    open(curve);
    pump(250);  // a refresh tick for the position
    const wxImage shot = grabWindow(panel);
    ASSERT_TRUE(shot.IsOk());
    if (const char* dir = std::getenv("VORBEL_SCREENSHOT_DIR"))
        shot.SaveFile(wxString(dir) + "/envelope-panel.png", wxBITMAP_TYPE_PNG);
    auto at = [&](int x, int y) { return wxColour(shot.GetRed(x, y), shot.GetGreen(x, y), shot.GetBlue(x, y)); };
    // The diagonal from (6, 206) to (406, 6) at its middle, the point at its
    // top end, the cursor at x = 106 away from the line, the background.
    EXPECT_TRUE(near(at(206, 106), 120, 220, 120));
    EXPECT_TRUE(near(at(406, 6), 240, 240, 240));
    EXPECT_TRUE(near(at(106, 40), 240, 160, 40));
    EXPECT_TRUE(near(at(300, 180), 24, 28, 36));
}

} // namespace envelope_panel_test
} // namespace kestro::test
