// The generic panel and its window on the display: rows in "Num Columns"
// columns, a knob dragged with the mouse, typed values in dB and with
// precision 0, choices refilled, an int slider left where the user put it,
// the LED's flash; the window's size and place rules and a module's own
// panel.

#include "engine/module/ParameterDecl.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterProperties.h"
#include "gui/views/WaveView.h"
#include "gui/views/WaveViewFrame.h"
#include "gui/controls/KKnob.h"
#include "gui/controls/LED2.h"
#include "gui/panels/MixerGUI.h"
#include "gui/windows/GUIContainer.h"
#include "gui/windows/GenericPanel.h"
#include "modules/mixers/MixerStereoOut.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/ProbeModule.h"
#include "tests/gui/controls/GuiTestSupport.h"

#include <wx/choice.h>
#include <wx/display.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

#include <cmath>
#include <functional>
#include <string>

namespace kestro::test {
namespace generic_panel_test {

using namespace gui_support;

enum : std::int32_t { kGain = 0, kKnob = 1, kOn = 2, kWhole = 3, kMode = 4, kSteps = 5, kLamp = 6 };
constexpr const char* kModes[] = {"One", "Two"};

class PanelModule : public ProbeModule {
public:
    explicit PanelModule(std::int32_t columns = 1) {
        applyName("Panel fixture");
        if (!getParameter(ParamNumColumns))
            declareParameter(*this, ParamNumColumns, IntDecl{.name = "Num Columns", .max = 8, .gui = GuiNone});
        setParameter(getParameter(ParamNumColumns), columns);
        declareParameter(*this, kGain, NumberDecl{.name = "Gain", .value = 1.0, .min = 0.5, .max = 2.0,
                                                  .curve = CurveCubeGain});
        declareParameter(*this, kKnob, NumberDecl{.name = "Knob", .value = 0.0, .gui = GuiKnob});
        declareParameter(*this, kOn, FlagDecl{.name = "On"});
        declareParameter(*this, kWhole, NumberDecl{.name = "Whole", .value = 5.0, .max = 100.0, .precision = 0,
                                                   .gui = GuiTextBox});
        declareParameter(*this, kMode, ChoiceDecl{.name = "Mode", .choices = kModes});
        declareParameter(*this, kSteps, IntDecl{.name = "Steps", .value = 0, .max = 10});
        declareParameter(*this, kLamp, FlagDecl{.name = "Lamp", .gui = GuiLED});
    }
    // The generic panel, as the installed windows make it.
    ContainedGUI* createContainedGUI(wxWindow* parent) override { return new GenericPanel(*this, parent); }
    double number(std::int32_t id) {
        double v = 0.0;
        getParameter(id)->getValue(v);
        return v;
    }
};

class GenericPanelTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (window)
            window->Destroy();
        pump(50);
    }
    GUIContainer* open(Vorbel& module, Geometry stored = Geometry{200.0f, 150.0f, 0.0f, 0.0f}) {
        window = new GUIContainer(module, stored, nullptr);
        window->show(true);
        pump(300);
        return window;
    }
    GenericPanel* panel() { return dynamic_cast<GenericPanel*>(window->panel()); }
    template <typename T>
    T* control(int id) {
        return dynamic_cast<T*>(window->FindWindow(id));
    }
    void typeInto(wxWindow* box, const std::string& text) {
        focus(window);
        box->SetFocus();
        pump(60);
        keys("ctrl+a");
        xdo("type --delay 30 -- '" + text + "'");
        keys("Return");
    }
    GUIContainer* window = nullptr;
};

TEST_F(GenericPanelTest, RowsStandSideBySideByNumColumns) {
    // The widest kind (a slider and its text box) takes three cells.
    struct Case {
        std::int32_t columns;
        int gridColumns;
        bool knobBesideGain;
    };
    for (const Case& c : {Case{1, 3, false}, Case{2, 6, true}}) {
        PanelModule module(c.columns);
        open(module);
        ASSERT_NE(panel(), nullptr);
        EXPECT_EQ(panel()->rowCount(), 7u);
        EXPECT_EQ(panel()->gridColumns(), c.gridColumns);
        const wxRect gain = control<wxWindow>(GenericPanel::kFirstControl)->GetScreenRect();
        const wxRect knob = control<wxWindow>(GenericPanel::kFirstControl + 1)->GetScreenRect();
        EXPECT_EQ(knob.GetLeft() > gain.GetRight(), c.knobBesideGain) << c.columns;
        window->Destroy();
        window = nullptr;
        pump(50);
    }
}

TEST_F(GenericPanelTest, AKnobDraggedUpSetsItsParameter) {
    PanelModule module;
    open(module);
    auto* knob = control<KKnob>(GenericPanel::kFirstControl + 1);
    ASSERT_NE(knob, nullptr);
    moveTo(knob, 15, 20);
    xdo("mousedown 1");
    pump(60);
    for (int y = 19; y >= 10; --y)
        moveTo(knob, 15, y);
    xdo("mouseup 1");
    pump(60);
    EXPECT_GT(knob->getValue(), 0);
    EXPECT_NEAR(module.number(kKnob), knob->getValue() / 255.0, 1e-9);
}

