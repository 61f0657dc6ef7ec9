// The waveform window on a display: a DC of 0.5 in a 500 x 250 view drawn
// 58 to 59 pixels above the blue centre guide, the bar along the bottom,
// and "+"/"-" changing the zoom and with it the scroll range.

#include "gui/views/WaveView.h"
#include "tests/gui/controls/GuiTestSupport.h"

#include <gtest/gtest.h>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/scrolbar.h>

#include <vector>

namespace kestro::test {
namespace wave_view_window_test {

using namespace gui_support;

// One channel of 44100 samples, all 0.5. The pointer handed out stays valid because samples is
// never resized.
class Constant : public AudioDataProvider {
public:
    std::uint32_t getFrameCount() const override { return 44100; }
    std::uint32_t getChannelCount() const override { return 1; }
    const double* getChannelData(std::uint32_t c) const override { return c == 0 ? samples.data() : nullptr; }
    std::vector<double> samples = std::vector<double>(44100, 0.5);
};

class Owner : public WaveViewParent {
public:
    void rangeSelected(WaveViewBase*, std::int64_t first, std::int64_t last) override { ranges.push_back({first, last}); }
    void waveViewClosed(WaveViewBase*) override { ++closed; }
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    int closed = 0;
};

TEST(WaveViewWindowTest, HalfScaleDCAndZoomKeys) {
    // The view is given pointers to both locals, so they must outlive it; the frame is destroyed
    // before the test returns.
    Constant provider;
    Owner owner;
    auto* frame = new TestFrame("wave", wxSize(500, 250));
    frame->SetClientSize(500, 250);
    auto* view = new WaveView(frame, &owner, true, wxPoint(0, 0), wxSize(500, 250));
    view->waveLayer().setAudioDataProvider(&provider);
    frame->showNow();
    EXPECT_EQ(view->scrollBar()->GetPosition(), wxPoint(0, 234));
    // 44100 / 32 = 1378 pixels, plus 10 is 1388; in steps of 10 that is 138, plus 2 gives 140.
    EXPECT_EQ(view->scrollBar()->GetRange(), (44100 / 32 + 10) / 10 + 2);

    wxBitmap bitmap(500, 234, 24);
    {
        // The block ends the DC's hold on the bitmap before the pixels are read back.
        wxMemoryDC dc(bitmap);
        view->paintTo(dc);
    }
    const wxImage image = bitmap.ConvertToImage();
    // -1 stands for not found: with no line drawn, guide - line would be 117 + 1 = 118 and fail
    // the upper bound.
    int line = -1, guide = -1;
    for (int y = 0; y < 234; ++y) {
        if (line < 0 && image.GetRed(200, y) < 60 && image.GetBlue(200, y) < 60)
            line = y;
        if (guide < 0 && image.GetBlue(200, y) > 200 && image.GetRed(200, y) < 60)
            guide = y;
    }
    // Half of 234 rows is 117, and a sample of 0.5 lies 0.5 * 117 = 58.5 pixels above it, hence 58
    // or 59.
    EXPECT_EQ(guide, 117);
    EXPECT_GE(guide - line, 58);
    EXPECT_LE(guide - line, 59);

    view->sendKey('-');
    EXPECT_EQ(view->waveLayer().framesPerPixel(), 64u);
    // 44100 / 64 = 689, and (689 + 10) / 10 + 2 = 71.
    EXPECT_EQ(view->scrollBar()->GetRange(), (44100 / 64 + 10) / 10 + 2);
    view->sendKey('+');
    view->sendKey('+');
    EXPECT_EQ(view->waveLayer().framesPerPixel(), 16u);
    frame->Destroy();
    // wxWidgets deletes a destroyed frame later, from the event loop, so events must run before
    // closed is read.
    pump(200);
    EXPECT_EQ(owner.closed, 1);
}

} // namespace wave_view_window_test
} // namespace kestro::test
