// The per-bin curve panels on real modules at 44.1 kHz with 256 bins (16,
// 64 and 128 bins for the column mapping): the canvas's axes and column
// mapping, hover and strokes with the mouse, the tool-bar buttons, dropped
// spectra, the analyzer's idle copying, Freeze and its drag out onto a
// Graph panel.

#include "engine/dsp/DSPInfo.h"
#include "engine/parameters/Parameter.h"
#include "gui/controls/Choice.h"
#include "gui/controls/KButton.h"
#include "gui/panels/GraphDropTarget.h"
#include "gui/panels/SpectralCanvases.h"
#include "gui/panels/SpectralDisplayGraphGUI.h"
#include "gui/panels/SpectralEditorGraphGUI.h"
#include "gui/panels/SpectralGraphGUI.h"
#include "gui/panels/VariableGUI.h"
#include "modules/spectral/SpectralBinDelay.h"
#include "modules/spectral/SpectralGraph.h"
#include "modules/spectral/SpectralGraphAnalyzer.h"
#include "modules/spectral/SpectralGraphEditor.h"
#include "modules/spectral/MagnitudeVariable.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/gui/controls/ModulePanelFrame.h"
#include "tests/gui/controls/TableTestSupport.h"
#include "tests/gui/controls/ToolBarPanelTest.h"

