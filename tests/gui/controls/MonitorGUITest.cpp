// The monitor window of a module's ports: opened by the module command,
// one per module, texts and lights from the port records, and closing
// when its module goes, by whatever road.

#include "engine/group/VorbelGroup.h"
#include "engine/module/ChannelInfo.h"
#include "engine/module/ModuleWindows.h"
#include "gui/controls/LED2.h"
#include "gui/controls/PeakMeter.h"
#include "gui/controls/StaticText.h"
#include "gui/panels/AudioLevelMeterGUI.h"
#include "gui/panels/MIDIMonitorGUI.h"
#include "gui/panels/ModulePanels.h"
#include "gui/panels/WaveViewContained.h"
#include "gui/windows/MonitorGUI.h"
#include "gui/windows/WxModuleWindows.h"
#include "modules/monitors/AudioLevelMeter.h"
#include "modules/monitors/DiscreteMonitor.h"
#include "modules/monitors/MIDIMonitor.h"
#include "modules/monitors/MIDIMonitor2.h"
#include "modules/monitors/WaveViewer.h"
#include "tests/fixtures/FakeEngineContext.h"
#include "tests/fixtures/GroupBuilding.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/gui/controls/GuiTestSupport.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace kestro::test {
namespace monitor_gui_test {

using namespace gui_support;

// Peak texts are decibels to one decimal, 20·log10 of the peak: 0.5 gives -6.02 and reads "-6.0",
// 2.0 gives +6.02 and reads "+6.0". A peak of 1e-6, which is -120 dB, already reads "-oo" just as
// zero does, so no logarithm of zero reaches the text.
TEST(MonitorTexts, PeakAndValueLabels) {
    const struct {
        float peak;
        const char* text;
    } peaks[] = {{1.0f, "+0.0"}, {0.5f, "-6.0"}, {2.0f, "+6.0"}, {1e-6f, "-oo"}, {1e-9f, "-oo"}, {0.0f, "-oo"}};
    for (const auto& c : peaks)
        EXPECT_EQ(AudioColumn::peakLabel(c.peak), c.text) << c.peak;
    // FLT_MIN and FLT_MAX are markers for the two infinities and get fixed texts with two trailing
    // spaces, while a real infinity goes through the number formatting and reads "inf". 999999.9f
    // reads .875 because floats of that size lie 0.0625 apart.
    const struct {
        float value;
        const char* text;
    } values[] = {{FLT_MIN, "-oo  "}, {FLT_MAX, "+oo  "}, {-0.25f, "-0.250"}, {1.5f, "1.500"},
                  // From a million on the exponent form keeps the text short.
                  {999999.9f, "999999.875"}, {1e6f, "1.000e+06"}, {-3e38f, "-3.000e+38"},
                  {std::numeric_limits<float>::infinity(), "inf"}};
    for (const auto& c : values)
        EXPECT_EQ(AudioColumn::valueLabel(c.value, 3), c.text) << c.value;
    // The nearest float to 0.12345 lies just above it, at about 0.1234500036, so four decimals
    // round up to 0.1235.
    EXPECT_EQ(AudioColumn::valueLabel(0.12345f, 4), "0.1235");
    EXPECT_EQ(AudioColumn::valueLabel(3e38f, 4), "3.0000e+38");
}

class MonitorWindow : public ::testing::Test {
protected:
    // The window service is installed before the modules exist, so that the module command has
    // something to open a window with. The module sits in an inner group under a top one, which
    // lets a test delete either the module or the group above it. A failed assertion here skips
    // the test body.
    void SetUp() override {
        ModuleWindows::install(&WxModuleWindows::instance());
        inner = addGroup(*top, context);
        module = addModule<ProbeModule>(*inner, context, PortCounts{.sampleIn = 1, .sampleOut = 2, .midiIn = 1});
        other = addModule<ProbeModule>(*inner, context, PortCounts{.sampleOut = 1});
        ASSERT_NE(module, nullptr);
        ASSERT_NE(other, nullptr);
    }
    // Windows left open by a test are destroyed here, while the module tree and the context still
    // exist: the fixture's members are destroyed only after this returns.
    void TearDown() override {
        for (wxWindow* w : wxTopLevelWindows)
            if (dynamic_cast<MonitorGUI*>(w))
                w->Destroy();
        // Destroying a top-level window only queues it for deletion; the events run here carry
        // that out before the window service is taken away.
        pump(50);
        ModuleWindows::install(nullptr);
    }
    // Gives null for two or more windows as well as for none, so a test that asserts a non-null
    // result also asserts that there is no second window.
    static MonitorGUI* openMonitor() {
        std::vector<MonitorGUI*> all = monitors();
        return all.size() == 1 ? all[0] : nullptr;
    }
    // A closed window stays in the toolkit's list until its queued deletion runs, so windows being
    // deleted and hidden ones are left out of the count.
    static std::vector<MonitorGUI*> monitors() {
        std::vector<MonitorGUI*> out;
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* m = dynamic_cast<MonitorGUI*>(w); m && !m->IsBeingDeleted() && m->IsShown())
                out.push_back(m);
        return out;
    }
    // Tells whether the window is registered for idle calls, by looking for its pointer in the
    // fake context's list. The tests otherwise call OnIdle themselves, so that each tick happens
    // at a known point.
    bool ticked(MonitorGUI* window) const {
        return std::find(context.guiIdle.begin(), context.guiIdle.end(), window) != context.guiIdle.end();
    }
    // Goes through the module's own command, as a user's request would, then runs events so the
    // window is shown before it is looked up. Null means that not exactly one monitor is open.
    MonitorGUI* open() {
        module->executeCommand("VOR_monitor", "");
        pump(200);
        return openMonitor();
    }

