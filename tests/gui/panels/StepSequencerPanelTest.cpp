// The step sequencer's panel and grid with real input (xdotool) under Xvfb:
// drawing, lengthening, velocity drags, erasing and hover texts on the grid,
// the zoom buttons, the control ids, the tempo box, the choices moving the
// sequence table, one play-list editor at a time and its fields, also
// under a decimal-comma locale.

#include "engine/parameters/Parameter.h"
#include "gui/controls/CheckBox.h"
#include "gui/controls/Choice.h"
#include "gui/controls/TextBox.h"
#include "gui/panels/MIDIStepSequencerGUI.h"
#include "gui/panels/PlayListGridFrame.h"
#include "gui/panels/SequencerCanvas.h"
#include "modules/stepseq/MIDIStepSequencer.h"
#include "plugin/app/SharedTables.h"
#include "tests/fixtures/DecimalCommaLocale.h"
#include "tests/fixtures/MIDIModuleDriver.h"
#include "tests/gui/controls/GuiTestSupport.h"

#include <wx/bmpbuttn.h>
#include <wx/filename.h>
#include <wx/grid.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>

namespace kestro::test {
namespace step_sequencer_panel_test {

using namespace gui_support;
using S = MIDIStepSequencer;

class StepSequencerPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        frame = new TestFrame("sequencer", wxSize(1000, 700));
        frame->CreateStatusBar(1);
        panel = new MIDIStepSequencerGUI(frame, module, frame);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(panel, 1, wxEXPAND);
        frame->SetSizer(sizer);
        frame->showNow();
        canvas = panel->canvas();
    }
    void TearDown() override {
        frame->Destroy();
        pump(50);
    }
    // The client point of a cell's centre (the grid scrolled to the top).
    wxPoint cell(int step, int note) const {
        const wxPoint virtualPoint(SequencerCanvas::kLeft + step * SequencerCanvas::kStepWidth + 8,
                                   SequencerCanvas::kTop + (127 - note) * canvas->rowHeight() + canvas->rowHeight() / 2);
        return canvas->CalcScrolledPosition(virtualPoint);
    }
    int at(int step, int note) { return module.grid().cell(0, step, note); }
    std::string statusText() { return frame->GetStatusBar()->GetStatusText(0).ToStdString(); }
    void press(const wxPoint& p, int button = 1) {
        moveTo(canvas, p.x, p.y);
        xdo("mousedown " + std::to_string(button));
        pump(60);
    }
    void dragTo(const wxPoint& p) { moveTo(canvas, p.x, p.y); }
    void release(int button = 1) {
        xdo("mouseup " + std::to_string(button));
        pump(60);
    }
    void click(wxWindow* button) { clickCentre(button); }

    MIDIDriven<S> module;
    TestFrame* frame = nullptr;
    MIDIStepSequencerGUI* panel = nullptr;
    SequencerCanvas* canvas = nullptr;
};