TEST_F(GenericPanelTest, TypedValuesKeepToTheirBounds) {
    PanelModule module;
    open(module);
    auto* gainText = control<wxTextCtrl>(GenericPanel::kFirstText);
    auto* whole = control<wxTextCtrl>(GenericPanel::kFirstControl + 3);
    ASSERT_NE(gainText, nullptr);
    ASSERT_NE(whole, nullptr);
    // A gain curve takes dB within its user range (0.5 to 2: -6.02 to 6.02).
    EXPECT_EQ(gainText->GetValue(), "0.0");
    typeInto(gainText, "6");
    EXPECT_NEAR(module.number(kGain), std::pow(10.0, 6.0 / 20.0), 1e-9);
    for (const char* refused : {"7", "abc"}) {
        typeInto(gainText, refused);
        EXPECT_NEAR(module.number(kGain), std::pow(10.0, 6.0 / 20.0), 1e-9) << refused;
        EXPECT_EQ(gainText->GetValue(), "6.000000") << refused;
    }
    // Precision 0: whole numbers within the range only.
    typeInto(whole, "12");
    EXPECT_DOUBLE_EQ(module.number(kWhole), 12.0);
    for (const char* refused : {"12.5", "12ab", "101", ""}) {
        typeInto(whole, refused);
        EXPECT_DOUBLE_EQ(module.number(kWhole), 12.0) << refused;
        std::string shown;
        module.getParameter(kWhole)->getValueText(shown);
        EXPECT_EQ(whole->GetValue().ToStdString(), shown) << refused;
    }
}

TEST_F(GenericPanelTest, RefreshFollowsTheParametersByKind) {
    PanelModule module;
    open(module);
    auto* steps = control<wxSlider>(GenericPanel::kFirstControl + 5);
    ASSERT_NE(steps, nullptr);
    // An int slider the user left between two steps stays while it still
    // stands for the value; another value moves it.
    steps->SetValue(30);  // 30/255 of 10 rounds to 1
    module.setParameter(module.getParameter(kSteps), std::int32_t{1});
    panel()->refreshFromModule({kSteps});
    EXPECT_EQ(steps->GetValue(), 30);
    module.setParameter(module.getParameter(kSteps), std::int32_t{2});
    panel()->refreshFromModule({kSteps});
    EXPECT_EQ(steps->GetValue(), 51);
    // Ids without a row change nothing and leave no status text.
    window->SetStatusText("");
    panel()->refreshFromModule({42});
    EXPECT_EQ(window->GetStatusBar()->GetStatusText(), "");

    // The LED flashes for 50 ms of idle ticks.
    module.setParameter(module.getParameter(kLamp), true);
    panel()->refreshFromModule({kLamp});
    LED2* lamp = nullptr;
    for (wxWindow* child : panel()->GetChildren())
        if (auto* led = dynamic_cast<LED2*>(child))
            lamp = led;
    ASSERT_NE(lamp, nullptr);
    EXPECT_TRUE(lamp->isOn());
    panel()->onIdle(30.0);
    EXPECT_TRUE(lamp->isOn());
    panel()->onIdle(30.0);
    EXPECT_FALSE(lamp->isOn());
}

TEST_F(GenericPanelTest, ChoiceResetRefillsOnlyChoiceRows) {
    PanelModule module;
    open(module);
    auto* mode = control<wxChoice>(GenericPanel::kFirstControl + 4);
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->GetCount(), 2u);
    Parameter* p = module.getParameter(kMode);
    p->clearChoices();
    p->addChoices({"Red", "Green", "Blue"});
    module.setParameter(p, 2.0);
    EXPECT_TRUE(panel()->executeCommand("choice_reset", std::to_string(kMode)));
    EXPECT_EQ(mode->GetCount(), 3u);
    EXPECT_EQ(mode->GetStringSelection(), "Blue");
    for (const std::string& argument : {std::to_string(kOn), std::string("x"), std::string()})
        EXPECT_FALSE(panel()->executeCommand("choice_reset", argument)) << argument;
    EXPECT_FALSE(panel()->executeCommand("other", std::to_string(kMode)));
    // A refresh finds the renamed entry and shows the new text.
    p->clearChoices();
    p->addChoices({"Red", "Lime", "Blue"});
    module.setParameter(p, 1.0);
    panel()->refreshFromModule({kMode});
    EXPECT_EQ(mode->GetStringSelection(), "Lime");
}

TEST_F(GenericPanelTest, ChoicesShowTheirItemWhenTheWindowOpens) {
    for (const double value : {0.0, 1.0}) {
        PanelModule module;
        module.setParameter(module.getParameter(kMode), value);
        open(module);
        auto* mode = control<wxChoice>(GenericPanel::kFirstControl + 4);
        ASSERT_NE(mode, nullptr);
        EXPECT_EQ(mode->GetSelection(), static_cast<int>(value));
        EXPECT_EQ(mode->GetStringSelection(), kModes[static_cast<int>(value)]);
        window->Destroy();
        window = nullptr;
        pump(50);
    }
}