    // The context is declared before the tree, so it is destroyed after the groups and modules
    // that were built with it. The three raw pointers own nothing: they point into the tree and
    // dangle once a test removes what they name.
    FakeEngineContext context{64};
    std::unique_ptr<VorbelGroup> top = makeGroup(context, nullptr);
    VorbelGroup* inner = nullptr;
    ProbeModule* module = nullptr;
    ProbeModule* other = nullptr;
};

// The port counts given in SetUp, one sample input, two sample outputs and one MIDI input, must
// come back as the column counts, with an empty list for the missing MIDI outputs. Texts start as
// "-" and "-oo" until a record brings news.
TEST_F(MonitorWindow, OpensOncePerModuleWithAColumnPerPort) {
    MonitorGUI* window = open();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetTitle(), wxString::FromUTF8(module->getName()));
    EXPECT_TRUE(module->isMonitoring());
    EXPECT_TRUE(ticked(window));
    EXPECT_EQ(window->audioInputs().size(), 1u);
    EXPECT_EQ(window->audioOutputs().size(), 2u);
    EXPECT_EQ(window->midiInputs().size(), 1u);
    EXPECT_EQ(window->midiOutputs().size(), 0u);
    EXPECT_EQ(window->audioOutputs()[1].label->GetLabel(), "Chn 2");
    EXPECT_EQ(window->midiInputs()[0].label->GetLabel(), "MIDI 1");
    EXPECT_EQ(window->audioInputs()[0].valueText->GetLabel(), "-");
    EXPECT_EQ(window->audioInputs()[0].peakText->GetLabel(), "-oo");
    EXPECT_GE(window->GetPosition().y, 50);
    // A second request while it is open makes no second window.
    module->executeCommand("VOR_monitor", "");
    pump(100);
    EXPECT_EQ(monitors().size(), 1u);
}

