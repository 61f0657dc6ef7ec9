// The control modules' panels on the display, used with the mouse and the
// keyboard: the XY pad, the key stroke window, and the key sender's keys
// reaching another program.

#include "engine/parameters/Parameter.h"
#include "gui/controls/CheckBox.h"
#include "gui/panels/KeyStrokeGUI.h"
#include "gui/panels/MatrixSequencerGUI.h"
#include "gui/panels/ModulePanels.h"
#include "gui/panels/ParameterModulatorGUI.h"
#include "gui/panels/XYCanvas.h"
#include "gui/panels/XYGUI.h"
#include "modules/control/KeySender.h"
#include "modules/control/KeyStroke.h"
#include "modules/control/MatrixSequencer.h"
#include "gui/controls/LED2.h"
#include "modules/control/ParameterModulator.h"
#include "modules/control/XY.h"
#include "tests/fixtures/MIDIModuleDriver.h"
#include "tests/gui/controls/GuiTestSupport.h"

#include <wx/statusbr.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace kestro::test {
namespace control_panels_test {

using namespace gui_support;

// Opens the real panels of control modules in a frame, works them with simulated mouse and
// keyboard input, and compares the module's parameters and outputs with what the panel shows.
// Input travels from the panel to the module's parameters; for the other direction a test sets a
// parameter or runs the module, then passes the changed ids to refreshFromModule. The fixture's
// open builds the panel, and its teardown destroys the frame with everything in it. The key sender
// test opens no panel and reads the keys back from a separate xev process.
constexpr int kFirstId = 7300;

class ControlPanels : public ::testing::Test {
protected:
    void TearDown() override {
        // Still null in a test that opened no panel.
        if (frame)
            frame->Destroy();
        frame = nullptr;
        // Destroying a top-level window is deferred, so the event loop has to run for the frame to
        // go before the next test.
        pump(50);
    }
    wxWindow* open(Vorbel& module, const wxSize& size) {
        frame = new TestFrame("control", size);
        // The XY test reads the coordinates back from field 0 of this bar.
        frame->CreateStatusBar();
        wxWindow* panel = makeModulePanel(frame, module, frame, kFirstId);
        frame->showNow();
        return panel;
    }
    TestFrame* frame = nullptr;
};

float valueOf(Vorbel& module, std::int32_t id) {
    // Starts outside the 0 to 1 range of the XY coordinates, so a read that wrote nothing would
    // not look like one.
    float v = -1.0f;
    module.getParameter(id)->getValue(v);
    return v;
}

TEST_F(ControlPanels, XYClicksAndDragsSetTheCoordinatesFromTheOrigin) {
    XY xy;
    auto* panel = dynamic_cast<XYGUI*>(open(xy, wxSize(320, 360)));
    ASSERT_NE(panel, nullptr);
    XYCanvas* pad = panel->canvas();
    // The pad spans 250 pixels each way: 125 / 250 is 0.5 and 50 / 250 is 0.2.
    clickAt(pad, 125, 50);
    EXPECT_EQ(valueOf(xy, XY::XId), 0.5f);
    EXPECT_EQ(valueOf(xy, XY::YId), 0.2f);
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), " X: 0.500 Y: 0.200");
    EXPECT_EQ(xy.x(), 0.5);
    // The coordinate passes through a float, so the expected value is 0.2f widened to double; 0.5
    // is exact in both types.
    EXPECT_EQ(xy.y(), static_cast<double>(0.2f));
    // A click on the mark itself does not move the point.
    clickAt(pad, 127, 53);
    EXPECT_EQ(pad->px(), 125);
    EXPECT_EQ(pad->py(), 50);
    const wxImage shown = grabWindow(frame);
    shown.SaveFile("/tmp/vorbel-xy-panel.png", wxBITMAP_TYPE_PNG);

    // Bottom left: the point stays, "Y" is counted from below.
    clickCentre(panel->originBox());
    EXPECT_TRUE(panel->originBox()->GetValue());
    EXPECT_EQ(pad->py(), 50);
    // The pixel stays at 50 and its meaning changes: (250 - 50) / 250 = 0.8.
    EXPECT_FLOAT_EQ(valueOf(xy, XY::YId), 0.8f);
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), " X: 0.500 Y: 0.800");
    EXPECT_FLOAT_EQ(static_cast<float>(xy.y()), 0.8f);
    clickAt(pad, 125, 50);
    EXPECT_FLOAT_EQ(valueOf(xy, XY::YId), 0.8f);

    // Dragged past the right edge and above the top: X 1, the point at the top.
    moveTo(pad, 127, 52);
    // The press lands two pixels off the mark's centre, near enough to take hold of it without
    // moving it.
    xdo("mousedown 1");
    pump(60);
    moveTo(pad, 200, 20);
    // The position lies outside the pad and is clamped to its edges. With the origin at the
    // bottom, the top edge is "Y" 1.
    moveTo(pad, 300, -30);
    xdo("mouseup 1");
    pump(120);
    EXPECT_EQ(valueOf(xy, XY::XId), 1.0f);
    EXPECT_EQ(pad->py(), 0);
    EXPECT_EQ(valueOf(xy, XY::YId), 1.0f);

    // "X" set elsewhere moves the mark.
    xy.getParameter(XY::XId)->setValue(0.3);
    // The panel is told which ids changed; 0.3 * 250 puts the mark at pixel 75.
    panel->refreshFromModule({XY::XId});
    EXPECT_EQ(pad->px(), 75);
}

