// The MIDI file player's panel on the display: the transport follows the
// file state, Play and Stop, the speed box and slider, the position line
// following playback, drops, list names that differ only in case, and the
// panel used while another thread plays the player's blocks.
// MIDI files come from Debian's csvmidi at test time.

#include "engine/media/MediaPool.h"
#include "engine/parameters/Parameter.h"
#include "gui/controls/Choice.h"
#include "gui/controls/Slider.h"
#include "gui/controls/StaticText.h"
#include "gui/controls/TextBox.h"
#include "gui/panels/MIDIFilePlayerGUI.h"
#include "gui/panels/ModulePanels.h"
#include "modules/midiseq/MIDIFilePlayer.h"
#include "tests/engine/media/MediaTestTools.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/gui/controls/GuiTestSupport.h"

#include <wx/bmpbuttn.h>
#include <wx/statusbr.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kestro::test {
namespace midi_file_player_panel_test {

using namespace gui_support;
using P = MIDIFilePlayer;
using G = MIDIFilePlayerGUI;

constexpr int kFirstId = 7600;

class MIDIPlayerPanel : public media_test_tools::PoolFixture {
protected:
    void SetUp() override {
        PoolFixture::SetUp();
        harness = std::make_unique<ModuleHarness>(player, 512, 44100);
    }
    void open() {
        frame = new TestFrame("MIDI file player panel", wxSize(420, 330));
        frame->CreateStatusBar(1);
        gui = dynamic_cast<G*>(makeModulePanel(frame, player, frame, kFirstId));
        ASSERT_NE(gui, nullptr);
        frame->showNow();
    }
    void TearDown() override {
        // At once, while the player lives: the speed box commits as it loses the focus.
        delete frame;
        frame = nullptr;
        pump(50);
        harness.reset();
        PoolFixture::TearDown();
    }
    // A file of `quarters` quarter notes (480 ticks each) with a short note
    // on each of the first `notes`, by csvmidi.
    std::string midi(const std::string& name, int quarters, int notes = 1) {
        const std::string path = folder_ / name;
        std::ofstream csv(path + ".csv");
        csv << "0, 0, Header, 1, 1, 480\n1, 0, Start_track\n1, 0, Tempo, 500000\n";
        for (int k = 0; k < notes; ++k)
            csv << "1, " << k * 480 << ", Note_on_c, 0, 60, 90\n1, " << k * 480 + 10 << ", Note_off_c, 0, 60, 0\n";
        csv << "1, " << quarters * 480 << ", End_track\n0, 0, End_of_file\n";
        csv.close();
        EXPECT_EQ(std::system(("csvmidi '" + path + ".csv' '" + path + "'").c_str()), 0);
        return path;
    }
    void choose(const std::string& path) {
        Parameter* p = player.getParameter(P::FileChoiceId);
        player.setParameter(p, pool().getShortcutName(path));
        player.fireParameterUpdate(p, true);
    }
    wxWindow* at(G::Control k) { return gui->control(k); }
    std::string statusText() { return std::string(frame->GetStatusBar()->GetStatusText(0).utf8_str()); }
    void typeSpeed(const std::string& text) {
        focus(frame);
        gui->speedText()->SetFocus();
        pump(60);
        keys("ctrl+a");
        xdo("type --delay 20 -- '" + text + "'");
        keys("Return");
        pump(60);
    }