// The port record is filled by hand instead of by processing audio, so the exact number of ticks
// and the presence of new data are under the test's control.
TEST_F(MonitorWindow, TextsAndLightsFollowTheRecords) {
    MonitorGUI* window = open();
    ASSERT_NE(window, nullptr);
    PortMeter* out = module->getSampleOutMeter(1);
    out->clipped = 1;
    out->maxLevel = 0.5f;
    out->peakHold = 0.5f;
    out->signedPeak = -0.25f;
    // This flag is what tells the window that the record holds news; without it a tick leaves the
    // texts and the clip light as they are.
    out->updated = 1;
    window->OnIdle(16.7);
    const AudioColumn& column = window->audioOutputs()[1];
    EXPECT_EQ(column.peakText->GetLabel(), "-6.0");
    EXPECT_EQ(column.valueText->GetLabel(), "-0.250");
    EXPECT_TRUE(column.led->isOn());
    // Reading a record also empties it: the flag, the clip mark and the level return to zero, so
    // the next block is measured afresh.
    EXPECT_EQ(static_cast<int>(out->updated), 0);
    EXPECT_EQ(static_cast<int>(out->clipped), 0);
    EXPECT_EQ(static_cast<float>(out->maxLevel), 0.0f);
    // The other columns had nothing new.
    EXPECT_EQ(window->audioOutputs()[0].valueText->GetLabel(), "-");

    // The clip light counts down with new data only: dark on the 30th tick.
    for (int tick = 2; tick <= 29; ++tick) {
        out->updated = 1;
        window->OnIdle(16.7);
    }
    EXPECT_TRUE(column.led->isOn());
    window->OnIdle(16.7);  // no data: no tick
    EXPECT_TRUE(column.led->isOn());
    out->updated = 1;
    window->OnIdle(16.7);
    EXPECT_FALSE(column.led->isOn());

    // MIDI lights go dark 500 ms after their flash, news or not.
    MIDIEvent note;
    // The low half of the status byte is the channel counted from zero: 0x92 is a note on for
    // index 2, so the third light flashes and the first stays dark.
    note.status = 0x92;
    note.data1 = 60;
    markMIDIChannels(*module->getMIDIInActivity(0), &note, 1);
    window->OnIdle(16.7);
    const MIDIColumn& midi = window->midiInputs()[0];
    EXPECT_TRUE(midi.leds[2]->isOn());
    EXPECT_FALSE(midi.leds[0]->isOn());
    // No sample record is marked as updated in these ticks, yet the time runs. At 16.7 a tick,
    // counting the one that lit the light, 29 ticks make 484.3 and 30 make 501, so the light is on
    // after the loop and dark one tick later.
    for (int tick = 2; tick <= 29; ++tick)
        window->OnIdle(16.7);
    EXPECT_TRUE(midi.leds[2]->isOn());
    window->OnIdle(16.7);
    EXPECT_FALSE(midi.leds[2]->isOn());
}

// A real click on the button must undo everything the opening did: the window goes, the module
// stops metering and the idle registration is dropped. The second opening shows that no trace of
// the first window keeps the module from getting a new one.
TEST_F(MonitorWindow, TheCloseButtonEndsMonitoring) {
    MonitorGUI* window = open();
    ASSERT_NE(window, nullptr);
    clickCentre(window->FindWindow(MonitorGUI::kCloseId));
    pump(200);
    EXPECT_TRUE(monitors().empty());
    EXPECT_FALSE(module->isMonitoring());
    EXPECT_TRUE(context.guiIdle.empty());
    // Open again afterwards.
    EXPECT_NE(open(), nullptr);
}

// What the engine metered while the module was last monitored is no news
// to a window opened later: a clipping block of 2.0 left unread at the close
// shows neither its clip, nor +6.0, nor its value, though the module is not
// processed since; the first block metered after the opening shows alone.
TEST_F(MonitorWindow, AReopenedWindowShowsNothingOfTheLastMonitoring) {
    MonitorGUI* window = open();
    ASSERT_NE(window, nullptr);
    PortMeter* out = module->getSampleOutMeter(1);
    const std::vector<Sample> loud(64, Sample(2.0)), quiet(64, Sample(0.1));
    // The decay factor halves a level every tenth of a second: a block of 64 samples at 48000
    // lasts 1.33 ms, which gives 0.5 to the power 0.0133, about 0.991.
    const double seconds = 64.0 / 48000.0, decay = std::pow(0.5, 10.0 * seconds);
    out->update(loud.data(), loud.size(), decay, seconds);
    window->OnIdle(16.7);
    EXPECT_EQ(window->audioOutputs()[1].peakText->GetLabel(), "+6.0");
    out->update(loud.data(), loud.size(), decay, seconds);  // metered, never read
    // The MIDI activity is left unread in the same way, so the check after reopening covers the
    // lights as well as the texts.
    MIDIEvent note;
    note.status = 0x92;
    markMIDIChannels(*module->getMIDIInActivity(0), &note, 1);
    // A forced close cannot be refused by the window; the events after it let the deletion finish,
    // so the next opening builds a new window instead of finding this one.
    window->Close(true);
    pump(50);
    ASSERT_FALSE(module->isMonitoring());

    window = open();
    ASSERT_NE(window, nullptr);
    // The first tick is where stale data would appear. The module and its records outlived the old
    // window, so the record read here is the same object that took the unread loud block.
    window->OnIdle(16.7);
    const AudioColumn& column = window->audioOutputs()[1];
    EXPECT_EQ(column.peakText->GetLabel(), "-oo");
    EXPECT_EQ(column.valueText->GetLabel(), "-");
    EXPECT_FALSE(column.led->isOn());
    EXPECT_EQ(column.meterLevel, 0.0f);
    EXPECT_FALSE(window->midiInputs()[0].leds[2]->isOn());

    // A level of 0.1 is -20 dB exactly. Had the earlier 2.0 survived in the held peak, this text
    // would still read "+6.0".
    out->update(quiet.data(), quiet.size(), decay, seconds);
    window->OnIdle(16.7);
    EXPECT_EQ(column.peakText->GetLabel(), "-20.0");
    EXPECT_EQ(column.valueText->GetLabel(), "0.100");
    EXPECT_FALSE(column.led->isOn());
    // The expected value goes through Sample first, so it is rounded in the same steps as the
    // metered one whether Sample is float or double.
    EXPECT_EQ(column.meterLevel, static_cast<float>(Sample(0.1)));
}

