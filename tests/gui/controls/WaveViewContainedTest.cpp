// The waveform panel on a real buffer module's parameters with a provider
// of known samples: its waveform layer's columns and markers where they
// are, a Shift-dragged selection setting "In Point" and "Out Point" (never
// past the data), the zoom buttons, the buffer's controls reaching their
// parameters, notices from another thread reaching the layer only on the
// GUI idle tick; and the wave viewer module's window on a captured DC.

#include "engine/group/VorbelGroup.h"
#include "engine/module/ModuleWindows.h"
#include "engine/parameters/Parameter.h"
#include "gui/controls/CheckBox.h"
#include "gui/controls/Choice.h"
#include "gui/controls/KButton.h"
#include "gui/panels/ModulePanels.h"
#include "gui/panels/WaveViewContained.h"
#include "gui/views/WaveView.h"
#include "gui/windows/GUIContainer.h"
#include "gui/windows/WxModuleWindows.h"
#include "modules/monitors/WaveViewer.h"
#include "modules/routing/BasicAudioBuffer2.h"
#include "tests/fixtures/FakeEngineContext.h"
#include "tests/fixtures/GroupBuilding.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/gui/controls/TableTestSupport.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <algorithm>

#include <functional>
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
        view = gui->view();
    }
    // Pumps until done() holds.
    static bool waitFor(const std::function<bool()>& done) {
        for (int k = 0; k < 500 && !done(); ++k)
            pump(20);
        return done();
    }
    // The "+" button pressed until the layer shows fpp frames a pixel.
    void zoomTo(std::uint32_t fpp) {
        for (int k = 0; k < 20 && gui->waveLayer().framesPerPixel() > fpp; ++k) {
            const std::uint32_t before = gui->waveLayer().framesPerPixel();
            clickCentre(gui->zoomButton(true));
            waitFor([&] { return gui->waveLayer().framesPerPixel() < before; });
        }
    }
    // What the view draws, on a memory DC of its size.
    wxImage painted() {
        const wxSize size = view->GetClientSize();
        wxBitmap bitmap(size.x, size.y - 16, 24);
        {
            wxMemoryDC dc(bitmap);
            view->paintTo(dc);
        }
        return bitmap.ConvertToImage();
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
    static bool ink(unsigned char r, unsigned char g, unsigned char b) { return r < 60 && g < 60 && b < 60; }
    static bool green(unsigned char r, unsigned char g, unsigned char b) { return g > 200 && r < 60 && b < 60; }
    static bool yellow(unsigned char r, unsigned char g, unsigned char b) { return r > 200 && g > 200 && b < 60; }

    BasicAudioBuffer2 module{2, false};
    std::unique_ptr<FixedProvider> provider = std::make_unique<FixedProvider>();
    TestFrame* frame = nullptr;
    WaveViewContained* gui = nullptr;
    WaveView* view = nullptr;
};

// At 2 frames a pixel the 1000 frames fill 500 columns from x = 5: channel
// 0 (the top band) only on the left, channel 1 (the bottom one) only on the
// right; the play marker at a quarter (green), the record one at three
// quarters (yellow).
TEST_F(WaveViewTest, DrawsColumnsAndMarkers) {
    open();
    EXPECT_EQ(gui->waveLayer().framesPerPixel(), 32u);
    zoomTo(2);
    ASSERT_EQ(gui->waveLayer().framesPerPixel(), 2u);
    const wxImage image = painted();
    const int h = image.GetHeight();
    EXPECT_GT(countIn(image, 30, 240, 0, h / 4 - 10, &ink), 50);
    EXPECT_EQ(countIn(image, 270, 480, 0, h / 4 - 10, &ink), 0);
    EXPECT_GT(countIn(image, 270, 480, 3 * h / 4 + 10, h, &ink), 50);
    EXPECT_EQ(countIn(image, 30, 240, 3 * h / 4 + 10, h, &ink), 0);
    EXPECT_GT(countIn(image, 5 + 125 - 1, 5 + 125 + 2, 0, h, &green), h / 2);
    EXPECT_GT(countIn(image, 5 + 375 - 1, 5 + 375 + 2, 0, h, &yellow), h / 2);
    grabWindow(gui).SaveFile("/tmp/vorbel-waveview.png", wxBITMAP_TYPE_PNG);
}