    P player{1};
    std::unique_ptr<ModuleHarness> harness;
    TestFrame* frame = nullptr;
    G* gui = nullptr;
};

TEST_F(MIDIPlayerPanel, TransportFollowsTheFileAndPlayStop) {
    const std::string path = midi("song.mid", 32);
    ASSERT_EQ(pool().internalizeIEEE(path), MediaPool::kLoaded);
    open();
    gui->onIdle(20);
    for (G::Control k : {G::Home, G::Play, G::Stop, G::Position})
        EXPECT_FALSE(at(k)->IsEnabled()) << k;
    EXPECT_EQ(gui->positionSlider()->GetValue(), 0);
    EXPECT_EQ(gui->getParameter(kFirstId + G::Loop - 1), player.getParameter(P::LoopModeId));
    EXPECT_EQ(gui->getParameter(kFirstId + G::FileList - 1), player.getParameter(P::FileChoiceId));
    EXPECT_EQ(gui->getParameter(kFirstId + G::Play - 1), nullptr);

    // A file chosen while "Play" is off: the next idle tick enables the
    // transport, stop excepted.
    choose(path);
    gui->refreshFromModule({P::FileChoiceId});
    gui->onIdle(20);
    EXPECT_TRUE(at(G::Home)->IsEnabled());
    EXPECT_TRUE(at(G::Play)->IsEnabled());
    EXPECT_TRUE(at(G::Position)->IsEnabled());
    EXPECT_FALSE(at(G::Stop)->IsEnabled());

    clickCentre(at(G::Play));
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(statusText(), "Playing");
    EXPECT_TRUE(at(G::Stop)->IsEnabled());
    EXPECT_FALSE(at(G::Play)->IsEnabled());

    // Eight quarter notes of playback: the line and the slider follow at the
    // next slow idle step (8 / 32 of the file: 250 of 1000).
    for (int k = 0; k < 345; ++k)  // 345 x 512 / 22050 = 8.01 quarter notes
        player.connectListeners();
    gui->onIdle(1000);  // the file change's reset to the start
    gui->onIdle(1000);
    EXPECT_EQ(std::string(gui->info()->GetLabel().utf8_str()), "trks:1 bpm:120.00 4/4 ppq:8.01/32.00");
    EXPECT_EQ(gui->positionSlider()->GetValue(), 250);
    pump(100);
    const wxImage shot = grabWindow(frame);
    shot.SaveFile(wxString::FromUTF8(folder_ / "panel.png"), wxBITMAP_TYPE_PNG);
    if (const char* keep = std::getenv("VORBEL_KEEP_SCREENSHOTS"))
        shot.SaveFile(wxString::FromUTF8(std::string(keep) + "/midi-file-player-panel.png"), wxBITMAP_TYPE_PNG);

    clickCentre(at(G::Stop));
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(statusText(), "Stopped");
    EXPECT_FALSE(at(G::Stop)->IsEnabled());
    EXPECT_TRUE(at(G::Play)->IsEnabled());
}

// "2" sets the speed and its slider (trunc((2 - 0.001) / (32 - 0.001) x 255)
// = 15); "40" and a word put the value's text back.
TEST_F(MIDIPlayerPanel, SpeedBoxTakesNumbersInTheUserRange) {
    open();
    typeSpeed("2");
    double speed = 0.0;
    player.getParameter(P::SpeedId)->getValue(speed);
    EXPECT_DOUBLE_EQ(speed, 2.0);
    EXPECT_EQ(gui->speedSlider()->GetValue(), 15);
    std::string shown;
    player.getValueText(player.getParameter(P::SpeedId), shown);
    for (const char* refused : {"40", "fast"}) {
        typeSpeed(refused);
        EXPECT_EQ(std::string(gui->speedText()->GetValue().utf8_str()), shown) << refused;
        player.getParameter(P::SpeedId)->getValue(speed);
        EXPECT_DOUBLE_EQ(speed, 2.0) << refused;
    }
    EXPECT_EQ(statusText(), "Speed: " + shown);
}

TEST_F(MIDIPlayerPanel, DropsLoadEverythingAndChooseTheFirstMIDIFile) {
    const std::string b = midi("b.mid", 4), a = midi("a.MIDI", 4);
    const std::string wav = sox("c.wav", "-r 8000 -c 1 -b 16", "synth 0.1 sine 300");
    open();
    gui->dropFiles({b, wav, a});
    for (const std::string& path : {a, b, wav})
        EXPECT_NE(pool().find(path), nullptr) << path;
    EXPECT_EQ(player.getParameter(P::FileChoiceId)->getStringValue(), pool().getShortcutName(a));
    EXPECT_EQ(std::string(gui->fileList()->GetStringSelection().utf8_str()), pool().getShortcutName(a));
    EXPECT_TRUE(player.hasFile());
    // Already in the pool: nothing changes.
    gui->dropFiles({b});
    EXPECT_EQ(player.getParameter(P::FileChoiceId)->getStringValue(), pool().getShortcutName(a));
}

// Two names that differ only in case: the one removed is the one named.
TEST_F(MIDIPlayerPanel, ListNamesCompareExactly) {
    std::filesystem::create_directories(folder_ / "upper");
    const std::string lower = midi("take.mid", 4), upper = midi("upper/TAKE.mid", 4);
    ASSERT_EQ(pool().internalizeIEEE(upper), MediaPool::kLoaded);
    ASSERT_EQ(pool().internalizeIEEE(lower), MediaPool::kLoaded);
    open();
    ASSERT_EQ(gui->fileList()->GetCount(), 3u);
    gui->mediaFileRemoved(lower, "take.mid", kMediaMIDI);
    ASSERT_EQ(gui->fileList()->GetCount(), 2u);
    EXPECT_EQ(std::string(gui->fileList()->GetString(1).utf8_str()), "TAKE.mid");
}

// Blocks as the engine runs them, on a thread of their own: the sources'
// tick, then the pull of the MIDI output. Counts what it sees for the GUI
// thread, which waits on the counts.
class RenderThread {
public:
    RenderThread(P& player, ModuleHarness& harness) : player_(player), time_(harness.time()) {
        for (ChannelInfo& port : player.getChannels(DirectionOutput))
            if (port.kind == PortKind::MIDI && !out_)
                out_ = &port;
        events_.reserve(4 * P::kEventRoom);
        thread_ = std::thread([this] { run(); });
    }
    ~RenderThread() {
        done_.store(true, std::memory_order_release);
        thread_.join();
    }