#include <wx/menu.h>
#include <wx/statusbr.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kestro::test {
namespace spectral_graph_panels_test {

using namespace gui_support;
using namespace table_support;

constexpr int kFirstId = 221;

// A module initialised in a 44.1 kHz context of FFT size 512 (256 bins).
template <class M, class... Args>
std::unique_ptr<M> made(FakeVorbelContext& context, Args... args) {
    auto module = std::make_unique<M>(args...);
    module->init(&context, context.getDSPInfo());
    return module;
}

void saveShot(wxWindow* window, const char* name) {
    pump(150);
    if (const char* dir = std::getenv("VORBEL_SCREENSHOT_DIR"))
        grabWindow(window).SaveFile(std::string(dir) + "/" + name, wxBITMAP_TYPE_PNG);
}

// The module moved to a 44.1 kHz context of that FFT size and block size,
// which contexts keeps alive.
void changeFFTSize(SpectralUsingGraph& module, std::vector<std::unique_ptr<DSPInfo>>& contexts,
                   std::int32_t fftSize, std::int32_t block) {
    contexts.push_back(std::make_unique<DSPInfo>(44100, block, fftSize, 2, 0, false));
    module.preDSPInfoChanged();
    module.resetDSPInfo(contexts.back().get());
}

// Closes the window when it goes: made after the module, it goes first,
// so no paint reaches a module or context already gone.
struct ClosesFirst {
    TestFrame*& frame;
    ~ClosesFirst() {
        if (frame)
            frame->Destroy();
        frame = nullptr;
        pump(50);
    }
};

KButton* toolButton(KToolBar* bar, int id) { return dynamic_cast<KButton*>(bar->FindWindow(id)); }

class SpectralGraphPanel : public ToolBarPanelTest<SpectralGraphGUI> {
protected:
    // The pointer off the frame, where a test run on its own display starts
    // it. Left at rest on the tool bar where the previous test clicked, a
    // new frame opens under it and its canvas never sees the second of the
    // two moves a hover makes.
    void SetUp() override {
        xdo("mousemove 0 0");
        pump(50);
    }
    std::string status() { return frame->GetStatusBar()->GetStatusText(0).utf8_str().data(); }
    FakeVorbelContext context{512, 44100, 512, 2};
};

// Labels 172.27 .. 22050.00, columns to bins, hover readouts, a stroke
// over many bins filling those between, "Inverse" in decibels.
TEST_F(SpectralGraphPanel, AxesStrokesAndInverse) {
    auto graph = made<SpectralGraph>(context);
    openPanel(*graph, "graph", wxSize(700, 460), kFirstId);
    GraphCanvas* canvas = gui->canvas();
    EXPECT_EQ(canvas->frequencyLabels(), (std::vector<std::string>{"172.27", "868.16", "4375.27", "22050.00"}));
    struct Column {
        int column, bin;
    };
    for (const Column c : {Column{0, 0}, {1, 0}, {2, 0}, {36, 0}, {37, 1}, {128, 10}, {192, 50}, {255, 249}})
        EXPECT_EQ(canvas->binForColumn(c.column), c.bin) << c.column;
    ASSERT_GE(canvas->graphWidth(), 256);

    // Hover over column 128 at the top row: bin 10 at 0 (-oodB).
    const int x128 = canvas->columnX(128) + 1;
    moveTo(canvas, x128 - canvas->GetViewStart().x * 10 + 30, 120);
    moveTo(canvas, x128 - canvas->GetViewStart().x * 10, 100);
    EXPECT_EQ(status(), "(10) 861.328125Hz: -oodB");

    // A stroke that starts at column 40 and jumps to column 140 in one
    // motion near the top row: every bin between the two is written.
    const int top = 20;
    drag(canvas, {wxPoint(canvas->columnX(40) + 1, top + 5), wxPoint(canvas->columnX(40) + 2, top + 5),
                  wxPoint(canvas->columnX(140) + 1, top + 5)});
    const int from = canvas->binForColumn(40);
    const int to = canvas->binForColumn(140);
    ASSERT_LT(from + 2, to);
    for (int b = from; b <= to; ++b)
        EXPECT_GT(graph->getBinValue(b), 0.5f) << b;
    EXPECT_EQ(graph->getBinValue(to + 1), 0.0f);
    saveShot(frame, "spectral-graph-stroke.png");

    // "Inverse": -30 dB becomes -70 dB, 0 dB -100 dB, silence 0 dB.
    graph->setBinValue(200, std::pow(10.0f, -1.5f));
    graph->setBinValue(201, 1.0f);
    clickCentre(toolButton(bar, kFirstId + 2));
    EXPECT_NEAR(20.0 * std::log10(graph->getBinValue(200)), -70.0, 1e-4);
    EXPECT_NEAR(20.0 * std::log10(graph->getBinValue(201)), -100.0, 1e-4);
    EXPECT_EQ(graph->getBinValue(250), 1.0f);
    clickCentre(toolButton(bar, kFirstId));
    EXPECT_EQ(graph->getBinValue(250), 0.0f);
    clickCentre(toolButton(bar, kFirstId + 1));
    EXPECT_EQ(graph->getBinValue(3), 1.0f);
}

// The FFT size changed from 512 to 1024 with the window open: the next
// idle tick shows the curve's 512 bins, and a stroke near the top at the
// first column of 10 kHz or more (bin 234, 10.08 kHz) writes one bin, within
// a few bins of that one (the old columns wrote bins near 5 kHz).
TEST_F(SpectralGraphPanel, FollowsAChangeOfTheFFTSize) {
    std::vector<std::unique_ptr<DSPInfo>> contexts;  // outlive the module
    auto graph = made<SpectralGraph>(context);
    ClosesFirst closing{frame};
    openPanel(*graph, "graph", wxSize(700, 460), kFirstId);
    ASSERT_EQ(gui->canvas()->bins(), 256);
    changeFFTSize(*graph, contexts, 1024, 512);
    ASSERT_EQ(graph->binCount(), 512);
    graph->setBinValue(300, 0.5f);
    gui->onIdle(20.0);
    GraphCanvas* canvas = gui->canvas();
    ASSERT_EQ(canvas->bins(), 512);
    EXPECT_EQ(canvas->store()[300], canvas->unitAtConstruction(graph->getParameter(300)->valueToNormalized()));
    frame->Layout();
    pump(50);
    int column = 0;
    while (column < canvas->bins() && graph->binFrequency(canvas->binForColumn(column)) < 10000.0f)
        ++column;
    const int bin = canvas->binForColumn(column);
    ASSERT_EQ(bin, 234);
    const int x = (canvas->columnX(column) + canvas->columnX(column + 1)) / 2;
    drag(canvas, {wxPoint(x, 25), wxPoint(x + 1, 25)});
    std::vector<int> written;
    for (int b = 0; b < 512; ++b)
        if (b != 300 && graph->getBinValue(b) > 0.5f)
            written.push_back(b);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_NEAR(graph->binFrequency(written[0]), 10077.5, 200.0);
    saveShot(frame, "spectral-graph-fft-change.png");
}

// Fewer than 128 bins give no two octave segments: column j shows bin j
// (columns 0 and 1 bin 0) and the axis has no labels. From 128 bins on the
// axis is logarithmic: at 128 bins column j shows trunc(2^(6 j / 64 - 5)).
// Hover readouts and strokes go through the same mapping.
TEST_F(SpectralGraphPanel, ColumnsFollowTheBinCount) {
    struct Column {
        int column, bin;
    };
    struct Case {
        int fftSize;
        bool linear;
        std::vector<Column> columns;  // the logarithmic axis's, from the closed form
        std::vector<std::string> labels;
        int hoverColumn;
        const char* hover;
        int strokeFrom, strokeTo;
    };
    const Case cases[] = {
        {32, true, {}, {}, 9, "(9) 12403.125000Hz: -oodB", 3, 12},
        {128, true, {}, {}, 30, "(30) 10335.937500Hz: -oodB", 10, 40},
        {256, false,
         {{0, 0}, {1, 0}, {2, 0}, {53, 0}, {54, 1}, {63, 1}, {65, 2}, {80, 5}, {100, 20}, {110, 39}, {127, 119}},
         {"344.53", "22050.00"}, 100, "(20) 3445.312500Hz: -oodB", 65, 110},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fftSize);
        FakeVorbelContext few{c.fftSize, 44100, c.fftSize, 2};  // N is never below the block
        auto graph = made<SpectralGraph>(few);
        openPanel(*graph, "graph", wxSize(700, 460), kFirstId);
        GraphCanvas* canvas = gui->canvas();
        const int n = c.fftSize / 2;
        ASSERT_EQ(canvas->bins(), n);
        EXPECT_EQ(canvas->frequencyLabels(), c.labels);
        if (c.linear)
            for (int j = 0; j < n; ++j)
                EXPECT_EQ(canvas->binForColumn(j), j < 2 ? 0 : j) << j;
        for (const Column& column : c.columns)
            EXPECT_EQ(canvas->binForColumn(column.column), column.bin) << column.column;
        ASSERT_GE(canvas->graphWidth(), n);

        const auto middle = [&](int column) {
            return (canvas->columnX(column) + canvas->columnX(column + 1)) / 2 - canvas->GetViewStart().x * 10;
        };
        moveTo(canvas, middle(c.hoverColumn) + 30, 120);
        moveTo(canvas, middle(c.hoverColumn), 100);
        for (int waited = 0; waited < 2000 && status() != c.hover; waited += 20)
            pump(20);
        EXPECT_EQ(status(), c.hover);

        // One jump from strokeFrom to strokeTo near the top row writes the
        // bins of both columns and every bin between, no others.
        const int top = 25;
        drag(canvas, {wxPoint(middle(c.strokeFrom), top), wxPoint(middle(c.strokeFrom) + 1, top),
                      wxPoint(middle(c.strokeTo), top)});
        const int from = canvas->binForColumn(c.strokeFrom);
        const int to = canvas->binForColumn(c.strokeTo);
        for (int waited = 0; waited < 2000 && graph->getBinValue(to) == 0.0f; waited += 20)
            pump(20);
        for (int b = 0; b < n; ++b)
            EXPECT_EQ(graph->getBinValue(b) > 0.5f, b >= from && b <= to) << b;
        frame->Destroy();
        frame = nullptr;
        pump(50);
    }
}