// Shift-drags select frames at 2 a pixel: x / 500 of the content. Past the
// content's end the loop stops at the last frame.
TEST_F(WaveViewTest, ShiftDragSetsTheLoopPoints) {
    open();
    zoomTo(2);
    const int y = view->GetClientSize().y / 2;
    const auto shiftDrag = [&](int from, int to) {
        focus(frame);
        moveTo(view, from, y);
        xdo("keydown shift");
        xdo("mousedown 1");
        pump(60);
        moveTo(view, (from + to) / 2, y);
        moveTo(view, to, y);
        xdo("mouseup 1");
        xdo("keyup shift");
    };
    shiftDrag(105, 305);
    EXPECT_TRUE(waitFor([&] { return intValue(2) == 210 && intValue(3) == 609; }))
        << intValue(2) << " " << intValue(3);
    shiftDrag(305, 700);
    EXPECT_TRUE(waitFor([&] { return intValue(2) == 610 && intValue(3) == 999; }))
        << intValue(2) << " " << intValue(3);
    // Changed elsewhere: the selection follows.
    module.setParameter(module.getParameter(2), 100);
    module.setParameter(module.getParameter(3), 500);
    gui->refreshFromModule({2, 3});
    EXPECT_DOUBLE_EQ(gui->waveLayer().selectionStart(), 0.1);
    EXPECT_DOUBLE_EQ(gui->waveLayer().selectionEnd(), 0.5);
    grabWindow(gui).SaveFile("/tmp/vorbel-waveview-loop.png", wxBITMAP_TYPE_PNG);
}

TEST_F(WaveViewTest, BufferControlsSetTheirParameters) {
    open();
    // "+" and "-" first, then size, interpolation, file, "Send command",
    // two check boxes.
    EXPECT_EQ(gui->zoomButton(true)->GetId(), kFirstId);
    EXPECT_EQ(gui->zoomButton(false)->GetId(), kFirstId + 1);
    const std::int32_t ids[] = {0, 1, 4, 5, 6, 7};
    for (int k = 0; k < 6; ++k) {
        ASSERT_NE(gui->controlOf(ids[k]), nullptr) << ids[k];
        EXPECT_EQ(gui->controlOf(ids[k])->GetId(), kFirstId + 2 + k);
        EXPECT_EQ(gui->getParameter(kFirstId + 2 + k), module.getParameter(ids[k]));
    }
    EXPECT_EQ(gui->nextFreeId(), kFirstId + 8);
    EXPECT_EQ(dynamic_cast<Choice*>(gui->controlOf(1))->GetSelection(), 4);
    EXPECT_EQ(dynamic_cast<KButton*>(gui->controlOf(5))->GetLabel(), "Send command");
    EXPECT_EQ(gui->controlOf(6)->GetLabel(), "Save to mono files");

    // Typed size: a number in range is taken, a word restores the value.
    auto* size = dynamic_cast<wxTextCtrl*>(gui->controlOf(0));
    typeIntoBox(size, "250", 30);
    double ms = 0.0;
    EXPECT_TRUE(waitFor([&] { return module.getParameter(0)->getValue(ms), ms == 250.0; }));
    typeIntoBox(size, "abc", 30);
    EXPECT_TRUE(waitFor([&] { return size->GetValue().Find("abc") == wxNOT_FOUND; }));
    module.getParameter(0)->getValue(ms);
    EXPECT_DOUBLE_EQ(ms, 250.0);

    clickCentre(gui->controlOf(7));
    bool on = false;
    EXPECT_TRUE(waitFor([&] { return module.getParameter(7)->getValue(on), on; }));
    // Changed elsewhere: the box follows.
    module.getParameter(7)->setValue(false);
    gui->refreshFromModule({7});
    EXPECT_FALSE(dynamic_cast<CheckBox*>(gui->controlOf(7))->GetValue());
}