TEST_F(MonitorWindow, ClosesWithItsModuleNotWithAnother) {
    MonitorGUI* window = open();
    ASSERT_NE(window, nullptr);
    // removeChild hands over ownership, and the reset frees the module at once. Removing a sibling
    // must leave this window open.
    inner->removeChild(other->getUID(), true, true).reset();
    pump(50);
    EXPECT_EQ(openMonitor(), window);
    inner->removeChild(module->getUID(), true, true).reset();
    // No tick and no event ran since the removal, so the window learned of it during the removal
    // itself. It is off the idle list already, while the window object lives on until the events
    // below delete it, which is why it can still be asked here.
    EXPECT_TRUE(window->isModuleGone());
    EXPECT_FALSE(ticked(window));
    pump(100);
    EXPECT_TRUE(monitors().empty());
}

// Here the module goes as part of its group and is not removed by itself. The tick is called
// directly, before any events run, so the window still exists when it is asked whether its module
// is gone.
TEST_F(MonitorWindow, ClosesWhenAGroupAboveItsModuleIsDeleted) {
    MonitorGUI* window = open();
    ASSERT_NE(window, nullptr);
    top->removeChild(inner->getUID(), true, true).reset();
    window->OnIdle(16.7);
    EXPECT_TRUE(window->isModuleGone());
    EXPECT_FALSE(ticked(window));
    pump(100);
    EXPECT_TRUE(monitors().empty());
}

TEST_F(MonitorWindow, AModuleFreedWithoutNoticeClosesItsWindowOnTheNextTick) {
    // No group tells this window anything: only the tick's lookup by UID
    // can find that the module went.
    auto loose = std::make_unique<ProbeModule>(PortCounts{.sampleIn = 1, .sampleOut = 1});
    // Outside any group, the module has to be given its context by hand before its command can
    // open a window.
    ASSERT_TRUE(loose->init(&context, context.getDSPInfo()));
    loose->executeCommand("VOR_monitor", "");
    pump(100);
    MonitorGUI* window = openMonitor();
    ASSERT_NE(window, nullptr);
    loose.reset();
    // The window is still registered after the module was freed, which shows that nobody told it.
    // The tick that follows must find this out without touching the freed module.
    ASSERT_TRUE(ticked(window));
    window->OnIdle(16.7);
    EXPECT_TRUE(window->isModuleGone());
    EXPECT_FALSE(ticked(window));
    pump(100);
    EXPECT_TRUE(monitors().empty());
}

// The columns are built for the ports the group had at the opening, so a change from one input to
// two ends the window although the group itself lives on. Because it lives on, its monitoring flag
// can still be read at the end.
TEST_F(MonitorWindow, AGroupsWindowClosesWhenItsPortsChange) {
    ASSERT_TRUE(setGroupPorts(*inner, PortCounts{.sampleIn = 1, .sampleOut = 1}));
    inner->executeCommand("VOR_monitor", "");
    pump(100);
    MonitorGUI* window = openMonitor();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(inner->isMonitoring());
    ASSERT_TRUE(setGroupPorts(*inner, PortCounts{.sampleIn = 2, .sampleOut = 1}));
    EXPECT_TRUE(window->isModuleGone());
    pump(100);
    EXPECT_TRUE(monitors().empty());
    EXPECT_FALSE(inner->isMonitoring());
}

