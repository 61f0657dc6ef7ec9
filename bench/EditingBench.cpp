// Cut and undo of 1 000 cabled modules through the undo history: the time
// of the pair, and the longest time the render side found the graph lock
// taken (a thread that try-locks it as a render callback does).

#include "editing/CommandHistory.h"
#include "editing/CutSelectionCommand.h"
#include "editing/HeadlessView.h"
#include "engine/factory/Factory.h"
#include "engine/group/VorbelGroup.h"
#include "engine/instance/VorbelInstance.h"
#include "modules/registerModuleMakers.h"
#include "persistence/VorbelDocument.h"
#include "platform/log/TraceLog.h"
#include "tools/vorbelctl/HeadlessSession.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace kestro {
namespace {

class NullSink : public LogSink {
public:
    // Drops every line, so that writing log output does not add to the measured times.
    void writeLine(LogLevel, std::string_view) override {}
};

// Try-locks the graph lock in a loop and keeps the longest stretch in
// which it found it taken.
class LockWatcher {
public:
    // The instance is held by reference and must outlive the watcher. The thread starts inside the
    // constructor.
    explicit LockWatcher(VorbelInstance& instance)
        : thread_([this, &instance] {
              using Clock = std::chrono::steady_clock;
              auto lastFree = Clock::now();
              while (!stop_.load()) {
                  // Read before the try, so a success dates the free moment no later than the lock
                  // was really free. A failed try measures from the last success: free at 100 us,
                  // then taken at 130 and 180, gives 30 and then 80. The gap between tries is thus
                  // included.
                  const auto now = Clock::now();
                  if (instance.GraphTryLock()) {
                      instance.GraphUnlock();
                      lastFree = now;
                  } else {
                      const double held = std::chrono::duration<double, std::micro>(now - lastFree).count();
                      // Separate load and store are enough, since only this thread writes the
                      // value; the atomic is for the reader on the benchmark thread.
                      longest_.store(std::max(longest_.load(), held));
                  }
                  std::this_thread::yield();
              }
          }) {}
    // Joins before the members go, as the loop uses them until it sees the flag.
    ~LockWatcher() {
        stop_.store(true);
        thread_.join();
    }
    double longestMicroseconds() const { return longest_.load(); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<double> longest_{0.0};
    // Declared last so that both atomics are initialised before the thread starts reading them.
    std::thread thread_;
};

void BM_CutAndUndoCabledModules(benchmark::State& state) {
    // Static, because the log is given its address and is not reset when the function returns.
    static NullSink sink;
    registerModuleMakers();
    vorbelctl::HeadlessSession session;
    TraceLog::setSink(&sink);
    VorbelInstance& instance = *session.instance();
    VorbelGroup* top = session.document()->getLayout();
    auto* history = dynamic_cast<CommandHistory*>(instance.getCommandProcessor());
    if (!top || !history) {
        state.SkipWithError("no layout or history");
        return;
    }
    HeadlessView view;
    history->context().instance = &instance;
    history->context().view = &view;
    view.showGroup(top);

    const int modules = static_cast<int>(state.range(0));
    EditSelection selection;
    std::string previous;
    for (int i = 0; i < modules; ++i) {
        Vorbel* module = Factory::get()->newInstance(&instance, "com.kestro.BinaryOperator", "");
        module->init(&instance, top->getDSPInfo());
        // Lays the modules out 50 to a row: number 123 goes to column 23 of row 2, at x 2760 and y
        // 120.
        module->setGeometry({static_cast<float>(i % 50) * 120.f, static_cast<float>(i / 50) * 60.f, 0.f, 0.f}, 0);
        const std::string uid = module->getUID();
        top->addChild(std::unique_ptr<Vorbel>(module));
        // Cables output 0 of the previous module to input 0 of this one, so 1000 modules form a
        // single chain with 999 cables.
        if (!previous.empty())
            top->linkVorbels({previous, 0, uid, 0}, true);
        selection.boxes.push_back({uid, 0});
        previous = uid;
    }
    view.showGroup(top);

    // Started only after the graph is built, so locks taken while building do not count.
    LockWatcher watcher(instance);
    // The same selection is cut each time, which relies on undo bringing the modules back under
    // the same UIDs.
    for (auto _ : state) {
        history->submit(std::make_unique<CutSelectionCommand>(top, selection, history->context(),
                                                              CutSelectionCommand::Cut));
        history->undo();
    }
    state.counters["longest_graph_lock_us"] = watcher.longestMicroseconds();
    state.counters["modules"] = modules;
    // Cleared while the view and session still exist, since the commands were made from a context
    // pointing at them.
    history->clearCommands();
}

BENCHMARK(BM_CutAndUndoCabledModules)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace kestro
