// Parameters changed on one thread while another renders: the switches,
// fades, ramps and clearings the routing modules hand to the render thread
// must reach it without a data race. Meant for the thread-sanitizer build
// (see the README); in the ordinary builds it checks that nothing breaks.

#include "modules/routing/AudioMatrix2.h"
#include "modules/routing/AudioSwitcher2.h"
#include "modules/routing/BasicAudioBuffer.h"
#include "modules/routing/CrossFader.h"
#include "modules/routing/DelayLine.h"
#include "modules/routing/Gain.h"
#include "modules/routing/MIDIMatrix2.h"
#include "modules/routing/MIDISplitter.h"
#include "modules/routing/MIDISwitcher2.h"
#include "modules/routing/MatrixMixer.h"

#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/ModuleTestTools.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace kestro {
namespace routing_stress_test {

using test::changeParameter;
using test::ModuleHarness;

// One module to stress together with the changes to make to it. The harness in the test is built
// on a reference to this module, so a Subject has to outlive its harness.
struct Subject {
    std::unique_ptr<Vorbel> module;
    std::vector<std::int32_t> ids;  // parameters to toggle
    std::vector<double> values;     // values to cycle through
    // Stays empty for modules that get no idle call; the loop tests it first, because calling an
    // empty std::function throws.
    std::function<void(Vorbel&)> idle = nullptr;
};

TEST(RoutingStressTest, ParameterChangesWhileRendering) {
    std::vector<Subject> subjects;
    subjects.push_back({std::make_unique<AudioMatrix2>(8, true), {0, 9, 63, 64}, {0, 1}});
    subjects.push_back({std::make_unique<AudioSwitcher2>(16, false), {0, 3, AudioSwitcher2::kFadeWindowsId}, {0, 1, 5, 40}});
    subjects.push_back({std::make_unique<Gain>(false), {Gain::AmplitudeId}, {0.0, 1.0, 0.5, 3.0}});
    subjects.push_back({std::make_unique<CrossFader>(), {0, 1}, {0.0, 1.5, 0.7, 3.0}});
    subjects.push_back({std::make_unique<MatrixMixer>(4, true), {0, 5, 15}, {0.0, 1.0, 2.0}});
    subjects.push_back({std::make_unique<DelayLine>(1), {0, 1, 2}, {0.0, 1.0, 3.0, 5.0}});
    subjects.push_back({std::make_unique<MIDIMatrix2>(16), {0, 17, 256, 257}, {0, 1}});
    subjects.push_back({std::make_unique<MIDISplitter>(), {0, 1, 2}, {0, 1, 2}});
    subjects.push_back({std::make_unique<MIDISwitcher2>(16), {0, 5, 17, 18, 19}, {0, 1, 3}});
    // The cast holds because this Subject's module is made as a BasicAudioBuffer in the same
    // expression.
    subjects.push_back({std::make_unique<BasicAudioBuffer>(), {0, 1, 2}, {1.0, 5.0, 2.0},
                        [](Vorbel& m) { static_cast<BasicAudioBuffer&>(m).onNonGuiIdle(); }});

    for (Subject& s : subjects) {
        SCOPED_TRACE(s.module->getTypeId());
        ModuleHarness harness(*s.module, 64, 48000);
        std::uint32_t audioInputs = 0;
        for (const ChannelInfo& port : s.module->getChannels(DirectionInput))
            audioInputs += port.kind == PortKind::Sample ? 1 : 0;
        // Ports 1 and 2 carry 0.25 and 0.5, ports 3 and 4 carry 1, and ports 5 and 6 carry 1.25
        // and 1.5. The 2^20 samples outlast the 401 blocks of 64 frames, 25664 in all, so the
        // inputs never run dry.
        for (std::uint32_t k = 0; k < audioInputs && k < 6; ++k)
            harness.setConstantInput(k, k == 2 || k == 3 ? 1.0 : 0.25 * (k + 1), 1 << 20);
        // The first block is pulled before the second thread exists; from then until the join only
        // the render thread pulls blocks.
        harness.pullBlock();
        std::atomic<bool> done{false};
        std::thread render([&] {
            for (int b = 0; b < 400; ++b)
                harness.pullBlock();
            // Set after the last block, so the other thread goes on changing parameters for as
            // long as blocks are being rendered.
            done = true;
        });
        std::size_t step = 0;
        while (!done) {
            for (std::int32_t id : s.ids)
                changeParameter(*s.module, id, s.values[step++ % s.values.size()]);
            // The idle work runs on the thread that changes the parameters, so it overlaps with
            // rendering as well.
            if (s.idle)
                s.idle(*s.module);
            std::this_thread::yield();
        }
        // The thread holds references to harness and done, so it must end before they leave scope;
        // destroying a thread that is still joinable would also terminate the program.
        render.join();
    }
}

} // namespace routing_stress_test
} // namespace kestro
