// Slider and knob: wheel steps (5, Shift 1) from real wheel clicks, the
// knob's 2-pixel drag rule, its pixels at both ends, and the slider's move
// after a context action (none when the action changed nothing).

#include "gui/actions/ParameterContextActions.h"
#include "gui/controls/KKnob.h"
#include "gui/controls/Slider.h"
#include "gui/skin/SkinLook.h"
#include "tests/gui/controls/GuiTestSupport.h"

namespace kestro::test {
namespace slider_knob_test {

using namespace gui_support;

class SliderKnob : public ::testing::Test {
protected:
    void SetUp() override {
        frame = new TestFrame("slider and knob");
        panel = new wxPanel(frame);
        frame->Bind(wxEVT_COMMAND_SLIDER_UPDATED, [this](wxCommandEvent& e) {
            ++updates;
            EXPECT_EQ(e.GetInt(), 0);
        });
    }
    void TearDown() override {
        frame->Destroy();
        pump(50);
    }
    // Wheel clicks of X: button 4 away from the user, 5 towards.
    void wheel(wxWindow* w, int button, const std::string& keys = "") { clickCentre(w, keys, button); }

    TestFrame* frame = nullptr;
    wxPanel* panel = nullptr;
    int updates = 0;
};

TEST_F(SliderKnob, SliderWheelStepsFiveOrOneWithShift) {
    auto* slider = new Slider(panel, 501, 100, 255, wxSize(300, -1), wxSL_HORIZONTAL);
    slider->Move(20, 20);
    frame->showNow();
    wheel(slider, 4);
    EXPECT_EQ(slider->GetValue(), 105);
    wheel(slider, 5);
    wheel(slider, 5);
    EXPECT_EQ(slider->GetValue(), 95);
    wheel(slider, 4, "shift");
    EXPECT_EQ(slider->GetValue(), 96);
    EXPECT_EQ(updates, 4);
}

TEST_F(SliderKnob, VerticalSliderRunsTheOtherWayAndClamps) {
    auto* slider = new Slider(panel, 502, 2, 255, wxSize(-1, 200), wxSL_VERTICAL);
    slider->Move(20, 20);
    frame->showNow();
    wheel(slider, 4);
    EXPECT_EQ(slider->GetValue(), 0);
    EXPECT_EQ(updates, 1); // sent also when clamped
}

TEST_F(SliderKnob, SliderMovesOnlyToARealValue) {
    auto* horizontal = new Slider(panel, 503, 7, 255, wxSize(200, -1), wxSL_HORIZONTAL);
    auto* vertical = new Slider(panel, 504, 7, 255, wxSize(-1, 200), wxSL_VERTICAL);
    horizontal->moveToNormalized(0.25);
    vertical->moveToNormalized(0.25);
    EXPECT_EQ(horizontal->GetValue(), 63);
    EXPECT_EQ(vertical->GetValue(), 191);
    horizontal->moveToNormalized(kNoChange);
    EXPECT_EQ(horizontal->GetValue(), 63);
    EXPECT_EQ(updates, 0);
}

TEST_F(SliderKnob, KnobWheelAndDragRule) {
    auto* knob = new KKnob(panel, 505, 100, wxSize(60, 60));
    knob->Move(40, 40);
    frame->showNow();
    wheel(knob, 4);
    EXPECT_EQ(knob->getValue(), 105);
    wheel(knob, 5, "shift");
    EXPECT_EQ(knob->getValue(), 104);
    EXPECT_EQ(updates, 2);

    // Right by one pixel per motion: the dead zone is measured from the
    // previous event, so nothing changes.
    moveTo(knob, 20, 30);
    xdo("mousedown 1");
    pump(60);
    for (int x = 21; x <= 26; ++x)
        moveTo(knob, x, 30);
    EXPECT_EQ(knob->getValue(), 104);
    // Up by one pixel per motion: one step each.
    for (int y = 29; y >= 26; --y)
        moveTo(knob, 26, y);
    EXPECT_EQ(knob->getValue(), 124);
    // More than 2 pixels left: down a step.
    moveTo(knob, 22, 26);
    EXPECT_EQ(knob->getValue(), 119);
    xdo("mouseup 1");
    pump(60);
    EXPECT_EQ(updates, 2 + 5);
}

TEST_F(SliderKnob, KnobAtTheTopSendsNothingMore) {
    auto* knob = new KKnob(panel, 506, 255, wxSize(60, 60));
    knob->Move(40, 40);
    frame->showNow();
    wheel(knob, 4);
    EXPECT_EQ(knob->getValue(), 255);
    EXPECT_EQ(updates, 0);
}

// At 0 no band, only the outlines; at 255 the band runs through the top.
TEST_F(SliderKnob, KnobPixels) {
    auto* empty = new KKnob(panel, 507, 0, wxSize(80, 80));
    empty->Move(20, 20);
    auto* full = new KKnob(panel, 508, 255, wxSize(80, 80));
    full->Move(140, 20);
    frame->showNow();
    const wxImage none = grabWindow(empty), band = grabWindow(full);
    ASSERT_TRUE(none.IsOk());
    ASSERT_TRUE(band.IsOk());
    // The top of the dial, halfway between the radii: 40 - 0.375 * 80.
    const int x = 40, y = 40 - 30;
    const wxColour background(none.GetRed(2, 2), none.GetGreen(2, 2), none.GetBlue(2, 2));
    EXPECT_EQ(wxColour(none.GetRed(x, y), none.GetGreen(x, y), none.GetBlue(x, y)), background);
    const wxColour top = SkinLook::toWxColour(Skin::kBodyColourTop);
    const wxColour bottom = SkinLook::toWxColour(Skin::kBodyColourTop + 1);
    const wxColour at(band.GetRed(x, y), band.GetGreen(x, y), band.GetBlue(x, y));
    EXPECT_NE(at, background);
    // Halfway along the gradient: between the two body colours.
    EXPECT_NEAR(at.Red(), (top.Red() + bottom.Red()) / 2.0, 8.0);
    EXPECT_NEAR(at.Green(), (top.Green() + bottom.Green()) / 2.0, 8.0);
    // The outline is drawn in black on both.
    int dark = 0;
    for (int row = 0; row < none.GetHeight(); ++row)
        dark += none.GetRed(x, row) < 60 ? 1 : 0;
    EXPECT_GE(dark, 2);
}

} // namespace slider_knob_test
} // namespace kestro::test
