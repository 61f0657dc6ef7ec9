// The step sequencer's panel and grid with real input (xdotool) under Xvfb:
// drawing, lengthening, velocity drags, erasing and hover texts on the grid,
// the zoom buttons, the control ids, the tempo box, the choices moving the
// sequence table, one play-list editor at a time and its fields.

#include "engine/parameters/Parameter.h"
#include "gui/controls/CheckBox.h"
#include "gui/controls/Choice.h"
#include "gui/controls/TextBox.h"
#include "gui/panels/MIDIStepSequencerGUI.h"
#include "gui/panels/PlayListGridFrame.h"
#include "gui/panels/SequencerCanvas.h"
#include "modules/stepseq/MIDIStepSequencer.h"
#include "tests/fixtures/MIDIModuleDriver.h"
#include "tests/gui/controls/GuiTestSupport.h"

#include <wx/bmpbuttn.h>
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

TEST_F(StepSequencerPanelTest, DrawingLengtheningVelocityAndErasing) {
    canvas->Scroll(0, 40);  // note 60 in view
    pump(100);
    // A note on step 9 limits how far a new note on step 3 can grow.
    module.grid().setCell(0, 9, 60, 90);
    module.grid().updateUsedNote(0, 60);
    press(cell(3, 60));
    EXPECT_EQ(at(3, 60), 127);
    EXPECT_TRUE(module.grid().noteUsed(0, 60));
    dragTo(cell(6, 60));
    EXPECT_EQ((std::vector<int>{at(4, 60), at(5, 60), at(6, 60)}), (std::vector<int>{-1, -1, -2}));
    dragTo(cell(10, 60));  // beyond the next note: nothing
    EXPECT_EQ(at(6, 60), -2);
    EXPECT_EQ(at(9, 60), 90);
    dragTo(cell(5, 60));  // back: shorter again
    EXPECT_EQ((std::vector<int>{at(4, 60), at(5, 60), at(6, 60)}), (std::vector<int>{-1, -2, 0}));
    release();

    // A left click on a held step changes nothing.
    clickAt(canvas, cell(4, 60).x, cell(4, 60).y);
    EXPECT_EQ(at(4, 60), -1);

    // Right drag on a held step: 10 pixels down is 10 quieter.
    const wxPoint held = cell(5, 60);
    press(held, 3);
    dragTo(held + wxPoint(0, 10));
    release(3);
    EXPECT_EQ(at(3, 60), 117);
    EXPECT_EQ(statusText(), "Velocity: 117");
    // Upward beyond 127 is refused.
    press(held, 3);
    dragTo(held - wxPoint(0, 30));
    release(3);
    EXPECT_EQ(at(3, 60), 117);

    // Hover: an empty cell clears the line, a held step shows its note's velocity.
    moveTo(canvas, cell(20, 60).x, cell(20, 60).y);
    EXPECT_EQ(statusText(), "");
    moveTo(canvas, cell(4, 60).x, cell(4, 60).y);
    EXPECT_EQ(statusText(), "Velocity: 117");

    // Middle click on a held step erases the whole note; Shift and left too.
    clickAt(canvas, cell(4, 60).x, cell(4, 60).y, "", 2);
    EXPECT_EQ((std::vector<int>{at(3, 60), at(4, 60), at(5, 60)}), (std::vector<int>{0, 0, 0}));
    EXPECT_TRUE(module.grid().noteUsed(0, 60)) << "the note on step 9 is still there";
    clickAt(canvas, cell(9, 60).x, cell(9, 60).y, "shift");
    EXPECT_EQ(at(9, 60), 0);
    EXPECT_FALSE(module.grid().noteUsed(0, 60));
}

