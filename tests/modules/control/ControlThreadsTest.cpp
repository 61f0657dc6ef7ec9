// The key stroke and the clock with their render side and their window or
// idle side on two threads, as a host runs them. Under ThreadSanitizer a
// race between the two is a report; in any build what was typed or counted
// still arrives once the other side is done.

#include "modules/control/KeyStroke.h"
#include "modules/control/VorbelClock.h"
#include "tests/fixtures/MIDIModuleDriver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kestro::test {
namespace control_threads_test {

// Runs render() on a thread of its own until side(round) has run `rounds` times here.
void alongside(const std::function<void()>& render, const std::function<void(int)>& side, int rounds) {
    std::atomic<bool> done{false};
    std::thread renderer([&] {
        while (!done.load(std::memory_order_acquire))
            render();
    });
    for (int round = 0; round < rounds; ++round) {
        side(round);
        std::this_thread::yield();
    }
    done.store(true, std::memory_order_release);
    renderer.join();
}

TEST(ControlThreadsTest, KeysTypedWhileBlocksRunArriveOnce) {
    MIDIDriven<KeyStroke> m;
    int downs = 0, ups = 0;  // render thread, then read after the join
    const auto render = [&] {
        m.run(std::vector<Msg>{});
        const Sample* down = m.audioOutPointer(KeyStroke::KeyDownOut);
        const Sample* up = m.audioOutPointer(KeyStroke::KeyUpOut);
        for (std::int32_t i = 0; i < m.blockSize(); ++i) {
            downs += down[i] == 1.0;
            ups += up[i] == 1.0;
        }
    };
    // Each key once (codes 65 .. 264): every release arrives as one sample;
    // a press is left out only when its release came before the next block.
    constexpr int kKeys = 200;
    alongside(render, [&](int round) {
        m.keyEvent(65 + round, true);
        m.keyEvent(65 + round, false);
    }, kKeys);
    // What waited for a busy lock or for room in a block.
    for (std::int32_t k = 0; k <= kKeys / m.blockSize(); ++k)
        render();
    EXPECT_EQ(ups, kKeys);
    EXPECT_LE(downs, kKeys);
}

TEST(VorbelClockThreadsTest, CountsWhileTheIdleTickShowsAndResets) {
    MIDIDriven<VorbelClock> m;
    std::atomic<std::int64_t> ticks{0};
    alongside([&] {
        m.clockTick(0, false);
        ticks.fetch_add(1, std::memory_order_relaxed);
    }, [&](int round) {
        m.onNonGuiIdle();
        if (round % 50 == 0)
            m.set(VorbelClock::ResetId, 1.0);
        m.set(VorbelClock::ResetId, 0.0);
    }, 400);
    // Not reset since the last round's: the count is whole blocks.
    EXPECT_EQ(m.sampleCount() % m.blockSize(), 0);
    EXPECT_LE(m.sampleCount(), ticks.load() * m.blockSize());
}

} // namespace control_threads_test
} // namespace kestro::test
