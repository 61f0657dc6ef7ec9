// The audio file modules' panels on the display: the Looper's panel (text
// boxes in dB and in the parameters' ranges, loop reports from the wave
// window, one wave window titled after the module and file, the file
// choice following the pool, drops) and the player's (time texts, the
// transport enabled by what the module reports, seeks from the slider).
// Sound files come from sox at test time.

#include "engine/media/MediaPool.h"
#include "engine/media/Streamer.h"
#include "engine/parameters/Parameter.h"
#include "gui/controls/CheckBox.h"
#include "gui/controls/Choice.h"
#include "gui/controls/Slider.h"
#include "gui/controls/StaticText.h"
#include "gui/controls/TextBox.h"
#include "gui/panels/AudioFileLooper2GUI.h"
#include "gui/panels/AudioFileStreamerGUI.h"
#include "gui/panels/LoopWaveFrame.h"
#include "gui/views/WaveView.h"
#include "modules/audiofile/AudioFileLooper2.h"
#include "modules/audiofile/AudioFileStreamer.h"
#include "tests/engine/media/MediaTestTools.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/gui/controls/ModulePanelFrame.h"

#include <wx/bmpbuttn.h>
#include <wx/dnd.h>
#include <wx/filename.h>
#include <wx/statusbr.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>

namespace kestro::test {
namespace audio_file_panels_test {

using namespace gui_support;
using L = AudioFileLooper2;
using G = AudioFileLooper2GUI;

constexpr int kFirstId = 7400;

double valueOf(Vorbel& module, std::int32_t id) {
    double v = 0.0;
    module.getParameter(id)->getValue(v);
    return v;
}

class LooperPanel : public media_test_tools::PoolFixture {
protected:
    void SetUp() override {
        PoolFixture::SetUp();
        path = sox("loop.wav", "-r 48000 -c 1 -b 16", "synth 1000s sine 300");
        ASSERT_EQ(pool().internalizeIEEE(path), MediaPool::kLoaded);
        looper = std::make_unique<L>();
        looper->applyName("Looper");
        choose("loop.wav");
        gui = openModulePanel<G>(frame, *looper, "looper panel", wxSize(760, 300), kFirstId);
        ASSERT_NE(gui, nullptr);
    }
    void TearDown() override {
        closeModulePanel(frame);
        looper.reset();
        PoolFixture::TearDown();
    }
    void choose(const std::string& name) {
        Parameter* p = looper->getParameter(L::AudioFileId);
        looper->setParameter(p, name);
        looper->fireParameterUpdate(p, true);
    }
    TextBox* box(G::Control k) { return dynamic_cast<TextBox*>(gui->control(k)); }
    Slider* slider(G::Control k) { return dynamic_cast<Slider*>(gui->control(k)); }
    void typeInto(G::Control k, const std::string& text) { typeIntoBox(box(k), text); }
    int sliderAt(std::int32_t id) {
        return static_cast<int>(looper->getParameter(id)->valueToNormalized() * 255.0);
    }