TEST_F(ControlPanels, KeyStrokeWindowTurnsTypedKeysIntoKeyCodes) {
    MIDIDriven<KeyStroke> keysModule;
    auto* panel = dynamic_cast<KeyStrokeGUI*>(open(keysModule, wxSize(240, 240)));
    ASSERT_NE(panel, nullptr);
    focus(frame);
    panel->SetFocus();
    pump(80);
    // The keys are pressed and held, so this block carries presses and the releases fall into the
    // next one.
    xdo("keydown a");
    xdo("keydown b");
    pump(120);
    keysModule.run(std::vector<MIDIEvent>{});
    // Each key takes one sample: output 0 carries its code, 65 for "a" and 66 for "b", and output
    // 1 is 1 for a press. The 0 at sample 2 shows that no third event follows.
    EXPECT_EQ(keysModule.audioOut(0)[0], 65.0);
    EXPECT_EQ(keysModule.audioOut(0)[1], 66.0);
    EXPECT_EQ(keysModule.audioOut(1)[0], 1.0);
    EXPECT_EQ(keysModule.audioOut(1)[1], 1.0);
    EXPECT_EQ(keysModule.audioOut(1)[2], 0.0);
    xdo("keyup a");
    xdo("keyup b");
    keys("Left");
    keysModule.run(std::vector<MIDIEvent>{});
    // Key 0 (the arrow, pressed and released) first, then the releases.
    EXPECT_EQ(keysModule.audioOut(0)[0], 0.0);
    EXPECT_EQ(keysModule.audioOut(2)[0], 1.0);
    EXPECT_EQ(keysModule.audioOut(0)[1], 65.0);
    EXPECT_EQ(keysModule.audioOut(2)[1], 1.0);
    EXPECT_EQ(keysModule.audioOut(0)[2], 66.0);
}

// Replaces the text of a box and commits it with Return. The text is put in single quotes for the
// shell, so it must not contain one.
void typeInto(wxWindow* frame, wxTextCtrl* box, const std::string& text) {
    focus(frame);
    box->SetFocus();
    pump(60);
    keys("ctrl+a");
    // With an empty text nothing is typed, and the box keeps its old content.
    if (!text.empty())
        xdo("type --delay 30 -- '" + text + "'");
    keys("Return");
}

TEST_F(ControlPanels, ModulatorRangeBoxesRefuseWhatWouldCrossTheOtherBound) {
    ParameterModulator modulator;
    auto* panel = dynamic_cast<ParameterModulatorGUI*>(open(modulator, wxSize(300, 140)));
    ASSERT_NE(panel, nullptr);
    Parameter* p = modulator.getParameter(ParameterModulator::ModulationId);
    EXPECT_EQ(panel->minBox()->GetValue(), "-1.0");
    EXPECT_EQ(panel->maxBox()->GetValue(), "1.0");
    struct Case {
        bool min;
        const char* typed;
        double userMin, userMax;
        const char* shown;
    };
    // The rows build on each other, as the range left by one is the start of the next. A minimum
    // of 2 would pass the maximum of 1, and "word" is no number. Once the minimum is 0.25, a
    // maximum of 0.25 is refused too, so the bounds may not meet. A refused text gives way to the
    // old bound, while an accepted "3" stays as typed.
    const Case cases[] = {
        {true, "2", -1.0, 1.0, "-1.0"},
        {true, "word", -1.0, 1.0, "-1.0"},
        {true, "0.25", 0.25, 1.0, "0.25"},
        {false, "0.25", 0.25, 1.0, "1.0"},
        {false, "3", 0.25, 3.0, "3"},
    };
    for (const Case& c : cases) {
        wxTextCtrl* box = c.min ? panel->minBox() : panel->maxBox();
        typeInto(frame, box, c.typed);
        EXPECT_EQ(p->getUserMin(), c.userMin) << c.typed;
        EXPECT_EQ(p->getUserMax(), c.userMax) << c.typed;
        EXPECT_EQ(box->GetValue(), c.shown) << c.typed;
    }
    // A range changed elsewhere shows in the panel.
    p->setUserMin(-2.0);
    panel->refreshFromModule({ParameterModulator::ModulationId});
    // Here the panel formats the number itself, hence "-2.0".
    EXPECT_EQ(panel->minBox()->GetValue(), "-2.0");
}