TEST_F(GenericPanelTest, WindowSizeAndPlace) {
    const wxRect area = wxDisplay(0u).GetClientArea();
    // Never placed: centred, but never above y = 50.
    {
        PanelModule module;
        open(module, Geometry{-1.0f, -1.0f, 300.0f, static_cast<float>(area.GetHeight() - 40)});
        EXPECT_EQ(window->GetPosition().y, 50);
        window->Destroy();
        window = nullptr;
        pump(50);
    }
    // A stored size from a damaged file stays within the display.
    PanelModule module;
    open(module, Geometry{100.0f, 100.0f, 1e7f, 1e7f});
    EXPECT_LE(window->GetSize().GetWidth(), area.GetWidth());
    EXPECT_LE(window->GetSize().GetHeight(), area.GetHeight());
    EXPECT_EQ(window->GetPosition(), wxPoint(100, 100));
    // Moving the window keeps its place in the module.
    window->Move(140, 160);
    pump(100);
    EXPECT_EQ(module.getWindowGeometry().x, 140.0f);
    EXPECT_EQ(module.getWindowGeometry().y, 160.0f);
}

TEST_F(GenericPanelTest, AModuleWithItsOwnPanelShowsIt) {
    MixerStereoOut mixer(2, 2);
    ModuleHarness harness(mixer, 64, 44100);
    open(mixer);
    EXPECT_NE(dynamic_cast<MixerGUI*>(window->panelWindow()), nullptr);
    EXPECT_EQ(dynamic_cast<MixerGUI*>(window->panelWindow()), dynamic_cast<MixerGUI*>(window->panel()));
    // The panel goes before its mixer.
    window->Destroy();
    window = nullptr;
    pump(50);
}

// A command button of "commandType" "WaveView" opens one waveform window
// on the parameter's "AudioDataProvider" instead of sending the command; a
// second click raises it, closing it lets the next click open a new one.
TEST_F(GenericPanelTest, WaveViewButtonsOpenOneWindowPerParameter) {
    struct Ramp : AudioDataProvider {
        std::vector<double> samples = std::vector<double>(4410, 0.5);
        std::uint32_t getFrameCount() const override { return 4410; }
        std::uint32_t getChannelCount() const override { return 1; }
        const double* getChannelData(std::uint32_t c) const override { return c == 0 ? samples.data() : nullptr; }
    } data;
    PanelModule module;
    constexpr std::int32_t kView = 7, kPlain = 8;
    declareParameter(module, kView, FlagDecl{.name = "View", .gui = GuiCommandButton});
    declareParameter(module, kPlain, FlagDecl{.name = "Plain", .gui = GuiCommandButton});
    Parameter* view = module.getParameter(kView);
    view->setProperty(ParameterProperty::CommandType, std::string(ParameterProperty::CommandWaveView));
    view->setObjectProperty(ParameterProperty::AudioDataProvider, &data);
    open(module);
    GenericPanel* generic = panel();
    ASSERT_NE(generic, nullptr);
    wxWindow* viewButton = nullptr;
    wxWindow* plainButton = nullptr;
    for (int id = GenericPanel::kFirstControl; id < GenericPanel::kFirstControl + 20; ++id)
        if (Parameter* p = generic->getParameter(id)) {
            if (p == view)
                viewButton = window->FindWindow(id);
            if (p == module.getParameter(kPlain))
                plainButton = window->FindWindow(id);
        }
    ASSERT_NE(viewButton, nullptr);
    ASSERT_NE(plainButton, nullptr);
    const auto waitFor = [](const std::function<bool()>& done) {
        for (int k = 0; k < 500 && !done(); ++k)
            pump(20);
        return done();
    };
    clickCentre(viewButton);
    ASSERT_TRUE(waitFor([&] { return generic->waveView(kView) && generic->waveView(kView)->IsShown(); }));
    WaveViewFrame* frame = generic->waveView(kView);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->IsShown());
    EXPECT_EQ(frame->GetPosition(), wxPoint(200, 200));
    EXPECT_EQ(frame->GetSize(), wxSize(500, 250));
    EXPECT_TRUE(frame->view()->waveLayer().dataReady());
    EXPECT_EQ(frame->view()->waveLayer().channelCount(), 1u);
    bool sent = true;
    view->getValue(sent);
    EXPECT_FALSE(sent) << "the window instead of the command";
    clickCentre(viewButton);
    EXPECT_EQ(generic->waveView(kView), frame);
    // A plain command button still sends its command.
    clickCentre(plainButton);
    EXPECT_TRUE(waitFor([&] { return module.getParameter(kPlain)->getValue(sent), sent; }));
    EXPECT_EQ(generic->waveView(kPlain), nullptr);
    frame->Close();
    EXPECT_TRUE(waitFor([&] { return generic->waveView(kView) == nullptr; }));
    clickCentre(viewButton);
    EXPECT_TRUE(waitFor([&] { return generic->waveView(kView) != nullptr; }));
}

} // namespace generic_panel_test
} // namespace kestro::test
