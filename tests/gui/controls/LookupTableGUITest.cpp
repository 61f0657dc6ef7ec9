// The lookup table's panel on a real 512-point table, driven with real
// input: drawing on the canvas (gap filling, clamping, leaving and coming
// back, clicks and hover), "Graph Settings" through real keys, the X
// clipboard both ways through xclip, and refreshes from the module; and
// each table of the catalogue opened as its module window opens it.

#include "engine/factory/BuiltinCatalogue.h"
#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
#include "gui/controls/Choice.h"
#include "gui/controls/KToolBar.h"
#include "gui/panels/BaseGraphCanvas.h"
#include "gui/panels/GraphGUI.h"
#include "gui/panels/GraphGUIParamsDialog.h"
#include "gui/panels/ModulePanels.h"
#include "modules/values/registerValueModules.h"
#include "tests/gui/controls/TableFixtures.h"
#include "tests/gui/controls/TableTestSupport.h"

#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

namespace kestro::test {
namespace lookup_table_gui_test {

using namespace gui_support;
using namespace table_support;
using table_fixtures::LookupTableFixture;

constexpr int kFirstId = 7100;
constexpr int kPoints = 512;

class LookupTableGUI : public ::testing::Test {
protected:
    void SetUp() override {
        module = std::make_unique<LookupTableFixture>(kPoints);
        frame = new TestFrame("lookup table", wxSize(700, 480));
        frame->CreateStatusBar(1);
        auto* column = new wxBoxSizer(wxVERTICAL);
        bar = new KToolBar(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, true);
        column->Add(bar, 0, wxEXPAND);
        gui = new GraphGUI(frame, *module, frame, kFirstId, kPoints, bar);
        column->Add(gui, 1, wxEXPAND);
        frame->SetSizer(column);
        frame->Layout();
        frame->showNow();
        canvas = gui->canvas();
        module->changes.clear();
    }
    void TearDown() override {
        if (frame)
            frame->Destroy();
        pump(50);
        module.reset();
    }
    // Client x of column i (the canvas is not scrolled).
    int column(int i) const { return canvas->leftMargin() + i; }
    // The value a drag writes at height y (clamped into the plot).
    double valueAt(int y) const {
        const int h = canvas->plotHeight();
        const int yc = std::min(std::max(y, 20), h + 20);
        return static_cast<double>(static_cast<float>(-1.0 + 2.0 * (1.0 - (yc - 20.0) / h)));
    }
    std::string valueText(int i) {
        std::string text;
        module->getValueText(module->getParameter(i), text);
        return text;
    }
    std::string status() { return frame->GetStatusBar()->GetStatusText(0).utf8_str().data(); }

