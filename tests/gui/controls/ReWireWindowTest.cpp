// The "ReWire Devices" window on the display, on the fake ReWire library:
// rows for the offered devices, their stored settings, and Apply clamping
// what is typed, with real clicks and keys (xdotool). Leaves
// rewire-devices.png in the working folder.

#include "engine/config/Config.h"
#include "engine/factory/ReWireDeviceFactory.h"
#include "gui/windows/ReWireDevicesConfigGUI.h"
#include "tests/gui/controls/GuiTestSupport.h"
#include "tests/plugin/rewire/ReWireFixture.h"

#include <wx/checkbox.h>
#include <wx/filename.h>
#include <wx/textctrl.h>

#include <chrono>
#include <functional>

namespace kestro::test {
namespace rewire_window_test {

using namespace gui_support;

// Pumps until the condition holds (or 10 s pass); answers the condition.
bool pumpUntil(const std::function<bool()>& condition) {
    // The steady clock keeps the ten-second limit right even if the system time is changed while
    // waiting.
    const auto give = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition() && std::chrono::steady_clock::now() < give)
        pump(20);
    // Asked once more after the loop, so a condition that came true during the last pump still
    // counts.
    return condition();
}

// The fallback -99 is a value no case here stores, so a test can tell a key that was never written
// from a stored 0.
std::int32_t stored(const std::string& key, std::int32_t fallback = -99) {
    std::int32_t v = fallback;
    readConfigInt(key, v);
    return v;
}

// Each test gets a fresh window over an open mixer. The helpers send real input and then pump
// until the window shows its effect, because keys and clicks arrive through the event loop and not
// within the call.
class ReWireWindow : public ReWireFixture {
protected:
    void SetUp() override {
        ReWireFixture::SetUp();
        // The mixer is opened before the window is built, as the window lists its devices. The
        // first number after a name is the audio count its row starts with: 4 for Synth, 2 for
        // Drums.
        openMixer("Synth:4:16;Kestro Vorbel Device:2:8;Drums:2:0");
        window_ = new ReWireDevicesConfigGUI(nullptr, wxPoint(40, 40));
        window_->Move(40, 40);
        window_->Show();
        window_->Raise();
        // Real clicks need a window that exists on the X display, so wait for its id as well as
        // for its being shown.
        ASSERT_TRUE(pumpUntil([&] { return window_->IsShownOnScreen() && xidOf(window_) != 0; }));
    }
    void TearDown() override {
        // Destroying a top-level window is deferred, so the pump lets the deletion happen before
        // the base fixture takes down what the window was using.
        window_->Destroy();
        pump(50);
        ReWireFixture::TearDown();
    }

    void clickRow(long row) {
        wxRect rect;
        ASSERT_TRUE(window_->list()->GetItemRect(row, rect));
        clickAt(window_->list(), rect.x + 20, rect.y + rect.height / 2);
        ASSERT_TRUE(pumpUntil([&] { return window_->selectedRow() == row; }));
    }
    void type(wxTextCtrl* box, const std::string& text) {
        typeIntoBox(box, text);
        // Waits for the whole text, so that a following Apply cannot read a half-typed number.
        ASSERT_TRUE(pumpUntil([&] { return box->GetValue().utf8_string() == text; })) << text;
    }
    // Apply clicked; done when the boxes show what was stored.
    void apply(const std::string& audio, const std::string& midi) {
        clickCentre(window_->applyButton());
        EXPECT_TRUE(pumpUntil([&] {
            return window_->audioBox()->GetValue().utf8_string() == audio &&
                   window_->midiBox()->GetValue().utf8_string() == midi;
        })) << audio << " " << midi;
    }

