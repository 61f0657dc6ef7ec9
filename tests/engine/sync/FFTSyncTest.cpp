/*
 * Checks how often an FFTSync passes clock ticks on to its listeners. The period comes from frame
 * size, overlap and block size at construction; after that the sync counts ticks and forwards the
 * one that completes a period, carrying that block's own time. The listeners write into one shared
 * log, so a single comparison covers times, order and missing or extra ticks. One test drives the
 * sync through a Clock, the later ones call clockTick directly.
 */
#include "engine/clock/Clock.h"
#include "engine/sync/FFTSync.h"
#include "tests/fixtures/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestro {
namespace fft_sync_test {

// Keeps a reference to the log, so the vector has to be declared before the listener and outlive
// it.
struct Spectral : FFTSyncListener {
    Spectral(std::string name, std::vector<std::string>& log) : name(std::move(name)), log(log) {}
    void fftSyncTick(std::uint64_t t) override { log.push_back(name + ":" + std::to_string(t)); }
    std::string name;
    std::vector<std::string>& log;
};

TEST(FFTSync, PeriodIsFramesPerBlockRoundedUp) {
    struct Case {
        std::int32_t fftSize, overlap, blockSize, period;
    };
    // The quotient keeps its fraction until the final round-up: 1537 / 2 / 256 is just above 3 and
    // gives 4, whereas an integer 1537 / 2 = 768 would give exactly 3.
    const Case cases[] = {
        {2048, 2, 256, 4},
        {512, 4, 512, 1},  // 0.25 rounds up to 1
        {1536, 2, 256, 3},
        {1537, 2, 256, 4}, // a partial block counts whole
        {4096, 1, 8192, 1}, // block longer than a frame
        {1024, 1, 1024, 1},
        {2048, 1, 0, 1},   // unusable settings tick every block
        {2048, 0, 256, 1},
        {0, 2, 256, 1},
        {-2048, 2, 256, 1},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        FFTSync sync(c.fftSize, c.overlap, c.blockSize);
        EXPECT_EQ(sync.period(), c.period) << c.fftSize << "/" << c.overlap << "/" << c.blockSize;
    }
}

TEST(FFTSync, UnusableSettingsAreLogged) {
    test::LogCapture log;
    FFTSync sync(2048, 2, 0);
    EXPECT_TRUE(log.containsError("FFTSync: block size 0 and overlap 2 give no frame period; ticking every block"));
}

TEST(FFTSync, TicksListenersInOrderOncePerPeriod) {
    std::vector<std::string> log;
    Spectral a("A", log), b("B", log);
    FFTSync sync(1536, 2, 256); // period 3
    sync.addListener(&a);
    sync.addListener(&b);
    // A null listener must leave no trace: the expected log holds A and B alone.
    sync.addListener(nullptr);
    Clock clock;
    clock.addPostListener(&sync);
    // Ten blocks with period 3 leave the last one in an unfinished period, so nothing is logged
    // for 2304.
    for (std::uint64_t block = 0; block < 10; ++block) {
        clock.tickPre(block * 256);
        clock.tickPost(block * 256);
    }
    clock.removePostListener(&sync);
    // The third, sixth and ninth blocks complete a period; they start at 512, 1280 and 2048.
    EXPECT_EQ(log, (std::vector<std::string>{"A:512", "B:512", "A:1280", "B:1280", "A:2048", "B:2048"}));
}

TEST(FFTSync, EveryBlockWithPeriodOne) {
    std::vector<std::string> log;
    Spectral a("A", log);
    FFTSync sync(512, 4, 512);
    sync.addListener(&a);
    // The times rise by 1 although the block size is 512: the period counts calls, and the time is
    // merely handed through.
    for (std::uint64_t t = 0; t < 3; ++t)
        sync.clockTick(t, false);
    EXPECT_EQ(log, (std::vector<std::string>{"A:0", "A:1", "A:2"}));
}

TEST(FFTSync, RemovedListenersAreNotTicked) {
    std::vector<std::string> log;
    Spectral a("A", log), b("B", log);
    FFTSync sync(512, 1, 256); // period 2
    sync.addListener(&a);
    sync.addListener(&b);
    // Adding a listener again makes a second entry, giving A, B, A.
    sync.addListener(&a);
    sync.clockTick(0, false);
    // Removing between the two ticks of a period does not restart the count, so the next tick
    // still fires, with the order now B, A.
    EXPECT_TRUE(sync.removeListener(&a)); // the first of the two entries
    sync.clockTick(1, false);
    EXPECT_EQ(log, (std::vector<std::string>{"B:1", "A:1"}));
    EXPECT_TRUE(sync.removeListener(&a));
    EXPECT_FALSE(sync.removeListener(&a));
    EXPECT_FALSE(sync.removeListener(nullptr));
    log.clear();
    sync.clockTick(2, false);
    sync.clockTick(3, false);
    EXPECT_EQ(log, (std::vector<std::string>{"B:3"}));
}

} // namespace fft_sync_test
} // namespace kestro
