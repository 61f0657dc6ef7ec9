// The curve editor on a graphical envelope, with real input: the panel
// opens one editor titled with the module's name; a click adds a point
// that "mapContents" saves, a drag moves it, Delete removes the selection,
// the status line shows the values; the screen shows points, grid and play
// position; idle calls poll the positions only once 50 ms have passed; a
// module deleted with its editor open leaves nothing behind that reaches it.

#include "gui/panels/EnvelopeGUI.h"
#include "gui/panels/ModulePanels.h"
#include "gui/views/CurveView.h"
#include "gui/views/CurveViewFrame.h"
#include "engine/group/VorbelGroup.h"
#include "engine/module/ModuleWindows.h"
#include "gui/windows/GUIContainer.h"
#include "gui/windows/WxModuleWindows.h"
#include "modules/basic/Constant.h"
#include "modules/envelopes/Envelope.h"
#include "tests/fixtures/FakeEngineContext.h"
#include "tests/fixtures/GroupBuilding.h"
#include "tests/gui/controls/GuiTestSupport.h"

#include <wx/bitmap.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/statusbr.h>
#include <wx/timer.h>

#include <algorithm>

#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace kestro::test {
namespace curve_editor_test {

using namespace gui_support;

// Pumps the toolkit until done() holds; false after timeoutMs.
bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        pump(20);
    }
    return true;
}

class MapCurve : public CurveDB {
public:
    std::map<double, double> points;
    double position = 0.0;
    int positionReads = 0;
    const std::map<double, double>& getCurves() override { return points; }
    double getPosition() override {
        ++positionReads;
        return position;
    }
    void getPositions(std::vector<double>& out) override { out.push_back(position); }
    bool hasMultiplePositions() override { return false; }
    void addPoint(double x, double y) override { points.emplace(x, y); }
    void deletePoint(double x) override { points.erase(x); }
    void setSlideMode(std::uint8_t) override {}
    std::uint8_t isSlideMode() override { return 0; }
};

class CurveEditorTest : public ::testing::Test {
protected:
    // Two quick presses make a double click: its dialog must never wait
    // for a person here.
    void SetUp() override {
        TLLayerGraph::setPositionAskerForTests([this](std::string&, std::string&) {
            ++asked;
            return false;
        });
    }
    void TearDown() override {
        TLLayerGraph::setPositionAskerForTests(nullptr);
        if (editor)
            editor->Destroy();
        if (frame)
            frame->Destroy();
        pump(50);
        envelope.reset();  // after the windows that read it
    }
    // The envelope's panel in a frame, its editor opened by the button.
    CurveView* openOnEnvelope() {
        envelope = std::make_unique<Envelope>();
        frame = new TestFrame("module panels");
        gui = dynamic_cast<EnvelopeGUI*>(makeModulePanel(frame, *envelope, frame, 100));
        if (!gui)
            return nullptr;
        frame->showNow();
        gui->titleChanged("Env A");
        clickCentre(gui->FindWindow(100));
        if (!pumpUntil([&] { return gui->editor() && gui->editor()->IsShown(); }))
            return nullptr;
        return shown(gui->editor()->view());
    }
    // Waits for the first drawing: presses count once the layer knows its area.
    CurveView* shown(CurveView* view) {
        return pumpUntil([&] { return view->graph().extent() > 0; }) ? view : nullptr;
    }
    wxString status(CurveView* view) {
        wxString text = static_cast<wxFrame*>(wxGetTopLevelParent(view))->GetStatusBar()->GetStatusText(0);
        text.Replace(",", ".");  // a decimal-comma locale
        return text;
    }

    TestFrame* frame = nullptr;
    EnvelopeGUI* gui = nullptr;
    CurveViewFrame* editor = nullptr;  // one made by the test itself
    std::unique_ptr<Envelope> envelope;
    MapCurve curve;
    int asked = 0;
};