    ReWireDevicesConfigGUI* window_ = nullptr;
};

TEST_F(ReWireWindow, ApplyStoresWhatTheFactoryWillUse) {
    wxListView* list = window_->list();
    ASSERT_EQ(list->GetItemCount(), 2) << "our own device is not listed";
    EXPECT_EQ(list->GetItemText(0).utf8_string(), "Synth");
    EXPECT_EQ(list->GetItemText(1).utf8_string(), "Drums");
    EXPECT_FALSE(window_->audioBox()->IsEnabled());
    EXPECT_FALSE(window_->launchBox()->IsEnabled());

    // Without a row Apply changes nothing.
    clickCentre(window_->applyButton());
    // Nothing is expected to change, so there is no condition to wait for, only a fixed time in
    // which a wrong write could show.
    pump(100);
    EXPECT_EQ(stored("ReWireDevices.Synth.AudioChannels"), -99);

    clickRow(0);
    EXPECT_TRUE(window_->audioBox()->IsEnabled());
    // Nothing is stored for Synth yet, so these are the defaults: all 4 audio channels, 2 MIDI,
    // launch ticked.
    EXPECT_EQ(window_->audioBox()->GetValue(), "4");
    EXPECT_EQ(window_->midiBox()->GetValue(), "2");
    EXPECT_TRUE(window_->launchBox()->GetValue());

    struct Case {
        const char* audio;
        const char* midi;
        const char* shownAudio;
        const char* shownMidi;
        std::int32_t storedAudio;
        std::int32_t storedMidi;
    };
    // The rows build on each other. Audio 9 and 0 both become 4, Synth's full count; MIDI 300 and
    // -3 become 0, while 256 is kept. Text that is not a number keeps the stored value: "abc"
    // leaves the 3 of the row before, "1x" leaves 256.
    const Case cases[] = {
        {"9", "300", "4", "0", 4, 0},
        {"3", "16", "3", "16", 3, 16},
        {"abc", "-3", "3", "0", 3, 0},
        {"0", "256", "4", "256", 4, 256},
        {"99999999999999999999", "1x", "4", "256", 4, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.audio) + " / " + c.midi);
        type(window_->audioBox(), c.audio);
        type(window_->midiBox(), c.midi);
        apply(c.shownAudio, c.shownMidi);
        EXPECT_EQ(stored("ReWireDevices.Synth.AudioChannels"), c.storedAudio);
        EXPECT_EQ(stored("ReWireDevices.Synth.MIDIChannels"), c.storedMidi);
        EXPECT_EQ(stored("ReWireDevices.Synth.AutoLaunch"), 1);
    }
    clickCentre(window_->launchBox());
    ASSERT_TRUE(pumpUntil([&] { return !window_->launchBox()->GetValue(); }));
    clickCentre(window_->applyButton());
    // Apply leaves the boxes as they are here, so the wait polls the stored setting instead.
    EXPECT_TRUE(pumpUntil([] { return stored("ReWireDevices.Synth.AutoLaunch") == 0; }));

    // Another row shows its own settings; deselecting empties the fields.
    clickRow(1);
    EXPECT_EQ(window_->audioBox()->GetValue(), "2");
    // Still ticked although Synth now stores 0: the setting belongs to one device.
    EXPECT_TRUE(window_->launchBox()->GetValue());
    const wxImage shot = grabWindow(window_);
    ASSERT_TRUE(shot.IsOk());
    shot.SaveFile(wxFileName::GetTempDir() + "/rewire-devices.png", wxBITMAP_TYPE_PNG);
    focus(window_);
    // Ctrl+Space toggles the row that has the keyboard focus, so the list must hold the focus
    // first; the row is the one just clicked.
    window_->list()->SetFocus();
    pump(60);
    keys("ctrl+space");
    EXPECT_TRUE(pumpUntil([&] { return window_->selectedRow() == -1; }));
    EXPECT_EQ(window_->audioBox()->GetValue(), "0");
    EXPECT_FALSE(window_->midiBox()->IsEnabled());
}

// A module keeps the ports it was made with; the next one gets the new ones.
TEST_F(ReWireWindow, AChangeReachesModulesMadeAfterIt) {
    ReWireDeviceFactory factory;
    factory.addDevices(ReWireManager::instance());
    std::unique_ptr<Vorbel> before(factory.create(&context_, "Synth"));
    ASSERT_NE(before, nullptr);
    // The ports are counted on an initialised module, made while the default of 4 still held.
    ASSERT_TRUE(before->init(&context_, context_.getDSPInfo()));
    clickRow(0);
    type(window_->audioBox(), "1");
    apply("1", "2");
    std::vector<ChannelInfo> audio;
    before->getChannelsOfKind(DirectionOutput, static_cast<int>(PortKind::Sample), audio);
    EXPECT_EQ(audio.size(), 4u);
    before.reset();
    // The same factory serves again without its devices being added anew, so the changed count has
    // to be picked up after addDevices.
    std::unique_ptr<Vorbel> after(factory.create(&context_, "Synth"));
    ASSERT_NE(after, nullptr);
    ASSERT_TRUE(after->init(&context_, context_.getDSPInfo()));
    // Emptied so that the first module's four ports cannot enter the second count.
    audio.clear();
    after->getChannelsOfKind(DirectionOutput, static_cast<int>(PortKind::Sample), audio);
    EXPECT_EQ(audio.size(), 1u);
}

} // namespace rewire_window_test
} // namespace kestro::test