// The file row: the pool's phase-vocoder files (none here), "None" chosen.
TEST_F(SpectralGraphPanel, GraphHasAFileRowBinDelayNone) {
    auto graph = made<SpectralGraph>(context);
    openPanel(*graph, "graph", wxSize(700, 460), kFirstId);
    ASSERT_NE(gui->fileChoice(), nullptr);
    EXPECT_EQ(gui->fileChoice()->GetStringSelection().ToStdString(), "        None");
    EXPECT_EQ(gui->getParameter(kFirstId + 3), graph->getParameter(SpectralGraph::PVOCFileId));
}

TEST_F(SpectralGraphPanel, BinDelayIsLinear) {
    auto delay = made<SpectralBinDelay>(context, true);
    openPanel(*delay, "bin delay", wxSize(700, 460), kFirstId);
    EXPECT_EQ(gui->fileChoice(), nullptr);
    EXPECT_EQ(gui->canvas()->scale(), BaseSpectralCanvas::Linear);
    clickCentre(toolButton(bar, kFirstId + 1));
    EXPECT_EQ(delay->getBinValue(17), 5000.0f);
    EXPECT_EQ(delay->delayFrames(17), delay->ringLength() - 1);
    // Inverse in the linear scale: max - value.
    delay->setBinValue(4, 1000.0f);
    clickCentre(toolButton(bar, kFirstId + 2));
    EXPECT_EQ(delay->getBinValue(4), 4000.0f);
    EXPECT_EQ(delay->getBinValue(5), 0.0f);
    // The module window passes the changed bins on its idle tick.
    std::set<int> all;
    for (int b = 0; b < 256; ++b)
        all.insert(b);
    gui->refreshFromModule(all);
    EXPECT_EQ(status(), "(255) 21963.867188Hz: 0.000000");
    saveShot(frame, "spectral-bin-delay.png");
}

