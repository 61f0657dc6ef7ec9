#include "modules/routing/BufferGranulator.h"

#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/ModuleTestTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kestro {
namespace buffer_granulator_test {

using test::changeParameter;
using test::ModuleHarness;

constexpr double kPi = 3.14159265358979323846;

std::vector<double> sine(std::size_t n, double period) {
    std::vector<double> v(n);
    for (std::size_t t = 0; t < n; ++t)
        v[t] = std::sin(2.0 * kPi * static_cast<double>(t) / period);
    return v;
}

TEST(BufferGranulatorTest, TypeAndParameters) {
    BufferGranulator m;
    ModuleHarness h(m, 64);
    EXPECT_EQ(m.getTypeId(), "com.kestro.BufferGranulator");
    EXPECT_EQ(m.getTypeName(), "Buffer Granulator");
    EXPECT_FALSE(m.hasCapabilities(CapSampleMode));
    const char* names[] = {"Min Static Length", "Max Static Length", "Zero Percent", "Min Pitch", "Max Pitch",
                           "Change Pitch",      "Stretch 1",         "Stretch 2",    "Fade",      "Freeze"};
    for (std::int32_t id = 0; id < 10; ++id)
        EXPECT_EQ(m.getParameter(id)->getName(), names[id]);
    EXPECT_EQ(m.getParameter(BufferGranulator::FadeId)->getUnit(), "buffers");
}

// "Zero Percent" 0 silences every new grain: after the first crossfade
// (100 blocks of fade by default) the output is silent.
TEST(BufferGranulatorTest, ZeroPercentZeroIsSilentAfterTheFirstCrossfade) {
    for (std::uint64_t seed : {1u, 7u, 12345u}) {
        BufferGranulator m;
        m.setSeed(seed);
        changeParameter(m, BufferGranulator::ZeroPercentId, 0.0);
        ModuleHarness h(m, 64);
        h.setInput(0, sine(30000, 50.0));
        h.setInput(1, sine(30000, 70.0));
        const auto out = h.runBlocks(20000);
        double before = 0.0;
        for (std::size_t t = 0; t < 6400; ++t)
            before = std::max(before, std::abs(out.samples[0][t]));
        EXPECT_GT(before, 0.1);
        for (std::size_t t = 6402; t < 20000; ++t) {
            ASSERT_EQ(out.samples[0][t], 0.0) << t;
            ASSERT_EQ(out.samples[1][t], 0.0) << t;
        }
    }
}

// A stored NaN pitch bound reads as 0: the output stays finite.
TEST(BufferGranulatorTest, ANaNPitchBoundKeepsTheOutputFinite) {
    for (const std::int32_t id : {BufferGranulator::MinPitchId, BufferGranulator::MaxPitchId}) {
        SCOPED_TRACE(id);
        BufferGranulator m;
        m.setSeed(7);
        changeParameter(m, BufferGranulator::ZeroPercentId, 1.0);
        changeParameter(m, id, static_cast<double>(NAN));
        ModuleHarness h(m, 64);
        h.setInput(0, sine(20000, 50.0));
        h.setInput(1, sine(20000, 70.0));
        const auto out = h.runBlocks(20000);
        for (std::size_t t = 0; t < 20000; ++t) {
            ASSERT_TRUE(std::isfinite(out.samples[0][t])) << t;
            ASSERT_TRUE(std::isfinite(out.samples[1][t])) << t;
        }
    }
}

// A fade asked for at large blocks and not yet applied when the blocks get
// smaller is taken at the new size, inside the new fade table.
TEST(BufferGranulatorTest, AFadeAskedForBeforeSmallerBlocksStaysInsideItsTable) {
    BufferGranulator m;
    m.setSeed(7);
    ModuleHarness h(m, 1024);
    changeParameter(m, BufferGranulator::FadeId, 100.0);
    h.changeContext(16, 48000);
    h.setInput(0, sine(20000, 50.0));
    h.setInput(1, sine(20000, 70.0));
    const auto out = h.runBlocks(20000);
    for (std::size_t t = 0; t < 20000; ++t)
        ASSERT_TRUE(std::isfinite(out.samples[0][t])) << t;
}

// Pitch 2 reads the history twice as fast: a sine of period 64 comes out
// with period 32, so y[t + 16] = -y[t] wherever one grain plays.
TEST(BufferGranulatorTest, PitchTwoDoublesTheFrequency) {
    BufferGranulator m;
    m.setSeed(99);
    changeParameter(m, BufferGranulator::ZeroPercentId, 1.0);
    changeParameter(m, BufferGranulator::MinPitchId, 2.0);
    changeParameter(m, BufferGranulator::MaxPitchId, 2.0);
    changeParameter(m, BufferGranulator::FadeId, 0.0);
    changeParameter(m, BufferGranulator::MinStaticId, 2.0);
    changeParameter(m, BufferGranulator::MaxStaticId, 2.0);
    ModuleHarness h(m, 64);
    h.setInput(0, sine(40000, 64.0));
    h.setInput(1, sine(40000, 64.0));
    const auto out = h.runBlocks(30000);
    std::size_t doubled = 0, total = 0, original = 0;
    for (std::size_t t = 10000; t + 16 < 30000; ++t) {
        ++total;
        doubled += std::abs(out.samples[0][t + 16] + out.samples[0][t]) < 1e-6 ? 1 : 0;
        original += std::abs(out.samples[0][t + 32] + out.samples[0][t]) < 1e-6 ? 1 : 0;
    }
    // Grain changes every 2 blocks + 1 sample break the relation near them.
    EXPECT_GT(doubled, total * 3 / 4);
    EXPECT_LT(original, total / 10);
}

// The same seed gives the same grains; a change of "Fade" during a
// crossfade restarts it without reading past the new curve.
TEST(BufferGranulatorTest, SeededRunsRepeatAndFadeChangesAreSafe) {
    std::vector<double> first;
    for (int run = 0; run < 2; ++run) {
        BufferGranulator m;
        m.setSeed(2024);
        ModuleHarness h(m, 64);
        h.setInput(0, sine(20000, 37.0));
        auto out = h.runBlocks(3000);
        changeParameter(m, BufferGranulator::FadeId, 0.5);
        auto more = h.runBlocks(6000);
        out.samples[0].insert(out.samples[0].end(), more.samples[0].begin(), more.samples[0].end());
        if (run == 0)
            first = out.samples[0];
        else
            EXPECT_EQ(out.samples[0], first);
    }
}

// The history is sized from the context's block, also when the context
// is taken while it runs a short block (as a rate adapter's inside keeps
// its frames between blocks): the whole blocks that follow play as after a
// change taken in a whole block.
TEST(BufferGranulatorTest, AContextTakenInAShortBlockKeepsWholeBlocksPlaying) {
    std::vector<double> first;
    for (const std::int32_t frames : {64, 16}) {
        SCOPED_TRACE(frames);
        BufferGranulator m;
        m.setSeed(5);
        ModuleHarness h(m, 64);
        h.setInput(0, sine(8000, 37.0));
        h.dspInfo().setBlockFrames(frames);
        m.dspInfoChanged();
        h.dspInfo().setBlockFrames(64);
        const auto out = h.runBlocks(6400);
        if (frames == 64) {
            first = out.samples[0];
            EXPECT_GT(*std::max_element(first.begin(), first.end()), 0.1);
        } else {
            EXPECT_EQ(out.samples[0], first);
        }
    }
}

// A host's short blocks of 64 in a context of 512 play the grains over the
// frames they run: with every grain sounding and no crossfade, a sine in
// sounds in every short block once the history holds 100 blocks of it.
TEST(BufferGranulatorTest, ShortHostBlocksKeepPlaying) {
    constexpr std::size_t kFull = 100 * 512, kLength = kFull + 60 * 512;
    BufferGranulator m;
    m.setSeed(3);
    changeParameter(m, BufferGranulator::ZeroPercentId, 1.0);
    changeParameter(m, BufferGranulator::FadeId, 0.0);
    ModuleHarness h(m, 512);
    h.dspInfo().setBlockFrames(64);
    h.setInput(0, sine(kLength, 50.0));
    h.setInput(1, sine(kLength, 70.0));
    const auto out = h.runBlocks(kLength);
    for (std::size_t b = kFull; b < kLength; b += 64) {
        double peak = 0.0;
        for (std::size_t t = b; t < b + 64; ++t)
            peak = std::max(peak, std::abs(out.samples[0][t]));
        ASSERT_GT(peak, 0.5) << b;
    }
}

// A host's blocks shorter than the context's 512, aligned to its blocks or
// not, give the output of whole blocks sample for sample once the history
// has been filled: a grain may read frames of its whole block a short
// block has not taken yet, which then hold the input of 100 blocks before.
// An input of period 64 makes those the same.
TEST(BufferGranulatorTest, ShortHostBlocksPlayAsWholeBlocksOnceTheHistoryIsFull) {
    constexpr std::size_t kFull = 100 * 512, kLength = kFull + 60 * 512;
    std::vector<double> periodic(kLength);
    for (std::size_t t = 0; t < kLength; ++t)
        periodic[t] = std::sin(2.0 * kPi * static_cast<double>(t % 64) / 64.0);
    const auto render = [&](const std::vector<std::int32_t>& frames) {
        BufferGranulator m;
        m.setSeed(11);
        changeParameter(m, BufferGranulator::FadeId, 2.0);
        ModuleHarness h(m, 512);
        h.setInput(0, periodic);
        h.setInput(1, periodic);
        std::vector<double> out;
        for (std::size_t k = 0; out.size() < kLength; ++k) {
            const std::int32_t n = frames[k % frames.size()];
            h.dspInfo().setBlockFrames(n);
            const auto more = h.runBlocks(static_cast<std::size_t>(n));
            out.insert(out.end(), more.samples[0].begin(), more.samples[0].end());
        }
        out.resize(kLength);
        return out;
    };
    const std::vector<double> whole = render({512});
    EXPECT_GT(*std::max_element(whole.begin() + kFull, whole.end()), 0.5);
    const std::vector<std::int32_t> blockings[] = {{64}, {100, 512, 512, 300}, {7, 512, 13}};
    for (const auto& frames : blockings) {
        SCOPED_TRACE(frames.size());
        const std::vector<double> got = render(frames);
        for (std::size_t t = kFull; t < kLength; ++t)
            ASSERT_EQ(got[t], whole[t]) << t;
    }
}

TEST(BufferGranulatorTest, NoAllocationWhileRendering) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocation counting unavailable";
    BufferGranulator m;
    ModuleHarness h(m, 64);
    h.setInput(0, sine(10000, 50.0));
    h.pullBlock();
    test::AllocationCounter counter;
    for (int b = 0; b < 50; ++b)
        h.pullBlock();
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace buffer_granulator_test
} // namespace kestro
