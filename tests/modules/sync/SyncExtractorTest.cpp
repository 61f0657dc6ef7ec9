// The sync extractor's outputs: defaults without a source, the record's
// values, the bar trigger's sample (every one of a block of short bars), and
// the discrete form's change events.

#include "modules/sync/SyncExtractor.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/modules/sync/SyncTestSource.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace kestro::test {
namespace sync_extractor_test {

constexpr int kBlock = 512;
constexpr int kRate = 44100;
using E = SyncExtractor;

TEST(SyncExtractorTest, DefaultsWithoutASource) {
    E m;
    ModuleHarness h(m, kBlock, kRate);
    HarnessOutputs out = h.runBlocks(kBlock);
    const double expected[E::OutputCount] = {0, 120, 4, 4, 22050, 0, 0, 0, 0, 0, 0, 0};
    for (std::uint32_t k = 0; k < E::OutputCount; ++k)
        for (double v : out.samples[k])
            ASSERT_EQ(v, expected[k]) << "output " << k;
}

TEST(SyncExtractorTest, ValuesAndTheBarTrigger) {
    E m;
    ModuleHarness h(m, kBlock, kRate);
    SyncTestSource source;
    m.setSyncSource(&source);
    source.addListener(&m);
    // 0.01 quarter note before bar 2: 0.01 * 22050 samples, truncated.
    source.publish(3.99, true, 120.0, kRate, kBlock);
    HarnessOutputs out = h.runBlocks(kBlock);
    for (std::size_t i = 0; i < kBlock; ++i)
        ASSERT_EQ(out.samples[E::BarTriggerOut][i], i == 220 ? 1.0 : 0.0) << i;
    EXPECT_EQ(out.samples[E::SamplesPerPpqOut][7], 22050.0);
    // Outputs carry the build's sample type.
    EXPECT_EQ(out.samples[E::PpqPosOut][511], static_cast<double>(static_cast<Sample>(3.99)));
    EXPECT_EQ(out.samples[E::BarStartOut][0], 0.0);
    EXPECT_EQ(out.samples[E::PlayingOut][0], 1.0);
    const double samplePos = 3.99 * 22050;
    EXPECT_EQ(out.samples[E::SamplePosOut][0], samplePos);
    EXPECT_EQ(out.samples[E::SamplePosOut][10], samplePos + 10);
    // The next block holds no bar line.
    source.publish(3.99 + kBlock * 2.0 / kRate, true, 120.0, kRate, kBlock);
    out = h.runBlocks(kBlock);
    for (double v : out.samples[E::BarTriggerOut])
        ASSERT_EQ(v, 0.0);
    // Exactly on a bar line: the trigger at 0. Stopped: none, and a constant
    // sample position.
    source.publish(8.0, true, 120.0, kRate, kBlock);
    out = h.runBlocks(kBlock);
    EXPECT_EQ(out.samples[E::BarTriggerOut][0], 1.0);
    source.publish(8.0, false, 90.0, kRate, kBlock);
    out = h.runBlocks(kBlock);
    for (std::size_t i = 0; i < kBlock; ++i) {
        ASSERT_EQ(out.samples[E::BarTriggerOut][i], 0.0);
        ASSERT_EQ(out.samples[E::SamplePosOut][i], out.samples[E::SamplePosOut][0]);
    }
    EXPECT_EQ(out.samples[E::SamplesPerPpqOut][0], 44100 * 60 / 90.0);
    m.setSyncSource(nullptr);
}

// A stopped host whose tempo is no number: a position and a sample count
// as the host gives them, the tempo NaN or an infinity.
void publishStoppedHost(SyncTestSource& source, double tempo) {
    SyncInfo& info = source.getSourceSyncInfo();
    info.ppqPos = 6.0;
    info.barStartPos = 4.0;
    info.samplePos = 132300;
    info.tempo = tempo;
    info.playing = false;
    info.numerator = info.denominator = 4;
    prepareSyncInfo(info, kBlock, "host", kRate);
    source.connectListeners();
}

constexpr double kNoTempos[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity()};

TEST(SyncExtractorTest, AStoppedHostWithoutATempoGivesNumbers) {
    for (const double tempo : kNoTempos) {
        E m;
        ModuleHarness h(m, kBlock, kRate);
        SyncTestSource source;
        m.setSyncSource(&source);
        source.addListener(&m);
        publishStoppedHost(source, tempo);
        const HarnessOutputs out = h.runBlocks(kBlock);
        // The default tempo, as without a source; the rest as the host gives it.
        const double expected[E::OutputCount] = {0, 120, 4, 4, 22050, 6, 4, 0, 0, 0, 0, 132300};
        for (std::uint32_t k = 0; k < E::OutputCount; ++k)
            for (double v : out.samples[k])
                ASSERT_EQ(v, expected[k]) << "tempo " << tempo << ", output " << k;
        m.setSyncSource(nullptr);
    }
}

// Bars shorter than a block: every bar line of the block triggers on its
// sample. From ppq 0 the bar lines fall on frames floor(j * bar samples).
struct ShortBars {
    std::int32_t numerator, denominator;
    double tempo, rate;
    int block;
    std::int64_t barSamples, per;  // a bar is barSamples / per samples
};
constexpr ShortBars kShortBars[] = {
    {1, 32, 120.0, 44100.0, 4096, 11025, 4},  // 1/8 quarter note of 22050 samples
    {1, 16, 180.0, 48000.0, 4096, 4000, 1},   // a bar line on a block boundary at 500 000
    {2, 32, 999.0, 48000.0, 4096, 720000, 999},  // up to six in a block
};

// Plays from ppq 0 as a host would, each block at frame / samples per
// quarter note; the frames of the bar triggers, sample or discrete form.
std::vector<std::int64_t> barTriggers(E& m, const ShortBars& c, int blocks) {
    ModuleHarness h(m, c.block, c.rate);
    SyncTestSource source;
    m.setSyncSource(&source);
    source.addListener(&m);
    const double perQuarter = c.rate * 60.0 / c.tempo;
    const double barLength = c.numerator * 4.0 / c.denominator;
    std::vector<std::int64_t> frames;
    for (int k = 0; k < blocks; ++k) {
        SyncInfo& info = source.getSourceSyncInfo();
        info.ppqPos = static_cast<double>(k) * c.block / perQuarter;
        info.barStartPos = std::floor(info.ppqPos / barLength) * barLength;
        info.playing = true;
        info.tempo = c.tempo;
        info.numerator = c.numerator;
        info.denominator = c.denominator;
        info.samplePos = static_cast<double>(k) * c.block;
        prepareSyncInfo(info, c.block, "host", c.rate);
        source.connectListeners();
        const std::int64_t start = static_cast<std::int64_t>(h.time());
        const HarnessOutputs out = h.runBlocks(static_cast<std::size_t>(c.block));
        if (m.isDiscrete()) {
            for (const TimedEvent& e : out.events[E::BarTriggerOut])
                frames.push_back(static_cast<std::int64_t>(e.time));
        } else {
            const std::vector<double>& trigger = out.samples[E::BarTriggerOut];
            for (std::size_t i = 0; i < trigger.size(); ++i)
                if (trigger[i] != 0.0)
                    frames.push_back(start + static_cast<std::int64_t>(i));
        }
    }
    m.setSyncSource(nullptr);
    return frames;
}

TEST(SyncExtractorTest, EveryBarLineOfABlockTriggers) {
    for (const int discrete : {0, 1}) {
        if (discrete && !kHasDiscrete)
            continue;
        for (const ShortBars& c : kShortBars) {
            SCOPED_TRACE(testing::Message() << c.numerator << "/" << c.denominator << " at " << c.tempo << " BPM"
                                            << (discrete ? ", discrete" : ""));
            E m(discrete);
            const int blocks = 200;
            std::vector<std::int64_t> expected;
            for (std::int64_t j = 0; j * c.barSamples / c.per < std::int64_t{blocks} * c.block; ++j)
                expected.push_back(j * c.barSamples / c.per);
            EXPECT_EQ(barTriggers(m, c, blocks), expected);
        }
    }
}

TEST(SyncExtractorTest, NoAllocationAfterTheFirstBlock) {
    if (!AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";
    E m;
    ModuleHarness h(m, kBlock, kRate);
    SyncTestSource source;
    m.setSyncSource(&source);
    source.addListener(&m);
    source.publish(0.0, true, 120.0, kRate, kBlock);
    h.pullBlock();
    AllocationCounter counter;
    for (int k = 1; k < 20; ++k) {
        source.publish(k * kBlock * 2.0 / kRate, true, 120.0, kRate, kBlock);
        h.pullBlock();
    }
    EXPECT_EQ(counter.count(), 0u);
    m.setSyncSource(nullptr);
}

#if VORBEL_HAS_DISCRETE
TEST(SyncExtractorTest, DiscreteFormSendsChangesOnly) {
    E m(1);
    EXPECT_EQ(m.getTypeId(), "com.kestro.discrete.SyncExtractor");
    ModuleHarness h(m, kBlock, kRate);
    SyncTestSource source;
    m.setSyncSource(&source);
    source.addListener(&m);
    // Without a source nothing; the first block with one sends ten values.
    m.setSyncSource(nullptr);
    EXPECT_TRUE(h.runBlocks(kBlock).events[E::BpmOut].empty());
    m.setSyncSource(&source);
    source.addListener(&m);
    source.publish(0.0, false, 120.0, kRate, kBlock);
    const std::uint64_t start = h.time();
    HarnessOutputs out = h.runBlocks(kBlock);
    std::size_t total = 0;
    for (const auto& events : out.events) {
        total += events.size();
        for (const TimedEvent& e : events)
            EXPECT_EQ(e.time, start);
    }
    EXPECT_EQ(total, 10u);
    ASSERT_EQ(out.events[E::SamplesPerPpqOut].size(), 1u);
    EXPECT_EQ(out.events[E::SamplesPerPpqOut][0].value, 22050.0);
    // Unchanged: nothing. 120 to 90: one BPM and one samples-per-ppq event.
    source.publish(0.0, false, 120.0, kRate, kBlock);
    out = h.runBlocks(kBlock);
    total = 0;
    for (const auto& events : out.events)
        total += events.size();
    EXPECT_EQ(total, 0u);
    source.publish(0.0, false, 90.0, kRate, kBlock);
    out = h.runBlocks(kBlock);
    ASSERT_EQ(out.events[E::BpmOut].size(), 1u);
    EXPECT_EQ(out.events[E::BpmOut][0].value, 90.0);
    ASSERT_EQ(out.events[E::SamplesPerPpqOut].size(), 1u);
    EXPECT_EQ(out.events[E::NumeratorOut].size(), 0u);
    // A bar start while playing: one trigger event at its sample.
    source.publish(3.99, true, 120.0, kRate, kBlock);
    const std::uint64_t barBlock = h.time();
    out = h.runBlocks(kBlock);
    ASSERT_EQ(out.events[E::BarTriggerOut].size(), 1u);
    EXPECT_EQ(out.events[E::BarTriggerOut][0].time, barBlock + 220u);
    EXPECT_EQ(out.events[E::BarTriggerOut][0].value, 1.0);
    m.setSyncSource(nullptr);
}

TEST(SyncExtractorTest, DiscreteFormSendsAStoppedHostsMissingTempoOnce) {
    for (const double tempo : kNoTempos) {
        E m(1);
        ModuleHarness h(m, kBlock, kRate);
        SyncTestSource source;
        m.setSyncSource(&source);
        source.addListener(&m);
        std::vector<double> bpm, perPpq;
        for (int k = 0; k < 4; ++k) {
            publishStoppedHost(source, tempo);
            const HarnessOutputs out = h.runBlocks(kBlock);
            for (const TimedEvent& e : out.events[E::BpmOut])
                bpm.push_back(e.value);
            for (const TimedEvent& e : out.events[E::SamplesPerPpqOut])
                perPpq.push_back(e.value);
        }
        EXPECT_EQ(bpm, std::vector<double>{120.0}) << "tempo " << tempo;
        EXPECT_EQ(perPpq, std::vector<double>{22050.0}) << "tempo " << tempo;
        m.setSyncSource(nullptr);
    }
}
#endif

} // namespace sync_extractor_test
} // namespace kestro::test
