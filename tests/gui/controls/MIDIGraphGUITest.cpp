// The MIDI graph editor on a real CC value remapper, driven with real
// input: the identity diagonal, strokes with gap filling and clamping,
// "Graph Settings" ramps chosen in the dialog, refreshes, and no editing
// in a window too small for the graph.

#include "engine/parameters/Parameter.h"
#include "gui/controls/Choice.h"
#include "gui/panels/MIDIGraphCanvas.h"
#include "gui/panels/MIDIGraphGUI.h"
#include "gui/panels/MIDIGraphParamsDialog.h"
#include "gui/panels/ModulePanels.h"
#include "modules/midi/MIDICCValueRemapper.h"
#include "tests/gui/controls/TableTestSupport.h"

#include <wx/sizer.h>
#include <wx/statusbr.h>

#include <cmath>
#include <memory>

namespace kestro::test {
namespace midi_graph_gui_test {

using namespace gui_support;
using namespace table_support;

class MIDIGraphGUITest : public ::testing::Test {
protected:
    void SetUp() override {
        module = std::make_unique<MIDICCValueRemapper>();
        frame = new TestFrame("midi graph", wxSize(420, 400));
        frame->CreateStatusBar(1);
        gui = dynamic_cast<MIDIGraphGUI*>(makeModulePanel(frame, *module, frame, 7300));
        ASSERT_NE(gui, nullptr);
        auto* column = new wxBoxSizer(wxVERTICAL);
        column->Add(gui, 1, wxEXPAND);
        frame->SetSizer(column);
        frame->Layout();
        frame->showNow();
        canvas = gui->canvas();
    }
    void TearDown() override {
        if (frame)
            frame->Destroy();
        pump(50);
        module.reset();
    }
    int entry(int i) {
        std::int32_t v = -1;
        module->getParameter(i)->getValue(v);
        return v;
    }
    // The middle of entry i's column.
    int xOf(int i) const { return canvas->leftMargin() + static_cast<int>((i + 0.5) * canvas->graphWidth() / 128.0); }
    // The first height where a stroke writes value v: 127 at the top line,
    // 0 at the bottom, one value per 1/127 of the height.
    int yOf(int v) const {
        const int h = canvas->graphHeight();
        for (int y = 20 + h; y >= 20; --y)
            if (static_cast<int>(127.0 * (1.0 - (y - 20.0) / h)) == v)
                return y;
        return -1;
    }
    std::string status() { return frame->GetStatusBar()->GetStatusText(0).utf8_str().data(); }