// Each gesture waits for what it changes; a gesture that must change
// nothing is followed by one that does, so both were handled in order.
TEST_F(StepSequencerPanelTest, DrawingLengtheningVelocityAndErasing) {
    canvas->Scroll(0, 40);  // note 60 in view
    pump(100);
    // A note on step 9 limits how far a new note on step 3 can grow.
    module.grid().setCell(0, 9, 60, 90);
    module.grid().updateUsedNote(0, 60);
    press(cell(3, 60));
    EXPECT_TRUE(pumpUntil([&] { return at(3, 60) == 127; }));
    EXPECT_TRUE(module.grid().noteUsed(0, 60));
    dragTo(cell(6, 60));
    EXPECT_TRUE(pumpUntil([&] { return at(6, 60) == -2; }));
    EXPECT_EQ((std::vector<int>{at(4, 60), at(5, 60), at(6, 60)}), (std::vector<int>{-1, -1, -2}));
    dragTo(cell(10, 60));  // beyond the next note: nothing
    dragTo(cell(5, 60));   // back: shorter again
    EXPECT_TRUE(pumpUntil([&] { return at(6, 60) == 0; }));
    EXPECT_EQ((std::vector<int>{at(4, 60), at(5, 60), at(6, 60)}), (std::vector<int>{-1, -2, 0}));
    EXPECT_EQ(at(9, 60), 90);
    EXPECT_EQ(at(7, 60), 0);
    release();

    // A left click on a held step changes nothing (the hover text after it shows it was handled).
    clickAt(canvas, cell(4, 60).x, cell(4, 60).y);
    moveTo(canvas, cell(20, 60).x, cell(20, 60).y);
    EXPECT_TRUE(pumpUntil([&] { return statusText().empty(); }));
    EXPECT_EQ(at(4, 60), -1);

    // Right drag on a held step: 10 pixels down is 10 quieter.
    const wxPoint held = cell(5, 60);
    press(held, 3);
    dragTo(held + wxPoint(0, 10));
    EXPECT_TRUE(pumpUntil([&] { return at(3, 60) == 117; }));
    EXPECT_EQ(statusText(), "Velocity: 117");
    release(3);
    // Again from another held step (apart from the last press, so no double
    // click): 5 up is louder, a move past 127 is refused, 2 down counts from there.
    const wxPoint other = cell(4, 60);
    press(other, 3);
    dragTo(other - wxPoint(0, 5));
    EXPECT_TRUE(pumpUntil([&] { return at(3, 60) == 122; }));
    dragTo(other - wxPoint(0, 40));
    dragTo(other - wxPoint(0, 38));
    EXPECT_TRUE(pumpUntil([&] { return at(3, 60) == 120; })) << at(3, 60);
    release(3);

    // Hover: an empty cell clears the line, a held step shows its note's velocity.
    moveTo(canvas, cell(20, 60).x, cell(20, 60).y);
    EXPECT_TRUE(pumpUntil([&] { return statusText().empty(); }));
    moveTo(canvas, cell(6, 60).x, cell(6, 60).y);
    EXPECT_TRUE(pumpUntil([&] { return statusText().empty(); })) << "step 6 is empty again";
    moveTo(canvas, cell(5, 60).x, cell(5, 60).y);
    EXPECT_TRUE(pumpUntil([&] { return statusText() == "Velocity: 120"; })) << statusText();

    // Middle click on a held step erases the whole note; Shift and left too.
    clickAt(canvas, cell(4, 60).x, cell(4, 60).y, "", 2);
    EXPECT_TRUE(pumpUntil([&] { return at(3, 60) == 0; }));
    EXPECT_EQ((std::vector<int>{at(3, 60), at(4, 60), at(5, 60)}), (std::vector<int>{0, 0, 0}));
    EXPECT_TRUE(module.grid().noteUsed(0, 60)) << "the note on step 9 is still there";
    clickAt(canvas, cell(9, 60).x, cell(9, 60).y, "shift");
    EXPECT_TRUE(pumpUntil([&] { return at(9, 60) == 0; }));
    EXPECT_FALSE(module.grid().noteUsed(0, 60));
}

TEST_F(StepSequencerPanelTest, ZoomTakesNineClicksFrom32To14) {
    auto* zoomIn = static_cast<wxBitmapButton*>(frame->FindWindow(panel->idOf(MIDIStepSequencerGUI::ZoomInCtl)));
    auto* zoomOut = static_cast<wxBitmapButton*>(frame->FindWindow(panel->idOf(MIDIStepSequencerGUI::ZoomOutCtl)));
    ASSERT_TRUE(zoomIn && zoomOut);
    EXPECT_FALSE(zoomIn->IsEnabled());
    const wxSize size = zoomOut->GetClientSize();
    for (int i = 0; i < 9; ++i) {
        EXPECT_TRUE(zoomOut->IsEnabled()) << i;
        // Each click apart from the last, so two never make a double click.
        clickAt(zoomOut, size.x / 2 + (i % 2 ? 5 : -5), size.y / 2);
        EXPECT_TRUE(pumpUntil([&] { return canvas->zoom() == 30 - 2 * i; })) << i << ": " << canvas->zoom();
    }
    EXPECT_EQ(canvas->zoom(), 14);
    EXPECT_EQ(canvas->rowHeight(), 7);
    EXPECT_FALSE(zoomOut->IsEnabled());
    EXPECT_TRUE(zoomIn->IsEnabled());
    click(zoomIn);
    EXPECT_TRUE(pumpUntil([&] { return canvas->zoom() == 16; }));
}