    std::atomic<long> blocks{0}, noteOns{0}, controllers{0};
    // Quarter notes the last block moved on by, when it did not wrap.
    std::atomic<double> step{0.0};

private:
    void run() {
        while (!done_.load(std::memory_order_acquire)) {
            const double before = player_.position();
            player_.connectListeners();
            const double after = player_.position();
            events_.clear();
            player_.getMIDIOutput(out_, time_, events_);
            time_ += 512;
            for (const MIDIEvent& e : events_) {
                if ((e.status & 0xF0) == 0x90 && e.data2 > 0)
                    ++noteOns;
                else if ((e.status & 0xF0) == 0xB0)
                    ++controllers;
            }
            if (after > before)
                step.store(after - before);
            ++blocks;
            std::this_thread::yield();
        }
    }

    P& player_;
    ChannelInfo* out_ = nullptr;
    std::uint64_t time_;
    std::vector<MIDIEvent> events_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// The panel used by mouse and keyboard, with its idle ticks, while another
// thread plays the player's blocks (under ThreadSanitizer a race between
// the two is a report): the module does what the panel asks, and the
// panel's texts follow what the module plays.
TEST_F(MIDIPlayerPanel, PanelDrivesAndFollowsThePlayerWhileBlocksRunElsewhere) {
    const std::string path = midi("quarters.mid", 32, 32);
    ASSERT_EQ(pool().internalizeIEEE(path), MediaPool::kLoaded);
    open();
    RenderThread render(player, *harness);
    const auto waitBlocks = [&](long n) {
        const long until = render.blocks + n;
        return pumpUntil([&] { return render.blocks >= until; });
    };
    const auto infoText = [&] { return std::string(gui->info()->GetLabel().utf8_str()); };
    // The played position the information line shows, or -1 when it shows none.
    const auto shownPosition = [&](const char* bpm) {
        double ppq = -1.0;
        const std::string expected = std::string("trks:1 bpm:") + bpm + " 4/4 ppq:%lf/32.00";
        return std::sscanf(infoText().c_str(), expected.c_str(), &ppq) == 1 ? ppq : -1.0;
    };
    const auto parameter = [&](std::int32_t id) {
        double v = -1.0;
        player.getParameter(id)->getValue(v);
        return v;
    };

    choose(path);
    gui->refreshFromModule({P::FileChoiceId});
    ASSERT_TRUE(pumpUntil([&] {
        gui->onIdle(20);
        return at(G::Play)->IsEnabled();
    }));
    clickCentre(at(G::Loop));
    ASSERT_TRUE(pumpUntil([&] { return parameter(P::LoopModeId) == 1.0; }));

    // Play: more notes than the file holds, so the blocks went round its loop.
    clickCentre(at(G::Play));
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(statusText(), "Playing");
    EXPECT_TRUE(at(G::Stop)->IsEnabled());
    EXPECT_FALSE(at(G::Play)->IsEnabled());
    EXPECT_TRUE(pumpUntil([&] { return render.noteOns > 40; }));
    // One block at 120 BPM: 512 / 22050 quarter notes.
    EXPECT_TRUE(pumpUntil([&] { return std::abs(render.step - 512.0 / 22050.0) < 1e-9; })) << render.step;

    // The slow idle steps show the moving position on the line and the slider.
    std::set<double> positions;
    std::set<int> sliders;
    EXPECT_TRUE(pumpUntil([&] {
        gui->onIdle(1000);
        player.onNonGuiIdle();
        const double shown = shownPosition("120.00");
        EXPECT_TRUE(shown >= 0.0 && shown <= 32.0) << infoText();
        positions.insert(shown);
        sliders.insert(gui->positionSlider()->GetValue());
        return positions.size() >= 3 && sliders.size() >= 3;
    })) << infoText();

    // "2" in the speed box: the blocks move twice as far, the line shows 240 BPM.
    typeSpeed("2");
    EXPECT_EQ(parameter(P::SpeedId), 2.0);
    EXPECT_EQ(gui->speedSlider()->GetValue(), 15);
    EXPECT_TRUE(pumpUntil([&] { return std::abs(render.step - 1024.0 / 22050.0) < 1e-9; })) << render.step;
    EXPECT_TRUE(pumpUntil([&] {
        gui->onIdle(1000);
        return shownPosition("240.00") >= 0.0;
    })) << infoText();

    // Stop: the held notes are closed by controllers, then nothing moves.
    const long controllersBefore = render.controllers;
    clickCentre(at(G::Stop));
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(statusText(), "Stopped");
    EXPECT_TRUE(at(G::Play)->IsEnabled());
    EXPECT_FALSE(at(G::Stop)->IsEnabled());
    EXPECT_TRUE(pumpUntil([&] { return render.controllers > controllersBefore; }));
    ASSERT_TRUE(waitBlocks(2));
    const double stoppedAt = player.position();
    const long notesStopped = render.noteOns;
    ASSERT_TRUE(waitBlocks(50));
    EXPECT_EQ(player.position(), stoppedAt);
    EXPECT_EQ(render.noteOns, notesStopped);

    // A click on the position line a quarter of the way along from the end
    // away from the thumb (a click on the thumb moves nothing): the player
    // goes where the slider shows.
    const int before = gui->positionSlider()->GetValue();
    wxWindow* line = at(G::Position);
    clickAt(line, line->GetClientSize().x * (before > 500 ? 1 : 3) / 4, line->GetClientSize().y / 2);
    EXPECT_TRUE(pumpUntil([&] {
        const int v = gui->positionSlider()->GetValue();
        return v != before && v > 0 && v < 1000 && player.position() == v * 0.001 * 32.0;
    })) << gui->positionSlider()->GetValue() << " " << player.position();
    ASSERT_TRUE(waitBlocks(10));
    EXPECT_EQ(player.position(), gui->positionSlider()->GetValue() * 0.001 * 32.0);

    // To the start: the module, the line and the slider.
    clickCentre(at(G::Home));
    EXPECT_TRUE(pumpUntil([&] { return player.position() == 0.0; })) << player.position();
    EXPECT_EQ(shownPosition("240.00"), 0.0) << infoText();
    EXPECT_EQ(gui->positionSlider()->GetValue(), 0);

    // Play again from there: notes come and the line moves on from the start.
    const long notesAgain = render.noteOns;
    clickCentre(at(G::Play));
    EXPECT_TRUE(pumpUntil([&] { return render.noteOns > notesAgain; }));
    EXPECT_TRUE(pumpUntil([&] {
        gui->onIdle(1000);
        return shownPosition("240.00") > 0.0;
    })) << infoText();
}

} // namespace midi_file_player_panel_test
} // namespace kestro::test
