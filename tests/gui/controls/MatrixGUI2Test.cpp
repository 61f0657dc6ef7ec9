// The matrices' cross-point grid on real matrices: real clicks toggling
// routes through their parameters (scrolled too), the X drawn where the
// route is, headers renamed by a double-click, labels cut at character
// boundaries, refreshes, and the option check boxes each kind has.

#include "engine/parameters/Parameter.h"
#include "gui/controls/CheckBox.h"
#include "gui/dialogs/RenameDialog.h"
#include "gui/panels/MatrixCanvas2.h"
#include "gui/panels/MatrixGUI2.h"
#include "gui/panels/ModulePanels.h"
#include "gui/windows/GUIContainer.h"
#include "modules/routing/AudioMatrix2.h"
#include "modules/routing/DiscreteMatrix.h"
#include "modules/routing/MIDIMatrix2.h"
#include "tests/gui/controls/TableTestSupport.h"

#include <wx/sizer.h>

#include <memory>
#include <vector>

namespace kestro::test {
namespace matrix_gui2_test {

using namespace gui_support;
using namespace table_support;

// The option check boxes take their window ids from here upwards, so the box for option k is found
// at kFirstId + k.
constexpr int kFirstId = 7700;

// Records the id of every change that is announced to the matrix. Setting a parameter directly
// with setValue adds nothing to the log, so the tests can tell a click from a change made
// elsewhere.
class LoggingMatrix : public AudioMatrix2 {
public:
    explicit LoggingMatrix(std::int32_t count) : AudioMatrix2(count, false) {}
    void parameterChanged(std::int32_t id, Parameter* parameter) override {
        told.push_back(id);
        // Forwarding to the base class keeps the matrix working: without it the click would be
        // logged, but the tests that also check routed() could not rely on the route following.
        AudioMatrix2::parameterChanged(id, parameter);
    }
    std::vector<std::int32_t> told;
};

class MatrixGUI2Test : public ::testing::Test {
protected:
    // Builds the panel through makeModulePanel, the same factory for each matrix kind, and the
    // cast checks that it picked the grid. The canvas pointer is fetched last and belongs to the
    // panel, so it is valid only while the frame lives.
    void open(Vorbel& module) {
        frame = new TestFrame("matrix", wxSize(460, 480));
        gui = dynamic_cast<MatrixGUI2*>(makeModulePanel(frame, module, frame, kFirstId));
        ASSERT_NE(gui, nullptr);
        auto* column = new wxBoxSizer(wxVERTICAL);
        column->Add(gui, 1, wxEXPAND);
        frame->SetSizer(column);
        frame->Layout();
        frame->showNow();
        canvas = gui->canvas();
    }
    void TearDown() override {
        // The frame is null when a test has already destroyed it or never called open().
        if (frame)
            frame->Destroy();
        // wxWidgets deletes a destroyed top-level window later, from the event loop, so events
        // have to run before the next test starts.
        pump(50);
    }
    // Dark pixels inside the cell of column c, row r (grid lines left out).
    int inkInCell(int c, int r) {
        const wxImage image = grabWindow(canvas);
        // The grab covers only the visible client area, while cells are counted in unscrolled
        // pixels. This is where the unscrolled origin now lies, negative once scrolled, and adding
        // it converts one to the other.
        const wxPoint origin = canvas->CalcScrolledPosition(wxPoint(0, 0));
        int ink = 0;
        // Cells are 20 pixels wide and column 0 and row 0 are the header strips, so cell (2, 1) is
        // sampled at x 42 to 58 and y 22 to 38.
        for (int y = r * 20 + 2; y < r * 20 + 19; ++y)
            for (int x = c * 20 + 2; x < c * 20 + 19; ++x) {
                const int px = x + origin.x;
                const int py = y + origin.y;
                // Pixels scrolled out of view or past the grab are skipped, so a cell that is not
                // visible counts as 0, the same as an empty one.
                if (px < 0 || py < 0 || px >= image.GetWidth() || py >= image.GetHeight())
                    continue;
                // The comparison binds last, so each pixel adds 1 when its three channels sum to
                // less than 200 and 0 otherwise.
                ink += image.GetRed(px, py) + image.GetGreen(px, py) + image.GetBlue(px, py) < 200;
            }
        return ink;
    }
    // Looks through all top-level windows and also asks IsShown, because a dialog may stay in that
    // list while hidden.
    bool renameShown() {
        for (wxWindow* top : wxTopLevelWindows)
            if (auto* dialog = dynamic_cast<RenameDialog*>(top); dialog && dialog->IsShown())
                return true;
        return false;
    }