// The green line stands at the block start in the bar: a step is 16 pixels,
// so a quarter note is 128; a drawn note shows in its cell.
TEST_F(StepSequencerPanelTest, PlayCursorFollowsThePlayPosition) {
    EXPECT_TRUE(canvas->showsCursor());
    buildSharedTables();  // the note colours, as the plug-in's start-up makes them
    module.changeContext(512, 44100);
    module.grid().setCell(0, 2, 127, 100);
    module.grid().updateUsedNote(0, 127);
    module.set(S::PlayId, 1.0);
    // 1.5 quarter notes at 120 BPM: 33075 frames, the block start of block 65 (33280) is past it.
    int blocks = 0;
    for (; module.blockStartInBar() < 1.5; ++blocks)
        module.connectListeners();
    const double position = module.blockStartInBar();
    EXPECT_NEAR(position, 65 * 512 / 22050.0, 1e-9);
    const int x = SequencerCanvas::kLeft + static_cast<int>(position * 8 * SequencerCanvas::kStepWidth);
    auto green = [](const wxImage& image, int column) {
        int rows = 0;
        for (int y = 0; y < image.GetHeight(); ++y)
            rows += image.GetRed(column, y) == 0 && image.GetGreen(column, y) == 255 && image.GetBlue(column, y) == 0;
        return rows;
    };
    wxImage shot;
    // The window's idle tick moves the cursor at most ten times a second.
    EXPECT_TRUE(pumpUntil([&] {
        panel->onIdle(150.0);
        pump(50);
        shot = grabWindow(canvas);
        return shot.IsOk() && green(shot, x) > shot.GetHeight() / 2;
    })) << "no green line at x " << x;
    shot.SaveFile(wxFileName::GetTempDir() + "/step_sequencer_cursor.png", wxBITMAP_TYPE_PNG);
    EXPECT_EQ(green(shot, SequencerCanvas::kLeft + 1), 0) << "the line has left the bar's start";
    // Note 127's row is the top one: its cell on step 2 is coloured, an empty one stays black.
    const wxPoint note = canvas->CalcScrolledPosition(
        wxPoint(SequencerCanvas::kLeft + 2 * SequencerCanvas::kStepWidth + 8, SequencerCanvas::kTop + canvas->rowHeight() / 2));
    const wxPoint empty = note + wxPoint(4 * SequencerCanvas::kStepWidth, 0);
    auto sum = [&](const wxPoint& p) { return shot.GetRed(p.x, p.y) + shot.GetGreen(p.x, p.y) + shot.GetBlue(p.x, p.y); };
    EXPECT_GT(sum(note), 100);
    EXPECT_EQ(sum(empty), 0);
}

TEST_F(StepSequencerPanelTest, ControlsTakeIds221To232AndMoveTheSequenceTable) {
    EXPECT_EQ(panel->idOf(MIDIStepSequencerGUI::TempoCtl), 221);
    EXPECT_EQ(panel->lastId(), 232);
    for (int id = 221; id <= 232; ++id)
        EXPECT_NE(frame->FindWindow(id), nullptr) << id;

    auto* channel = static_cast<Choice*>(frame->FindWindow(224));
    auto* sequence = static_cast<Choice*>(frame->FindWindow(222));
    module.grid().setSequenceFor(2, 5);
    channel->SetSelection(2);
    wxCommandEvent chosen(wxEVT_CHOICE, 224);
    chosen.SetInt(2);
    channel->GetEventHandler()->ProcessEvent(chosen);
    EXPECT_EQ(module.get(S::ChannelId), 3.0);
    EXPECT_EQ(module.get(S::SequenceId), 6.0);
    EXPECT_EQ(sequence->GetSelection(), 5);

    sequence->SetSelection(9);
    wxCommandEvent seq(wxEVT_CHOICE, 222);
    seq.SetInt(9);
    sequence->GetEventHandler()->ProcessEvent(seq);
    EXPECT_EQ(module.get(S::SequenceId), 10.0);
    EXPECT_EQ(module.grid().sequenceFor(2), 9);

    // The tempo box: refused texts put the tempo back, the range ends are taken.
    auto* tempo = static_cast<::TextBox*>(frame->FindWindow(221));
    struct Typed {
        const char* text;
        double bpm;
    };
    for (const Typed& t : {Typed{"abc", 120.0}, Typed{"1000", 120.0}, Typed{"0.001", 0.001}, Typed{"999.999", 999.999}}) {
        typeIntoBox(tempo, t.text);
        // A refused text gives way to the tempo's value text; a taken one stays.
        std::string shown = t.text;
        if (t.bpm == 120.0)
            module.getValueText(module.getParameter(S::BPMId), shown);
        EXPECT_TRUE(pumpUntil([&] { return module.get(S::BPMId) == t.bpm && tempo->GetValue().ToStdString() == shown; }))
            << t.text << ": " << module.get(S::BPMId) << ", " << tempo->GetValue();
    }

    // Play and stop swap.
    auto* play = static_cast<wxBitmapButton*>(frame->FindWindow(231));
    auto* stop = static_cast<wxBitmapButton*>(frame->FindWindow(232));
    EXPECT_FALSE(stop->IsEnabled());
    click(play);
    EXPECT_TRUE(pumpUntil([&] { return module.get(S::PlayId) == 1.0; }));
    EXPECT_FALSE(play->IsEnabled());
    EXPECT_TRUE(stop->IsEnabled());
    click(stop);
    EXPECT_TRUE(pumpUntil([&] { return module.get(S::PlayId) == 0.0; }));
    EXPECT_TRUE(play->IsEnabled());

    // "Playlist Mode" on a free-running module disables tempo, steps and channel.
    auto* mode = static_cast<CheckBox*>(frame->FindWindow(227));
    clickCentre(mode);
    EXPECT_TRUE(pumpUntil([&] { return module.get(S::PlaylistModeId) == 1.0; }));
    EXPECT_FALSE(tempo->IsEnabled());
    EXPECT_FALSE(frame->FindWindow(223)->IsEnabled());
    EXPECT_FALSE(channel->IsEnabled());
    EXPECT_TRUE(sequence->IsEnabled());
}

