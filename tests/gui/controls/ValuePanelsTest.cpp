// The value family's panels on the display, used with real keys and the
// mouse: the variable's bounds, slider and value box; the bank of
// variables' level marks; the maps' "Load Map" and "Save Map".

#include "engine/parameters/Parameter.h"
#include "gui/controls/KToolBar.h"
#include "gui/controls/Slider.h"
#include "gui/panels/MapGUI.h"
#include "gui/panels/ModulePanels.h"
#include "gui/panels/VariableGUI.h"
#include "gui/panels/VariablesMultiCanvas.h"
#include "gui/panels/VariablesMultiGUI.h"
#include "modules/values/SampleMap.h"
#include "modules/values/Variable.h"
#include "modules/values/VariablesMulti.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/gui/controls/GuiTestSupport.h"

#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace kestro::test {
namespace value_panels_test {

using namespace gui_support;

constexpr int kFirstId = 7300;

void typeInto(wxWindow* frame, wxTextCtrl* box, const std::string& text) {
    focus(frame);
    box->SetFocus();
    pump(60);
    keys("ctrl+a");
    if (!text.empty())
        xdo("type --delay 30 -- '" + text + "'");
    keys("Return");
}

std::string valueText(Vorbel& module, std::int32_t id) {
    std::string text;
    module.getParameter(id)->getValueText(text);
    return text;
}

double valueOf(Vorbel& module, std::int32_t id) {
    double v = 0.0;
    module.getParameter(id)->getValue(v);
    return v;
}

class ValuePanels : public ::testing::Test {
protected:
    void TearDown() override {
        if (frame)
            frame->Destroy();
        frame = nullptr;
        pump(50);
        MapGUI::setChooserForTests(nullptr);
        VariablesMultiCanvas::setAskerForTests(nullptr);
    }
    template <class Panel>
    Panel* open(Vorbel& module, wxSize size = wxSize(420, 200), bool toolBar = false) {
        frame = new TestFrame("values", size);
        frame->CreateStatusBar(1);
        auto* column = new wxBoxSizer(wxVERTICAL);
        if (toolBar) {
            auto* bar = new KToolBar(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, true);
            bar->SetName("secondToolBar");
            column->Add(bar, 0, wxEXPAND);
        }
        auto* panel = dynamic_cast<Panel*>(makeModulePanel(frame, module, frame, kFirstId));
        EXPECT_NE(panel, nullptr);
        if (panel)
            column->Add(panel, 1, wxEXPAND);
        frame->SetSizer(column);
        frame->Layout();
        frame->showNow();
        return panel;
    }
    std::string status() { return frame->GetStatusBar()->GetStatusText(0).utf8_str().data(); }

    TestFrame* frame = nullptr;
};

TEST_F(ValuePanels, VariableBoundsSliderAndValueBox) {
    Variable module(false, 0);
    auto* panel = open<VariableGUI>(module);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->nextFreeId(), kFirstId + 4);
    EXPECT_EQ(panel->minBox()->GetValue(), "0.0");
    EXPECT_EQ(panel->maxBox()->GetValue(), "1.0");
    EXPECT_EQ(panel->getParameter(kFirstId + 2), module.getParameter(0));
    EXPECT_EQ(panel->getParameter(kFirstId + 3), nullptr);

    typeInto(frame, panel->valueBox(), "0.25");
    EXPECT_EQ(valueOf(module, 0), 0.25);
    EXPECT_EQ(panel->slider()->GetValue(), 63);  // int(0.25 x 255)
    // Outside the range, or a word: the box shows the value again.
    for (const char* refused : {"1.5", "abc", "-0.1"}) {
        typeInto(frame, panel->valueBox(), refused);
        EXPECT_EQ(valueOf(module, 0), 0.25) << refused;
        EXPECT_EQ(panel->valueBox()->GetValue(), valueText(module, 0)) << refused;
    }
    // A wider range moves the slider, not the value; a Max below Min is refused.
    typeInto(frame, panel->maxBox(), "2");
    EXPECT_EQ(module.getParameter(0)->getUserMax(), 2.0);
    EXPECT_EQ(panel->slider()->GetValue(), 31);
    typeInto(frame, panel->minBox(), "3");
    EXPECT_EQ(module.getParameter(0)->getUserMin(), 0.0);
    EXPECT_EQ(panel->minBox()->GetValue(), "0.0");

    // The slider's right end is the user maximum; its left end the minimum.
    focus(frame);
    panel->slider()->SetFocus();
    pump(60);
    keys("End");
    pump(60);
    EXPECT_EQ(valueOf(module, 0), 2.0);
    keys("Home");
    pump(60);
    EXPECT_EQ(valueOf(module, 0), 0.0);
    EXPECT_EQ(panel->valueBox()->GetValue(), valueText(module, 0));

    // Set elsewhere: the refresh shows it.
    module.setParameter(module.getParameter(0), 1.5);
    panel->refreshFromModule({0});
    EXPECT_EQ(panel->valueBox()->GetValue(), valueText(module, 0));
    EXPECT_EQ(valueOf(module, 0), 1.5);
    EXPECT_EQ(panel->slider()->GetValue(), 191);
}

