// The sync extractor's outputs: defaults without a source, the record's
// values, the bar trigger's sample, and the discrete form's change events.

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
