// The palette built from the catalogue: the 583 built-in types, and a
// catalogue grown to 28 000 types. Needs an X display (DISPLAY), like the
// editor; without one it reports the skip.

#include "gui/mainwindow/VorbelsTree.h"
#include "engine/factory/Factory.h"

#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/init.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace palette_bench {

// Times how long a VorbelsTree takes to build, fill and tear down. The toolkit is started once per
// process, before the tree is made, because the tree is a window. The extra types are prepared
// ahead of the timed loop, so an iteration pays for the tree and not for making up names.
class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

bool startToolkit() {
    static const bool started = [] {
        // The result is kept in a static, so a refusal here holds for later calls too.
        if (!std::getenv("DISPLAY"))
            return false;
        // Must come before wxEntryStart, which uses the application object already set.
        wxApp::SetInstance(new BenchApp);
        int argc = 0;
        wxChar** argv = nullptr;
        return wxEntryStart(argc, argv);
    }();
    return started;
}

// Types beyond the built-in ones, in 40 categories of 10 sub-categories.
std::vector<kestro::VorbelInfo> moreTypes(std::size_t count) {
    std::vector<kestro::VorbelInfo> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string id = "bench.type." + std::to_string(i);
        out.emplace_back(id, "Type " + std::to_string(i),
                         "Bench " + std::to_string(i % 40) + "\tPart " + std::to_string(i % 10) + "\tType " +
                             std::to_string(i),
                         "", false);
    }
    return out;
}

void PaletteFromCatalogue(benchmark::State& state) {
    if (!startToolkit()) {
        state.SkipWithError("no display");
        return;
    }
    std::vector<kestro::VorbelInfo> builtin;
    kestro::Factory::get()->getList(builtin);
    const std::size_t total = static_cast<std::size_t>(state.range(0));
    // Both sizes are unsigned, so the test keeps the subtraction from wrapping: with 583 asked for
    // and 583 built in, no type is added.
    std::vector<kestro::VorbelInfo> extra = moreTypes(total > builtin.size() ? total - builtin.size() : 0);
    for (auto _ : state) {
        auto* palette = new kestro::VorbelsTree(nullptr, nullptr, wxSize(265, 460));
        if (!extra.empty())
            palette->entriesAdded(extra);
        benchmark::DoNotOptimize(palette->leafCount());
        palette->Destroy();
        // wx may put off a window's deletion until idle time, and this runs it within the
        // iteration, so trees do not pile up.
        wxTheApp->ProcessIdle();
    }
    state.counters["types"] = static_cast<double>(builtin.size() + extra.size());
}
BENCHMARK(PaletteFromCatalogue)->Arg(583)->Arg(28000)->Unit(benchmark::kMillisecond);

} // namespace palette_bench