    // Null means there is nothing for TearDown to destroy; a test that destroys the frame itself
    // must reset it.
    TestFrame* frame = nullptr;
    MatrixGUI2* gui = nullptr;
    MatrixCanvas2* canvas = nullptr;
};

TEST_F(MatrixGUI2Test, ClickTogglesTheRouteUnderIt) {
    LoggingMatrix module(8);
    open(module);
    EXPECT_EQ(inkInCell(2, 1), 0);

    // Unscrolled (45, 30): column 2, row 1, input 2 to output 1, id 8.
    clickAt(canvas, 45, 30);
    // Parameter ids run through the outputs of one input before the next input: (input - 1) * size
    // + (output - 1), here 1 * 8 + 0 = 8. On screen inputs are the columns and outputs the rows,
    // while routed() and cell() take the zero-based input first.
    EXPECT_EQ(module.told, std::vector<std::int32_t>{8});
    EXPECT_TRUE(module.routed(1, 0));
    EXPECT_TRUE(canvas->cell(1, 0));
    std::int32_t v = 0;
    module.getParameter(8)->getValue(v);
    EXPECT_EQ(v, 1);
    // Lets the canvas repaint before its pixels are read.
    pump(100);
    EXPECT_GT(inkInCell(2, 1), 5);
    EXPECT_EQ(inkInCell(3, 1), 0);
    grabWindow(gui).SaveFile("/tmp/vorbel-matrixgrid.png", wxBITMAP_TYPE_PNG);

    // The header strips and the space past the grid toggle nothing.
    for (const wxPoint& p : {wxPoint(45, 10), wxPoint(10, 30), wxPoint(5, 5), wxPoint(185, 30)})
        clickAt(canvas, p.x, p.y);
    // With 8 inputs the last column ends at x = 9 * 20 = 180, so x = 185 is already outside the
    // grid.
    EXPECT_EQ(module.told, std::vector<std::int32_t>{8});

    // A second click closes the route again.
    clickAt(canvas, 45, 30);
    EXPECT_EQ(module.told, (std::vector<std::int32_t>{8, 8}));
    EXPECT_FALSE(module.routed(1, 0));
    pump(100);
    EXPECT_EQ(inkInCell(2, 1), 0);
}

// Each kind gets its own frame in turn, while the modules stay in the vector until the test ends
// and so outlive the panels that show them.
TEST_F(MatrixGUI2Test, OptionCheckBoxesByKind) {
    struct Case {
        const char* what;
        std::unique_ptr<Vorbel> module;
        std::vector<std::string> names;
    };
    std::vector<Case> cases;
    cases.push_back({"audio", std::make_unique<AudioMatrix2>(4, true), {"Use fade windows"}});
    cases.push_back({"midi", std::make_unique<MIDIMatrix2>(4), {"Close MIDI Notes", "Close Sustain Pedal"}});
#if VORBEL_HAS_DISCRETE
    cases.push_back({"discrete", std::make_unique<DiscreteMatrix>(4), {}});
#endif
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        open(*c.module);
        std::vector<CheckBox*> boxes;
        // A kind with fewer options returns null for the boxes it lacks.
        for (CheckBox* box : {gui->firstCheckBox(), gui->secondCheckBox()})
            if (box)
                boxes.push_back(box);
        ASSERT_EQ(boxes.size(), c.names.size());
        EXPECT_EQ(gui->nextFreeId(), kFirstId + static_cast<int>(boxes.size()));
        for (std::size_t k = 0; k < boxes.size(); ++k) {
            // A 4 x 4 matrix uses ids 0 to 15 for its cross-points, so the options start at 16.
            const int option = 16 + static_cast<int>(k);
            EXPECT_EQ(boxes[k]->GetLabel().utf8_str().data(), c.names[k]);
            EXPECT_EQ(boxes[k]->GetId(), kFirstId + static_cast<int>(k));
            EXPECT_EQ(gui->getParameter(kFirstId + static_cast<int>(k)), c.module->getParameter(option));
            // A real click sets the option; a refresh from the module clears the box.
            EXPECT_FALSE(boxes[k]->GetValue());
            clickCentre(boxes[k]);
            bool on = false;
            c.module->getParameter(option)->getValue(on);
            EXPECT_TRUE(on);
            c.module->getParameter(option)->setValue(false);
            // The refresh has to name the option's id; refreshes update only what they are given.
            gui->refreshFromModule({option});
            EXPECT_FALSE(boxes[k]->GetValue());
        }
        EXPECT_EQ(gui->getParameter(kFirstId + 2), nullptr);
        frame->Destroy();
        // Reset so that TearDown does not destroy the same frame again.
        frame = nullptr;
        pump(50);
    }
}

TEST_F(MatrixGUI2Test, RefreshCopiesTheChangedCrossPoints) {
    LoggingMatrix module(4);
    open(module);
    module.getParameter(6)->setValue(std::int32_t{1});
    module.getParameter(9)->setValue(std::int32_t{1});
    // Id 6 is 1 * 4 + 2, input 2 to output 3, drawn in column 2, row 3. Id 1000 belongs to no
    // cross-point and must be ignored.
    gui->refreshFromModule({6, 1000});
    EXPECT_TRUE(canvas->cell(1, 2));
    EXPECT_FALSE(canvas->cell(2, 1)); // 9 was not named
    pump(100);
    EXPECT_GT(inkInCell(2, 3), 5);
    EXPECT_EQ(inkInCell(3, 2), 0);
    // Neither setting a value directly nor refreshing the grid may announce a change back to the
    // module.
    EXPECT_TRUE(module.told.empty());
}

TEST_F(MatrixGUI2Test, LabelsAndScrolling) {
    // Labels count from 1 and are padded on the left to the number of digits in the matrix size,
    // so index 4 of 128 gives two spaces and a 5.
    EXPECT_EQ(MatrixCanvas2::numberLabel(0, 8), "1");
    EXPECT_EQ(MatrixCanvas2::numberLabel(0, 16), " 1");
    EXPECT_EQ(MatrixCanvas2::numberLabel(15, 16), "16");
    EXPECT_EQ(MatrixCanvas2::numberLabel(4, 128), "  5");
    EXPECT_EQ(MatrixCanvas2::numberLabel(999, 1000), "1000");

    LoggingMatrix module(64);
    open(module);
    EXPECT_EQ(canvas->inputLabel(0), " 1");
    EXPECT_EQ(canvas->outputLabel(63), "64");
    // 64 cells and one header strip of 20 pixels each: 65 * 20 = 1300.
    EXPECT_EQ(canvas->GetVirtualSize(), wxSize(1300, 1300));
    int ux = 0, uy = 0;
    canvas->GetScrollPixelsPerUnit(&ux, &uy);
    EXPECT_EQ(ux, 10);
    EXPECT_EQ(uy, 10);
    // The grid scrolls, so its 1300 pixels must not stretch the window to match.
    EXPECT_LT(frame->GetSize().y, 1000);

    // Scrolled by 50 steps each way, client (45, 30) is unscrolled
    // (545, 530): input 27, output 26.
    canvas->Scroll(50, 50);
    // 50 steps of 10 pixels move the view by 500, and 545 / 20 = 27 and 530 / 20 = 26 in whole
    // numbers.
    pump(100);
    clickAt(canvas, 45, 30);
    EXPECT_EQ(module.told, std::vector<std::int32_t>{26 * 64 + 25});
    EXPECT_TRUE(module.routed(26, 25));
}

TEST_F(MatrixGUI2Test, LabelsCutAtCharacters) {
    // Names are UTF-8 bytes. The literals are split after some escapes because a hex escape
    // swallows every hex digit that follows, such as the b after \xB9.
    struct Case {
        std::string name;
        std::string label;
    } cases[] = {
        {"Bass", "Ba"},
        {"B", "B"},
        {"", ""},
        {"\xC3\x84\xE2\x82\xAC" "xy", "\xC3\x84\xE2\x82\xAC"},       // Ä€xy
        {"a\xF0\x9F\x8E\xB9" "b", "a\xF0\x9F\x8E\xB9"},               // a🎹b
        {"\xCE\xA9\xCE\xBC\xCE\xAD", "\xCE\xA9\xCE\xBC"},             // Ωμέ
        {"\xE2\x82", "\xE2\x82"},                                     // a cut-off character
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatrixCanvas2::cutToCharacters(c.name, 2), c.label) << c.name;

    // Names from elsewhere (OSC, a preset) reach the labels on the refresh command.
    LoggingMatrix module(8);
    module.setIOName(0, true, "\xCE\xA9\xCE\xBC\xCE\xAD");
    module.setIOName(2, false, "Drums");
    open(module);
    EXPECT_EQ(canvas->inputLabel(0), "\xCE\xA9\xCE\xBC");
    EXPECT_EQ(canvas->outputLabel(2), "Dr");
    module.setIOName(1, true, "Keys");
    // The panel keeps its own label, so a new name stays unseen until the refresh command arrives.
    EXPECT_EQ(canvas->inputLabel(1), "2");
    // Only the whole command name is accepted; a missing last letter or a missing prefix returns
    // false.
    EXPECT_FALSE(gui->executeCommand("MATRIXGUI_IONames_Refres", ""));
    EXPECT_FALSE(gui->executeCommand("IONames_Refresh", ""));
    EXPECT_TRUE(gui->executeCommand("MATRIXGUI_IONames_Refresh", ""));
    EXPECT_EQ(canvas->inputLabel(1), "Ke");
}

TEST_F(MatrixGUI2Test, DoubleClickOnAHeaderRenames) {
    LoggingMatrix module(8);
    module.setIOName(0, true, "Guitar");
    open(module);
    // The dialog starts with the full name; OK renames input 1 at once.
    std::string initial;
    // Set up before the double-click, since that is what opens the dialog. The callback writes to
    // initial, which is read only after waitClosed.
    auto ran = whenShown<RenameDialog>([&initial](RenameDialog& dialog) {
        initial = dialog.textCtrl->GetValue().utf8_str().data();
        dialog.textCtrl->SetValue(wxString::FromUTF8("\xC3\x84nd"));
        focus(&dialog);
        keys("Return");
    });
    doubleClickAt(canvas, 30, 10);
    waitClosed<RenameDialog>(ran);
    EXPECT_EQ(initial, "Guitar");
    std::string name;
    ASSERT_TRUE(module.findCustomIOName(0, true, name));
    EXPECT_EQ(name, "\xC3\x84nd");
    // The full name is stored in the module, and only the label is cut to two characters.
    EXPECT_EQ(canvas->inputLabel(0), "\xC3\x84n");

    // An output without a custom name starts with its number; Cancel keeps it.
    ran = whenShown<RenameDialog>([&initial](RenameDialog& dialog) {
        initial = dialog.textCtrl->GetValue().utf8_str().data();
        dialog.textCtrl->SetValue("Lost");
        focus(&dialog);
        keys("Escape");
    });
    // y = 70 lies in row 3 of the left strip, which is output 3, index 2.
    doubleClickAt(canvas, 10, 70);
    waitClosed<RenameDialog>(ran);
    EXPECT_EQ(initial, "3");
    EXPECT_FALSE(module.findCustomIOName(2, false, name));
    EXPECT_EQ(canvas->outputLabel(2), "3");

    // The corner and the cells rename nothing; no route changed on the way.
    doubleClickAt(canvas, 10, 10);
    // Waits long enough for a dialog to appear, so that finding none means something.
    pump(800);
    EXPECT_FALSE(renameShown());
    EXPECT_TRUE(module.told.empty());
}

TEST_F(MatrixGUI2Test, TheModuleWindowShowsTheGrid) {
    // In its module window: the grid instead of the generic panel, queued
    // changes on the idle tick, the rename refresh as a window command.
    LoggingMatrix module(8);
    // This test does not use open(), so frame stays null and the window has to be destroyed here,
    // while the module still exists.
    auto* window = new GUIContainer(module, Geometry{300.0f, 200.0f, 0.0f, 0.0f}, nullptr);
    window->show(true);
    pump(300);
    auto* panel = dynamic_cast<MatrixGUI2*>(window->panel());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->firstCheckBox()->GetId(), GUIContainer::kFirstPanelId);
    // Room for the header strip and all 8 columns, 9 * 20 = 180 pixels.
    EXPECT_GE(panel->canvas()->GetClientSize().x, 180);

    module.getParameter(63)->setValue(std::int32_t{1});
    window->queueUpdate(63);
    // Flushed by hand so the check does not depend on when the idle tick comes. Id 63 is 7 * 8 +
    // 7, the last cell.
    window->flushUpdates();
    EXPECT_TRUE(panel->canvas()->cell(7, 7));
    module.setIOName(7, false, "Out");
    EXPECT_TRUE(window->executeWindowCommand("CONTAINED_MATRIXGUI_IONames_Refresh", ""));
    EXPECT_EQ(panel->canvas()->outputLabel(7), "Ou");
    EXPECT_TRUE(module.told.empty());
    window->Destroy();
    pump(50);
}

} // namespace matrix_gui2_test
} // namespace kestro::test