// The panel: one editor however often "Edit Envelope" is clicked, its title
// following the module's; slide mode and the option box.
TEST_F(CurveEditorTest, ThePanelOpensOneEditorAndSetsItsOptions) {
    envelope = std::make_unique<Envelope>();
    envelope->applyName("Env 0");
    frame = new TestFrame("module panels");
    Constant constant;
    EXPECT_EQ(makeModulePanel(frame, constant, frame, 100), nullptr);
    gui = dynamic_cast<EnvelopeGUI*>(makeModulePanel(frame, *envelope, frame, 100));
    ASSERT_NE(gui, nullptr);
    EXPECT_EQ(gui->nextFreeId(), 103);
    frame->showNow();
    // The module's name, before any rename.
    clickCentre(gui->FindWindow(100));
    ASSERT_TRUE(pumpUntil([&] { return gui->editor() != nullptr; }));
    EXPECT_EQ(gui->editor()->GetTitle(), "Env 0");
    gui->editor()->Close();
    ASSERT_TRUE(pumpUntil([&] { return gui->editor() == nullptr; }));
    gui->titleChanged("Env A");  // no editor now: kept for it
    auto* option = dynamic_cast<wxCheckBox*>(gui->FindWindow(102));
    ASSERT_NE(option, nullptr);
    EXPECT_FALSE(option->GetValue());  // a triggered envelope's "force back to zero"
    clickCentre(gui->FindWindow(101));
    EXPECT_TRUE(pumpUntil([&] { return envelope->isSlideMode() == 1; }));
    clickCentre(option);
    bool on = false;
    ASSERT_TRUE(pumpUntil([&] { return envelope->getParameter(1)->getValue(on), on; }));
    envelope->getParameter(1)->setValue(false);
    gui->refreshFromModule({1});
    EXPECT_FALSE(option->GetValue());

    clickCentre(gui->FindWindow(100));
    ASSERT_TRUE(pumpUntil([&] { return gui->editor() != nullptr; }));
    CurveViewFrame* first = gui->editor();
    EXPECT_EQ(first->GetTitle(), "Env A");
    EXPECT_EQ(first->GetSize(), wxSize(640, 272));
    EXPECT_NE(first->FindWindowByName("status_line", first), nullptr);
    EXPECT_NE(first->FindWindowByName("scrollBar", first), nullptr);
    clickCentre(gui->FindWindow(100));
    pump(100);
    EXPECT_EQ(gui->editor(), first);
    gui->titleChanged("Env B");
    EXPECT_EQ(first->GetTitle(), "Env B");
    first->Close();
    ASSERT_TRUE(pumpUntil([&] { return gui->editor() == nullptr; }));
}

// Canvas (133, 12) is graph (128, 0): x = 128 / 128, y = 1 at the top row.
TEST_F(CurveEditorTest, AClickAddsAPointTheEnvelopeSaves) {
    CurveView* view = openOnEnvelope();
    ASSERT_NE(view, nullptr);
    clickAt(view, 133, 12);
    ASSERT_TRUE(pumpUntil([&] { return envelope->getCurves().count(1.0) == 1; }));
    EXPECT_EQ(envelope->getCurves().at(1.0), 1.0);
    EXPECT_EQ(status(view), "x: 1.000000 y: 1.000000");
    envelope->preSave();
    EXPECT_EQ(envelope->getAttribute("mapContents"), "1.0;1.0;");

    // Closed and opened again: a fresh editor on the module's curve.
    gui->editor()->Close();
    ASSERT_TRUE(pumpUntil([&] { return gui->editor() == nullptr; }));
    clickCentre(gui->FindWindow(100));
    ASSERT_TRUE(pumpUntil([&] { return gui->editor() != nullptr; }));
    view = shown(gui->editor()->view());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->graph().points().size(), 1u);
    EXPECT_EQ(view->graph().points().count(1.0), 1u);
}

TEST_F(CurveEditorTest, DragAndDeleteWithTheMouseAndKeys) {
    CurveView* view = openOnEnvelope();
    ASSERT_NE(view, nullptr);
    clickAt(view, 133, 12);
    ASSERT_TRUE(pumpUntil([&] { return envelope->getCurves().size() == 1; }));
    // Pressed on the point and dragged: the first motion moves nothing, the
    // last one leaves the point under the pointer.
    moveTo(view, 133, 12);
    xdo("mousedown 1");
    for (int x = 136; x <= 165; x += 3)
        moveTo(view, x, 40);
    moveTo(view, 170, 40);
    xdo("mouseup 1");
    const double h = view->graph().height();
    const double x = 165.0 / 128, y = (h - 1 - 28) / (h - 1);
    ASSERT_TRUE(pumpUntil([&] { return envelope->getCurves().count(x) == 1; })) << envelope->getAttribute("mapContents");
    EXPECT_EQ(envelope->getCurves().size(), 1u);
    EXPECT_DOUBLE_EQ(envelope->getCurves().at(x), y);
    // Selected by a click, removed by Delete from the frame's focus.
    clickAt(view, 170, 40);
    ASSERT_TRUE(pumpUntil([&] { return view->graph().selection().size() == 1; }));
    focus(gui->editor());
    keys("Delete");
    ASSERT_TRUE(pumpUntil([&] { return envelope->getCurves().empty(); }));
    // "-" doubles the scale: the next "-" waits for nothing.
    keys("minus");
    EXPECT_TRUE(pumpUntil([&] { return view->graph().scale() == 256; }));
}