    std::unique_ptr<MIDICCValueRemapper> module;
    TestFrame* frame = nullptr;
    MIDIGraphGUI* gui = nullptr;
    MIDIGraphCanvas* canvas = nullptr;
};

TEST_F(MIDIGraphGUITest, IdentityStrokesAndClamping) {
    ASSERT_GT(canvas->graphWidth(), 256);
    ASSERT_GT(canvas->graphHeight(), 200);
    // Identity: a straight diagonal.
    for (int i = 0; i < 128; ++i)
        EXPECT_NEAR(canvas->point(i), canvas->graphHeight() * (1.0 - i / 127.0) + 20.0, 1e-3) << i;
    pump(100);
    const wxImage before = grabWindow(canvas);
    before.SaveFile("/tmp/vorbel-midigraph-identity.png", wxBITMAP_TYPE_PNG);
    // The middle of the diagonal is drawn.
    const int mx = canvas->leftMargin() + canvas->graphWidth() / 2;
    const int my = static_cast<int>(canvas->point(64));
    bool dark = false;
    for (int dy = -3; dy <= 3; ++dy)
        dark = dark || before.GetRed(mx, my + dy) < 80;
    EXPECT_TRUE(dark);

    // Entry 10 at 20, then entry 20 at 40 in one motion.
    ASSERT_GT(yOf(20), 0);
    drag(canvas, {{xOf(9), yOf(20)}, {xOf(10), yOf(20)}, {xOf(20), yOf(40)}});
    EXPECT_EQ(entry(9), 9);  // the press wrote nothing
    EXPECT_EQ(entry(10), 20);
    for (int k = 11; k <= 19; ++k)
        EXPECT_EQ(entry(k), 20 + 2 * (k - 10)) << k;
    EXPECT_EQ(entry(20), 40);
    EXPECT_EQ(entry(21), 21);
    EXPECT_EQ(status(), "Point 20: 40");

    // Above the graph writes 127, below it 0.
    drag(canvas, {{xOf(50), 100}, {xOf(50), 3}, {xOf(51), canvas->GetClientSize().y - 3}});
    EXPECT_EQ(entry(50), 127);
    EXPECT_EQ(entry(51), 0);

    // A second stroke does not fill from the first.
    drag(canvas, {{xOf(80), yOf(10)}, {xOf(81), yOf(10)}});
    drag(canvas, {{xOf(89), yOf(10)}, {xOf(90), yOf(10)}});
    EXPECT_EQ(entry(85), 85);
    EXPECT_EQ(entry(90), 10);

    // Hover: the entry's value text; left of the axis and above it nothing.
    moveTo(canvas, xOf(90), 100);
    std::string text;
    module->getValueText(module->getParameter(90), text);
    EXPECT_EQ(status(), "Point 90: " + text);
    moveTo(canvas, canvas->leftMargin() - 3, 100);
    moveTo(canvas, xOf(91), 10);
    EXPECT_EQ(status(), "Point 90: " + text);

    // Changes from elsewhere move the points; other ids are ignored.
    module->getParameter(5)->setValue(127.0);
    gui->refreshFromModule({5, 300});
    EXPECT_FLOAT_EQ(canvas->point(5), 20.0f);
    module->getValueText(module->getParameter(5), text);
    EXPECT_EQ(status(), "Point 5: " + text);

    frame->Refresh();
    pump(150);
    grabWindow(canvas).SaveFile("/tmp/vorbel-midigraph-drawn.png", wxBITMAP_TYPE_PNG);
}

// Opens the dialog with a double-click, picks the fields, ends with key.
void settings(wxWindow* canvas, int sp, int sv, int ep, int ev, int function, const std::string& key = "Return") {
    auto ran = whenShown<MIDIGraphParamsDialog>([=](MIDIGraphParamsDialog& dialog) {
        EXPECT_EQ(dialog.GetTitle(), "Graph Settings");
        dialog.startPointChoice->SetSelection(sp);
        dialog.startValueChoice->SetSelection(sv);
        dialog.endPointChoice->SetSelection(ep);
        dialog.endValueChoice->SetSelection(ev);
        dialog.functionChoice->SetSelection(function);
        focus(&dialog);
        keys(key);
    });
    doubleClickAt(canvas, 150, 60);
    waitClosed<MIDIGraphParamsDialog>(ran);
}

TEST_F(MIDIGraphGUITest, GraphSettingsRamps) {
    struct Case {
        const char* what;
        int sp, sv, ep, ev, function;
        std::vector<std::pair<int, int>> expected;
    };
    const Case cases[] = {
        {"exponential", 0, 0, 127, 127, 1, {{0, 0}, {1, 1}, {2, 1}, {64, 11}, {126, 122}, {127, 127}}},
        {"log10", 0, 0, 127, 127, 2, {{1, 37}, {2, 50}, {64, 114}, {126, 126}}},
        {"linear, points high to low", 100, 10, 20, 90, 0, {{20, 10}, {21, 11}, {60, 50}, {100, 90}}},
        {"one entry: the end value", 30, 5, 30, 99, 0, {{30, 99}, {29, 29}, {31, 31}}},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 128; ++i)
            module->getParameter(i)->setValue(static_cast<double>(i));
        settings(canvas, c.sp, c.sv, c.ep, c.ev, c.function);
        for (const auto& [index, value] : c.expected)
            EXPECT_EQ(entry(index), value) << c.what << " entry " << index;
    }
    // Escape changes nothing.
    for (int i = 0; i < 128; ++i)
        module->getParameter(i)->setValue(static_cast<double>(i));
    settings(canvas, 0, 127, 127, 0, 0, "Escape");
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(entry(i), i) << i;
}

TEST_F(MIDIGraphGUITest, NothingWhileTheGraphHasNoRoom) {
    canvas->SetMinSize(wxSize(20, 50));
    canvas->SetSize(wxSize(20, 50));
    pump(150);
    ASSERT_LE(canvas->graphWidth(), 0);
    frame->SetStatusText("", 0);
    drag(canvas, {{2, 10}, {5, 20}, {15, 30}});
    moveTo(canvas, 10, 25);
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(entry(i), i) << i;
    EXPECT_EQ(status(), "");
}

} // namespace midi_graph_gui_test
} // namespace kestro::test