TEST_F(StepSequencerPanelTest, ZoomTakesNineClicksFrom32To14) {
    auto* zoomIn = static_cast<wxBitmapButton*>(frame->FindWindow(panel->idOf(MIDIStepSequencerGUI::ZoomInCtl)));
    auto* zoomOut = static_cast<wxBitmapButton*>(frame->FindWindow(panel->idOf(MIDIStepSequencerGUI::ZoomOutCtl)));
    ASSERT_TRUE(zoomIn && zoomOut);
    EXPECT_FALSE(zoomIn->IsEnabled());
    for (int i = 0; i < 9; ++i) {
        EXPECT_TRUE(zoomOut->IsEnabled()) << i;
        click(zoomOut);
    }
    EXPECT_EQ(canvas->zoom(), 14);
    EXPECT_EQ(canvas->rowHeight(), 7);
    EXPECT_FALSE(zoomOut->IsEnabled());
    EXPECT_TRUE(zoomIn->IsEnabled());
    click(zoomIn);
    EXPECT_EQ(canvas->zoom(), 16);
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
        EXPECT_DOUBLE_EQ(module.get(S::BPMId), t.bpm) << t.text;
        // A refused text gives way to the tempo's value text; a taken one stays.
        std::string shown = t.text;
        if (t.bpm == 120.0)
            module.getValueText(module.getParameter(S::BPMId), shown);
        EXPECT_EQ(tempo->GetValue().ToStdString(), shown) << t.text;
    }

    // Play and stop swap.
    auto* play = static_cast<wxBitmapButton*>(frame->FindWindow(231));
    auto* stop = static_cast<wxBitmapButton*>(frame->FindWindow(232));
    EXPECT_FALSE(stop->IsEnabled());
    click(play);
    EXPECT_EQ(module.get(S::PlayId), 1.0);
    EXPECT_FALSE(play->IsEnabled());
    EXPECT_TRUE(stop->IsEnabled());
    click(stop);
    EXPECT_EQ(module.get(S::PlayId), 0.0);
    EXPECT_TRUE(play->IsEnabled());

    // "Playlist Mode" on a free-running module disables tempo, steps and channel.
    auto* mode = static_cast<CheckBox*>(frame->FindWindow(227));
    clickCentre(mode);
    EXPECT_EQ(module.get(S::PlaylistModeId), 1.0);
    EXPECT_FALSE(tempo->IsEnabled());
    EXPECT_FALSE(frame->FindWindow(223)->IsEnabled());
    EXPECT_FALSE(channel->IsEnabled());
    EXPECT_TRUE(sequence->IsEnabled());
}

TEST_F(StepSequencerPanelTest, OnePlayListEditorAtATime) {
    wxWindow* button = frame->FindWindow(228);
    ASSERT_NE(button, nullptr);
    clickCentre(button);
    clickCentre(button);
    PlayListGridFrame* editor = panel->editor();
    ASSERT_NE(editor, nullptr);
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
    typeIntoBox(editor->FindWindow(PlayListGridFrame::LengthId), "20");
    EXPECT_EQ(list.size(), 20u);
    EXPECT_EQ(grid->GetNumberCols(), 20);
    typeIntoBox(editor->FindWindow(PlayListGridFrame::LengthId), "8");
    EXPECT_EQ(list.size(), 8u);
    EXPECT_EQ(list.endEvent(), 7u);
    typeIntoBox(editor->FindWindow(PlayListGridFrame::LengthId), "9000");
    EXPECT_EQ(list.size(), 8u) << "over the bound of 4096";
    typeIntoBox(editor->FindWindow(PlayListGridFrame::StartId), "3");
    typeIntoBox(editor->FindWindow(PlayListGridFrame::EndId), "5");
    typeIntoBox(editor->FindWindow(PlayListGridFrame::StartId), "6");
    EXPECT_EQ(list.startEvent(), 2u);
    typeIntoBox(editor->FindWindow(PlayListGridFrame::EndId), "2");
    EXPECT_EQ(list.endEvent(), 4u);

    typeIntoBox(editor->FindWindow(PlayListGridFrame::TempoId), "1000", 20);
    clickCentre(editor->FindWindow(PlayListGridFrame::SetTempoId));
    EXPECT_EQ(static_cast<::TextBox*>(editor->FindWindow(PlayListGridFrame::TempoId))->GetValue(), "120.000");
    typeIntoBox(editor->FindWindow(PlayListGridFrame::StepsId), "16");
    clickCentre(editor->FindWindow(PlayListGridFrame::SetStepsId));
    for (std::uint32_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(list.event(i).numSteps.load(), 16);

    grid->SetCellValue(0, 1, "12");
    EXPECT_EQ(list.event(1).channelSequences[0].load(), 11);
    grid->SetCellValue(16, 1, "1000");
    EXPECT_EQ(list.event(1).bpm.load(), 120.0f);

    editor->showCurrentEvent();
    EXPECT_EQ(editor->GetStatusBar()->GetStatusText(1), "Current event: 1");

    editor->Close(true);
    pump(200);
    EXPECT_EQ(panel->editor(), nullptr);
    clickCentre(button);
    EXPECT_NE(panel->editor(), nullptr) << "a new one after closing";
}

} // namespace step_sequencer_panel_test
} // namespace kestro::test