// The colour at (x, y) or a pixel beside it: lines are one pixel wide.
bool near(const wxImage& shot, int x, int y, int r, int g, int b) {
    if (!shot.IsOk())
        return false;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int px = x + dx, py = y + dy;
            if (px < 0 || py < 0 || px >= shot.GetWidth() || py >= shot.GetHeight())
                continue;
            if (std::abs(shot.GetRed(px, py) - r) < 40 && std::abs(shot.GetGreen(px, py) - g) < 40 &&
                std::abs(shot.GetBlue(px, py) - b) < 40)
                return true;
        }
    return false;
}

// Points as red circles joined by a half-red polyline, grid lines every 128
// columns, the play position in half blue, on a memory DC and on screen.
TEST_F(CurveEditorTest, TheScreenShowsPointsGridAndPlayPosition) {
    curve.points = {{0.0, 0.0}, {2.0, 1.0}};
    curve.position = 1.5;
    editor = new CurveViewFrame(nullptr, &curve, nullptr, nullptr, "curve");
    editor->Show();
    CurveView* view = shown(editor->view());
    ASSERT_NE(view, nullptr);
    view->OnIdle(60);  // the play position is read
    const int h = view->graph().height();
    wxBitmap bitmap(view->scroll().viewWidth(), view->scroll().viewHeight(), 24);
    {
        wxMemoryDC dc(bitmap);
        view->paintTo(dc);
    }
    const wxImage image = bitmap.ConvertToImage();
    if (const char* dir = std::getenv("VORBEL_SCREENSHOT_DIR"))
        image.SaveFile(wxString(dir) + "/curve-editor.png", wxBITMAP_TYPE_PNG);
    EXPECT_TRUE(near(image, 5 + 256, 12, 255, 0, 0)) << "the point (2, 1)";
    EXPECT_TRUE(near(image, 5, 12 + h - 1, 255, 0, 0)) << "the point (0, 0)";
    // The polyline from (5, 12 + h - 1) to (261, 12), at column 100.
    const int lineY = 12 + static_cast<int>(std::lround((h - 1) * (1.0 - 100.0 / 256)));
    EXPECT_TRUE(near(image, 5 + 100, lineY, 255, 128, 128)) << "the polyline";
    EXPECT_TRUE(near(image, 5 + 192, 12 + 20, 128, 128, 255)) << "the play position";
    EXPECT_TRUE(near(image, 5 + 384, 12 + 40, 128, 128, 128)) << "the grid line of unit 3";
    EXPECT_TRUE(near(image, 5 + 300, 12 + 40, 255, 255, 255)) << "background";
    // The screen agrees where nothing overlaps.
    ASSERT_TRUE(pumpUntil([&] { return near(grabWindow(view), 5 + 256, 12, 255, 0, 0); }));
}

// A real double click on a point opens "Reposition Point" with its values;
// what is typed there moves it. The keys go in once the dialog is shown.
TEST_F(CurveEditorTest, RepositionPointThroughItsDialog) {
    TLLayerGraph::setPositionAskerForTests(nullptr);
    curve.points = {{0.5, 0.5}};
    editor = new CurveViewFrame(nullptr, &curve, nullptr, nullptr, "curve");
    editor->Show();
    CurveView* view = shown(editor->view());
    ASSERT_NE(view, nullptr);
    const int h = view->graph().height();
    const int row = static_cast<int>((h - 1) - (h - 1) * 0.5);
    wxDialog* seen = nullptr;
    wxTimer watch;
    watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* d = dynamic_cast<wxDialog*>(w); d && !seen && d->IsShown() && d->GetTitle() == "Reposition Point") {
                seen = d;
                focus(d);
                keys("ctrl+a 1 Tab ctrl+a 0 period 2 5 Return");
            }
    });
    watch.Start(50);
    moveTo(view, 5 + 64, 12 + row);
    xdo("click --repeat 2 --delay 80 1");
    EXPECT_TRUE(pumpUntil([&] { return curve.points.count(1.0) == 1; }));
    watch.Stop();
    EXPECT_NE(seen, nullptr);
    EXPECT_EQ(curve.points, (std::map<double, double>{{1.0, 0.25}}));
    EXPECT_EQ(view->graph().points().count(1.0), 1u);
}

