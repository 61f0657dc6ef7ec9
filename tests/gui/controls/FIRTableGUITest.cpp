// The FIR table's panel on a real FIR table: the length box (Enter, a
// click elsewhere, refused texts), the length slider, the fade box, and
// drawing over the whole height with hover at any height.

#include "engine/parameters/Parameter.h"
#include "gui/controls/CheckBox.h"
#include "gui/controls/Slider.h"
#include "gui/panels/BaseGraphCanvas2.h"
#include "gui/panels/GraphGUI2.h"
#include "gui/panels/ModulePanels.h"
#include "modules/filters/FIRTable.h"
#include "tests/gui/controls/TableTestSupport.h"

#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include <memory>

namespace kestro::test {
namespace fir_table_gui_test {

using namespace gui_support;
using namespace table_support;

constexpr int kFirstId = 7700;

class FIRTableGUITest : public ::testing::Test {
protected:
    void SetUp() override {
        module = std::make_unique<FIRTable>();
        frame = new TestFrame("fir table", wxSize(700, 520));
        frame->CreateStatusBar(1);
        gui = dynamic_cast<GraphGUI2*>(makeModulePanel(frame, *module, frame, kFirstId));
        ASSERT_NE(gui, nullptr);
        auto* column = new wxBoxSizer(wxVERTICAL);
        column->Add(gui, 1, wxEXPAND);
        frame->SetSizer(column);
        frame->Layout();
        frame->showNow();
        canvas = gui->canvas();
        box = dynamic_cast<wxTextCtrl*>(gui->FindWindow(kFirstId + 3));
        slider = dynamic_cast<wxSlider*>(gui->FindWindow(kFirstId + 2));
    }
    void TearDown() override {
        if (frame)
            frame->Destroy();
        pump(50);
        module.reset();
    }
    std::int32_t length() {
        std::int32_t v = 0;
        module->getParameter(FIRTable::LengthId)->getValue(v);
        return v;
    }
    double point(int i) {
        double v = 0.0;
        module->getParameter(i)->getValue(v);
        return v;
    }
    std::string valueText(std::int32_t id) {
        std::string text;
        module->getValueText(module->getParameter(id), text);
        return text;
    }
    // The length's own text form (the box shows it without the unit).
    std::string lengthText() {
        std::string text;
        module->getParameter(FIRTable::LengthId)->getValueText(text);
        return text;
    }
    // The status text once it reads expected (or after 3 s). Repaints keep
    // the toolkit's frame clock going: it hands over a held motion on a frame.
    std::string statusBecoming(const std::string& expected) {
        for (int waited = 0; waited < 3000 && status() != expected; waited += 20) {
            canvas->Refresh(false);
            pump(20);
        }
        return status();
    }
    std::string status() { return frame->GetStatusBar()->GetStatusText(0).utf8_str().data(); }
    void typeLength(const std::string& digits) {
        clickCentre(box);
        keys("ctrl+a " + digits);
    }