TEST_F(StepSequencerPanelTest, OnePlayListEditorAtATime) {
    wxWindow* button = frame->FindWindow(228);
    ASSERT_NE(button, nullptr);
    clickCentre(button);
    ASSERT_TRUE(pumpUntil([&] { return panel->editor() != nullptr && panel->editor()->IsShownOnScreen(); }));
    PlayListGridFrame* editor = panel->editor();
    // The editor floats on the panel's window: out of the button's way for
    // the second click, which lands apart from the first (no double click);
    // a zoom click after it shows both were handled.
    const wxPoint place = editor->GetPosition();
    editor->Move(frame->GetScreenRect().GetRight() + 20, 0);
    pump(100);
    const wxSize size = button->GetClientSize();
    clickAt(button, size.x / 2 + 8, size.y / 2);
    clickCentre(frame->FindWindow(panel->idOf(MIDIStepSequencerGUI::ZoomOutCtl)));
    EXPECT_TRUE(pumpUntil([&] { return canvas->zoom() == 30; }));
    EXPECT_EQ(panel->editor(), editor);
    editor->Move(place);
    pump(100);
    int editors = 0;
    for (wxWindow* w : wxTopLevelWindows)
        editors += dynamic_cast<PlayListGridFrame*>(w) != nullptr;
    EXPECT_EQ(editors, 1);
    wxGrid* grid = editor->grid();
    EXPECT_EQ(grid->GetNumberCols(), 16);
    EXPECT_EQ(grid->GetNumberRows(), 18);
    EXPECT_EQ(grid->GetColLabelValue(0), "1");
    EXPECT_EQ(grid->GetRowLabelValue(16), "BPM");
    EXPECT_EQ(grid->GetCellValue(0, 0), "none");
    EXPECT_EQ(grid->GetCellValue(16, 0), "120");
    // Odd rows are grey.
    EXPECT_EQ(grid->GetCellBackgroundColour(1, 0), wxColour("LIGHT GREY"));
    EXPECT_NE(grid->GetCellBackgroundColour(0, 0), wxColour("LIGHT GREY"));

    PlayList& list = module.playList();
    // Refused entries are followed by taken ones, which show both were handled.
    typeIntoBox(editor->FindWindow(PlayListGridFrame::LengthId), "20");
    EXPECT_TRUE(pumpUntil([&] { return list.size() == 20u; }));
    EXPECT_EQ(grid->GetNumberCols(), 20);
    typeIntoBox(editor->FindWindow(PlayListGridFrame::LengthId), "8");
    EXPECT_TRUE(pumpUntil([&] { return list.size() == 8u; }));
    EXPECT_EQ(list.endEvent(), 7u);
    typeIntoBox(editor->FindWindow(PlayListGridFrame::LengthId), "9000");
    typeIntoBox(editor->FindWindow(PlayListGridFrame::StartId), "3");
    EXPECT_TRUE(pumpUntil([&] { return list.startEvent() == 2u; }));
    EXPECT_EQ(list.size(), 8u) << "over the bound of 4096";
    typeIntoBox(editor->FindWindow(PlayListGridFrame::EndId), "5");
    EXPECT_TRUE(pumpUntil([&] { return list.endEvent() == 4u; }));
    typeIntoBox(editor->FindWindow(PlayListGridFrame::StartId), "6");  // after the end
    typeIntoBox(editor->FindWindow(PlayListGridFrame::EndId), "2");    // before the start

    auto* tempo = static_cast<::TextBox*>(editor->FindWindow(PlayListGridFrame::TempoId));
    typeIntoBox(tempo, "1000", 20);
    clickCentre(editor->FindWindow(PlayListGridFrame::SetTempoId));
    EXPECT_TRUE(pumpUntil([&] { return tempo->GetValue() == "120.000"; })) << tempo->GetValue();
    EXPECT_EQ(list.startEvent(), 2u);
    EXPECT_EQ(list.endEvent(), 4u);
    EXPECT_EQ(static_cast<::TextBox*>(editor->FindWindow(PlayListGridFrame::StartId))->GetValue(), "3");
    typeIntoBox(editor->FindWindow(PlayListGridFrame::StepsId), "16");
    clickCentre(editor->FindWindow(PlayListGridFrame::SetStepsId));
    EXPECT_TRUE(pumpUntil([&] { return list.event(0).numSteps.load() == 16; }));
    for (std::uint32_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(list.event(i).numSteps.load(), 16);

    grid->SetCellValue(0, 1, "12");
    EXPECT_EQ(list.event(1).channelSequences[0].load(), 11);
    grid->SetCellValue(16, 1, "1000");
    EXPECT_EQ(list.event(1).bpm.load(), 120.0f);

    editor->showCurrentEvent();
    EXPECT_EQ(editor->GetStatusBar()->GetStatusText(1), "Current event: 1");

    editor->Close(true);
    EXPECT_TRUE(pumpUntil([&] { return panel->editor() == nullptr; }));
    clickCentre(button);
    EXPECT_TRUE(pumpUntil([&] { return panel->editor() != nullptr; })) << "a new one after closing";
}

// Under a decimal-comma locale the editor shows its tempos with a comma:
// what the tempo field and the grid's BPM row show reads back as the same
// tempo, and a point still reads.
TEST_F(StepSequencerPanelTest, PlayListTemposReadBackUnderADecimalComma) {
    DecimalCommaLocale german;
    if (!german.set())
        GTEST_SKIP() << "no decimal-comma locale installed";
    clickCentre(frame->FindWindow(228));
    ASSERT_TRUE(pumpUntil([&] { return panel->editor() != nullptr && panel->editor()->IsShownOnScreen(); }));
    PlayListGridFrame* editor = panel->editor();
    PlayList& list = module.playList();
    auto* tempo = static_cast<::TextBox*>(editor->FindWindow(PlayListGridFrame::TempoId));
    EXPECT_EQ(tempo->GetValue(), "120,000");

    typeIntoBox(tempo, "130,000");
    clickCentre(editor->FindWindow(PlayListGridFrame::SetTempoId));
    EXPECT_TRUE(pumpUntil([&] { return list.defaultBPM() == 130.0f; })) << tempo->GetValue();
    for (std::uint32_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(list.event(i).bpm.load(), 130.0f) << i;
    EXPECT_EQ(tempo->GetValue(), "130,000");

    wxGrid* grid = editor->grid();
    EXPECT_EQ(grid->GetCellValue(16, 0), "130");
    const struct {
        const char* typed;
        float bpm;
        const char* shown;
    } cells[] = {{"97,5", 97.5f, "97,5"}, {"88.25", 88.25f, "88,25"}, {"1000,5", 88.25f, "88,25"}};
    for (const auto& c : cells) {
        SCOPED_TRACE(c.typed);
        grid->SetCellValue(16, 1, c.typed);
        EXPECT_EQ(list.event(1).bpm.load(), c.bpm);
        EXPECT_EQ(grid->GetCellValue(16, 1), c.shown);
    }
    grid->SetCellValue(16, 2, grid->GetCellValue(16, 1));
    EXPECT_EQ(list.event(2).bpm.load(), 88.25f);
    editor->Close(true);
    EXPECT_TRUE(pumpUntil([&] { return panel->editor() == nullptr; }));
}

} // namespace step_sequencer_panel_test
} // namespace kestro::test
