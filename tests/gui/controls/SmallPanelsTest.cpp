// The small module panels on the display, typed into with real keys: the
// host device's latency and tail (what the host is told), Clip's ordered
// bounds and Counter's whole-number bounds.

#include "engine/parameters/Parameter.h"
#include "gui/panels/ClipGUI.h"
#include "gui/panels/CounterGUI.h"
#include "gui/panels/ModulePanels.h"
#include "gui/panels/PluginDeviceGUI.h"
#include "gui/windows/GUIContainer.h"
#include "gui/windows/WxModuleWindows.h"
#include "modules/basic/Clip.h"
#include "modules/basic/Counter.h"
#include "tests/fixtures/PluginDeviceFixture.h"
#include "tests/gui/controls/GuiTestSupport.h"

#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include <memory>
#include <string>

namespace kestro::test {
namespace small_panels_test {

using namespace gui_support;

constexpr int kFirstId = 7100;

void typeInto(wxWindow* frame, wxTextCtrl* box, const std::string& text) {
    focus(frame);
    box->SetFocus();
    pump(60);
    keys("ctrl+a");
    if (!text.empty())
        xdo("type --delay 30 -- '" + text + "'");
    keys("Return");
}

double valueOf(Vorbel& module, std::int32_t id) {
    double v = 0.0;
    module.getParameter(id)->getValue(v);
    return v;
}

class HostDevicePanel : public PluginDeviceFixture {
protected:
    void TearDown() override {
        if (frame)
            frame->Destroy();
        pump(50);
        PluginDeviceFixture::TearDown();
    }
    TestFrame* frame = nullptr;
};

TEST_F(HostDevicePanel, TypedTimesReachTheHostWithinTheirRange) {
    makeInstance(44100);
    PluginDevice& d = makeDevice("SlaveDuplex_0");
    frame = new TestFrame("host device", wxSize(500, 200));
    auto* panel = dynamic_cast<PluginDeviceGUI*>(makeModulePanel(frame, d, frame, kFirstId));
    ASSERT_NE(panel, nullptr);
    frame->showNow();
    // Samples: 441 at 44100 Hz is 10 ms.
    clickCentre(panel->unitBox());
    bool samples = false;
    d.getParameter(PluginDevice::kUnitParameter)->getValue(samples);
    EXPECT_TRUE(samples);
    hostInterface.calls.clear();
    typeInto(frame, panel->latencyBox(), "441");
    ASSERT_FALSE(hostInterface.calls.empty());
    EXPECT_EQ(hostInterface.calls.back().what, "latency");
    EXPECT_NEAR(hostInterface.calls.back().value, 10.0, 1e-9);
    EXPECT_EQ(panel->latencyBox()->GetValue(), "441");
    // A comma is a decimal point.
    typeInto(frame, panel->tailBox(), "12,5");
    EXPECT_DOUBLE_EQ(valueOf(d, PluginDevice::kTailParameter), 12.5);
    // Not a time the host can use: the field shows the value again and
    // the host hears nothing.
    hostInterface.calls.clear();
    for (const char* refused : {"abc", "-5", "1e39", ""}) {
        typeInto(frame, panel->latencyBox(), refused);
        EXPECT_DOUBLE_EQ(valueOf(d, PluginDevice::kLatencyParameter), 441.0) << refused;
        EXPECT_EQ(panel->latencyBox()->GetValue(), "441") << refused;
    }
    for (const auto& call : hostInterface.calls)
        EXPECT_NE(call.what, "latency");
    // A tail set elsewhere shows.
    d.setParameter(d.getParameter(PluginDevice::kTailParameter), 300.0);
    panel->refreshFromModule({PluginDevice::kTailParameter});
    EXPECT_EQ(panel->tailBox()->GetValue(), "300");
}

TEST_F(HostDevicePanel, TheDeviceWithTimeInputsHasNoPanel) {
    makeInstance(44100);
    PluginDevice& d = makeDevice("SlaveDuplex_1");
    frame = new TestFrame("host device", wxSize(500, 200));
    EXPECT_EQ(makeModulePanel(frame, d, frame, kFirstId), nullptr);
}

class BoundPanels : public ::testing::Test {
protected:
    void TearDown() override { close(); }
    // Before the module goes: a box losing the focus commits.
    void close() {
        if (frame)
            frame->Destroy();
        frame = nullptr;
        pump(50);
    }
    template <class Panel>
    Panel* open(Vorbel& module) {
        frame = new TestFrame("bounds", wxSize(400, 160));
        auto* panel = dynamic_cast<Panel*>(makeModulePanel(frame, module, frame, kFirstId));
        EXPECT_NE(panel, nullptr);
        frame->showNow();
        return panel;
    }
    TestFrame* frame = nullptr;
};

TEST_F(BoundPanels, ClipBoundsStayOrdered) {
    Clip clip;
    auto* panel = open<ClipGUI>(clip);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->box(0)->GetValue(), "-1.0");
    EXPECT_EQ(panel->box(1)->GetValue(), "1.0");
    struct Case {
        int box;
        const char* typed;
        double lower, higher;
        const char* shown;
    };
    const Case cases[] = {
        {1, "0.5", -1.0, 0.5, "0.5"},
        {0, "5", -1.0, 0.5, "-1.0"},      // above the higher bound
        {0, "0.5", -1.0, 0.5, "-1.0"},    // equal is refused too
        {0, "0.5x", -1.0, 0.5, "-1.0"},
        {0, "-0,25", -0.25, 0.5, "-0,25"},
        {1, "0.1", -0.25, static_cast<double>(0.1f), "0.1"},  // single precision
    };
    // An accepted text stays as typed; a refused one shows the bound.
    for (const Case& c : cases) {
        typeInto(frame, panel->box(c.box), c.typed);
        EXPECT_DOUBLE_EQ(valueOf(clip, Clip::LowerBoundId), c.lower) << c.typed;
        EXPECT_DOUBLE_EQ(valueOf(clip, Clip::HigherBoundId), c.higher) << c.typed;
        EXPECT_EQ(panel->box(c.box)->GetValue(), c.shown) << c.typed;
    }
    close();
}

TEST_F(BoundPanels, CounterBoundsAreWholeAndOrdered) {
    Counter counter;
    auto* panel = open<CounterGUI>(counter);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->box(0)->GetValue(), "1");
    EXPECT_EQ(panel->box(1)->GetValue(), "16");
    struct Case {
        int box;
        const char* typed;
        double min, max;
    };
    const Case cases[] = {
        {0, "5", 5, 16},  {0, "16", 5, 16},  {0, "3.5", 5, 16},  {0, "99999999999", 5, 16},
        {1, "4", 5, 16},  {1, "8", 5, 8},    {0, "-3", -3, 8},
    };
    for (const Case& c : cases) {
        typeInto(frame, panel->box(c.box), c.typed);
        EXPECT_DOUBLE_EQ(valueOf(counter, Counter::MinValueId), c.min) << c.typed;
        EXPECT_DOUBLE_EQ(valueOf(counter, Counter::MaxValueId), c.max) << c.typed;
        EXPECT_EQ(panel->box(c.box)->GetValue(),
                  std::to_string(static_cast<int>(c.box == 0 ? c.min : c.max))) << c.typed;
    }
    close();
}

TEST_F(BoundPanels, AWindowDeletedAfterItsModuleCommitsNothing) {
    // The module closes its window and goes; the window is deleted later,
    // on idle, and the box that had the focus then loses it (a commit into
    // the freed module shows under the address sanitizer).
    auto clip = std::make_unique<Clip>();
    GUIContainer* window = WxModuleWindows::instance().createContainer(*clip, Geometry{300, 200, 0, 0}, nullptr);
    ASSERT_NE(window, nullptr);
    window->show(true);
    pump(300);
    auto* higher = dynamic_cast<wxTextCtrl*>(window->FindWindow(GUIContainer::kFirstPanelId + 1));
    ASSERT_NE(higher, nullptr);
    focus(window);
    higher->SetFocus();
    pump(60);
    xdo("type --delay 30 0.5");
    pump(60);
    ASSERT_TRUE(higher->HasFocus());
    WxModuleWindows::instance().destroy(window);
    clip.reset();
    pump(300);
}

} // namespace small_panels_test
} // namespace kestro::test
