// The waveform panel on a real buffer module's parameters with a provider
// of known samples: peaks and markers drawn where they are, a dragged
// region setting "In Point" and "Out Point", the buffer's controls reaching
// their parameters, and notices from another thread.

#include "engine/parameters/Parameter.h"
#include "gui/controls/CheckBox.h"
#include "gui/controls/Choice.h"
#include "gui/controls/KButton.h"
#include "gui/panels/ModulePanels.h"
#include "gui/panels/WaveViewCanvas.h"
#include "gui/panels/WaveViewContained.h"
#include "modules/routing/BasicAudioBuffer2.h"
#include "tests/gui/controls/TableTestSupport.h"

#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <memory>
#include <thread>
#include <vector>

namespace kestro::test {
namespace wave_view_test {

using namespace gui_support;
using namespace table_support;

constexpr int kFirstId = 8300;
constexpr std::uint32_t kFrames = 1000;

// Channel 0: alternating 0.8 and -0.8 over the first half, then silence;
// channel 1 the same over the second half. Markers at a quarter (play) and three quarters (record).
class FixedProvider : public AudioDataProvider, public AudioContextProvider {
public:
    FixedProvider() : samples(2, std::vector<double>(kFrames, 0.0)) {
        for (std::uint32_t k = 0; k < kFrames / 2; ++k) {
            samples[0][k] = k % 2 ? 0.8 : -0.8;
            samples[1][kFrames / 2 + k] = k % 2 ? 0.8 : -0.8;
        }
    }
    std::uint32_t getFrameCount() const override { return kFrames; }
    std::uint32_t getChannelCount() const override { return 2; }
    const double* getChannelData(std::uint32_t c) const override { return c < 2 ? samples[c].data() : nullptr; }
    std::int32_t getMarkerCount() const override { return 2; }
    float getMarkerPosition(std::int32_t m) const override { return m == 0 ? 0.25f : 0.75f; }
    std::vector<std::vector<double>> samples;
};

class WaveViewTest : public ::testing::Test {
protected:
    void open() {
        frame = new TestFrame("buffer", wxSize(520, 420));
        gui = new WaveViewContained(frame, provider.get(), &module, &module, provider.get(), kFirstId);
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
    }
    std::int32_t intValue(std::int32_t id) {
        std::int32_t v = 0;
        module.getParameter(id)->getValue(v);
        return v;
    }
    // Pixels of the colour class in a canvas column band.
    int countIn(const wxImage& image, int x0, int x1, int y0, int y1,
                bool (*test)(unsigned char, unsigned char, unsigned char)) {
        int n = 0;
        for (int y = std::max(y0, 0); y < std::min(y1, image.GetHeight()); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, image.GetWidth()); ++x)
                n += test(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
        return n;
    }
    static bool wave(unsigned char r, unsigned char g, unsigned char b) { return b > 100 && r < 80 && g < 100; }
    static bool green(unsigned char r, unsigned char g, unsigned char b) { return g > 120 && r < 60 && b < 60; }
    static bool red(unsigned char r, unsigned char g, unsigned char b) { return r > 180 && g < 60 && b < 60; }