    std::unique_ptr<FIRTable> module;
    TestFrame* frame = nullptr;
    GraphGUI2* gui = nullptr;
    BaseGraphCanvas2* canvas = nullptr;
    wxTextCtrl* box = nullptr;
    wxSlider* slider = nullptr;
};

TEST_F(FIRTableGUITest, LengthBoxSliderAndFade) {
    ASSERT_NE(box, nullptr);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(box->GetValue().ToStdString(), lengthText());
    EXPECT_EQ(slider->GetValue(), 255);
    EXPECT_EQ(gui->getParameter(kFirstId + 2), module->getParameter(FIRTable::LengthId));
    EXPECT_EQ(gui->getParameter(kFirstId + 3), module->getParameter(FIRTable::LengthId));
    EXPECT_EQ(gui->getParameter(kFirstId), module->getParameter(FIRTable::AudioFileId));
    EXPECT_EQ(gui->getParameter(kFirstId + 4), nullptr);

    // Out of range: the text comes back, the length stays.
    typeLength("5 0 0 0 Return");
    EXPECT_EQ(length(), 4096);
    EXPECT_EQ(box->GetValue().ToStdString(), lengthText());
    typeLength("1 2 x Return");
    EXPECT_EQ(length(), 4096);
    // In range: the length and the slider follow.
    typeLength("1 0 2 4 Return");
    EXPECT_EQ(length(), 1024);
    EXPECT_EQ(module->length(), 1024);
    EXPECT_EQ(slider->GetValue(),
              static_cast<int>(module->getParameter(FIRTable::LengthId)->valueToNormalized() * 255.0));
    EXPECT_EQ(slider->GetValue(), 63);  // (1024 - 1) / 4095 of the way
    // Leaving the box by a click (on the fade box) applies it too.
    auto* fade = dynamic_cast<wxCheckBox*>(gui->FindWindow(kFirstId + 4));
    ASSERT_NE(fade, nullptr);
    typeLength("2 0 4 8");
    clickCentre(fade);
    EXPECT_EQ(length(), 2048);
    bool on = false;
    module->getParameter(FIRTable::FadeOutId)->getValue(on);
    EXPECT_TRUE(on);

    // The slider writes the box and the status line.
    frame->SetStatusText("", 0);
    clickCentre(slider, "", 4);
    EXPECT_NE(length(), 2048);
    EXPECT_EQ(box->GetValue().ToStdString(), lengthText());
    EXPECT_EQ(status(), "Length: " + valueText(FIRTable::LengthId));

    // Refreshes: the length alone leaves the status line alone.
    frame->SetStatusText("", 0);
    module->getParameter(FIRTable::LengthId)->setValue(std::int32_t{1});
    module->getParameter(FIRTable::FadeOutId)->setValue(false);
    gui->refreshFromModule({FIRTable::LengthId, FIRTable::FadeOutId});
    EXPECT_EQ(slider->GetValue(), 0);
    EXPECT_EQ(box->GetValue().ToStdString(), lengthText());
    EXPECT_FALSE(fade->GetValue());
    EXPECT_EQ(status(), "");
    module->getParameter(12)->setValue(0.5);
    gui->refreshFromModule({12});
    EXPECT_DOUBLE_EQ(canvas->pointLevel(12), 0.75);
    EXPECT_EQ(status(), ("Point 12: " + valueText(12)).substr(0, 30));
}

TEST_F(FIRTableGUITest, DrawingUsesTheWholeHeight) {
    const int h = canvas->GetClientSize().y;
    ASSERT_EQ(canvas->canvasHeight(), h);
    const int left = BaseGraphCanvas2::kLeft;
    // The top is 1, the bottom -1, the middle 0; a jump fills the columns between.
    drag(canvas, {{left + 9, h / 2}, {left + 10, 0}, {left + 11, h}, {left + 21, h / 2}});
    EXPECT_DOUBLE_EQ(point(10), 1.0);
    EXPECT_DOUBLE_EQ(point(21), 2.0 * (h - h / 2) / h - 1.0);
    const int slope = (h / 2 - h) / 10;
    for (int j = 12; j <= 20; ++j)
        EXPECT_NEAR(point(j), 2.0 * (h - (h + (j - 11) * slope)) / h - 1.0, 1e-12) << j;
    EXPECT_DOUBLE_EQ(point(11), -1.0);
    EXPECT_DOUBLE_EQ(point(9), 0.0);
    // Above the canvas: level 1; the fill from there clamps at the top.
    drag(canvas, {{left + 99, 100}, {left + 100, 100}, {left + 101, -20}});
    EXPECT_DOUBLE_EQ(point(101), 1.0);

    // Hover at any height names the column's point: near the top, and below
    // where a lookup plot would end. Each spot is reached in two motions one
    // pixel apart: the toolkit may hold one of them back.
    struct Spot {
        int column, y;
    };
    for (const Spot& s : {Spot{12, 12}, Spot{10, h - 40}}) {
        const std::string expected = ("Point " + std::to_string(s.column) + ": " + valueText(s.column)).substr(0, 30);
        moveTo(canvas, left + s.column, s.y + 1);
        moveTo(canvas, left + s.column, s.y);
        EXPECT_EQ(statusBecoming(expected), expected) << s.y;
    }

    pump(100);
    grabWindow(gui).SaveFile("/tmp/vorbel-fir-panel.png", wxBITMAP_TYPE_PNG);
}

} // namespace fir_table_gui_test
} // namespace kestro::test