// Wheel rotations add up to whole deltas: half a delta zooms nothing, the
// second half zooms in once; two deltas down zoom out once, by 0.2.
TEST_F(CurveEditorTest, WheelHalfStepsAddUp) {
    editor = new CurveViewFrame(nullptr, &curve, nullptr, nullptr, "curve");
    CurveView* view = editor->view();
    const auto wheel = [&](int rotation) {
        wxMouseEvent event(wxEVT_MOUSEWHEEL);
        event.m_wheelRotation = rotation;
        event.m_wheelDelta = 120;
        event.m_wheelAxis = wxMOUSE_WHEEL_VERTICAL;
        view->GetEventHandler()->ProcessEvent(event);
    };
    wheel(60);
    EXPECT_EQ(view->graph().scale(), 128u);
    wheel(60);
    EXPECT_EQ(view->graph().scale(), 64u);
    wheel(-240);
    EXPECT_EQ(view->graph().scale(), 128u);
}

// Idle calls add up; the layer polls once they pass 50 ms, then from 0.
TEST_F(CurveEditorTest, PositionsArePolledOncePast50Ms) {
    editor = new CurveViewFrame(nullptr, &curve, nullptr, nullptr, "curve");
    CurveView* view = editor->view();
    view->OnIdle(25);
    view->OnIdle(25);
    EXPECT_EQ(curve.positionReads, 0);
    view->OnIdle(1);
    EXPECT_EQ(curve.positionReads, 1);
    view->OnIdle(50);
    EXPECT_EQ(curve.positionReads, 1);
    view->OnIdle(0.5);
    EXPECT_EQ(curve.positionReads, 2);
}

// The module window's panel hears the module go before the frame is
// destroyed on a later tick: the editor stops reaching the module at once.
TEST_F(CurveEditorTest, AModuleDeletedWithItsEditorOpen) {
    CurveView* view = openOnEnvelope();
    ASSERT_NE(view, nullptr);
    wxWindowID editorId = gui->editor()->GetId();
    gui->moduleGoing();
    EXPECT_EQ(gui->editor(), nullptr);
    envelope.reset();
    view->OnIdle(60);
    view->sendKey('-');
    clickAt(view, 133, 12);
    EXPECT_TRUE(pumpUntil([&] { return wxWindow::FindWindowById(editorId) == nullptr; }));
}

// The real road: the module window holds the panel, the module is deleted
// while a timer runs every idle listener of the context every 5 ms; the
// window goes on a later tick, the editor with it, and nothing in between
// reaches the deleted module (an address-sanitizer build shows any read).
TEST_F(CurveEditorTest, DeletingTheEnvelopeWithItsEditorOpenDuringIdleTicks) {
    ModuleWindows::install(&WxModuleWindows::instance());
    FakeEngineContext context{64};
    std::unique_ptr<VorbelGroup> top = makeGroup(context, nullptr);
    auto* module = addModule<Envelope>(*top, context);
    ASSERT_NE(module, nullptr);
    module->addPoint(0.5, 0.5);
    module->openUI(nullptr);
    auto* window = dynamic_cast<GUIContainer*>(module->getGUI());
    ASSERT_NE(window, nullptr);
    auto* panel = dynamic_cast<EnvelopeGUI*>(window->panel());
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return window->IsShown(); }));
    clickCentre(panel->FindWindow(GUIContainer::kFirstPanelId));
    ASSERT_TRUE(pumpUntil([&] { return panel->editor() != nullptr; }));
    CurveView* view = shown(panel->editor()->view());
    ASSERT_NE(view, nullptr);
    const wxWindowID editorId = panel->editor()->GetId();
    EXPECT_NE(std::find(context.guiIdle.begin(), context.guiIdle.end(), view), context.guiIdle.end());

    wxTimer ticks;
    int fired = 0;
    ticks.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        const std::vector<GuiIdleListener*> listeners = context.guiIdle;
        for (GuiIdleListener* l : listeners)
            if (std::find(context.guiIdle.begin(), context.guiIdle.end(), l) != context.guiIdle.end())
                l->OnIdle(60.0);
        ++fired;
    });
    ticks.Start(5);
    ASSERT_TRUE(pumpUntil([&] { return fired > 3; }));
    std::unique_ptr<Vorbel> gone = top->removeChild(module->getUID(), true, true);
    ASSERT_NE(gone, nullptr);
    gone.reset();
    EXPECT_EQ(std::find(context.guiIdle.begin(), context.guiIdle.end(), view), context.guiIdle.end());
    const int before = fired;
    EXPECT_TRUE(pumpUntil([&] { return fired > before + 3 && !wxWindow::FindWindowById(editorId); }));
    ticks.Stop();
    ModuleWindows::install(nullptr);
}

} // namespace curve_editor_test
} // namespace kestro::test
