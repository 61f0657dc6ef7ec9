// The Sync Transport's panel on the display: what a fresh transport shows,
// the tempo typed in, the slider locating inside the loop, the buttons'
// enable states, a refused in point, and "Pause" refreshed from a link
// taken by its value.

#include "engine/parameters/Parameter.h"
#include "gui/controls/Choice.h"
#include "gui/controls/Slider.h"
#include "gui/controls/StaticText.h"
#include "gui/controls/TextBox.h"
#include "gui/panels/ModulePanels.h"
#include "gui/panels/SyncTransportGUI.h"
#include "modules/sync/SyncTransport.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/gui/controls/GuiTestSupport.h"

#include <wx/bmpbuttn.h>
#include <wx/statusbr.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

namespace kestro::test {
namespace sync_transport_panel_test {

using namespace gui_support;
using G = SyncTransportGUI;
using T = SyncTransport;

constexpr int kFirstId = 7600;

class TransportPanel : public ::testing::Test {
protected:
    void SetUp() override {
        transport = std::make_unique<T>();
        ASSERT_TRUE(transport->init(&context, context.getDSPInfo()));
        transport->connectListeners();
        frame = new TestFrame("transport panel", wxSize(840, 220));
        frame->CreateStatusBar(1);
        gui = dynamic_cast<G*>(makeModulePanel(frame, *transport, frame, kFirstId));
        ASSERT_NE(gui, nullptr);
        frame->showNow();
    }
    void TearDown() override {
        if (frame)
            frame->Destroy();
        pump(50);
        transport->setContext(nullptr);
    }
    template <class W>
    W* control(G::Control c) {
        return dynamic_cast<W*>(wxWindow::FindWindowById(gui->idOf(c), gui));
    }
    std::string text(G::Control c) {
        if (auto* box = control<TextBox>(c))
            return std::string(box->GetValue().utf8_str());
        if (auto* label = control<StaticText>(c))
            return std::string(label->GetLabel().utf8_str());
        return "?";
    }
    void typeInto(G::Control c, const std::string& typed) { typeIntoBox(control<TextBox>(c), typed); }
    double value(std::int32_t id) {
        double v = 0;
        transport->getParameter(id)->getValue(v);
        return v;
    }
    // A block, then the panel's idle tick.
    void tick() {
        transport->connectListeners();
        gui->onIdle(60.0);
    }