// Notices from an idle thread stop the layer's reading at once; the new
// data reach it on the GUI idle tick; a provider that goes is forgotten.
TEST_F(WaveViewTest, NoticesFromAnotherThread) {
    open();
    zoomTo(16);  // below 32 frames a pixel the layer reads the samples
    TLLayerWave& layer = gui->waveLayer();
    // Two bands of 117 rows: channel 0 centred on row 58 (58.5 truncated),
    // half a band 58.5 for 1; its first column -0.8 then 0.8, in time order
    // (within a float's rounding of the scale).
    ASSERT_GT(layer.layOut(500, 234, 0), 0u);
    EXPECT_NEAR(layer.points(0)[0].y, 58 + 0.8 * 58.5, 1e-4);
    EXPECT_NEAR(layer.points(0)[1].y, 58 - 0.8 * 58.5, 1e-4);

    std::thread([this] { provider->AudioDataProvider::notify(DataAboutToChange); }).join();
    EXPECT_EQ(layer.layOut(500, 234, 0), 0u) << "nothing is read while the data change";
    provider->samples[0].assign(kFrames, -0.25);
    std::thread([this] { provider->AudioDataProvider::notify(DataChanged); }).join();
    EXPECT_EQ(layer.layOut(500, 234, 0), 0u) << "not before the GUI idle tick";
    gui->onIdle(20.0);
    ASSERT_GT(layer.layOut(500, 234, 0), 0u);
    EXPECT_NEAR(layer.points(0)[0].y, 58 + 0.25 * 58.5, 1e-4);
    EXPECT_NEAR(layer.points(0)[1].y, 58 + 0.25 * 58.5, 1e-4);

    provider.reset();
    gui->onIdle(20.0);
    EXPECT_EQ(layer.channelCount(), 0u);
    view->Refresh();
    pump(100);
}

TEST_F(WaveViewTest, TheBufferWindowGetsThePanel) {
    frame = new TestFrame("buffer", wxSize(520, 420));
    auto* made = makeModulePanel(frame, module, frame, kFirstId);
    EXPECT_NE(dynamic_cast<WaveViewContained*>(made), nullptr);
}