// The panel is made directly here, so the test registers it for idle calls itself. Two inputs and
// two outputs give two columns, which shows that outputs get none.
TEST_F(MonitorWindow, LevelMeterPanelShowsOneColumnPerInput) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "level meter");
    auto* meter = addModule<ProbeModule>(*inner, context, PortCounts{.sampleIn = 2, .sampleOut = 2});
    auto* panel = new AudioLevelMeterGUI(*meter, frame);
    context.addGuiIdleListener(panel);
    ASSERT_EQ(panel->columns().size(), 2u);
    EXPECT_EQ(panel->columns()[1].label->GetLabel(), "Channel 2");
    PortMeter* in = meter->getSampleInMeter(1);
    // The held peak and the current level differ on purpose: 2.0 reads "+6.0", where the level of
    // 1.0 would read "+0.0", so the text must come from the held peak. The value has four decimals
    // here, against three in the monitor window.
    in->peakHold = 2.0f;
    in->signedPeak = 0.12345f;
    in->maxLevel = 1.0f;
    in->updated = 1;
    panel->OnIdle(16.7);
    EXPECT_EQ(panel->columns()[1].peakText->GetLabel(), "+6.0");
    EXPECT_EQ(panel->columns()[1].valueText->GetLabel(), "0.1235");
    EXPECT_EQ(panel->columns()[0].valueText->GetLabel(), "-");
    // A module without inputs: an empty panel.
    auto* none = new AudioLevelMeterGUI(*other, frame);
    EXPECT_TRUE(none->columns().empty());
    // Destroying the frame takes both panels with it, and the registered one must leave the idle
    // list on its way, or the context would keep a pointer to a deleted panel.
    frame->Destroy();
    pump(50);
    EXPECT_TRUE(context.guiIdle.empty());
}

// A huge sample on one channel leaves the other channel's meter in the
// panel: its value text does not grow to 44 characters.
TEST_F(MonitorWindow, AHugeValueKeepsTheNextMeterInThePanel) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "level meter");
    auto* meter = addModule<ProbeModule>(*inner, context, PortCounts{.sampleIn = 2, .sampleOut = 2});
    auto* panel = new AudioLevelMeterGUI(*meter, frame);
    frame->Fit();
    frame->Show();
    pump(50);
    // The width is taken before the huge value arrives, so it is the room that both columns had
    // with their short starting texts.
    const int width = panel->GetClientSize().GetWidth();
    PortMeter* in = meter->getSampleInMeter(0);
    in->peakHold = 3e38f;
    in->signedPeak = 3e38f;
    in->maxLevel = 1.0f;
    in->updated = 1;
    panel->OnIdle(16.7);
    // The layout is redone with the new text in place; otherwise the columns would keep their old
    // places and the check below would prove nothing.
    panel->Layout();
    pump(50);
    EXPECT_EQ(panel->columns()[0].valueText->GetLabel(), "3.0000e+38");
    const wxRect second = panel->columns()[1].meter->GetRect();
    EXPECT_GT(second.GetWidth(), 0);
    EXPECT_LE(second.GetRight(), width) << "the second meter left the panel";
    frame->Destroy();
    pump(50);
}