    std::unique_ptr<LookupTableFixture> module;
    TestFrame* frame = nullptr;
    KToolBar* bar = nullptr;
    GraphGUI* gui = nullptr;
    BaseGraphCanvas* canvas = nullptr;
};

TEST_F(LookupTableGUI, DrawingWritesThePointsUnderThePointer) {
    ASSERT_GT(canvas->leftMargin(), 0);
    ASSERT_EQ(canvas->plotHeight(), canvas->GetClientSize().y - 80);
    ASSERT_GT(column(kPoints), column(0));
    ASSERT_LT(column(kPoints - 1), canvas->GetClientSize().x);
    EXPECT_EQ(gui->nextFreeId(), kFirstId + 5);

    // Column 10 at y 20, then column 20 at y 30 in one motion: one pixel a column.
    drag(canvas, {{column(9), 20}, {column(10), 20}, {column(20), 30}});
    EXPECT_DOUBLE_EQ(module->point(10), 1.0);
    for (int c = 11; c <= 20; ++c) {
        EXPECT_FLOAT_EQ(canvas->pointY(c), 20.0f + (c - 10)) << c;
        EXPECT_DOUBLE_EQ(module->point(c), valueAt(20 + c - 10)) << c;
    }
    EXPECT_DOUBLE_EQ(module->point(9), 0.0);  // the press itself wrote nothing
    EXPECT_DOUBLE_EQ(module->point(21), 0.0);
    // Column 10 first, then the skipped columns in order, then column 20.
    ASSERT_EQ(module->changes.size(), 11u);
    EXPECT_EQ(module->changes.front().id, 10);
    EXPECT_EQ(module->changes[1].id, 11);
    EXPECT_EQ(module->changes.back().id, 20);
    EXPECT_EQ(status().rfind("Point 20 : ", 0), 0u) << status();

    // A 5-pixel rise over 10 columns fills flat at the starting height.
    module->changes.clear();
    drag(canvas, {{column(99), 100}, {column(100), 100}, {column(110), 105}});
    for (int c = 101; c <= 109; ++c)
        EXPECT_DOUBLE_EQ(module->point(c), valueAt(100)) << c;
    EXPECT_DOUBLE_EQ(module->point(110), valueAt(105));

    // Above the plot writes 1, below it -1.
    drag(canvas, {{column(150), 100}, {column(150), 2}, {column(151), canvas->GetClientSize().y - 2}});
    EXPECT_DOUBLE_EQ(module->point(150), 1.0);
    EXPECT_DOUBLE_EQ(module->point(151), -1.0);

    // Out of the columns to the left and back: filled from the last column inside.
    drag(canvas, {{column(3), 60}, {column(2), 60}, {column(-10), 80}, {column(6), 60}});
    for (int c = 3; c <= 6; ++c)
        EXPECT_DOUBLE_EQ(module->point(c), valueAt(60)) << c;

    // A click without motion changes nothing.
    module->changes.clear();
    clickAt(canvas, column(300), 50);
    EXPECT_TRUE(module->changes.empty());
    EXPECT_DOUBLE_EQ(module->point(300), 0.0);

    // A second stroke does not fill from the end of the first.
    drag(canvas, {{column(200), 100}, {column(201), 100}});
    module->changes.clear();
    drag(canvas, {{column(209), 100}, {column(210), 100}});
    ASSERT_EQ(module->changes.size(), 1u);
    EXPECT_EQ(module->changes[0].id, 210);

    // Hover names the point; outside the plot it shows nothing new.
    moveTo(canvas, column(150), 100);
    const std::string hovered = "Point 150: " + valueText(150);
    EXPECT_EQ(status(), hovered);
    moveTo(canvas, column(151), 10);
    EXPECT_EQ(status(), hovered);
    moveTo(canvas, column(-3), 100);
    EXPECT_EQ(status(), hovered);

    frame->Refresh();
    pump(150);
    const wxImage shot = grabWindow(canvas);
    ASSERT_TRUE(shot.IsOk());
    shot.SaveFile("/tmp/vorbel-lookup-canvas.png", wxBITMAP_TYPE_PNG);
    // The curve is drawn: column 150 is black at the top of the plot.
    EXPECT_LT(shot.GetRed(column(150), 20), 80);
}

TEST_F(LookupTableGUI, NoEditingWhileThePlotHasNoHeight) {
    // A canvas lower than its margins: no writes, no hover, no NaN.
    canvas->SetMinSize(wxSize(-1, 60));
    canvas->SetSize(wxSize(canvas->GetSize().x, 60));
    canvas->Refresh();
    pump(150);
    ASSERT_LE(canvas->plotHeight(), 0);
    frame->SetStatusText("", 0);
    drag(canvas, {{column(10), 10}, {column(11), 20}, {column(30), 30}});
    moveTo(canvas, column(40), 20);
    EXPECT_TRUE(module->changes.empty());
    EXPECT_EQ(status(), "");
    for (int c = 0; c < kPoints; ++c)
        ASSERT_EQ(module->point(c), 0.0) << c;
}

// Opens "Graph Settings" with a double-click, types the fields and ends it
// with key (Return or Escape).
void fill(LookupTableGUI& test, wxWindow* canvas, const std::string& start, const std::string& a,
          const std::string& end, const std::string& e, int function, const std::string& key = "Return") {
    auto ran = whenShown<GraphGUIParamsDialog>([=](GraphGUIParamsDialog& dialog) {
        EXPECT_EQ(dialog.GetTitle(), "Graph Settings");
        dialog.startPointBox->SetValue(start);
        dialog.startValueBox->SetValue(a);
        dialog.endPointBox->SetValue(end);
        dialog.endValueBox->SetValue(e);
        dialog.functionChoice->SetSelection(function);
        focus(&dialog);
        keys(key);
    });
    doubleClickAt(canvas, 200, 40);
    waitClosed<GraphGUIParamsDialog>(ran);
}

TEST_F(LookupTableGUI, GraphSettingsFillsRamps) {
    // The dialog's defaults: the whole table, -1 to 1.
    auto ran = whenShown<GraphGUIParamsDialog>([](GraphGUIParamsDialog& dialog) {
        EXPECT_EQ(dialog.startPointBox->GetValue(), "0");
        EXPECT_EQ(dialog.startValueBox->GetValue(), "-1.0");
        EXPECT_EQ(dialog.endPointBox->GetValue(), "511");
        EXPECT_EQ(dialog.endValueBox->GetValue(), "1.0");
        EXPECT_GE(dialog.GetPosition().y, 50);
        focus(&dialog);
        keys("Escape");
    });
    doubleClickAt(canvas, 200, 40);
    waitClosed<GraphGUIParamsDialog>(ran);
    EXPECT_TRUE(module->changes.empty());

    // Reference values from the ramp formulas, worked out in Python.
    struct Case {
        const char* what;
        const char* start;
        const char* a;
        const char* end;
        const char* e;
        int function;
        std::vector<std::pair<int, double>> expected;
        std::size_t written;
    };
    const Case cases[] = {
        {"linear, start and end swapped", "100", "-1.0", "0", "1.0", 0,
         {{0, -1.0}, {1, -0.98}, {50, 0.0}, {99, 0.98}, {100, 1.0}}, 101},
        {"exponential", "0", "-1.0", "511", "1.0", 1,
         {{1, -0.9980202012899988}, {256, -0.9370746695239914}, {510, 0.9730542211183204}}, 512},
        {"log10", "0", "-1.0", "511", "1.0", 2, {{1, -0.8056139334231418}, {100, 0.5277193999101915}}, 512},
        {"log10, equal values", "20", "0.5", "30", "0.5", 2, {{20, 0.5}, {30, 0.5}}, 2},
        {"end point past the table", "0", "-1.0", "512", "1.0", 0, {}, 0},
        {"a value of 1.5", "0", "-1.0", "511", "1.5", 0, {}, 0},
        {"a word", "0", "low", "511", "1.0", 0, {}, 0},
        {"a point that is a word", "ten", "-1.0", "511", "1.0", 0, {}, 0},
    };
    for (const Case& c : cases) {
        module->changes.clear();
        fill(*this, canvas, c.start, c.a, c.end, c.e, c.function);
        EXPECT_EQ(module->changes.size(), c.written) << c.what;
        for (const auto& [index, value] : c.expected) {
            EXPECT_NEAR(module->point(index), value, 1e-12) << c.what << " point " << index;
            const float y = static_cast<float>((1.0 - (value + 1.0) / 2.0) * canvas->plotHeight() + 20.0);
            EXPECT_NEAR(canvas->pointY(index), y, 1e-3) << c.what << " point " << index;
        }
    }
    // Escape after typing changes nothing.
    module->changes.clear();
    fill(*this, canvas, "0", "0.3", "511", "0.3", 0, "Escape");
    EXPECT_TRUE(module->changes.empty());
}

TEST_F(LookupTableGUI, ClipboardBothWays) {
    auto* to = dynamic_cast<wxWindow*>(bar->FindWindow(kFirstId + 3));
    auto* from = dynamic_cast<wxWindow*>(bar->FindWindow(kFirstId + 4));
    ASSERT_NE(to, nullptr);
    ASSERT_NE(from, nullptr);
    EXPECT_LT(from->GetPosition().x, to->GetPosition().x);  // "From Clipboard" first

    module->getParameter(0)->setValue(1.0);
    module->getParameter(1)->setValue(-0.5);
    module->getParameter(2)->setValue(0.1234567);
    clickCentre(to);
    // Each value pastes back as it is: 0.1234567 whole, not to six decimals.
    std::string expected = "1.0;-0.500000;0.1234567;";
    for (int i = 3; i < kPoints; ++i)
        expected += "0.0;";
    EXPECT_EQ(clipboardText(), expected);

    // Ten numbers, a word and an empty piece among them, more than needed is fine.
    setClipboard("0.1;0.2;word;0.4;;0.6;0.7;0.8;nan;1e400;0.11");
    module->changes.clear();
    clickCentre(from);
    const double wanted[] = {0.1, 0.2, 0.123457, 0.4, 0.0, 0.6, 0.7, 0.8, 0.0, 1.0, 0.11};
    for (int i = 0; i < 11; ++i)
        EXPECT_DOUBLE_EQ(module->point(i), i == 2 ? 0.1234567 : wanted[i]) << i;
    EXPECT_EQ(module->changes.size(), 8u);
    EXPECT_EQ(clipboardText(), "<none>");  // emptied

    // Without text: nothing changes, the clipboard stays empty.
    module->changes.clear();
    clickCentre(from);
    EXPECT_TRUE(module->changes.empty());
    EXPECT_EQ(clipboardText(), "<none>");

    // More numbers than points: the rest is ignored.
    std::string many;
    for (int i = 0; i < kPoints + 20; ++i)
        many += "-0.25;";
    setClipboard(many);
    module->changes.clear();
    clickCentre(from);
    EXPECT_EQ(module->changes.size(), static_cast<std::size_t>(kPoints));
    EXPECT_DOUBLE_EQ(module->point(kPoints - 1), -0.25);
}

TEST_F(LookupTableGUI, RefreshFollowsTheModule) {
    module->getParameter(3)->setValue(1.0);
    module->getParameter(7)->setValue(-1.0);
    module->getParameter(kPoints)->setValue(std::int32_t{4});
    const float before = canvas->pointY(5);
    gui->refreshFromModule({3, 7, kPoints});
    EXPECT_FLOAT_EQ(canvas->pointY(3), 20.0f);
    EXPECT_FLOAT_EQ(canvas->pointY(7), 20.0f + canvas->plotHeight());
    EXPECT_FLOAT_EQ(canvas->pointY(5), before);
    EXPECT_EQ(status(), "Point 7: " + valueText(7));
    auto* interpolation = dynamic_cast<wxChoice*>(gui->FindWindow(kFirstId));
    ASSERT_NE(interpolation, nullptr);
    EXPECT_EQ(interpolation->GetSelection(), 4);
    EXPECT_EQ(gui->getParameter(kFirstId), module->getParameter(kPoints));
    EXPECT_EQ(gui->getParameter(kFirstId + 1), module->getParameter(kPoints + 1));
    EXPECT_EQ(gui->getParameter(kFirstId + 2), nullptr);

    // The file choice follows the parameter's list: names gained, then lost.
    auto* files = dynamic_cast<wxChoice*>(gui->FindWindow(kFirstId + 1));
    ASSERT_NE(files, nullptr);
    Parameter* file = module->getParameter(kPoints + 1);
    file->addChoice("kick.wav");
    file->addChoice("snare.wav");
    file->setValue(std::string("snare.wav"));
    frame->SetStatusText("", 0);
    gui->refreshFromModule({kPoints + 1});
    EXPECT_EQ(files->GetCount(), 3u);
    EXPECT_EQ(files->GetStringSelection(), "snare.wav");
    EXPECT_EQ(status(), "");  // no point among the ids
    file->clearChoices();
    file->addChoice("        None");
    file->setValue(std::string("        None"));
    gui->refreshFromModule({kPoints + 1});
    EXPECT_EQ(files->GetCount(), 1u);
    EXPECT_EQ(files->GetSelection(), 0);
    // Pool notices add and remove names.
    gui->mediaFileAdded("/x/hat.wav", "hat.wav", 0);
    EXPECT_EQ(files->GetCount(), 2u);
    gui->mediaFileRemoved("/x/hat.wav", "HAT.wav", 0);
    gui->mediaFileRemoved("/x/gone.wav", "gone.wav", 0);
    EXPECT_EQ(files->GetCount(), 1u);
}

// The four catalogue tables, built as a layout builds them and opened as
// the module window opens them: the graph panel over all of the table's
// points, its controls on the table's own Interpolation and Audio File, its
// Graph Settings ending on the last point.
TEST(LookupTablePanels, EveryTableOpensItsGraphOverAllItsPoints) {
    ASSERT_TRUE(registerValueModules());
    const std::pair<const char*, int> tables[] = {{"com.kestro.LookupTable", 512},
                                                  {"com.kestro.LookupTable1024", 1024},
                                                  {"com.kestro.LookupTable2048", 2048},
                                                  {"com.kestro.LookupTable4096", 4096}};
    for (const auto& [typeId, points] : tables) {
        SCOPED_TRACE(typeId);
        const BuiltinEntry* entry = BuiltinCatalogue::find(typeId);
        ASSERT_NE(entry, nullptr);
        const ModuleMaker make = BuiltinCatalogue::makerFor(entry->className);
        ASSERT_NE(make, nullptr);
        std::unique_ptr<Vorbel> module(make(entry->generator));
        ASSERT_NE(module, nullptr);
        ASSERT_EQ(module->getTypeId(), typeId);

        auto* frame = new TestFrame("lookup table", wxSize(700, 480));
        frame->CreateStatusBar(1);
        auto* column = new wxBoxSizer(wxVERTICAL);
        auto* bar = new KToolBar(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, true);
        bar->SetName("secondToolBar");
        column->Add(bar, 0, wxEXPAND);
        wxWindow* panel = makeModulePanel(frame, *module, frame, kFirstId);
        auto* gui = dynamic_cast<GraphGUI*>(panel);
        EXPECT_NE(gui, nullptr);
        if (panel)
            column->Add(panel, 1, wxEXPAND);
        frame->SetSizer(column);
        frame->Layout();
        frame->showNow();
        if (gui) {
            BaseGraphCanvas* canvas = gui->canvas();
            EXPECT_EQ(canvas->pointCount(), points);
            EXPECT_EQ(gui->getParameter(kFirstId), module->getParameter(points));
            EXPECT_EQ(gui->getParameter(kFirstId)->getName(), "Interpolation");
            EXPECT_EQ(gui->getParameter(kFirstId + 1), module->getParameter(points + 1));
            EXPECT_EQ(gui->getParameter(kFirstId + 1)->getName(), "Audio File");
            // The default sine period over the whole table: its top a quarter
            // in, its bottom three quarters in, level at the middle.
            const float top = 20.0f;
            const float bottom = 20.0f + static_cast<float>(canvas->plotHeight());
            EXPECT_NEAR(canvas->pointY(points / 4), top, 1e-3);
            EXPECT_NEAR(canvas->pointY(points / 2), 0.5f * (top + bottom), 1e-3);
            EXPECT_NEAR(canvas->pointY(3 * points / 4), bottom, 1e-3);

            auto ran = whenShown<GraphGUIParamsDialog>([points](GraphGUIParamsDialog& dialog) {
                EXPECT_EQ(dialog.startPointBox->GetValue(), "0");
                EXPECT_EQ(dialog.endPointBox->GetValue(), std::to_string(points - 1));
                focus(&dialog);
                keys("Escape");
            });
            doubleClickAt(canvas, 200, 40);
            waitClosed<GraphGUIParamsDialog>(ran);
        }
        frame->Destroy();
        pump(50);
    }
}

} // namespace lookup_table_gui_test
} // namespace kestro::test