TEST_F(ControlPanels, MatrixSequencerCellsAndRangeFromThePanel) {
    MIDIDriven<MatrixSequencer> sequencer(4u, 4u, 0u);
    auto* panel = dynamic_cast<MatrixSequencerGUI*>(open(sequencer, wxSize(420, 520)));
    ASSERT_NE(panel, nullptr);
    // With four columns, cell 5 is row 1, column 1: 1 * 4 + 1.
    const int enable5 = MatrixSequencer::cellParameter(5, MatrixSequencer::EnableOffset);
    const int active5 = MatrixSequencer::cellParameter(5, MatrixSequencer::ActiveOffset);
    ASSERT_NE(panel->checkOf(enable5), nullptr);
    clickCentre(panel->checkOf(enable5));
    // Starts as true, so the false expected below has to come from the parameter.
    bool enabled = true;
    sequencer.getParameter(enable5)->getValue(enabled);
    EXPECT_FALSE(enabled);
    typeInto(frame, panel->box(1), "7");
    EXPECT_EQ(valueOf(sequencer, MatrixSequencer::MaxId), 7.0f);
    // Row 1, column 1 lights its LED once the panel hears of it.
    sequencer.setAudio(0, 1.0);
    sequencer.setAudio(1, 1.0);
    sequencer.run(std::vector<MIDIEvent>{});
    EXPECT_EQ(sequencer.audioOut(2)[0], 0.0);  // the cell was switched off
    panel->refreshFromModule({active5});
    // The LED follows the position, not the enable switch: the cell is lit although its output is
    // 0.
    EXPECT_TRUE(panel->ledOf(active5)->isOn());
    pump(100);
    grabWindow(frame).SaveFile("/tmp/vorbel-matrix-panel.png", wxBITMAP_TYPE_PNG);
}

// Starts xev on the display and gives it the focus; its report goes to a file.
class XevWindow {
public:
    XevWindow() {
        // mkdtemp writes the final name into this array, so it cannot be a string literal.
        char dir[] = "/tmp/vorbel-xev-XXXXXX";
        if (mkdtemp(dir))
            folder_ = dir;
        report_ = folder_ + "/report.txt";
        const std::string pidFile = folder_ + "/pid";
        // The shell puts xev in the background and writes its process id to a file, since
        // std::system does not return it.
        std::system(("xev -geometry 200x200+700+100 >" + report_ + " 2>&1 & echo $! >" + pidFile)
                        .c_str());
        pump(200);
        std::ifstream(pidFile) >> pid_;
        // Tries about fifty times with 100 ms between, some five seconds, as xev may take a while
        // to map its window.
        for (int tries = 0; tries < 50 && !found_; ++tries) {
            found_ = xdo("search --name 'Event Tester' windowfocus --sync");
            pump(100);
        }
    }
    ~XevWindow() {
        // The id stays 0 if it could not be read, and kill with 0 would signal the whole process
        // group of the test.
        if (pid_ > 0)
            kill(pid_, SIGTERM);
        std::system(("rm -rf " + folder_).c_str());
    }
    bool found() const { return found_; }
    std::string report() const {
        // Reads the file afresh on each call, so a later call sees what xev has written since.
        std::ifstream in(report_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::string folder_ = "/tmp";
    std::string report_;
    pid_t pid_ = 0;
    bool found_ = false;
};

// The keysyms of the key presses in an xev report, in order.
std::vector<std::string> pressedKeys(const std::string& report) {
    std::vector<std::string> pressed;
    std::istringstream lines(report);
    std::string line;
    bool inPress = false;
    while (std::getline(lines, line)) {
        if (line.rfind("KeyPress event", 0) == 0)
            inPress = true;
        else if (line.rfind("KeyRelease event", 0) == 0)
            inPress = false;
        // The keysym stands on a line below the event's header, which is why the state is kept
        // between lines. From "(keysym 0x63, c)" the name after the comma, "c", is taken.
        const auto at = line.find("(keysym ");
        if (inPress && at != std::string::npos) {
            const auto comma = line.find(", ", at);
            const auto close = line.find(')', comma);
            if (comma != std::string::npos && close != std::string::npos)
                pressed.push_back(line.substr(comma + 2, close - comma - 2));
            // Takes one keysym for each press.
            inPress = false;
        }
    }
    return pressed;
}

TEST_F(ControlPanels, KeySenderCommandCReachesAnotherProgramAsControlC) {
    // xev must hold the focus before the sender fires, because the keys go to the focused window.
    XevWindow xev;
    ASSERT_TRUE(xev.found()) << "xev did not come up";
    MIDIDriven<KeySender> sender;
    sender.set(KeySender::ModifierId, 4);  // COMMAND
    sender.set(KeySender::KeyId, 3);       // c
    std::vector<double> trigger(64, 0.0);
    // A single sample in the 64 is set, so the block holds one trigger.
    trigger[7] = 1.0;
    sender.setAudio(0, trigger);
    sender.setAudio(1, trigger);
    sender.queueTriggers();
    // The triggers are queued first, and the idle call then sends the keys.
    sender.OnIdle(16);
    pump(400);
    const std::vector<std::string> pressed = pressedKeys(xev.report());
    // The modifier has to go down before the letter, or the other program would see a plain "c".
    EXPECT_EQ(pressed, (std::vector<std::string>{"Control_L", "c"})) << xev.report();
}

} // namespace control_panels_test
} // namespace kestro::test
