// The step panels: a click toggles the box of its column, the choices write
// the module's whole numbers (wheel steps too), changes made elsewhere show,
// and the sequencer outlines its running step, one box, green.

#include "engine/parameters/Parameter.h"
#include "gui/controls/Choice.h"
#include "gui/panels/GateTriggerSeqCanvas.h"
#include "gui/panels/GateTriggerSeqGUI.h"
#include "gui/panels/LFSRCanvas.h"
#include "gui/panels/LFSRGUI.h"
#include "modules/basic/LFSR.h"
#include "modules/triggers/GateTriggerSequencer.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/gui/controls/GuiTestSupport.h"

#include <vector>

namespace kestro::test {
namespace step_panels_test {

using namespace gui_support;

std::vector<int> activeBoxes(Vorbel& module, int count) {
    std::vector<int> on;
    for (int i = 0; i < count; ++i) {
        bool value = false;
        module.getParameter(i)->getValue(value);
        if (value)
            on.push_back(i);
    }
    return on;
}

std::int32_t whole(Vorbel& module, std::int32_t id) {
    std::int32_t value = -1;
    module.getParameter(id)->getValue(value);
    return value;
}

// A selection as the user makes it: the choice shows it, then says so.
void choose(Choice* choice, int selection) {
    choice->SetSelection(selection);
    wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
    event.SetEventObject(choice);
    event.SetInt(selection);
    choice->GetEventHandler()->ProcessEvent(event);
}

// One wheel notch; down moves to the next item.
void wheel(Choice* choice, bool down) {
    wxMouseEvent event(wxEVT_MOUSEWHEEL);
    event.m_wheelRotation = down ? -120 : 120;
    event.m_wheelDelta = 120;
    event.m_wheelAxis = wxMOUSE_WHEEL_VERTICAL;
    event.SetEventObject(choice);
    choice->GetEventHandler()->ProcessEvent(event);
}

class StepPanelsTest : public ::testing::Test {
protected:
    void SetUp() override { frame = new TestFrame("steps", wxSize(900, 200)); }
    void TearDown() override {
        frame->Destroy();
        pump(50);
    }
    TestFrame* frame = nullptr;
};

TEST_F(StepPanelsTest, AClickTogglesTheBoxOfItsColumn) {
    struct Case {
        int x;
        int box;  // -1: none
    };
    // Left of the boxes counts as box 0; right of x = 640 nothing, as
    // right of the last box.
    const Case lfsrCases[] = {{-3, 0},   {0, 0},    {23, 0},   {24, 1},  {593, 30},
                              {594, 31}, {612, 31}, {613, -1}, {640, -1}, {641, -1}};
    LFSR lfsr;
    // Taps beyond the length (drawn black) toggle too.
    lfsr.getParameter(LFSR::LengthId)->setValue(static_cast<std::int32_t>(8));
    auto* lfsrPanel = new LFSRGUI(frame, lfsr, 6000);
    for (const Case& c : lfsrCases) {
        const std::vector<int> before = activeBoxes(lfsr, LFSR::kBits);
        lfsrPanel->canvas()->clickAt(c.x);
        std::vector<int> expected = before;
        if (c.box >= 0)
            expected = {c.box};
        EXPECT_EQ(activeBoxes(lfsr, LFSR::kBits), expected) << c.x;
        if (c.box >= 0)
            lfsrPanel->canvas()->clickAt(c.x);
        EXPECT_TRUE(activeBoxes(lfsr, LFSR::kBits).empty()) << c.x;
    }
    // A sequencer longer than 640 pixels keeps its last boxes in reach.
    GateTriggerSequencer sequencer(40);
    auto* seqPanel = new GateTriggerSeqGUI(frame, sequencer, 6100);
    for (const Case& c : {Case{612, 31}, Case{640, 33}, Case{746, 39}, Case{765, -1}}) {
        seqPanel->canvas()->clickAt(c.x);
        EXPECT_EQ(activeBoxes(sequencer, 40), c.box < 0 ? std::vector<int>{} : std::vector<int>{c.box}) << c.x;
        if (c.box >= 0)
            seqPanel->canvas()->clickAt(c.x);
    }
}

TEST_F(StepPanelsTest, ChoicesWriteTheModulesWholeNumbers) {
    LFSR lfsr;
    auto* lfsrPanel = new LFSRGUI(frame, lfsr, 6000);
    EXPECT_EQ(lfsrPanel->lengthChoice()->GetSelection(), 31);
    EXPECT_EQ(lfsrPanel->directionChoice()->GetString(1), "Left");
    choose(lfsrPanel->directionChoice(), 1);
    EXPECT_EQ(whole(lfsr, LFSR::DirectionId), 1);
    choose(lfsrPanel->lengthChoice(), 0);
    EXPECT_EQ(whole(lfsr, LFSR::LengthId), 1);
    // A wheel step announces no selection of its own.
    wheel(lfsrPanel->lengthChoice(), true);
    EXPECT_EQ(whole(lfsr, LFSR::LengthId), 2);

    GateTriggerSequencer sequencer(32);
    auto* seqPanel = new GateTriggerSeqGUI(frame, sequencer, 6100);
    EXPECT_EQ(seqPanel->startChoice()->GetSelection(), 0);
    EXPECT_EQ(seqPanel->endChoice()->GetSelection(), 31);
    choose(seqPanel->startChoice(), 4);
    EXPECT_EQ(whole(sequencer, sequencer.startPointId()), 5);
    wheel(seqPanel->endChoice(), false);
    EXPECT_EQ(whole(sequencer, sequencer.endPointId()), 31);
}

TEST_F(StepPanelsTest, ChangesMadeElsewhereShow) {
    LFSR lfsr;
    auto* lfsrPanel = new LFSRGUI(frame, lfsr, 6000);
    lfsr.getParameter(LFSR::LengthId)->setValue(static_cast<std::int32_t>(5));
    lfsr.getParameter(LFSR::DirectionId)->setValue(static_cast<std::int32_t>(1));
    lfsrPanel->refreshFromModule({LFSR::LengthId, LFSR::DirectionId});
    EXPECT_EQ(lfsrPanel->lengthChoice()->GetSelection(), 4);
    EXPECT_EQ(lfsrPanel->directionChoice()->GetSelection(), 1);
    // Stored values outside the items (a layout file's) show the nearest
    // item instead of failing.
    lfsr.getParameter(LFSR::DirectionId)->setValue(static_cast<std::int32_t>(7));
    lfsr.getParameter(LFSR::LengthId)->setValue(static_cast<std::int32_t>(0));
    lfsrPanel->refreshFromModule({});
    EXPECT_EQ(lfsrPanel->directionChoice()->GetSelection(), 1);
    EXPECT_EQ(lfsrPanel->lengthChoice()->GetSelection(), 0);

    GateTriggerSequencer sequencer(32);
    auto* seqPanel = new GateTriggerSeqGUI(frame, sequencer, 6100);
    sequencer.getParameter(sequencer.startPointId())->setValue(static_cast<std::int32_t>(3));
    sequencer.getParameter(sequencer.endPointId())->setValue(static_cast<std::int32_t>(9));
    seqPanel->refreshFromModule({sequencer.endPointId()});
    EXPECT_EQ(seqPanel->startChoice()->GetSelection(), 0);
    EXPECT_EQ(seqPanel->endChoice()->GetSelection(), 8);
    seqPanel->refreshFromModule({sequencer.startPointId()});
    EXPECT_EQ(seqPanel->startChoice()->GetSelection(), 2);
}

TEST_F(StepPanelsTest, TheRunningStepIsOutlinedGreen) {
    GateTriggerSequencer sequencer(32);
    auto* panel = new GateTriggerSeqGUI(frame, sequencer, 6100);
    frame->showNow();
    // Five pulses: without a reset the first plays step 1, the fifth step 5.
    ModuleHarness harness(sequencer, 8, 48000);
    std::vector<double> gate(5 * 4, 0.0);
    for (std::size_t k = 0; k < 5; ++k)
        gate[k * 4] = 1.0;
    harness.setInput(GateTriggerSequencer::GateIn, gate);
    harness.runBlocks(gate.size());
    ASSERT_EQ(sequencer.currentStep(), 5);
    EXPECT_EQ(panel->shownStep(), 0);
    panel->onIdle(16.7);
    EXPECT_EQ(panel->shownStep(), 5);
    EXPECT_EQ(panel->canvas()->currentStep, 5);
    pump(300);
    const wxImage shot = grabWindow(panel->canvas());
    std::vector<int> green;
    for (int i = 0; i < 32; ++i) {
        // The middle of the box's top edge.
        const int x = StepCanvas::kLeft + StepCanvas::kPitch * i + 10;
        if (shot.GetGreen(x, StepCanvas::kTop) > 150 && shot.GetRed(x, StepCanvas::kTop) < 90)
            green.push_back(i);
    }
    EXPECT_EQ(green, std::vector<int>{5});
}

} // namespace step_panels_test
} // namespace kestro::test