TEST_F(ValuePanels, IntegerVariableTakesWholeNumbers) {
    Variable module(true, 0);
    auto* panel = open<VariableGUI>(module);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->maxBox()->GetValue(), "100.0");
    typeInto(frame, panel->valueBox(), "42");
    std::int32_t v = 0;
    module.getParameter(0)->getValue(v);
    EXPECT_EQ(v, 42);
}

TEST_F(ValuePanels, BankOfVariablesDragsHoversAndAsks) {
    VariablesMulti module(8u, false);
    module.getParameter(2)->setUserMin(0.2);
    module.getParameter(2)->setUserMax(0.4);
    module.getParameter(2)->setValue(0.3);
    auto* panel = open<VariablesMultiGUI>(module, wxSize(260, 360));
    ASSERT_NE(panel, nullptr);
    VariablesMultiCanvas* canvas = panel->canvas();
    EXPECT_EQ(canvas->low(), 0.0);
    EXPECT_EQ(canvas->high(), 1.0);
    EXPECT_EQ(canvas->columnAt(21), -1);
    EXPECT_EQ(canvas->columnAt(59), 0);
    EXPECT_EQ(canvas->columnAt(60), 1);
    const int h = canvas->GetClientSize().y;
    ASSERT_GT(h, 100);

    // Hover: the value under the pointer in the status line.
    moveTo(canvas, 50, 40);
    pump(60);
    moveTo(canvas, 52, 42);
    pump(60);
    EXPECT_EQ(status().rfind("Value 0 : ", 0), 0u) << status();

    // Two presses on one spot in quick succession are a double-click, which
    // asks: an asker that records stands in for the modal dialog throughout.
    double answer = 1.5;
    std::string asked;
    VariablesMultiCanvas::setAskerForTests([&](const std::string& name, double, double& typed) {
        asked = name;
        typed = answer;
        return true;
    });

    // Dragging to the top sets 1, to the bottom (or below) 0. Each press
    // lands 8 pixels from the last one, beyond the toolkit's double-click
    // distance, so consecutive drags on one column stay drags.
    int pressShift = 0;
    auto dragTo = [&](int x, int y) {
        pressShift = pressShift == 0 ? 8 : 0;
        moveTo(canvas, x, h / 2 + pressShift);
        pump(40);
        xdo("mousedown 1");
        pump(40);
        moveTo(canvas, x, y < h / 2 ? y + 2 : y - 2);
        pump(40);
        moveTo(canvas, x, y);
        pump(40);
        xdo("mouseup 1");
        pump(60);
    };
    dragTo(50, 0);
    EXPECT_EQ(valueOf(module, 0), 1.0);
    dragTo(70, h + 30);
    EXPECT_EQ(valueOf(module, 1), 0.0);
    // Value 2 stays within its own range of 0.2 to 0.4.
    dragTo(90, 1);
    EXPECT_EQ(valueOf(module, 2), 0.4);
    dragTo(90, h - 1);
    EXPECT_EQ(valueOf(module, 2), 0.2);
    EXPECT_EQ(status().rfind("Value 2 : 0.2", 0), 0u) << status();

    // A double-click asks; out of range or unchanged numbers are ignored.
    asked.clear();
    clickAt(canvas, 130, 50);
    xdo("click --repeat 2 --delay 80 1");
    pump(120);
    EXPECT_EQ(asked, "Value   4");
    EXPECT_EQ(valueOf(module, 4), 0.0);
    answer = 0.75;
    xdo("click --repeat 2 --delay 80 1");
    pump(120);
    EXPECT_EQ(valueOf(module, 4), 0.75);

    // A change elsewhere shows with its status text.
    module.setParameter(module.getParameter(6), 0.5);
    panel->refreshFromModule({6});
    EXPECT_EQ(canvas->shown(6), 0.5);
    std::string shown;
    module.getValueText(module.getParameter(6), shown);
    EXPECT_EQ(status(), ("Value 6 : " + shown).substr(0, 30));
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(ValuePanels, MapButtonsSaveAndLoadTheChosenFile) {
    TempFolder folder;
    SampleMap module;
    module.readMapText("3;0.5;10;-2;");
    auto* panel = open<MapGUI>(module, wxSize(320, 120), true);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->nextFreeId(), kFirstId + 2);
    auto* bar = dynamic_cast<KToolBar*>(wxWindow::FindWindowByName("secondToolBar", frame));
    ASSERT_NE(bar, nullptr);
    wxWindow* load = bar->FindWindow(kFirstId);
    wxWindow* save = bar->FindWindow(kFirstId + 1);
    ASSERT_NE(load, nullptr);
    ASSERT_NE(save, nullptr);

    const std::string path = folder / "map.txt";
    std::vector<bool> asked;
    bool answer = true;
    MapGUI::setChooserForTests([&](bool forSave, std::string& chosen) {
        asked.push_back(forSave);
        chosen = path;
        return answer;
    });
    clickCentre(save);
    EXPECT_EQ(fileText(path), "3;0.500000;10;-2.0;");
    module.readMapText("");
    answer = false;  // cancel: nothing
    clickCentre(load);
    EXPECT_EQ(module.mapText(), "");
    answer = true;
    clickCentre(load);
    EXPECT_EQ(module.mapText(), "3;0.500000;10;-2.0;");
    EXPECT_EQ(asked, (std::vector<bool>{true, false, false}));
}

} // namespace value_panels_test
} // namespace kestro::test
