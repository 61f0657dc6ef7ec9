// Skinned buttons on a display of scale 2 (run with GDK_SCALE=2, as the
// gui.controls.scale2 test does; skipped on a display of scale 1): the
// images hold twice the pixels, the label is 18 points, the frame's
// corners stay 5 image pixels.

#include "gui/controls/KButton.h"
#include "gui/skin/SkinLook.h"
#include "tests/gui/controls/GuiTestSupport.h"

namespace kestro::test {
namespace scale_two_test {

using namespace gui_support;

TEST(ScaleTwo, ButtonImagesHoldTwiceThePixels) {
    auto* frame = new TestFrame("scale 2");
    auto* panel = new wxPanel(frame);
    frame->showNow();
    if (SkinLook::scaleOf(panel) != 2.0) {
        frame->Destroy();
        GTEST_SKIP() << "display scale is " << SkinLook::scaleOf(panel);
    }
    auto* button = new KButton(panel, 701, "        ");
    const wxSize logical = button->GetSize();
    const wxBitmap& up = button->image(false);
    EXPECT_EQ(up.GetWidth(), 2 * logical.x);
    EXPECT_EQ(up.GetHeight(), 2 * logical.y);
    EXPECT_EQ(button->labelFont().GetPointSize(), 18);
    // The frame's outline pixel at the corner, the fill 5 pixels in.
    const wxImage image = up.ConvertToImage();
    EXPECT_EQ(wxColour(image.GetRed(0, 0), image.GetGreen(0, 0), image.GetBlue(0, 0)), wxColour(70, 70, 76));
    EXPECT_EQ(wxColour(image.GetRed(6, 6), image.GetGreen(6, 6), image.GetBlue(6, 6)),
              SkinLook::toWxColour(Skin::kButtonColourUp));
    frame->Destroy();
    pump(50);
}

} // namespace scale_two_test
} // namespace kestro::test
