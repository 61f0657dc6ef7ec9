// The matrix mixer's knob square on a real 4 x 4 mixer: layout and ids,
// real drags reaching the gains (and the status line), refreshes from the
// module moving every knob they name and nothing else.

#include "engine/parameters/Parameter.h"
#include "gui/controls/KKnob.h"
#include "gui/panels/MatrixMixerGUI.h"
#include "gui/panels/ModulePanels.h"
#include "modules/routing/MatrixMixer.h"
#include "tests/gui/controls/TableTestSupport.h"

#include <wx/sizer.h>
#include <wx/statusbr.h>

#include <memory>

namespace kestro::test {
namespace matrix_mixer_gui_test {

using namespace gui_support;
using namespace table_support;

constexpr int kFirstId = 7500;

class MatrixMixerGUITest : public ::testing::Test {
protected:
    void SetUp() override {
        module = std::make_unique<MatrixMixer>(4, false);
        frame = new TestFrame("matrix mixer", wxSize(300, 300));
        frame->CreateStatusBar(1);
        gui = dynamic_cast<MatrixMixerGUI*>(makeModulePanel(frame, *module, frame, kFirstId));
        ASSERT_NE(gui, nullptr);
        auto* column = new wxBoxSizer(wxVERTICAL);
        column->Add(gui, 1, wxEXPAND);
        frame->SetSizer(column);
        frame->Layout();
        frame->showNow();
    }
    void TearDown() override {
        if (frame)
            frame->Destroy();
        pump(50);
        module.reset();
    }
    KKnob* knob(int id) { return dynamic_cast<KKnob*>(gui->FindWindow(id)); }
    std::string status() { return frame->GetStatusBar()->GetStatusText(0).utf8_str().data(); }

    std::unique_ptr<MatrixMixer> module;
    TestFrame* frame = nullptr;
    MatrixMixerGUI* gui = nullptr;
};

TEST_F(MatrixMixerGUITest, KnobsEditTheGains) {
    EXPECT_EQ(gui->nextFreeId(), kFirstId + 16);
    int knobs = 0;
    for (int id = kFirstId; id < kFirstId + 16; ++id)
        knobs += knob(id) != nullptr;
    EXPECT_EQ(knobs, 16);
    // Row 2, column 3: parameter 6, " In 2 Out 3", to the right of row 2's second knob.
    KKnob* k = knob(kFirstId + 6);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(gui->getParameter(kFirstId + 6), module->getParameter(6));
    EXPECT_EQ(module->getParameter(6)->getName(), " In 2 Out 3");
    EXPECT_GT(k->GetPosition().x, knob(kFirstId + 5)->GetPosition().x);
    EXPECT_GT(k->GetPosition().y, knob(kFirstId + 2)->GetPosition().y);
    EXPECT_EQ(gui->getParameter(kFirstId + 16), nullptr);

    // Dragged up to the top: position 255, normalised 1, the top of the range.
    const wxSize size = k->GetClientSize();
    xdo("mousemove " + at(k, size.x / 2, size.y / 2));
    pump(60);
    xdo("mousedown 1");
    pump(60);
    for (int step = 1; step <= 60 && k->getValue() < 255; ++step) {
        xdo("mousemove " + at(k, size.x / 2, size.y / 2 - step));
        pump(30);
    }
    xdo("mouseup 1");
    pump(100);
    EXPECT_EQ(k->getValue(), 255);
    EXPECT_DOUBLE_EQ(module->getParameter(6)->valueToNormalized(), 1.0);
    double gain = 0.0;
    module->getParameter(6)->getValue(gain);
    EXPECT_DOUBLE_EQ(gain, MatrixMixer::kMaxGain);
    EXPECT_EQ(status().rfind(" In 2 Out 3: ", 0), 0u) << status();
    // Its neighbours are untouched.
    EXPECT_EQ(module->getParameter(5)->valueToNormalized(), 0.0);
    EXPECT_EQ(module->getParameter(7)->valueToNormalized(), 0.0);

    pump(100);
    grabWindow(gui).SaveFile("/tmp/vorbel-matrixmixer.png", wxBITMAP_TYPE_PNG);
}

TEST_F(MatrixMixerGUITest, RefreshMovesTheNamedKnobs) {
    // A preset recall changes every gain: every knob follows.
    std::set<int> all;
    for (int id = 0; id < 16; ++id) {
        module->getParameter(id)->setValue(MatrixMixer::kMaxGain * (id + 1) / 16.0);
        all.insert(id);
    }
    gui->refreshFromModule(all);
    for (int id = 0; id < 16; ++id)
        EXPECT_EQ(knob(kFirstId + id)->getValue(),
                  static_cast<int>(module->getParameter(id)->valueToNormalized() * 255.0))
            << id;
    EXPECT_EQ(knob(kFirstId + 15)->getValue(), 255);
    EXPECT_EQ(status().rfind(" In 4 Out 4: ", 0), 0u) << status();

    // A change of another parameter touches nothing.
    frame->SetStatusText("", 0);
    module->getParameter(3)->setValue(0.0);
    gui->refreshFromModule({1000, 16});
    EXPECT_NE(knob(kFirstId + 3)->getValue(), 0);
    EXPECT_EQ(status(), "");
}

} // namespace matrix_mixer_gui_test
} // namespace kestro::test
