// The peak meter's rows for levels on its cube-root scale, its hold mark,
// levels out of range, images it cannot use, and the LED's pixels.

#include "gui/controls/LED2.h"
#include "gui/controls/PeakMeter.h"
#include "gui/windows/ContainedGUI.h"
#include "tests/gui/controls/GuiTestSupport.h"

#include <wx/filename.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace kestro::test {
namespace peak_meter_test {

using namespace gui_support;

// A one-colour GIF of w x h in the temporary folder, drawn by ImageMagick.
std::string gif(const std::string& name, int w, int h, const std::string& colour) {
    const std::string path = (wxFileName::GetTempDir() + "/vorbel-peak-" + name + ".gif").ToStdString();
    const std::string command = "convert -size " + std::to_string(w) + "x" + std::to_string(h) + " xc:'" + colour +
                                "' '" + path + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return path;
}

int litRowsOf(const wxImage& image) {
    int lit = 0;
    for (int y = 0; y < image.GetHeight(); ++y)
        lit += image.GetGreen(0, y) > 200 ? 1 : 0;
    return lit;
}

TEST(PeakMeterRows, LevelsOnTheCubeRootScale) {
    struct Case {
        float level;
        int lit;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {{1.0f, 100}, {0.5f, 80}, {0.001f, 11}, {2.0f, 100}, {0.0f, 0},
                          {-1.0f, 0},  {nan, 0},   {1e-6f, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(PeakMeter::litRows(c.level, 100), c.lit) << c.level;
    EXPECT_EQ(PeakMeter::holdRow(0.5f, 100), 20);
    EXPECT_EQ(PeakMeter::holdRow(nan, 100), -1);
    EXPECT_EQ(PeakMeter::holdRow(4.0f, 100), 0);
}

class PeakMeterTest : public ::testing::Test {
protected:
    void SetUp() override {
        frame = new TestFrame("meter", wxSize(200, 200));
        on = gif("on", 8, 100, "#00ff00");
        off = gif("off", 8, 100, "#282828");
    }
    void TearDown() override {
        frame->Destroy();
        pump(50);
        for (const char* name : {"on", "off", "short", "wide"})
            std::remove((wxFileName::GetTempDir() + "/vorbel-peak-" + name + ".gif").ToStdString().c_str());
    }
    TestFrame* frame = nullptr;
    std::string on, off;
};

TEST_F(PeakMeterTest, EveryPaintComposesEveryRow) {
    auto* meter = new PeakMeter(frame, on, off);
    ASSERT_TRUE(meter->isUsable());
    EXPECT_EQ(meter->GetMinSize(), wxSize(8, 100));
    meter->setLevels(1.0f, 0.0f);
    EXPECT_EQ(litRowsOf(meter->compose()), 100);
    // A level that lights nothing leaves no row of the last one lit.
    meter->setLevels(1e-6f, 0.0f);
    EXPECT_EQ(litRowsOf(meter->compose()), 0);
    // The hold mark is one lit row.
    meter->setLevels(0.5f, 1.0f);
    const wxImage image = meter->compose();
    EXPECT_EQ(litRowsOf(image), 81);
    EXPECT_GT(image.GetGreen(0, 0), 200);
    EXPECT_LT(image.GetGreen(0, 1), 200);
}

TEST_F(PeakMeterTest, ImagesItCannotUseLeaveItBlank) {
    const std::string shorter = gif("short", 8, 90, "#282828");
    const std::string wider = gif("wide", 9, 100, "#282828");
    for (const auto& [onPath, offPath] : {std::pair{on, shorter}, std::pair{on, wider},
                                         std::pair{on, std::string("/nonexistent/peakOff.gif")}}) {
        auto* meter = new PeakMeter(frame, onPath, offPath);
        EXPECT_FALSE(meter->isUsable()) << offPath;
        meter->setLevels(1.0f, 1.0f);
        EXPECT_FALSE(meter->compose().IsOk());
    }
}

TEST_F(PeakMeterTest, TheBundlesImagesMakeAUsableMeter) {
    std::string onPath, offPath;
    getImagePath("peakOn.gif", onPath);
    getImagePath("peakOff.gif", offPath);
    ASSERT_FALSE(onPath.empty());
    ASSERT_FALSE(offPath.empty());
    auto* meter = new PeakMeter(frame, onPath, offPath);
    ASSERT_TRUE(meter->isUsable());
    const wxSize size = meter->GetMinSize();
    EXPECT_EQ(size, wxSize(12, 100));
    wxImage lit, unlit;
    ASSERT_TRUE(lit.LoadFile(onPath, wxBITMAP_TYPE_GIF));
    ASSERT_TRUE(unlit.LoadFile(offPath, wxBITMAP_TYPE_GIF));
    // Level 0.5 lights the bottom 80 rows; lit and unlit differ in every row.
    meter->setLevels(0.5f, 0.0f);
    const wxImage image = meter->compose();
    const int x = size.x / 2;
    for (int y = 0; y < size.y; ++y) {
        const wxImage& from = y < 20 ? unlit : lit;
        EXPECT_EQ(image.GetGreen(x, y), from.GetGreen(x, y)) << y;
        EXPECT_GT(lit.GetRed(x, y) + lit.GetGreen(x, y), 2 * (unlit.GetRed(x, y) + unlit.GetGreen(x, y))) << y;
    }
}

TEST_F(PeakMeterTest, TheLedIsARedOrBlackCircle) {
    // In a panel: a frame's only child would fill it.
    auto* panel = new wxPanel(frame);
    panel->SetBackgroundColour(*wxWHITE);
    auto* led = new LED2(panel, *wxRED);
    led->Move(20, 20);
    frame->showNow();
    struct Case {
        bool lit;
        wxColour centre;
    };
    for (const Case& c : {Case{true, *wxRED}, Case{false, *wxBLACK}}) {
        led->setLit(c.lit);
        led->tick(0.0);
        pump(150);
        const wxImage shot = grabWindow(led);
        ASSERT_EQ(shot.GetWidth(), 12);
        EXPECT_EQ(wxColour(shot.GetRed(6, 6), shot.GetGreen(6, 6), shot.GetBlue(6, 6)), c.centre) << c.lit;
        // The corners stay background: a circle of diameter 10 at (1, 1).
        EXPECT_EQ(wxColour(shot.GetRed(0, 0), shot.GetGreen(0, 0), shot.GetBlue(0, 0)), *wxWHITE) << c.lit;
        EXPECT_EQ(wxColour(shot.GetRed(6, 1), shot.GetGreen(6, 1), shot.GetBlue(6, 1)), c.centre) << c.lit;
    }
    // A flash goes dark once its time has passed.
    led->flash(50.0);
    led->tick(30.0);
    EXPECT_TRUE(led->isOn());
    led->tick(30.0);
    EXPECT_FALSE(led->isOn());
}

} // namespace peak_meter_test
} // namespace kestro::test
