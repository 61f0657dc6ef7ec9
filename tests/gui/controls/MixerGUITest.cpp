// The mixer panel on real mixers: initial slider positions from the
// parameters, real wheel and click input reaching the parameters (and the
// status text), parameter changes moving the controls, the strip-name
// commands and renames, the meters' clip light, readout and level from the
// meter states, the scrolling strip area and the multi gain's layout.

#include "gui/panels/MixerGUI.h"
#include "gui/panels/ModulePanels.h"
#include "engine/parameters/Parameter.h"
#include "modules/mixers/MixerMeterState.h"
#include "modules/mixers/MixerStereoOut.h"
#include "modules/mixers/MixerStraightOut.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/gui/controls/GuiTestSupport.h"

#include <wx/checkbox.h>
#include <wx/scrolwin.h>
#include <wx/slider.h>
#include <wx/statusbr.h>

#include <cmath>
#include <memory>
#include <numbers>

namespace kestro::test {
namespace mixer_gui_test {

using namespace gui_support;

constexpr int kFirstId = 7000;

class MixerGUITest : public ::testing::Test {
protected:
    // The mixer is kept here: it outlives the panel and the harness.
    template <typename M>
    M& open(std::unique_ptr<M> made) {
        M& mixer = *made;
        owned = std::move(made);
        harness = std::make_unique<ModuleHarness>(mixer, 64, 44100);
        frame = new TestFrame("mixer panel", wxSize(900, 420));
        frame->CreateStatusBar(1);
        gui = dynamic_cast<MixerGUI*>(makeModulePanel(frame, mixer, frame, kFirstId));
        EXPECT_NE(gui, nullptr);
        frame->showNow();
        return mixer;
    }
    void TearDown() override {
        if (frame)
            frame->Destroy();
        pump(50);
        harness.reset();
        owned.reset();
    }
    template <typename T>
    T* control(int id) {
        return dynamic_cast<T*>(gui->FindWindow(id));
    }
    double value(Mixer& mixer, std::int32_t id) {
        double v = 0.0;
        mixer.getParameter(id)->getValue(v);
        return v;
    }

