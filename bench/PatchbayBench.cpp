// Pointer work of the patchbay's scene over 500 boxes and 1 000 cables:
// the point hit test of a click, hover as motion events come in, and the
// rectangle test of a rubber band. Curved cables (30 steps). With a
// display (xvfb-run, LIBGL_ALWAYS_SOFTWARE=1) also the time of one frame of
// that scene on the canvas, painted and swapped.

#include "engine/factory/Factory.h"
#include "engine/group/VorbelGroup.h"
#include "engine/instance/VorbelInstance.h"
#include "gui/patchbay/Cable.h"
#include "gui/patchbay/Patchbay.h"
#include "gui/patchbay/Scene.h"
#include "gui/patchbay/SceneEditor.h"
#include "modules/registerModuleMakers.h"
#include "persistence/VorbelDocument.h"
#include "platform/log/TraceLog.h"
#include "plugin/app/services/Skin.h"
#include "tools/vorbelctl/HeadlessSession.h"

#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>

#include <cstdlib>

#include <memory>
#include <random>

namespace kestro {
namespace {

// Builds one large patch of linked modules and times the scene's answers to pointer work and
// painting. The patch is made on the first call of bigScene and shared by the benchmarks after
// that. The three pointer benchmarks call the Scene inside its SceneEditor directly and need no
// window. The frame benchmark starts the toolkit and opens a canvas of its own on the same top
// group.
class QuietSink : public LogSink {
public:
    void writeLine(LogLevel, std::string_view) override {}
};

// 500 two-input operators on a 25 x 20 grid; each feeds the next two.
struct BigScene {
    BigScene() {
        // TraceLog is given this object's address and it is not withdrawn here, so the sink must
        // outlive the constructor. Being complete before the enclosing scene is, it is also
        // destroyed after it.
        static QuietSink sink;
        registerModuleMakers();
        session = std::make_unique<vorbelctl::HeadlessSession>();
        TraceLog::setSink(&sink);
        VorbelInstance& instance = *session->instance();
        VorbelGroup* top = session->document()->getLayout();
        Skin::instance().connectorInSpacing = 8;
        Skin::instance().connectorOutSpacing = 8;
        std::vector<std::string> uids;
        for (int i = 0; i < 500; ++i) {
            Vorbel* module = Factory::get()->newInstance(&instance, "com.kestro.BinaryOperator", "");
            module->init(&instance, top->getDSPInfo());
            // Column i % 25 and row i / 25, 120 by 80 units apart: module 27 is in column 2, row
            // 1, at (-1260, -720).
            module->setGeometry({static_cast<float>(i % 25) * 120.f - 1500.f, static_cast<float>(i / 25) * 80.f - 800.f,
                                 0.f, 0.f}, 0);
            uids.push_back(module->getUID());
            top->addChild(std::unique_ptr<Vorbel>(module));
        }
        // The modulo closes the chain into a ring: module 499 feeds input 0 of module 0 and input
        // 1 of module 1. Two links from each of 500 modules make the 1000.
        for (std::size_t i = 0; i + 2 < uids.size() + 2 && top->getLinks().size() < 1000; ++i) {
            top->linkVorbels({uids[i], 0, uids[(i + 1) % uids.size()], 0}, false);
            top->linkVorbels({uids[i], 0, uids[(i + 2) % uids.size()], 1}, false);
        }
        editor = std::make_unique<SceneEditor>(&instance, top);
        editor->scene().setViewport(1600, 1000);
        editor->finishSetUp();
        Cable::setSteps(30);
    }
    ~BigScene() {
        // The editor was built on the session's instance and group, so it has to go first.
        editor.reset();
        session.reset();
    }
    std::unique_ptr<vorbelctl::HeadlessSession> session;
    std::unique_ptr<SceneEditor> editor;
};

// Each benchmark fetches the scene before its loop, so the building is not timed.
BigScene& bigScene() {
    static BigScene scene;
    return scene;
}

void BM_PointHitTest(benchmark::State& state) {
    Scene& scene = bigScene().editor->scene();
    // The fixed seed repeats the same points from run to run. The ranges reach past the outermost
    // module positions, -1500 to 1380 and -800 to 720.
    std::mt19937 random(1);
    std::uniform_int_distribution<int> x(-1600, 1600), y(-900, 900);
    std::vector<GLObject*> hits;
    for (auto _ : state) {
        // Clearing keeps the capacity, so later iterations need not allocate the list again.
        hits.clear();
        scene.hit(x(random), y(random), hits);
        benchmark::DoNotOptimize(hits.data());
    }
    state.counters["objects"] = static_cast<double>(scene.children.size());
}
BENCHMARK(BM_PointHitTest)->Unit(benchmark::kMicrosecond);

void BM_HoverMotion(benchmark::State& state) {
    Scene& scene = bigScene().editor->scene();
    SceneMouseEvent event;
    int step = 0;
    for (auto _ : state) {
        // The pointer moves 7 in x and 3 in y per event and wraps at the viewport's 1600 x 1000:
        // step 229 gives x = 1603 % 1600 = 3 and y = 687.
        scene.mouseX = (step * 7) % 1600;
        scene.mouseY = (step * 3) % 1000;
        ++step;
        benchmark::DoNotOptimize(scene.onHover(event));
    }
}
BENCHMARK(BM_HoverMotion)->Unit(benchmark::kMicrosecond);

void BM_RubberBand(benchmark::State& state) {
    Scene& scene = bigScene().editor->scene();
    std::vector<GLObject*> hits;
    for (auto _ : state) {
        hits.clear();
        scene.hitBox(-400, -300, 400, 300, hits);
        benchmark::DoNotOptimize(hits.data());
    }
    state.counters["hits"] = static_cast<double>(hits.size());
}
BENCHMARK(BM_RubberBand)->Unit(benchmark::kMicrosecond);

void BM_FrameOnTheCanvas(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs a display: run under xvfb-run");
        return;
    }
    static bool started = [] {
        static int argc = 1;
        static char name[] = "bench_PatchbayBench";
        static char* argv[] = {name, nullptr};
        wxApp::SetInstance(new wxApp());
        // wxEntryStart does not call OnInit, so it is called by hand, and only if the start
        // succeeded.
        return wxEntryStart(argc, argv) && wxTheApp->CallOnInit();
    }();
    if (!started) {
        state.SkipWithError("the toolkit did not start");
        return;
    }
    BigScene& big = bigScene();
    VorbelInstance& instance = *big.session->instance();
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Patchbay bench", wxDefaultPosition, wxSize(1600, 1000));
    auto* canvas = new Patchbay(&instance, big.session->document()->getLayout(), frame, wxID_ANY, wxDefaultPosition,
                                wxSize(1600, 1000));
    frame->Show();
    // The first paints set GL up and build the scene.
    for (int i = 0; i < 200 && !canvas->sceneSetUp(); ++i) {
        canvas->refresh();
        // No main loop runs here, so Update asks for the paint at once, and Yield lets waiting
        // window events through. The 200 rounds bound the wait.
        canvas->Update();
        wxTheApp->Yield(true);
    }
    if (!canvas->sceneSetUp()) {
        state.SkipWithError("the canvas never painted");
    } else {
        for (auto _ : state) {
            canvas->refresh();
            canvas->Update();
        }
        state.counters["objects"] = static_cast<double>(canvas->scene().children.size());
    }
    // Takes the canvas, its child, with it. wx defers the deletion of a top-level window, and the
    // Yield gives it the chance to happen while the shared session still exists.
    frame->Destroy();
    wxTheApp->Yield(true);
}
BENCHMARK(BM_FrameOnTheCanvas)->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace
} // namespace kestro
