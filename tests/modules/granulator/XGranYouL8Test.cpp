#include "modules/granulator/XGranYouL8.h"

#include "engine/parameters/Parameter.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/PoolCopyWatch.h"
#include "tests/fixtures/SoxMediaPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kestro {
namespace granulator_test {

using test::SoxMediaPool;
using test::ModuleHarness;

template <class T>
void set(Vorbel& m, std::int32_t id, T v) {
    Parameter* p = m.getParameter(id);
    p->setValue(v);
    m.parameterChanged(id, p);
}

// Frame k of a ramp holds k / kUnit (channel 0) and -k / kUnit (channel 1),
// exact in a float file, so an output times kUnit names the position read.
constexpr double kUnit = 1024.0;

std::vector<std::vector<double>> ramps(std::size_t frames, bool stereo) {
    std::vector<std::vector<double>> c(stereo ? 2 : 1, std::vector<double>(frames));
    for (std::size_t k = 0; k < frames; ++k) {
        c[0][k] = static_cast<double>(k) / kUnit;
        if (stereo)
            c[1][k] = -static_cast<double>(k) / kUnit;
    }
    return c;
}

TEST(XGranYouL8Test, IdentityAndParameters) {
    SoxMediaPool pool;
    ASSERT_EQ(pool.add("a.wav", ramps(10, false)), MediaPool::kLoaded);
    XGranYouL8 m;
    EXPECT_EQ(m.getTypeId(), "com.kestro.AudioFileGranulator");
    EXPECT_EQ(m.getTypeName(), "Audio File Granulator");
    EXPECT_EQ(m.getCapabilities(), 124);
    const Parameter* file = m.getParameter(XGranYouL8::AudioFileId);
    EXPECT_EQ(file->getStringValue(), "        None");
    EXPECT_EQ(file->getChoices().size(), 2u);
    EXPECT_EQ(m.getParameter(XGranYouL8::FadeId)->getName(), "Fade");
    EXPECT_FALSE(m.getParameter(XGranYouL8::ShortcutId)->isExported());
    ASSERT_EQ(pool.add("b.wav", ramps(10, false)), MediaPool::kLoaded);
    EXPECT_EQ(file->getChoices().size(), 3u);
    ASSERT_TRUE(pool.remove("a.wav"));
    EXPECT_EQ(file->getChoices().size(), 2u);
}

// The fade table: 1 - (cos(i pi / L) + 1) / 2; a stored fade above 4000
// stays inside the table; 0 counts as 1.
TEST(XGranYouL8Test, FadeTable) {
    XGranYouL8 m;
    set(m, XGranYouL8::FadeId, 16.0);
    ModuleHarness h(m, 64, 44100);
    ASSERT_EQ(m.fadeLength(), 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(m.fadeTable()[static_cast<std::size_t>(i)], 1.0 - (std::cos(i * std::numbers::pi / 16) + 1.0) * 0.5,
                    1e-15);
    set(m, XGranYouL8::FadeId, 100000.0);
    EXPECT_EQ(m.fadeLength(), 4000);
    set(m, XGranYouL8::FadeId, 0.0);
    EXPECT_EQ(m.fadeLength(), 1);
    h.runBlocks(64);  // the render side rebuilds its table
    EXPECT_EQ(m.fadeTable()[0], 0.0);
    EXPECT_EQ(m.fadeTable()[1], 1.0 - (std::cos(std::numbers::pi / 16) + 1.0) * 0.5);  // the rest left as it was
}

// No file: zeros. A file of fewer than two frames: silence, not a hang.
TEST(XGranYouL8Test, NoFileAndTinyFiles) {
    SoxMediaPool pool;
    pool.add("one.wav", ramps(1, false));
    pool.add("empty.wav", {std::vector<double>{}});
    for (const char* name : {"        None", "missing.wav", "one.wav", "empty.wav"}) {
        SCOPED_TRACE(name);
        XGranYouL8 m;
        set(m, XGranYouL8::AudioFileId, std::string(name));
        ModuleHarness h(m, 64, 44100);
        const auto out = h.runBlocks(256);
        for (const auto& s : out.samples)
            for (double v : s)
                ASSERT_EQ(v, 0.0);
    }
}

// Pitch fixed at -1 (bounds equal), no jumps or advance, no silent grains,
// holds of 3: voice A plays frame 0 backwards, wrapping at frames - 1; a
// mono file gives the same signal on both outputs, a stereo one its two
// channels.
TEST(XGranYouL8Test, PhasesWrapAndChannels) {
    SoxMediaPool pool;
    ASSERT_EQ(pool.add("mono.wav", ramps(8, false)), MediaPool::kLoaded);
    ASSERT_EQ(pool.add("stereo.wav", ramps(8, true)), MediaPool::kLoaded);
    for (const bool stereo : {false, true}) {
        SCOPED_TRACE(stereo);
        XGranYouL8 m;
        set(m, XGranYouL8::MinPitchId, -1.0);
        set(m, XGranYouL8::MaxPitchId, -1.0);
        set(m, XGranYouL8::Stretch1Id, 0.0);
        set(m, XGranYouL8::Stretch2Id, 0.0);
        set(m, XGranYouL8::ZeroPercentId, 1.0);
        set(m, XGranYouL8::MinStaticId, 3.0);
        set(m, XGranYouL8::MaxStaticId, 3.0);
        set(m, XGranYouL8::FadeId, 2.0);
        set(m, XGranYouL8::AudioFileId, std::string(stereo ? "stereo.wav" : "mono.wav"));
        ModuleHarness h(m, 64, 44100);
        auto out = h.runBlocks(64);
        for (auto& channel : out.samples)
            for (double& v : channel)
                v *= kUnit;
        // Phase 2 first with hold 0: one sample of A at frame 0, then a fade
        // of two samples to B (starting at frame 0), then B alone for 4.
        // Positions run 0, 6, 5, 4, ... (backwards, wrapping into [0, 7)).
        EXPECT_EQ(out.samples[0][0], 0.0);
        // Voice A keeps moving backwards; B starts at frame 0 on sample 1.
        // Sample 1: fade weight 0 -> A at 6. Sample 2: weight 0.5 between A
        // at 5 and B at 6.
        EXPECT_EQ(out.samples[0][1], 6.0);
        EXPECT_EQ(out.samples[0][2], 5.0 + 0.5 * (6.0 - 5.0));
        // Then B alone: 5, 4, 3, 2.
        EXPECT_EQ(out.samples[0][3], 5.0);
        EXPECT_EQ(out.samples[0][4], 4.0);
        for (std::size_t i = 0; i < 64; ++i) {
            ASSERT_GE(out.samples[0][i], 0.0);
            ASSERT_LT(out.samples[0][i], 7.0);
            ASSERT_EQ(out.samples[1][i], stereo ? -out.samples[0][i] : out.samples[0][i]) << i;
        }
    }
}

// The grains play the pool's samples as the pool holds them: frames of a
// 32-bit PCM file need 31 bits, more than single precision keeps. At pitch 1
// with no jumps and one-sample fades the output is frame 0, then frames 1,
// 1, 2, 3, ... (A, A leaving, then B alone from frame 1).
TEST(XGranYouL8Test, PlaysThePoolsSamples) {
    SoxMediaPool pool;
    constexpr std::size_t kFrames = 64;
    const auto frame = [](std::size_t k) { return (1073741825.0 + 2.0 * static_cast<double>(k)) / 2147483648.0; };
    std::vector<std::vector<double>> c(2, std::vector<double>(kFrames));
    for (std::size_t k = 0; k < kFrames; ++k) {
        c[0][k] = frame(k);
        c[1][k] = -frame(k);
    }
    ASSERT_EQ(pool.add("pcm32.wav", c, "-e signed-integer -b 32"), MediaPool::kLoaded);
    XGranYouL8 m;
    set(m, XGranYouL8::MinPitchId, 1.0);
    set(m, XGranYouL8::MaxPitchId, 1.0);
    set(m, XGranYouL8::Stretch1Id, 0.0);
    set(m, XGranYouL8::Stretch2Id, 0.0);
    set(m, XGranYouL8::ZeroPercentId, 1.0);
    set(m, XGranYouL8::MinStaticId, 100.0);
    set(m, XGranYouL8::MaxStaticId, 100.0);
    set(m, XGranYouL8::FadeId, 1.0);
    set(m, XGranYouL8::AudioFileId, std::string("pcm32.wav"));
    ModuleHarness h(m, 64, 44100);
    const auto out = h.runBlocks(60);
    for (std::size_t i = 0; i < 60; ++i) {
        const std::size_t k = i < 2 ? i : i - 1;
        EXPECT_EQ(out.samples[0][i], static_cast<double>(static_cast<Sample>(frame(k)))) << i;
        EXPECT_EQ(out.samples[1][i], static_cast<double>(static_cast<Sample>(-frame(k)))) << i;
    }
}

// Selecting another file while processing restarts at frame 0 of the new
// file at the next block.
TEST(XGranYouL8Test, FileChangeTakesEffectNextBlock) {
    SoxMediaPool pool;
    ASSERT_EQ(pool.add("a.wav", ramps(100, false)), MediaPool::kLoaded);
    std::vector<std::vector<double>> b(1, std::vector<double>(100, 0.25));
    ASSERT_EQ(pool.add("b.wav", b), MediaPool::kLoaded);
    XGranYouL8 m;
    set(m, XGranYouL8::ZeroPercentId, 1.0);
    set(m, XGranYouL8::AudioFileId, std::string("a.wav"));
    ModuleHarness h(m, 64, 44100);
    h.runBlocks(64);
    set(m, XGranYouL8::AudioFileId, std::string("b.wav"));
    const auto out = h.runBlocks(64);
    EXPECT_EQ(out.samples[0][0], 0.25);
}

// The pool keeps the file the granulator chose, as it keeps every file a
// module holds: unloading it is refused while the choice stands, waiting
// for a block or playing, and allowed once the module has let it go.
TEST(XGranYouL8Test, PoolKeepsTheChosenFile) {
    SoxMediaPool pool;
    const std::vector<std::vector<double>> quarter(1, std::vector<double>(100, 0.25));
    ASSERT_EQ(pool.add("a.wav", quarter), MediaPool::kLoaded);
    ASSERT_EQ(pool.add("b.wav", quarter), MediaPool::kLoaded);
    {
        XGranYouL8 m;
        set(m, XGranYouL8::ZeroPercentId, 1.0);
        set(m, XGranYouL8::AudioFileId, std::string("a.wav"));
        EXPECT_FALSE(pool.remove("a.wav"));  // chosen, no block yet
        ModuleHarness h(m, 64, 44100);
        EXPECT_EQ(h.runBlocks(64).samples[0][10], 0.25);
        EXPECT_FALSE(pool.remove("a.wav"));  // playing
        set(m, XGranYouL8::AudioFileId, std::string("b.wav"));
        h.runBlocks(64);   // b taken, a let go
        m.onNonGuiIdle();  // a freed
        EXPECT_TRUE(pool.remove("a.wav"));
        EXPECT_FALSE(pool.remove("b.wav"));
    }
    EXPECT_TRUE(pool.remove("b.wav"));  // the module is gone
}

// A file written again and again while the granulator plays it: each time
// it takes the new copy, and the copies it let go leave the pool's memory
// though it holds the path on.
TEST(XGranYouL8Test, CopiesOfAFileWrittenAgainGoAsTheGranulatorMovesOn) {
    SoxMediaPool pool;
    const auto level = [](int n) { return std::vector<std::vector<double>>(1, std::vector<double>(100, 0.125 * (n + 1))); };
    ASSERT_EQ(pool.add("a.wav", level(0)), MediaPool::kLoaded);
    const std::string path = pool.path("a.wav");
    test::PoolCopyWatch copies;
    const auto watch = [&] {
        const KxAudioFile* copy = MediaPool::instance().findAudio("a.wav");
        ASSERT_NE(copy, nullptr);
        copies.watch(*copy);
    };
    {
        XGranYouL8 m;
        set(m, XGranYouL8::ZeroPercentId, 1.0);
        set(m, XGranYouL8::AudioFileId, std::string("a.wav"));
        ModuleHarness h(m, 64, 44100);
        watch();
        EXPECT_EQ(h.runBlocks(64).samples[0][10], 0.125);
        constexpr int kSaves = 4;
        for (int n = 1; n <= kSaves; ++n) {
            pool.add("a.wav", level(n));  // written over; the pool still has the old copy
            ASSERT_EQ(MediaPool::instance().reloadWritten(path), MediaPool::kLoaded);
            watch();
            h.runBlocks(64);   // the new copy taken, the old let go
            m.onNonGuiIdle();  // and given back
            EXPECT_EQ(h.runBlocks(64).samples[0][10], 0.125 * (n + 1)) << n;
            MediaPool::instance().reclaim();
        }
        // Every copy but the one it plays.
        std::vector<bool> expected(kSaves + 1, true);
        expected.back() = false;
        EXPECT_EQ(copies.gone(), expected);
    }
}

// Stored settings outside their ranges (loading does not clamp) neither
// hang the render thread nor read outside the file.
TEST(XGranYouL8Test, StoredSettingsOutOfRange) {
    SoxMediaPool pool;
    ASSERT_EQ(pool.add("a.wav", ramps(2, false)), MediaPool::kLoaded);
    XGranYouL8 m;
    set(m, XGranYouL8::MinPitchId, 1e9);
    set(m, XGranYouL8::MaxPitchId, -1e9);
    set(m, XGranYouL8::Stretch1Id, 1e12);
    set(m, XGranYouL8::MinStaticId, -50.0);
    set(m, XGranYouL8::AudioFileId, std::string("a.wav"));
    ModuleHarness h(m, 64, 44100);
    const auto out = h.runBlocks(4096);
    for (double v : out.samples[0]) {
        ASSERT_GE(v, 0.0);
        ASSERT_LE(v, 1.0 / kUnit);
    }
}

// The grains draw from the module's own generator: for one seed the output
// is the same whether or not the C library's rand() is reseeded and drawn
// from, and another granulator plays, between its blocks; with rand()'s one
// process-wide sequence each such draw moved the holds, starts, silences
// and pitch steps that followed.
TEST(XGranYouL8Test, GrainsForOneSeedRepeatWhateverElseDraws) {
    SoxMediaPool pool;
    ASSERT_EQ(pool.add("a.wav", ramps(1000, true)), MediaPool::kLoaded);
    const auto make = [](XGranYouL8& m, std::uint64_t seed) {
        set(m, XGranYouL8::MinStaticId, 10.0);
        set(m, XGranYouL8::MaxStaticId, 50.0);
        set(m, XGranYouL8::FadeId, 16.0);
        set(m, XGranYouL8::AudioFileId, std::string("a.wav"));
        m.seedRandom(seed);
    };
    std::vector<double> out[2];
    for (const bool others : {false, true}) {
        XGranYouL8 m, other;
        make(m, 9);
        make(other, 10);
        ModuleHarness h(m, 64, 44100);
        ModuleHarness ho(other, 64, 44100);
        for (int block = 0; block < 64; ++block) {
            const auto y = h.runBlocks(64);
            out[others].insert(out[others].end(), y.samples[0].begin(), y.samples[0].end());
            if (others) {
                std::srand(static_cast<unsigned>(block) + 1);
                for (int k = 0; k < 100; ++k)
                    std::rand();
                ho.runBlocks(64);
            }
        }
    }
    EXPECT_EQ(out[0], out[1]);
    // Grains came and went: some silent samples, and sound.
    EXPECT_NE(std::count(out[0].begin(), out[0].end(), 0.0), 0);
    EXPECT_NE(std::count(out[0].begin(), out[0].end(), 0.0), static_cast<long>(out[0].size()));
}

// A pitch bound that is no number (loading, OSC and links store any value)
// plays as an end of the pitch range: NaN and -inf as -2, +inf as 2. An
// infinite bound or a NaN minimum made the rate NaN or infinite, so both
// voices stayed on frame 0 and a ramp starting at 0 gave silence for good;
// a NaN maximum took the minimum's value.
TEST(XGranYouL8Test, APitchBoundThatIsNoNumberPlaysAsAnEndOfTheRange) {
    SoxMediaPool pool;
    ASSERT_EQ(pool.add("a.wav", ramps(1000, true)), MediaPool::kLoaded);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double min, max, asMin, asMax;
    } cases[] = {{nan, 0.0, -2.0, 0.0}, {-inf, 0.0, -2.0, 0.0}, {inf, 1.0, 2.0, 1.0}, {-1.0, nan, -1.0, -2.0},
                 {-1.0, inf, -1.0, 2.0}, {0.5, -inf, 0.5, -2.0}, {nan, nan, -2.0, -2.0}};
    const auto play = [](double min, double max) {
        XGranYouL8 m;
        set(m, XGranYouL8::MinPitchId, min);
        set(m, XGranYouL8::MaxPitchId, max);
        set(m, XGranYouL8::ZeroPercentId, 1.0);
        set(m, XGranYouL8::MinStaticId, 100.0);
        set(m, XGranYouL8::MaxStaticId, 200.0);
        set(m, XGranYouL8::FadeId, 50.0);
        set(m, XGranYouL8::AudioFileId, std::string("a.wav"));
        m.seedRandom(4);
        ModuleHarness h(m, 64, 44100);
        return h.runBlocks(4096).samples;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << " " << c.max);
        const auto y = play(c.min, c.max);
        EXPECT_EQ(y, play(c.asMin, c.asMax));
        EXPECT_GT(std::count_if(y[0].begin(), y[0].end(), [](double v) { return v != 0.0; }), 4000);
    }
}