    BasicAudioBuffer2 module{2, false};
    std::unique_ptr<FixedProvider> provider = std::make_unique<FixedProvider>();
    TestFrame* frame = nullptr;
    WaveViewContained* gui = nullptr;
    WaveViewCanvas* canvas = nullptr;
};

TEST_F(WaveViewTest, DrawsPeaksAndMarkers) {
    open();
    pump(200);
    const wxSize size = canvas->GetClientSize();
    ASSERT_GT(size.x, 100);
    ASSERT_GT(size.y, 40);
    const wxImage image = grabWindow(canvas);
    image.SaveFile("/tmp/vorbel-waveview.png", wxBITMAP_TYPE_PNG);
    const int w = size.x;
    const int h = size.y;
    // Channel 0 (top half) fills -0.8 .. 0.8 on the left: ink well above its middle.
    EXPECT_GT(countIn(image, w / 16, w / 8, h / 16, h / 4, &wave), 10);
    EXPECT_EQ(countIn(image, 5 * w / 8, 7 * w / 8, h / 16, h / 5, &wave), 0);
    // Channel 1 (bottom half) only on the right: ink well below its middle.
    EXPECT_GT(countIn(image, 5 * w / 8, 7 * w / 8, 7 * h / 8, 15 * h / 16, &wave), 10);
    EXPECT_EQ(countIn(image, w / 16, w / 8, 7 * h / 8, 15 * h / 16, &wave), 0);
    // The markers.
    EXPECT_GT(countIn(image, w / 4 - 2, w / 4 + 3, 0, h, &green), h / 2);
    EXPECT_GT(countIn(image, 3 * w / 4 - 2, 3 * w / 4 + 3, 0, h, &red), h / 2);
}

TEST_F(WaveViewTest, DraggedRegionSetsTheLoopPoints) {
    open();
    const int w = canvas->GetClientSize().x;
    const int y = canvas->GetClientSize().y / 2;
    drag(canvas, {wxPoint(w / 5, y), wxPoint(w / 2, y), wxPoint(3 * w / 5, y)});
    EXPECT_EQ(intValue(2), std::lround(static_cast<double>(w / 5) / w * kFrames));
    EXPECT_EQ(intValue(3), std::lround(static_cast<double>(3 * w / 5) / w * kFrames));
    // Right to left gives the same order; a click without motion changes nothing.
    drag(canvas, {wxPoint(w / 2, y), wxPoint(w / 10, y)});
    EXPECT_EQ(intValue(2), std::lround(static_cast<double>(w / 10) / w * kFrames));
    EXPECT_EQ(intValue(3), std::lround(static_cast<double>(w / 2) / w * kFrames));
    clickAt(canvas, w / 3, y);
    EXPECT_EQ(intValue(2), std::lround(static_cast<double>(w / 10) / w * kFrames));
    // Past the right edge: the loop ends at the last frame.
    drag(canvas, {wxPoint(w / 2, y), wxPoint(w - 1, y), wxPoint(w + 30, y)});
    EXPECT_EQ(intValue(2), std::lround(static_cast<double>(w / 2) / w * kFrames));
    EXPECT_EQ(intValue(3), static_cast<std::int32_t>(kFrames - 1));
    pump(100);
    grabWindow(gui).SaveFile("/tmp/vorbel-waveview-loop.png", wxBITMAP_TYPE_PNG);
}

TEST_F(WaveViewTest, BufferControlsSetTheirParameters) {
    open();
    // Size, interpolation, file, "Send command", two check boxes.
    const std::int32_t ids[] = {0, 1, 4, 5, 6, 7};
    for (int k = 0; k < 6; ++k) {
        ASSERT_NE(gui->controlOf(ids[k]), nullptr) << ids[k];
        EXPECT_EQ(gui->controlOf(ids[k])->GetId(), kFirstId + k);
        EXPECT_EQ(gui->getParameter(kFirstId + k), module.getParameter(ids[k]));
    }
    EXPECT_EQ(gui->nextFreeId(), kFirstId + 6);
    EXPECT_EQ(dynamic_cast<Choice*>(gui->controlOf(1))->GetSelection(), 4);
    EXPECT_EQ(dynamic_cast<KButton*>(gui->controlOf(5))->GetLabel(), "Send command");
    EXPECT_EQ(gui->controlOf(6)->GetLabel(), "Save to mono files");

    // Typed size: a number in range is taken, a word restores the value.
    auto* size = dynamic_cast<wxTextCtrl*>(gui->controlOf(0));
    focus(frame);
    size->SetFocus();
    pump(60);
    keys("ctrl+a");
    xdo("type --delay 30 250");
    keys("Return");
    double ms = 0.0;
    module.getParameter(0)->getValue(ms);
    EXPECT_DOUBLE_EQ(ms, 250.0);
    keys("ctrl+a");
    xdo("type --delay 30 abc");
    keys("Return");
    module.getParameter(0)->getValue(ms);
    EXPECT_DOUBLE_EQ(ms, 250.0);
    EXPECT_EQ(size->GetValue().Find("abc"), wxNOT_FOUND);

    clickCentre(gui->controlOf(7));
    bool on = false;
    module.getParameter(7)->getValue(on);
    EXPECT_TRUE(on);
    // Changed elsewhere: the box follows.
    module.getParameter(7)->setValue(false);
    gui->refreshFromModule({7});
    EXPECT_FALSE(dynamic_cast<CheckBox*>(gui->controlOf(7))->GetValue());
}

TEST_F(WaveViewTest, NoticesFromAnotherThread) {
    open();
    WaveViewContained::Peaks peaks;
    gui->readPeaks(50, peaks);
    ASSERT_EQ(peaks.channels.size(), 2u);
    EXPECT_FLOAT_EQ(peaks.channels[0][0].second, 0.8f);
    EXPECT_EQ(peaks.markers, (std::vector<float>{0.25f, 0.75f}));

    // While the data change, nothing is read; afterwards the new data are.
    std::thread([this] { provider->AudioDataProvider::notify(DataAboutToChange); }).join();
    gui->readPeaks(50, peaks);
    EXPECT_TRUE(peaks.channels.empty());
    provider->samples[0].assign(kFrames, -0.25);
    std::thread([this] { provider->AudioDataProvider::notify(DataChanged); }).join();
    gui->readPeaks(50, peaks);
    ASSERT_EQ(peaks.channels.size(), 2u);
    EXPECT_FLOAT_EQ(peaks.channels[0][0].second, -0.25f);
    pump(100);

    // A provider that goes away is forgotten; the panel still paints.
    provider.reset();
    gui->readPeaks(50, peaks);
    EXPECT_TRUE(peaks.channels.empty());
    EXPECT_TRUE(peaks.markers.empty());
    canvas->Refresh();
    pump(100);
}

TEST_F(WaveViewTest, TheBufferWindowGetsThePanel) {
    frame = new TestFrame("buffer", wxSize(520, 420));
    auto* made = makeModulePanel(frame, module, frame, kFirstId);
    EXPECT_NE(dynamic_cast<WaveViewContained*>(made), nullptr);
}

} // namespace wave_view_test
} // namespace kestro::test