    FakeVorbelContext context{512, 44100};
    std::unique_ptr<T> transport;
    TestFrame* frame = nullptr;
    G* gui = nullptr;
};

TEST_F(TransportPanel, AFreshTransportShowsItsDefaults) {
    EXPECT_EQ(text(G::PositionCtl), "1.01.000");
    EXPECT_EQ(text(G::InTextCtl), "1.01.000");
    EXPECT_EQ(text(G::InPPQCtl), "0.0");
    EXPECT_EQ(text(G::OutTextCtl), "129.01.000");
    EXPECT_EQ(text(G::OutPPQCtl), "512.0");
    EXPECT_EQ(text(G::TempoCtl), "120.0");
    EXPECT_EQ(control<Choice>(G::NumeratorCtl)->GetStringSelection(), "4");
    EXPECT_EQ(control<Choice>(G::DenominatorCtl)->GetStringSelection(), "4");
    EXPECT_FALSE(control<wxBitmapButton>(G::StopCtl)->IsEnabled());
    EXPECT_TRUE(control<wxBitmapButton>(G::PlayCtl)->IsEnabled());
    for (G::Control c : {G::PlayCtl, G::PauseCtl, G::StopCtl, G::HomeCtl, G::RewindCtl, G::FFCtl, G::EndCtl})
        EXPECT_TRUE(control<wxBitmapButton>(c)->GetBitmapLabel().IsOk()) << c;
    // For a look at the panel: VORBEL_SHOT_DIR=folder.
    if (const char* dir = std::getenv("VORBEL_SHOT_DIR"))
        grabWindow(frame).SaveFile(wxString::FromUTF8(std::string(dir) + "/transport-panel.png"), wxBITMAP_TYPE_PNG);
}

TEST_F(TransportPanel, TempoTypedInAndRefused) {
    typeInto(G::TempoCtl, "140");
    EXPECT_EQ(value(T::BPMId), 140.0);
    typeInto(G::TempoCtl, "140x");
    EXPECT_EQ(value(T::BPMId), 140.0);
    EXPECT_EQ(text(G::TempoCtl), "140.0");
    typeInto(G::TempoCtl, "0");
    EXPECT_EQ(value(T::BPMId), 140.0);
}

// With the mouse: pressed half way along the slider and dragged to the
// pixel nearest 500; where the slider stopped the transport stands at once
// (it is stopped). Arrow keys then bring it to exactly 500: ppq 256.
TEST_F(TransportPanel, TheSliderLocatesInsideTheLoop) {
    Slider* slider = control<Slider>(G::SliderCtl);
    const auto at = [&] { return transport->snapshot().current.getPPQ(); };
    const wxSize size = slider->GetClientSize();
    const int y = size.y / 2;
    moveTo(slider, size.x / 2, y);
    xdo("mousedown 1");
    pump(80);
    int best = size.x / 2, bestValue = slider->GetValue();
    for (int x = size.x / 2 - 8; x <= size.x / 2 + 8; ++x) {
        moveTo(slider, x, y);
        if (std::abs(slider->GetValue() - 500) < std::abs(bestValue - 500)) {
            best = x;
            bestValue = slider->GetValue();
        }
    }
    moveTo(slider, best, y);
    pump(120);
    xdo("mouseup 1");
    pump(120);
    const int dragged = slider->GetValue();
    // A pixel is worth several steps and, on a loaded machine, a reading can
    // lag a motion event, so the pick may land some pixels off; the keys
    // below bring it to 500 exactly.
    EXPECT_NEAR(dragged, 500, 100) << "the drag did not reach the middle";
    EXPECT_NEAR(at(), 512.0 * dragged / 1000.0, 1e-9) << dragged;
    focus(frame);
    slider->SetFocus();
    pump(60);
    for (int k = dragged; k != 500; k += dragged < 500 ? 1 : -1)
        keys(dragged < 500 ? "Right" : "Left");
    ASSERT_EQ(slider->GetValue(), 500);
    EXPECT_EQ(at(), 256.0);
    // The ends give the points exactly.
    keys("End");
    EXPECT_EQ(at(), 512.0);
    keys("Home");
    EXPECT_EQ(at(), 0.0);
    // The slider follows the position: 128 of 0 to 512 is 250.
    transport->setPosition(128.0);
    tick();
    tick();
    EXPECT_EQ(slider->GetValue(), 250);
    EXPECT_EQ(text(G::PositionCtl), "33.01.000");
    pump(200);
    if (const char* dir = std::getenv("VORBEL_SHOT_DIR"))
        grabWindow(frame).SaveFile(wxString::FromUTF8(std::string(dir) + "/transport-slider.png"), wxBITMAP_TYPE_PNG);
}

TEST_F(TransportPanel, ButtonsAndARefusedInPoint) {
    clickCentre(control<wxBitmapButton>(G::PlayCtl));
    pump(100);
    EXPECT_EQ(value(T::PlayId), 1.0);
    EXPECT_TRUE(control<wxBitmapButton>(G::StopCtl)->IsEnabled());
    EXPECT_FALSE(control<wxBitmapButton>(G::PlayCtl)->IsEnabled());
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "Playing");
    clickCentre(control<wxBitmapButton>(G::StopCtl));
    pump(100);
    EXPECT_EQ(value(T::PlayId), 0.0);
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "Stopped");
    typeInto(G::InTextCtl, "5.5.0");
    EXPECT_EQ(text(G::InTextCtl), "1.01.000");
    typeInto(G::InTextCtl, "3.1.0");
    EXPECT_EQ(text(G::InPPQCtl), "8.0");
    // "Pause" set twice from outside shows paused both times.
    for (int twice = 0; twice < 2; ++twice) {
        Parameter* pause = transport->getParameter(T::PauseId);
        pause->setValue(true);
        gui->refreshFromModule({T::PauseId});
        EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "Paused") << twice;
    }
}

} // namespace sync_transport_panel_test
} // namespace kestro::test