// Dropped lists: one number per bin, each before a ";"; pieces that are
// no numbers log and give 0; numbers outside the range are held to it,
// those that are not finite leave their bin alone.
TEST_F(SpectralGraphPanel, DroppedListsSetTheFirstBins) {
    auto graph = made<SpectralGraph>(context);
    openPanel(*graph, "graph", wxSize(700, 460), kFirstId);
    GraphDropTarget* drop = gui->dropTarget();
    struct Case {
        const char* text;
        float bin0, bin1, bin2;
        std::size_t errors;
    };
    const Case cases[] = {
        {"0.5;0.25;", 0.5f, 0.25f, 0.125f, 0},
        {"0.5;1e999;", 0.5f, 1.0f, 0.125f, 0},
        {"0.5;0.25", 0.5f, 0.125f, 0.125f, 0},
        {"x;", 0.0f, 0.125f, 0.125f, 1},
        // "nan" and "inf" are no numbers to the parser: 0, logged.
        {"1e30;nan;-4;", 1.0f, 0.0f, 0.0f, 1},
        {"0.75;inf;", 0.75f, 0.0f, 0.125f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        for (int b = 0; b < 3; ++b)
            graph->setBinValue(b, 0.125f);
        LogCapture log;
        EXPECT_TRUE(drop->OnDropText(0, 0, c.text));
        EXPECT_EQ(graph->getBinValue(0), c.bin0);
        EXPECT_EQ(graph->getBinValue(1), c.bin1);
        EXPECT_EQ(graph->getBinValue(2), c.bin2);
        EXPECT_EQ(log.count("GraphCanvas::OnDropText"), c.errors);
    }
    // More numbers than bins: the rest is ignored.
    std::string many;
    for (int i = 0; i < 300; ++i)
        many += "0.5;";
    EXPECT_TRUE(drop->OnDropText(0, 0, many));
    EXPECT_EQ(graph->getBinValue(255), 0.5f);
}

class SpectralAnalyzerPanel : public ToolBarPanelTest<SpectralDisplayGraphGUI> {
protected:
    FakeVorbelContext context{512, 44100, 512, 2};
};

// With idle ticks of 16 ms the spectrum is copied (and the module's peaks
// cleared) on every fifth tick. Freeze stops the copying and keeps the
// spectrum; a press on the frozen canvas drags it onto a Graph panel.
TEST_F(SpectralAnalyzerPanel, CopiesFreezesAndDragsOut) {
    auto analyzer = made<SpectralGraphAnalyzer>(context, 1);
    auto graph = made<SpectralGraph>(context);
    openPanel(*analyzer, "analyzer", wxSize(640, 420), kFirstId);
    frame->SetPosition(wxPoint(0, 0));
    // A spectrum the processing held: -20 dB at bins 10 .. 60.
    auto hold = [&] {
        for (int b = 10; b <= 60; ++b)
            analyzer->setBinValue(b, 0.1f);
    };
    hold();
    for (int tick = 1; tick <= 4; ++tick) {
        gui->onIdle(16.0);
        EXPECT_FALSE(analyzer->isCleared()) << tick;
    }
    gui->onIdle(16.0);
    EXPECT_TRUE(analyzer->isCleared());
    EXPECT_EQ(gui->canvas()->displayValue(0, 30), gui->canvas()->unitAtRefresh(0.1));

    // Freeze before a block was processed since the last copy: it waits
    // for the next copying tick.
    hold();
    ASSERT_TRUE(analyzer->isCleared());
    clickCentre(toolButton(bar, kFirstId));
    EXPECT_TRUE(gui->isTogglePending());  // no block since the last copy
    for (int tick = 0; tick < 5; ++tick)
        gui->onIdle(16.0);
    EXPECT_TRUE(gui->isPaused());
    EXPECT_FALSE(gui->isTogglePending());
    analyzer->clearCurves();
    EXPECT_EQ(analyzer->getBinValue(30), 0.1f);  // frozen: kept
    EXPECT_EQ(gui->canvas()->spectrumText().substr(0, 60),
              "0.0;0.0;0.0;0.0;0.0;0.0;0.0;0.0;0.0;0.0;0.100000;0.100000;0.");
    saveShot(frame, "spectral-analyzer-frozen.png");

    // Drag out onto a Graph panel in a second frame.
    auto* target = new TestFrame("graph target", wxSize(640, 420));
    target->CreateStatusBar(1);
    auto* targetPanel = dynamic_cast<SpectralGraphGUI*>(makeModulePanel(target, *graph, target, kFirstId));
    ASSERT_NE(targetPanel, nullptr);
    target->SetPosition(wxPoint(660, 0));
    target->showNow();
    pump(200);
    const wxPoint start = onScreen(gui->canvas(), 200, 100);
    const wxPoint end = onScreen(targetPanel->canvas(), 200, 100);
    // The drag runs its own loop from the press on: the pointer is moved
    // by a script in the background while this thread serves events.
    std::string script = "xdotool mousemove " + std::to_string(start.x) + " " + std::to_string(start.y) +
                         " sleep 0.2 mousedown 1";
    for (int step = 1; step <= 10; ++step)
        script += " sleep 0.08 mousemove " + std::to_string(start.x + (end.x - start.x) * step / 10) + " " +
                  std::to_string(end.y);
    script += " sleep 0.2 mouseup 1 >/dev/null 2>&1 &";
    ASSERT_EQ(std::system(script.c_str()), 0);
    for (int waited = 0; waited < 4000 && graph->getBinValue(30) != 0.1f; waited += 50)
        pump(50);
    pump(200);
    EXPECT_EQ(graph->getBinValue(30), 0.1f);
    EXPECT_EQ(graph->getBinValue(5), 0.0f);
    target->Destroy();
    pump(50);

    // Freeze again, after a processed block, resumes at once.
    std::vector<float*> planes(4, nullptr);
    analyzer->getMagnitudeOutput(&analyzer->getChannels(DirectionOutput)[0], 512, planes.data());
    EXPECT_FALSE(analyzer->isCleared());
    clickCentre(toolButton(bar, kFirstId));
    EXPECT_FALSE(gui->isPaused());
    EXPECT_FALSE(analyzer->isFrozen());
}

// Choosing "Red" for channel 1 unticks "Black" there, nowhere else.
TEST_F(SpectralAnalyzerPanel, ColourMenus) {
    auto analyzer = made<SpectralGraphAnalyzer>(context, 2);
    openPanel(*analyzer, "analyzer 2", wxSize(640, 420), kFirstId);
    EXPECT_EQ(toolButton(bar, kFirstId), nullptr);  // no Freeze for two channels
    wxMenu* one = gui->colourMenu(1);
    wxMenu* zero = gui->colourMenu(0);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(zero, nullptr);
    EXPECT_TRUE(one->IsChecked(256 + 16 + 1));
    wxCommandEvent choose(wxEVT_MENU, 256 + 16 + 3);
    choose.SetEventObject(one);
    gui->onColourMenu(choose);
    EXPECT_TRUE(one->IsChecked(256 + 16 + 3));
    EXPECT_FALSE(one->IsChecked(256 + 16 + 1));
    EXPECT_TRUE(zero->IsChecked(256 + 0));
    EXPECT_EQ(gui->canvas()->pen(1).GetColour(), *wxRED);
}

// The FFT size changed with the window open (1024, then 256 with blocks
// of 256): the next copying tick shows the new bins, the held one in its
// column; none of the old bins is left on the canvas, and the channel
// keeps its colour.
TEST_F(SpectralAnalyzerPanel, FollowsAChangeOfTheFFTSize) {
    std::vector<std::unique_ptr<DSPInfo>> contexts;  // outlive the module
    auto analyzer = made<SpectralGraphAnalyzer>(context, 2);
    ClosesFirst closing{frame};
    openPanel(*analyzer, "analyzer", wxSize(640, 420), kFirstId);
    wxCommandEvent red(wxEVT_MENU, 256 + 16 + 3);
    red.SetEventObject(gui->colourMenu(1));
    gui->onColourMenu(red);
    for (int b = 0; b < 256; ++b)
        analyzer->setBinValue(b, 0.5f);
    gui->onIdle(80.0);
    ASSERT_EQ(gui->canvas()->bins(), 256);
    ASSERT_EQ(gui->canvas()->displayValue(0, 200), gui->canvas()->unitAtRefresh(0.5));

    struct Case {
        std::int32_t fftSize, block, bins, heldBin;
    };
    for (const Case c : {Case{1024, 512, 512, 400}, Case{256, 256, 128, 100}}) {
        contexts.push_back(std::make_unique<DSPInfo>(44100, c.block, c.fftSize, 2, 0, false));
        analyzer->preDSPInfoChanged();
        analyzer->resetDSPInfo(contexts.back().get());
        ASSERT_EQ(analyzer->binCount(), c.bins);
        analyzer->setBinValue(c.heldBin, 0.1f);
        gui->onIdle(80.0);
        DisplayGraphCanvas* canvas = gui->canvas();
        ASSERT_EQ(canvas->bins(), c.bins) << c.fftSize;
        EXPECT_EQ(canvas->displayValue(0, c.heldBin), canvas->unitAtRefresh(0.1)) << c.fftSize;
        EXPECT_EQ(canvas->displayValue(0, c.bins - 1), canvas->unitAtRefresh(0.0)) << c.fftSize;
        EXPECT_EQ(canvas->pen(1).GetColour(), *wxRED) << c.fftSize;
    }
    saveShot(frame, "spectral-analyzer-fft-change.png");
}

class SpectralEditorPanel : public ToolBarPanelTest<SpectralEditorGraphGUI> {
protected:
    FakeVorbelContext context{512, 44100, 512, 2};
};

// The EQ panel's buttons set the gains and its canvas at once; its idle
// tick copies the measured input and clears it, not the gains.
TEST_F(SpectralEditorPanel, ButtonsAndMeasuredInput) {
    auto eq = made<SpectralGraphEditor>(context);
    openPanel(*eq, "eq", wxSize(640, 420), kFirstId);
    clickCentre(toolButton(bar, kFirstId + 1));
    EXPECT_EQ(eq->getBinValue(100), 1.0f);
    EXPECT_EQ(gui->canvas()->curve(0)[100], 20.0f);
    // A stroke draws the gains too.
    EditorGraphCanvas* canvas = gui->canvas();
    const int bottom = canvas->graphHeight() + 20;
    drag(canvas, {wxPoint(canvas->columnX(130) + 1, bottom), wxPoint(canvas->columnX(131) + 1, bottom + 30)});
    const int bin = canvas->binForColumn(131);
    EXPECT_FLOAT_EQ(eq->getBinValue(bin), 1e-5f);
    gui->onIdle(80.0);
    EXPECT_TRUE(eq->isCleared());
    EXPECT_EQ(eq->getBinValue(100), 1.0f);
    saveShot(frame, "spectral-eq.png");
}

// The FFT size changed from 512 to 1024 with the window open: the next
// copying tick shows the 512 gains, bin 300 at 0 dB.
TEST_F(SpectralEditorPanel, FollowsAChangeOfTheFFTSize) {
    std::vector<std::unique_ptr<DSPInfo>> contexts;  // outlive the module
    auto eq = made<SpectralGraphEditor>(context);
    ClosesFirst closing{frame};
    openPanel(*eq, "eq", wxSize(640, 420), kFirstId);
    ASSERT_EQ(gui->canvas()->bins(), 256);
    changeFFTSize(*eq, contexts, 1024, 512);
    ASSERT_EQ(eq->binCount(), 512);
    eq->setBinValue(300, 1.0f);
    gui->onIdle(80.0);
    EditorGraphCanvas* canvas = gui->canvas();
    ASSERT_EQ(canvas->bins(), 512);
    EXPECT_EQ(canvas->curve(0)[300], canvas->unitAtConstruction(eq->getParameter(300)->valueToNormalized()));
    EXPECT_EQ(canvas->curve(0)[300], 20.0f);
}

// The magnitude variable borrows the variables' panel.
TEST(MagnitudeVariablePanel, IsTheVariablePanel) {
    FakeVorbelContext context{512, 44100, 512, 2};
    auto variable = made<MagnitudeVariable>(context);
    TestFrame* frame = nullptr;
    EXPECT_NE(openModulePanel<VariableGUI>(frame, *variable, "variable", wxSize(400, 200), kFirstId), nullptr);
    closeModulePanel(frame);
}

} // namespace spectral_graph_panels_test
} // namespace kestro::test