// A Level Meter's panel and a monitor window on the same meter: the
// window opening leaves the panel's held peak, and each shows every block
// whichever of the two reads first.
TEST_F(MonitorWindow, ALevelMeterPanelAndAMonitorWindowShowTheSameBlocks) {
    AudioLevelMeter meter;
    ModuleHarness h(meter, 512, 44100);
    // Each of the three blocks has one peak of its own, 0.5, -0.25 and 0.125, so a text tells
    // which block it came from. The peaks fall from block to block, which makes a held peak differ
    // from the current one.
    std::vector<double> signal(3 * 512, 0.0);
    signal[3] = 0.5;
    signal[512 + 7] = -0.25;
    signal[1024 + 1] = 0.125;
    h.setInput(0, signal);
    auto* frame = new wxFrame(nullptr, wxID_ANY, "level meter");
    auto* panel = new AudioLevelMeterGUI(meter, frame);
    const AudioColumn& shown = panel->columns()[0];
    h.runBlocks(512);
    panel->OnIdle(16.7);
    EXPECT_EQ(shown.peakText->GetLabel(), "-6.0");
    EXPECT_EQ(shown.valueText->GetLabel(), "0.5000");

    int x = -1, y = -1;
    // The window is made directly and joins after the first block. It must not show that block's
    // 0.5: its peak starts with the second block, where 0.25 is -12.04 dB.
    auto* window = new MonitorGUI(nullptr, &meter, 2, 2, 0, 0, x, y);
    const AudioColumn& monitored = window->audioInputs()[0];
    h.runBlocks(512);
    window->OnIdle(16.7);
    panel->OnIdle(16.7);
    EXPECT_EQ(shown.peakText->GetLabel(), "-6.0") << "held for a second, window or not";
    EXPECT_EQ(shown.valueText->GetLabel(), "-0.2500");
    EXPECT_EQ(monitored.peakText->GetLabel(), "-12.0") << "the window starts from its opening";
    EXPECT_EQ(monitored.valueText->GetLabel(), "-0.250");

    // The reading order is reversed for this block: the window read first before, the panel does
    // now. A reader that used up the news for the other would leave an old value in one of the two
    // texts.
    h.runBlocks(512);
    panel->OnIdle(16.7);
    window->OnIdle(16.7);
    EXPECT_EQ(shown.valueText->GetLabel(), "0.1250");
    EXPECT_EQ(monitored.valueText->GetLabel(), "0.125");
    EXPECT_EQ(monitored.peakText->GetLabel(), "-12.0");
    // The meter is a local of this test, so both windows have to be gone before it is. Their
    // deletion must also switch monitoring off without a close having been asked for.
    window->Destroy();
    frame->Destroy();
    pump(50);
    EXPECT_FALSE(meter.isMonitoring());
}

// The monitors' own panels come from makeModulePanel; the level meter's
// is registered for idle calls and leaves them when its module goes, before
// its window is destroyed on a later tick.
TEST_F(MonitorWindow, MonitorsGetTheirOwnPanels) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "monitor panels");
    // The frame serves both as parent and as window argument, so all panels made here are
    // destroyed with it.
    const auto panelOf = [&](Vorbel& m) { return makeModulePanel(frame, m, frame, 100); };
    EXPECT_NE(dynamic_cast<MIDIMonitorGUI*>(panelOf(*addModule<MIDIMonitor>(*inner, context))), nullptr);
    EXPECT_NE(dynamic_cast<MIDIMonitorGUI*>(panelOf(*addModule<MIDIMonitor2>(*inner, context, 0))), nullptr);
#if VORBEL_HAS_DISCRETE
    EXPECT_NE(dynamic_cast<MIDIMonitorGUI*>(panelOf(*addModule<DiscreteMonitor>(*inner, context))), nullptr);
#endif
    EXPECT_NE(dynamic_cast<WaveViewContained*>(panelOf(*addModule<WaveViewer>(*inner, context, 2u, true))), nullptr);

    // This meter is held outside the groups so that the test decides when it is freed, apart from
    // the panel that shows it.
    auto meter = std::make_unique<AudioLevelMeter>();
    ASSERT_TRUE(meter->init(&context, context.getDSPInfo()));
    // The panels made above may have registered too, so the count is compared with this starting
    // value, not with zero.
    const std::size_t listeners = context.guiIdle.size();
    auto* panel = dynamic_cast<AudioLevelMeterGUI*>(panelOf(*meter));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->columns().size(), 2u);
    EXPECT_EQ(context.guiIdle.size(), listeners + 1);
    // The order matters: the panel has to let go of its module before the module is freed, because
    // the panel itself lives until the frame is destroyed and may get a tick in between.
    panel->moduleGoing();
    EXPECT_EQ(context.guiIdle.size(), listeners);
    meter.reset();
    panel->OnIdle(20.0);  // reaches nothing
    frame->Destroy();
    pump(50);
    EXPECT_EQ(context.guiIdle.size(), listeners);
}

} // namespace monitor_gui_test
} // namespace kestro::test