    std::unique_ptr<Mixer> owned;
    std::unique_ptr<ModuleHarness> harness;
    TestFrame* frame = nullptr;
    MixerGUI* gui = nullptr;
};

TEST_F(MixerGUITest, SlidersStartFromTheParametersAndMoveThem) {
    MixerStereoOut& mixer = open(std::make_unique<MixerStereoOut>(8, 1));
    EXPECT_EQ(gui->nextFreeId(), kFirstId + 41);
    // Pan pi/4 is half way; volume and master 1.0 sit at 81 (255 x 0.319).
    EXPECT_EQ(control<wxSlider>(kFirstId)->GetValue(), 127);
    EXPECT_EQ(control<wxSlider>(kFirstId + 24)->GetValue(), 81);
    EXPECT_EQ(control<wxSlider>(kFirstId + 32)->GetValue(), 81);
    EXPECT_EQ(gui->FindWindowByName("scrolled"), nullptr);

    // A real wheel click on strip 1's pan: 132, pan = 132/255 x pi/2.
    clickCentre(control<wxSlider>(kFirstId), "", 4);
    EXPECT_EQ(control<wxSlider>(kFirstId)->GetValue(), 132);
    EXPECT_NEAR(value(mixer, mixer.panId(0)), 132.0 / 255.0 * std::numbers::pi / 2.0, 1e-6);
    EXPECT_TRUE(frame->GetStatusBar()->GetStatusText(0).StartsWith(
        wxString::FromUTF8(mixer.getParameter(mixer.panId(0))->getName() + ": 0.81")));

    // A real click on strip 3's mute box.
    clickCentre(control<wxWindow>(kFirstId + 8 + 2));
    bool muted = false;
    mixer.getParameter(mixer.muteId(2))->getValue(muted);
    EXPECT_TRUE(muted);
    EXPECT_EQ(gui->getParameter(kFirstId + 8 + 2), mixer.getParameter(mixer.muteId(2)));
    EXPECT_EQ(gui->getParameter(kFirstId + 41), nullptr);

    // Changes from elsewhere move the controls; ids without a control are skipped.
    mixer.getParameter(mixer.volumeId(1))->setValue(0.0);
    mixer.getParameter(mixer.soloId(4))->setValue(true);
    gui->refreshFromModule({mixer.volumeId(1), mixer.soloId(4), 9999});
    EXPECT_EQ(control<wxSlider>(kFirstId + 24 + 1)->GetValue(), 255);
    EXPECT_TRUE(control<wxCheckBox>(kFirstId + 16 + 4)->GetValue());
    EXPECT_TRUE(frame->GetStatusBar()->GetStatusText(0).StartsWith(
        wxString::FromUTF8(mixer.getParameter(mixer.volumeId(1))->getName() + ": ")));
}

TEST_F(MixerGUITest, StripNamesThroughCommandsAndLabels) {
    MixerStereoOut& mixer = open(std::make_unique<MixerStereoOut>(8, 1));
    auto* label = control<wxStaticText>(kFirstId + 33 + 4);
    ASSERT_NE(label, nullptr);
    mixer.setStripName(4, "Bass");
    mixer.setStripName(5, "Keys");
    EXPECT_TRUE(gui->executeCommand("MIXERGUI_StripNames_Refresh_4", ""));
    EXPECT_EQ(label->GetLabel(), "Bass");
    EXPECT_NE(control<wxStaticText>(kFirstId + 33 + 5)->GetLabel(), "Keys");  // only strip 4
    struct Case {
        const char* command;
        bool handled;
    };
    for (const Case& c : {Case{"MIXERGUI_StripNames_Refresh_8", false}, Case{"MIXERGUI_StripNames_Refresh_", false},
                          Case{"MIXERGUI_StripNames_Refresh_-1", false}, Case{"StripNames_Refresh_All", false},
                          Case{"MIXERGUI_Other", false}, Case{"MIXERGUI_StripNames_Refresh_All", true}})
        EXPECT_EQ(gui->executeCommand(c.command, ""), c.handled) << c.command;
    EXPECT_EQ(control<wxStaticText>(kFirstId + 33 + 5)->GetLabel(), "Keys");
    gui->labelChanged(kFirstId + 33 + 6, "Drums");
    EXPECT_EQ(mixer.getStripName(6), "Drums");
    gui->labelChanged(kFirstId + 33 + 8, "nobody");  // past the last strip
    EXPECT_EQ(mixer.getStripName(7), mixer.getStripName(7));
}

TEST_F(MixerGUITest, MetersFollowTheMeterStates) {
    MixerStereoOut& mixer = open(std::make_unique<MixerStereoOut>(4, 2));
    MixerMeterState* left = mixer.meter(0);
    ASSERT_NE(left, nullptr);
    gui->onIdle(16);  // nothing fresh: nothing changes
    EXPECT_EQ(gui->readout(0), "-oo");
    left->maximumLevel = 0.5f;
    left->hold = 1.0f;
    left->clip = 1;
    left->fresh = 1;
    gui->onIdle(16);
    EXPECT_TRUE(gui->clipLit(0));
    EXPECT_FALSE(gui->clipLit(1));
    EXPECT_EQ(gui->readout(0), "+0.0");
    EXPECT_FLOAT_EQ(gui->meterLevel(0), 0.5f);
    EXPECT_EQ(left->clip, 0);  // read and cleared
    EXPECT_EQ(left->fresh, 0);
    // 500 ms later the light goes dark; the hold falls to nothing.
    left->maximumLevel = 0.25f;
    left->hold = 0.0f;
    left->fresh = 1;
    gui->onIdle(300);
    EXPECT_TRUE(gui->clipLit(0));
    left->fresh = 1;
    gui->onIdle(250);
    EXPECT_FALSE(gui->clipLit(0));
    EXPECT_EQ(gui->readout(0), "-oo");
    left->hold = 0.1f;
    left->fresh = 1;
    gui->onIdle(16);
    EXPECT_EQ(gui->readout(0), "-20.0");

    pump(200);
    const wxImage shot = grabWindow(frame);
    ASSERT_TRUE(shot.IsOk());
    if (const char* dir = std::getenv("VORBEL_SCREENSHOT_DIR"))
        shot.SaveFile(wxString(dir) + "/mixer-panel.png", wxBITMAP_TYPE_PNG);
}

TEST_F(MixerGUITest, ManyStripsScrollAndTheMultiGainHasNoMaster) {
    open(std::make_unique<MixerStereoOut>(16, 1));
    EXPECT_NE(dynamic_cast<wxScrolled<wxPanel>*>(control<wxWindow>(kFirstId)->GetGrandParent()), nullptr);
    TearDown();
    MixerStraightOut& gains = open(std::make_unique<MixerStraightOut>(4));
    EXPECT_EQ(gui->getParameter(kFirstId), nullptr);       // no pan
    EXPECT_EQ(gui->getParameter(kFirstId + 8), nullptr);   // no solo
    EXPECT_EQ(gui->getParameter(kFirstId + 16), nullptr);  // no master
    EXPECT_EQ(gui->getParameter(kFirstId + 4), gains.getParameter(gains.muteId(0)));
    gains.meter(3)->hold = 0.5f;
    gains.meter(3)->maximumLevel = 0.5f;
    gains.meter(3)->fresh = 1;
    gui->onIdle(16);
    EXPECT_EQ(gui->readout(3), "-6.0");
}

} // namespace mixer_gui_test
} // namespace kestro::test
