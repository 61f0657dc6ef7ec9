/*
 * Runs a render while the plug-in's editor is open. run() opens the editor, then hands control to
 * session.render(), and a 20 ms timer on the main loop carries out the plan's steps in between.
 * Timer, signal handler and render job meet only in atomics: the stop flag that ends the render,
 * and the signal count that the job reads as its steps. The editor opens before the render starts
 * and closes after it has returned.
 */
#include "tools/auhost/lib/EditSession.h"

#include "platform/runloop/GLibMainLoop.h"
#include "platform/runloop/GLibMainLoopTimer.h"
#include "tools/auhost/lib/EditorHost.h"
#include "tools/auhost/lib/UnitSession.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace kestro::auhost {

namespace {

std::atomic<int> editSignalled{0};
// A count and not a flag: the render job reads it through job.steps, while waiting parameters only
// ask whether it is still zero.
std::atomic<unsigned> userSignals{0};

// Runs in signal context, so it only stores to the atomics and wakes the main loop. The ticker in
// run() acts on the values later.
void onEditSignal(int number) {
    if (number == SIGUSR1)
        userSignals.fetch_add(1);
    else
        editSignalled.store(number);
    GLibMainLoop::wakeUp();
}

// SIGINT and SIGTERM end the session instead of the process while it runs;
// SIGUSR1 sets the parameters that wait for it and releases the next step
// of MIDI.
class EditSignalGuard {
public:
    EditSignalGuard() {
        // Cleared before the handlers go in: a signal left from an earlier session would end this
        // one at its first tick, and clearing afterwards could lose a new one.
        editSignalled.store(0);
        userSignals.store(0);
        struct sigaction action {};
        action.sa_handler = &onEditSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &oldInt_);
        sigaction(SIGTERM, &action, &oldTerm_);
        sigaction(SIGUSR1, &action, &oldUser_);
    }
    ~EditSignalGuard() {
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
        sigaction(SIGUSR1, &oldUser_, nullptr);
    }

private:
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
    struct sigaction oldUser_ {};
};

} // namespace

bool EditSession::takeScreenshot(const std::string& path, std::string& error) {
    // No shell: the path is one argument whatever it holds.
    std::string root = "root";
    std::string windowOption = "-window";
    std::string program = "import";
    std::string target = "png:" + path;
    char* argv[] = {program.data(), windowOption.data(), root.data(), target.data(), nullptr};
    pid_t pid = 0;
    // posix_spawnp returns an error number directly. A program that starts and then fails shows up
    // only in the exit status below.
    if (posix_spawnp(&pid, "import", nullptr, nullptr, argv, environ) != 0) {
        error = "cannot run import (imagemagick) for the screenshot";
        return false;
    }
    int status = 0;
    // The handlers are installed without SA_RESTART, so a signal can interrupt the wait. Without
    // the retry, status would still be 0 and read as a successful exit.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = "the screenshot into " + path + " failed";
        return false;
    }
    return true;
}

bool EditSession::run(UnitSession& session, RenderJob& job, const EditPlan& plan, RenderOutput& output,
                      std::ostream& out, std::string& error) {
    EditorHost editor;
    if (!editor.open(session, error))
        return false;
    au::AUViewGeometry geometry{};
    editor.geometry(geometry);
    out << EditorHost::describe(geometry) << std::endl;

    std::atomic<bool> stop{false};
    job.stop = &stop;
    const EditSignalGuard signals;
    // Set after the guard is built, because the guard's constructor zeroes the count.
    job.steps = &userSignals;
    const auto opened = std::chrono::steady_clock::now();
    std::vector<bool> timedDone(plan.timed.size(), false);
    bool reentered = false;
    std::string loopError;

    // The host's own steps, between the main loop's other work.
    GLibMainLoopTimer ticker(0.02, [&] {
        // Ticks that arrive while the render is winding down do nothing, so no step runs after the
        // stop.
        if (stop.load())
            return;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count();
        // A parameter due at 1.5 seconds is set by the first tick at or after that time. One that
        // waits for the signal ignores its seconds.
        for (std::size_t i = 0; i < plan.timed.size(); ++i) {
            if (timedDone[i] || (plan.timed[i].onSignal ? userSignals.load() == 0 : seconds < plan.timed[i].seconds))
                continue;
            // Marked before the call, so a refused parameter is not tried again on each tick. The
            // refusal is kept in loopError and the session goes on.
            timedDone[i] = true;
            std::string ignored;
            if (!session.setParameter(plan.timed[i].id, plan.timed[i].value, ignored))
                loopError = ignored;
        }
        if (!reentered && plan.reenterAfter >= 0 && seconds >= plan.reenterAfter) {
            reentered = true;
            editor.reenter();
            au::AUViewGeometry again{};
            if (editor.geometry(again))
                out << EditorHost::describe(again) << std::endl;
        }
        // The session ends here whether or not the picture was taken; a failure travels out in
        // loopError. Setting stop also keeps the next tick from taking a second one.
        if (!plan.screenshot.empty() && seconds >= plan.screenshotAfter) {
            if (takeScreenshot(plan.screenshot, loopError))
                out << "screenshot " << plan.screenshot << std::endl;
            stop.store(true);
        }
        // Zero seconds means the first tick, since only negative values switch the limit off.
        if ((plan.quitAfter >= 0 && seconds >= plan.quitAfter) || editSignalled.load() || editor.closeRequested())
            stop.store(true);
    });

    const bool rendered = session.render(job, output, error);
    // The job belongs to the caller and stop is a local here, so the pointer would dangle once
    // run() returns.
    job.stop = nullptr;
    job.steps = nullptr;
    editor.close();
    session.idle();
    // An error from the render itself comes first; a step's error turns the result to false only
    // when the render succeeded.
    if (rendered && !loopError.empty()) {
        error = loopError;
        return false;
    }
    return rendered;
}

} // namespace kestro::auhost