    std::string path;
    std::unique_ptr<L> looper;
    TestFrame* frame = nullptr;
    G* gui = nullptr;
};

TEST_F(LooperPanel, TextBoxesTakeNumbersInTheirRanges) {
    // Silence shows as -99999.0 and that text is refused again (below
    // -9999 dB): the value stays 0.
    looper->setParameter(looper->getParameter(L::MasterAmplitudeId), 0.0);
    gui->refreshFromModule({L::MasterAmplitudeId});
    EXPECT_EQ(box(G::kMasterText)->GetValue(), "-99999.0");
    typeInto(G::kMasterText, "-99999.0");
    EXPECT_EQ(valueOf(*looper, L::MasterAmplitudeId), 0.0);
    EXPECT_EQ(box(G::kMasterText)->GetValue(), "-99999.0");

    struct Case {
        G::Control box;
        std::int32_t id;
        const char* typed;
        double expected;
        G::Control slider;  // moved to the parameter's position; 0 for none
    };
    const Case cases[] = {
        {G::kMasterText, L::MasterAmplitudeId, "-6", std::pow(10.0, -6 * 0.05), G::kMasterSlider},
        {G::kFileText, L::FileAmplitudeId, "10", std::pow(10.0, 0.5), G::kFileSlider},
        {G::kBeatsText, L::BeatsId, "2.5", 2.5, G::kBeatsSlider},
        {G::kPitchText, L::PitchShiftId, "-300", -300.0, G::kPitchSlider},
        {G::kGrainText, L::GrainSizeId, "1000", 1000.0, G::kGrainSlider},
    };
    for (const Case& c : cases) {
        typeInto(c.box, c.typed);
        EXPECT_DOUBLE_EQ(valueOf(*looper, c.id), c.expected) << c.typed;
        EXPECT_EQ(slider(c.slider)->GetValue(), sliderAt(c.id)) << c.typed;
    }
    // Orig.BPM has no slider; the beats follow the tempo in the module.
    const int beatsSlider = slider(G::kBeatsSlider)->GetValue();
    typeInto(G::kTempoText, "90");
    EXPECT_DOUBLE_EQ(valueOf(*looper, L::TempoId), 90.0);
    EXPECT_EQ(slider(G::kBeatsSlider)->GetValue(), beatsSlider);
    // Refused: not a number, above the range, above +10 dB; the box shows
    // the value again.
    const Case refused[] = {
        {G::kBeatsText, L::BeatsId, "abc", 0, G::kBeatsSlider},
        {G::kGrainText, L::GrainSizeId, "5000", 0, G::kGrainSlider},
        {G::kFileText, L::FileAmplitudeId, "10.5", 0, G::kFileSlider},
    };
    for (const Case& c : refused) {
        const double before = valueOf(*looper, c.id);
        typeInto(c.box, c.typed);
        EXPECT_EQ(valueOf(*looper, c.id), before) << c.typed;
        EXPECT_NE(std::string(box(c.box)->GetValue().utf8_str()), c.typed);
    }
}

TEST_F(LooperPanel, SlidersSetTheirParameterAndTheStatusLine) {
    focus(frame);
    Slider* s = slider(G::kGrainSlider);
    s->SetFocus();
    pump(60);
    keys("Home");
    pump(100);
    EXPECT_DOUBLE_EQ(valueOf(*looper, L::GrainSizeId), 10.0);
    EXPECT_EQ(box(G::kGrainText)->GetValue().ToStdString().rfind("10", 0), 0u);
    EXPECT_TRUE(frame->GetStatusBar()->GetStatusText(0).StartsWith("Stretch Grain Size: "));
}

TEST_F(LooperPanel, LoopReportsSetInOrOutOrBoth) {
    struct Case {
        std::int32_t in, out;      // before
        std::int64_t start, end;   // reported
        std::int32_t wantIn, wantOut;
    };
    const Case cases[] = {
        {100, 500, 100, 600, 100, 600},  // only Out moved
        {100, 500, 200, 500, 200, 500},  // only In moved
        {100, 500, 50, 700, 50, 700},    // both
        {100, 500, 100, 500, 100, 500},  // neither: both set again
    };
    for (const Case& c : cases) {
        looper->setParameter(looper->getParameter(L::InPointId), c.in);
        looper->setParameter(looper->getParameter(L::OutPointId), c.out);
        gui->rangeSelected(nullptr, c.start, c.end);
        EXPECT_EQ(valueOf(*looper, L::InPointId), c.wantIn) << c.start << " " << c.end;
        EXPECT_EQ(valueOf(*looper, L::OutPointId), c.wantOut) << c.start << " " << c.end;
    }
}

TEST_F(LooperPanel, OneWaveWindowFollowsNameAndFileAndDragsTheLoop) {
    looper->setParameter(looper->getParameter(L::InPointId), 0);
    looper->setParameter(looper->getParameter(L::OutPointId), 999);
    clickCentre(gui->control(G::kEditLoop));
    LoopWaveFrame* wave = gui->waveWindow();
    ASSERT_NE(wave, nullptr);
    pump(300);
    EXPECT_EQ(wave->GetTitle(), "Looper / loop.wav");
    EXPECT_EQ(wave->length(), 1000u);
    EXPECT_DOUBLE_EQ(wave->loopStart(), 0.0);
    EXPECT_DOUBLE_EQ(wave->loopEnd(), 1.0);
    // "While Draging" is the default: reports during the drag.
    EXPECT_TRUE(wave->liveUpdate());
    // A second click only raises the window.
    clickCentre(gui->control(G::kEditLoop));
    EXPECT_EQ(gui->waveWindow(), wave);
    looper->applyName("Loop A");
    gui->titleChanged("Loop A");
    EXPECT_EQ(wave->GetTitle(), "Loop A / loop.wav");

    // At 2 frames a pixel the file fills 500 columns. The start edge dragged
    // to the middle: In follows, Out stays.
    focus(wave);
    WaveView* view = wave->view();
    for (int k = 0; k < 4; ++k)
        view->sendKey('+');
    EXPECT_EQ(wave->waveLayer().framesPerPixel(), 2u);
    view->Refresh();
    for (int k = 0; k < 100 && wave->waveLayer().startEdgeX() != 5; ++k)
        pump(20);
    ASSERT_EQ(wave->waveLayer().startEdgeX(), 5);
    const int y = view->GetClientSize().y / 2;
    moveTo(view, 6, y);
    xdo("mousedown 1");
    pump(60);
    moveTo(view, 130, y);
    moveTo(view, 255, y);
    xdo("mouseup 1");
    for (int k = 0; k < 100 && valueOf(*looper, L::InPointId) == 0.0; ++k)
        pump(20);
    EXPECT_NEAR(wave->loopStart(), 0.5, 0.02);
    EXPECT_EQ(valueOf(*looper, L::InPointId), std::trunc(wave->loopStart() * 1000));
    EXPECT_EQ(valueOf(*looper, L::OutPointId), 999.0);
    const wxImage shot = grabWindow(wave);
    // Beside the run's other files, not in the folder the test starts in.
    shot.SaveFile(wxFileName::GetTempDir() + "/looper-wave.png", wxBITMAP_TYPE_PNG);
    // A parameter change moves the markers.
    looper->setParameter(looper->getParameter(L::InPointId), 250);
    gui->refreshFromModule({L::InPointId});
    EXPECT_DOUBLE_EQ(wave->loopStart(), 0.25);

    // "On Release": the layer reports only when the mouse is released.
    auto* update = dynamic_cast<Choice*>(gui->control(G::kUpdateChoice));
    update->SetSelection(1);
    wxCommandEvent picked(wxEVT_CHOICE, gui->idOf(G::kUpdateChoice));
    picked.SetInt(1);
    update->GetEventHandler()->ProcessEvent(picked);
    EXPECT_FALSE(wave->liveUpdate());
    EXPECT_EQ(valueOf(*looper, L::UpdateLoopPointsId), 1.0);

    // Closing it lets the next click make a new one.
    wave->Close(true);
    pump(200);
    EXPECT_EQ(gui->waveWindow(), nullptr);
}

TEST_F(LooperPanel, FileChoiceFollowsThePoolAndDrops) {
    auto* choice = dynamic_cast<Choice*>(gui->control(G::kFile));
    EXPECT_EQ(choice->GetStringSelection(), "loop.wav");
    const unsigned before = choice->GetCount();
    const std::string second = sox("second.wav", "-r 48000 -c 2 -b 16", "synth 500s sine 200");
    ASSERT_EQ(pool().internalizeIEEE(second), MediaPool::kLoaded);
    EXPECT_EQ(choice->GetCount(), before + 1);
    EXPECT_EQ(choice->GetString(before), "second.wav");
    ASSERT_TRUE(pool().unloadFile(second));
    EXPECT_EQ(choice->GetCount(), before);
    // Entries the parameter no longer has go on a refresh, neighbours too.
    choice->Append("gone1.wav");
    choice->Append("gone2.wav");
    gui->refreshFromModule({L::AudioFileId});
    EXPECT_EQ(choice->GetCount(), before);
    EXPECT_EQ(choice->FindString("gone1.wav"), wxNOT_FOUND);
    EXPECT_EQ(choice->FindString("gone2.wav"), wxNOT_FOUND);

    // A MIDI file and a new WAV in one drop: both load, the WAV is chosen;
    // a file already in the pool changes nothing.
    const std::string csv = folder_ / "n.csv";
    std::ofstream(csv) << "0, 0, Header, 1, 1, 480\n1, 0, Start_track\n1, 0, Note_on_c, 0, 60, 90\n"
                          "1, 480, Note_off_c, 0, 60, 0\n1, 960, End_track\n0, 0, End_of_file\n";
    const std::string mid = folder_ / "n.mid";
    media_test_tools::runCommand("csvmidi '" + csv + "' '" + mid + "'");
    const std::string third = sox("third.wav", "-r 48000 -c 1 -b 16", "synth 300s sine 100");
    wxArrayString dropped;
    dropped.Add(wxString::FromUTF8(mid));
    dropped.Add(wxString::FromUTF8(third));
    auto* target = dynamic_cast<wxFileDropTarget*>(gui->GetDropTarget());
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(target->OnDropFiles(0, 0, dropped));
    EXPECT_EQ(looper->getParameter(L::AudioFileId)->getStringValue(), "third.wav");
    EXPECT_NE(pool().findMIDI(mid), nullptr);
    wxArrayString again;
    again.Add(wxString::FromUTF8(path));
    target->OnDropFiles(0, 0, again);
    EXPECT_EQ(looper->getParameter(L::AudioFileId)->getStringValue(), "third.wav");
    gui->refreshFromModule({L::AudioFileId});
    EXPECT_EQ(choice->GetStringSelection(), "third.wav");
}

// --- the player -----------------------------------------------------------------------------

TEST(AudioFileStreamerGUITimes, HoursMinutesSeconds) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "00:00:00"}, {59, "00:00:59"}, {61, "00:01:01"}, {5400, "01:30:00"}, {360000, "100:00:00"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(AudioFileStreamerGUI::timeText(seconds), text) << seconds;
}

class PlayerPanel : public media_test_tools::PoolFixture {
protected:
    void SetUp() override {
        PoolFixture::SetUp();
        Streamer::instance();
    }
    void open() {
        harness = std::make_unique<ModuleHarness>(player, 512, 44100);
        gui = openModulePanel<AudioFileStreamerGUI>(frame, player, "player panel", wxSize(300, 260), kFirstId);
        ASSERT_NE(gui, nullptr);
    }
    void TearDown() override {
        closeModulePanel(frame);
        harness.reset();
        // Its file closes while the streamer lives: the file's reader holds
        // the streamer it was opened with.
        owned.reset();
        if (Streamer* streamer = Streamer::get()) {
            EXPECT_TRUE(streamer->die(10000));
            Streamer::forgetInstance();
        }
        PoolFixture::TearDown();
    }
    std::unique_ptr<AudioFileStreamer> owned = std::make_unique<AudioFileStreamer>(2);
    AudioFileStreamer& player = *owned;
    std::unique_ptr<ModuleHarness> harness;
    TestFrame* frame = nullptr;
    AudioFileStreamerGUI* gui = nullptr;
};

TEST_F(PlayerPanel, WithoutAFileEverythingButOpenIsOff) {
    open();
    gui->onIdle(20);
    EXPECT_EQ(gui->fileLabel()->GetLabel(), "No file loaded");
    EXPECT_EQ(gui->timeLabel()->GetLabel(), "00:00:00 / 00:00:00");
    for (wxWindow* w : {static_cast<wxWindow*>(gui->homeButton()), static_cast<wxWindow*>(gui->playButton()),
                        static_cast<wxWindow*>(gui->stopButton()), static_cast<wxWindow*>(gui->slider())})
        EXPECT_FALSE(w->IsEnabled());
    EXPECT_TRUE(gui->openButton()->IsEnabled());
    EXPECT_EQ(gui->getParameter(kFirstId + 7), player.getParameter(AudioFileStreamer::LoopModeId));
    EXPECT_EQ(gui->getParameter(kFirstId + 3), nullptr);
}

TEST_F(PlayerPanel, AnOpenedFileEnablesTheTransportAndTheSliderSeeks) {
    // 100 s at 8 kHz, so the slider's thousandths are 800 frames.
    const std::string path = sox("long.wav", "-r 8000 -c 1 -b 16", "synth 100 sine 300");
    open();
    player.setParameter(player.getParameter(AudioFileStreamer::AudioFileId), path);
    ASSERT_TRUE(player.openFile(path));
    gui->onIdle(20);
    EXPECT_TRUE(gui->homeButton()->IsEnabled());
    EXPECT_TRUE(gui->playButton()->IsEnabled());
    EXPECT_TRUE(gui->slider()->IsEnabled());
    EXPECT_FALSE(gui->stopButton()->IsEnabled());
    gui->refreshFromModule({AudioFileStreamer::AudioFileId});
    EXPECT_EQ(gui->fileLabel()->GetLabel(), "File: long.wav");
    gui->onIdle(20);
    EXPECT_EQ(gui->timeLabel()->GetLabel(), "00:00:00 / 00:01:40");

    // Play: the module plays, Stop takes over, the status says so.
    clickCentre(gui->playButton());
    EXPECT_TRUE(player.isPlaying());
    EXPECT_FALSE(gui->playButton()->IsEnabled());
    EXPECT_TRUE(gui->stopButton()->IsEnabled());
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "Playing");
    // The thumb dragged shows the time under it and does not move playback.
    wxScrollEvent track(wxEVT_SCROLL_THUMBTRACK, gui->slider()->GetId(), 500);
    gui->slider()->SetValue(500);
    gui->slider()->GetEventHandler()->ProcessEvent(track);
    EXPECT_TRUE(gui->isDragging());
    EXPECT_EQ(gui->timeLabel()->GetLabel(), "00:00:50 / 00:01:40");
    harness->runBlocks(512);
    EXPECT_LT(player.getPosition(), 1024u);
    wxScrollEvent release(wxEVT_SCROLL_THUMBRELEASE, gui->slider()->GetId(), 500);
    gui->slider()->GetEventHandler()->ProcessEvent(release);
    EXPECT_FALSE(gui->isDragging());
    harness->runBlocks(512);
    // 800 frames a thousandth; one block of 512 at 44.1 kHz reads 93 more.
    EXPECT_GE(player.getPosition(), 400000u);
    EXPECT_LT(player.getPosition(), 400200u);
    clickCentre(gui->stopButton());
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "Stopped");
    // Loop Mode from the check box.
    clickCentre(gui->loopBox());
    EXPECT_TRUE(valueOf(player, AudioFileStreamer::LoopModeId) != 0.0);
}

} // namespace audio_file_panels_test
} // namespace kestro::test