// The wave viewer's window on one channel of DC 0.5: the line 58 to 59
// pixels above the blue centre guide of its 500 x 250 view; "Size in ms"
// typed: 2000 allocates a larger ring, 500 shows 22 050 frames.
TEST_F(WaveViewTest, WaveViewerWindowOnACapturedDC) {
    WaveViewer viewer(1, false);
    ModuleHarness harness(viewer, 512, 44100);
    harness.setInput(0, std::vector<double>(44100, 0.5));
    harness.runBlocks(44100);
    frame = new TestFrame("wave viewer", wxSize(520, 420));
    gui = dynamic_cast<WaveViewContained*>(makeModulePanel(frame, viewer, frame, kFirstId));
    ASSERT_NE(gui, nullptr);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(gui, 0);
    frame->SetSizerAndFit(column);
    frame->showNow();
    view = gui->view();
    view->SetSize(500, 250);
    ASSERT_TRUE(waitFor([&] { return view->GetClientSize() == wxSize(500, 250) && view->scroll().viewHeight() == 234; }));
    viewer.onNonGuiIdle();  // the new data
    gui->onIdle(20.0);
    const wxImage image = painted();
    int line = -1, guide = -1;
    for (int y = 0; y < image.GetHeight(); ++y) {
        if (line < 0 && ink(image.GetRed(200, y), image.GetGreen(200, y), image.GetBlue(200, y)))
            line = y;
        if (guide < 0 && image.GetBlue(200, y) > 200 && image.GetRed(200, y) < 60)
            guide = y;
    }
    EXPECT_EQ(guide, 117);
    EXPECT_GE(guide - line, 58);
    EXPECT_LE(guide - line, 59);
    // "+" and "-".
    clickCentre(gui->zoomButton(false));
    EXPECT_TRUE(waitFor([&] { return gui->waveLayer().framesPerPixel() == 64; }));
    clickCentre(gui->zoomButton(true));
    EXPECT_TRUE(waitFor([&] { return gui->waveLayer().framesPerPixel() == 32; }));

    auto* size = dynamic_cast<wxTextCtrl*>(gui->controlOf(WaveViewer::SizeId));
    ASSERT_NE(size, nullptr);
    const double* before = viewer.ringRow(0);
    typeIntoBox(size, "2000", 30);
    ASSERT_TRUE(waitFor([&] {
        viewer.onNonGuiIdle();
        return viewer.ringLength() == 88200u;
    }));
    EXPECT_NE(viewer.ringRow(0), before) << "a larger ring";
    typeIntoBox(size, "500", 30);
    ASSERT_TRUE(waitFor([&] {
        viewer.onNonGuiIdle();
        return viewer.ringLength() == 22050u;
    }));
    gui->onIdle(20.0);
    EXPECT_DOUBLE_EQ(gui->waveLayer().contentWidthValue(), 22050.0 / 32);
    // The new ring is zeroed: the line lies on the guide.
    ASSERT_GT(gui->waveLayer().layOut(500, 234, 0), 0u);
    EXPECT_EQ(gui->waveLayer().points(0)[0].y, 117.0);
    view->Refresh();
    pump(100);
    grabWindow(gui).SaveFile("/tmp/vorbel-waveviewer.png", wxBITMAP_TYPE_PNG);
}

// A wave viewer deleted with its window open while a timer runs the
// context's idle listeners (the window's too) every 5 ms and the data change
// on another thread: the window goes on a later tick and nothing reaches
// the deleted module or its ring.
TEST_F(WaveViewTest, DeletingAWaveViewerWithItsWindowOpen) {
    ModuleWindows::install(&WxModuleWindows::instance());
    FakeEngineContext context{64};
    std::unique_ptr<VorbelGroup> top = makeGroup(context, nullptr);
    auto* viewer = addModule<WaveViewer>(*top, context, 2u, false);
    ASSERT_NE(viewer, nullptr);
    viewer->openUI(nullptr);
    auto* window = dynamic_cast<GUIContainer*>(viewer->getGUI());
    ASSERT_NE(window, nullptr);
    ASSERT_NE(dynamic_cast<WaveViewContained*>(window->panel()), nullptr);
    ASSERT_TRUE(waitFor([&] { return window->IsShown(); }));
    const wxWindowID windowId = window->GetId();
    wxTimer ticks;
    int fired = 0;
    ticks.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        const std::vector<GuiIdleListener*> listeners = context.guiIdle;
        for (GuiIdleListener* l : listeners)
            if (std::find(context.guiIdle.begin(), context.guiIdle.end(), l) != context.guiIdle.end())
                l->OnIdle(60.0);
        ++fired;
    });
    ticks.Start(5);
    for (int k = 0; k < 3; ++k)
        std::thread([viewer] { viewer->provider()->notify(DataAboutToChange), viewer->provider()->notify(DataChanged); })
            .join();
    ASSERT_TRUE(waitFor([&] { return fired > 3; }));
    std::unique_ptr<Vorbel> gone = top->removeChild(viewer->getUID(), true, true);
    ASSERT_NE(gone, nullptr);
    gone.reset();
    const int before = fired;
    EXPECT_TRUE(waitFor([&] { return fired > before + 3 && !wxWindow::FindWindowById(windowId); }));
    ticks.Stop();
    ModuleWindows::install(nullptr);
}

} // namespace wave_view_test
} // namespace kestro::test