// The idle tick, with nothing to free or take over, never holds the lock a
// block needs: a block that finds it taken plays silence, a dropout in a
// steady sound. Every sample of a file of 0.25 without silent grains is
// 0.25 while idle ticks come as fast as they can.
TEST(XGranYouL8Test, IdleTicksNeverSilenceABlock) {
    SoxMediaPool pool;
    ASSERT_EQ(pool.add("a.wav", {std::vector<double>(1000, 0.25)}), MediaPool::kLoaded);
    XGranYouL8 m;
    set(m, XGranYouL8::ZeroPercentId, 1.0);
    set(m, XGranYouL8::AudioFileId, std::string("a.wav"));
    ModuleHarness h(m, 16, 44100);
    h.runBlocks(16);
    m.onNonGuiIdle();  // frees what the first block let go
    std::atomic<bool> stop{false};
    std::atomic<int> ticks{0};
    std::thread idle([&] {
        while (!stop.load()) {
            m.onNonGuiIdle();
            ticks.fetch_add(1);
        }
    });
    while (ticks.load() == 0)
        std::this_thread::yield();
    std::size_t silent = 0;
    // Blocks until many ticks have come between them.
    for (int block = 0; block < 100000 && (block < 2000 || ticks.load() < 100000); ++block) {
        const auto out = h.runBlocks(16);
        for (double v : out.samples[0])
            silent += v == 0.25 ? 0 : 1;
    }
    stop.store(true);
    idle.join();
    EXPECT_EQ(silent, 0u);
}

TEST(XGranYouL8Test, NoAllocationAfterFirstBlock) {
    SoxMediaPool pool;
    ASSERT_EQ(pool.add("a.wav", ramps(1000, true)), MediaPool::kLoaded);
    XGranYouL8 m;
    set(m, XGranYouL8::AudioFileId, std::string("a.wav"));
    ModuleHarness h(m, 64, 44100);
    h.pullBlock();
    test::AllocationCounter counter;
    for (int i = 0; i < 20; ++i)
        h.pullBlock();
    if (test::AllocationCounter::available()) {
        EXPECT_EQ(counter.count(), 0u);
    }
}

} // namespace granulator_test
} // namespace kestro
