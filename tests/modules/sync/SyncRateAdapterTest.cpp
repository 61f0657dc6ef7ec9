// Sync modules inside a rate-mode DSP adapter count the transport in their
// own samples: a bar line of a source outside lands on the inner sample
// that lasts as long, and a source inside reads right outside.

#include "engine/dsp/DSPInfo.h"
#include "engine/group/VorbelGroup.h"
#include "engine/poly/DSPAdapter.h"
#include "modules/sync/SyncCreator.h"
#include "modules/sync/SyncExtractor.h"
#include "modules/sync/SyncTransport.h"

#include "tests/fixtures/FakeEngineContext.h"
#include "tests/fixtures/GroupBuilding.h"
#include "tests/modules/sync/SyncTestSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kestro::test {
namespace sync_rate_adapter_test {

constexpr std::int32_t kRate = 48000;
constexpr std::int32_t kBlock = 512;
using E = SyncExtractor;

// Holds output k at values[k].
class ConstantSource : public ProbeModule {
public:
    explicit ConstantSource(std::vector<double> values)
        : ProbeModule(PortCounts{.sampleOut = static_cast<std::uint32_t>(values.size())}), values_(std::move(values)) {}
    void render() override {
        for (std::uint32_t k = 0; k < values_.size(); ++k)
            for (std::int32_t i = 0; i < block(); ++i)
                out(k)[i] = static_cast<Sample>(values_[k]);
    }

private:
    std::vector<double> values_;
};

// The samples at which a block's bar trigger is 1.
std::vector<std::int32_t> triggers(const Sample* block, std::int32_t n) {
    std::vector<std::int32_t> at;
    for (std::int32_t i = 0; i < n; ++i)
        if (block[i] == Sample(1))
            at.push_back(i);
    return at;
}

// A rate adapter at multiplier around group in top, in top's context.
DSPAdapter* adaptIn(FakeEngineContext& context, VorbelGroup& top, std::unique_ptr<VorbelGroup> group,
                    double multiplier) {
    DSPInfo* outer = top.getDSPInfo();
    const DSPInfo settings(static_cast<std::int32_t>(outer->sampleRateInt * multiplier),
                           static_cast<std::int32_t>(outer->blockSize * multiplier),
                           static_cast<std::int32_t>(outer->fftSize), static_cast<std::int32_t>(outer->fftOverlap), 0,
                           true);
    auto* adapter = new DSPAdapter(&context, group.release(), settings, DSPAdapter::RateMode, multiplier);
    EXPECT_TRUE(adapter->init(&context, outer));
    EXPECT_TRUE(top.addChild(std::unique_ptr<Vorbel>(adapter)));
    return adapter;
}

class SyncRateAdapterTest : public ::testing::Test {
protected:
    // A group holding an extractor whose bar trigger is the group's output,
    // run by a rate adapter at multiplier in the top group.
    DSPAdapter* adaptExtractor(double multiplier, E*& extractor) {
        auto group = makeGroup(context, nullptr, PortCounts{.sampleOut = 1});
        extractor = addModule<E>(*group, context, 0);
        EXPECT_TRUE(group->linkVorbels(cable(*extractor, E::BarTriggerOut, *group, 0), true));
        return adapt(std::move(group), multiplier);
    }

    DSPAdapter* adapt(std::unique_ptr<VorbelGroup> group, double multiplier) {
        return adaptIn(context, *top, std::move(group), multiplier);
    }

    FakeEngineContext context{kBlock, kRate};
    std::unique_ptr<VorbelGroup> top = makeGroup(context, nullptr);
    std::uint64_t time = 0;
};

// 120 BPM at 48 kHz: a quarter note is 24000 outer samples. A block starting
// 100 outer samples before bar 2 holds its bar line at inner sample 100 x m,
// for an extractor that follows the source itself and for one that follows
// the adapter's group, which follows the source for the adapter.
TEST_F(SyncRateAdapterTest, AnOuterBarLineLandsOnTheInnerSampleOfTheSameTime) {
    struct Case {
        double multiplier;
        bool throughTheGroup;
        std::int32_t innerBar;
    };
    const Case cases[] = {{2.0, false, 200}, {2.0, true, 200}, {0.5, false, 50}, {4.0, true, 400}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "x" << c.multiplier << (c.throughTheGroup ? " through the group" : ""));
        top = makeGroup(context, nullptr);
        SyncTestSource host;
        E* extractor = nullptr;
        DSPAdapter* adapter = adaptExtractor(c.multiplier, extractor);
        const DSPInfo& inner = *adapter->getInnerInfo();
        ASSERT_EQ(inner.sampleRate, kRate * c.multiplier);
        ASSERT_EQ(inner.bufferSize, static_cast<std::int32_t>(kBlock * c.multiplier));
        if (c.throughTheGroup) {
            adapter->setSyncSource(&host);
            host.addListener(adapter);
            VorbelGroup* group = adapter->getGroup();
            extractor->setSyncSource(group);
            group->addListener(extractor);
        } else {
            extractor->setSyncSource(&host);
            host.addListener(extractor);
        }
        const double ppq = 4.0 - 100.0 / 24000.0;
        host.publish(ppq, true, 120.0, kRate, kBlock);
        pullSampleBlock(*adapter, 0, time);
        // Asked again for the inner block it ran, the extractor hands it back.
        std::uint64_t innerTime = adapter->getInnerTime() - static_cast<std::uint64_t>(inner.bufferSize);
        EXPECT_EQ(triggers(pullSampleBlock(*extractor, E::BarTriggerOut, innerTime), inner.bufferSize),
                  std::vector<std::int32_t>{c.innerBar});
        const Sample* pos = pullSampleBlock(*extractor, E::SamplePosOut, innerTime);
        const double innerPos = ppq * 24000.0 * c.multiplier;
        EXPECT_NEAR(pos[0], innerPos, 1e-9 * innerPos + 0.02);
        EXPECT_NEAR(pos[7], innerPos + 7, 1e-9 * innerPos + 0.02);
        EXPECT_EQ(pullSampleBlock(*extractor, E::SamplesPerPpqOut, innerTime)[0], 24000.0 * c.multiplier);
        // The record outside is untouched: the adapter reads it in outer samples.
        EXPECT_EQ(host.getSourceSyncInfo().samplesToBarStart, 100);
        time += kBlock;
        host.publish(ppq + kBlock / 24000.0, true, 120.0, kRate, kBlock);
        pullSampleBlock(*adapter, 0, time);
        innerTime = adapter->getInnerTime() - static_cast<std::uint64_t>(inner.bufferSize);
        EXPECT_TRUE(triggers(pullSampleBlock(*extractor, E::BarTriggerOut, innerTime), inner.bufferSize).empty());
        time += kBlock;
    }
}

// A Sync Creator inside a 2x adapter playing at 120 BPM, read by an
// extractor outside: bar 2 starts 96000 outer samples in (192000 inner),
// so the record published at the start of outer block 187 (187 blocks of
// 512 played) puts its bar line at outer sample 256, and no other of the
// first 200 blocks has one (the first record starts after bar 1's line). Read in the creator's samples it fell 512 samples away, past
// that block, and bar 2 gave no trigger at all.
TEST_F(SyncRateAdapterTest, ASourceInsideReadsInOuterSamplesOutside) {
    auto group = makeGroup(context, nullptr, PortCounts{.sampleOut = 1});
    auto* signals = addModule<ConstantSource>(*group, context, std::vector<double>{1, 120, 0, 0, 0, 0, 0});
    auto* creator = addModule<SyncCreator>(*group, context);
    for (std::int32_t k = 0; k < SyncCreator::InputCount; ++k)
        ASSERT_TRUE(group->linkVorbels(cable(*signals, k, *creator, k), true));
    ASSERT_TRUE(group->linkVorbels(cable(*signals, 0, *group, 0), true));
    DSPAdapter* adapter = adapt(std::move(group), 2.0);
    ASSERT_EQ(adapter->getInnerInfo()->sampleRate, 2.0 * kRate);
    auto* extractor = addModule<E>(*top, context, 0);
    extractor->setSyncSource(creator);
    creator->addListener(extractor);

    std::vector<std::pair<std::int32_t, std::int32_t>> bars;  // (block, sample)
    for (std::int32_t block = 0; block < 200; ++block) {
        creator->connectListeners();
        for (std::int32_t at : triggers(pullSampleBlock(*extractor, E::BarTriggerOut, time), kBlock))
            bars.emplace_back(block, at);
        pullSampleBlock(*adapter, 0, time);
        time += kBlock;
    }
    const std::vector<std::pair<std::int32_t, std::int32_t>> expected{{187, 256}};
    EXPECT_EQ(bars, expected);
}

// Host blocks of 100 frames in a context of 128 at 48 kHz, 120 BPM: bar 2
// starts at outer sample 96000, the first sample of block 960.
constexpr std::int32_t kShortContext = 128;
constexpr std::int32_t kShort = 100;
constexpr std::int32_t kBar2Block = 960;

class SyncRateAdapterShortBlockTest : public ::testing::TestWithParam<double> {
protected:
    // The start of a host block as the engine makes it: its frames, the
    // pre-block clock, then every source publishes.
    void beginBlock(std::int32_t frames = kShort) {
        context.getDSPInfo()->setBlockFrames(frames);
        for (ClockListener* listener : context.preClock)
            listener->clockTick(time, true);
        context.syncSources.publish();
    }

    // A fresh top level holding a rate adapter at m around a Sync Transport
    // (playing) or a Sync Creator fed 120 BPM, and an extractor outside
    // listening to it; time starts again.
    struct Adapted {
        SyncSource* source;
        DSPAdapter* adapter;
        E* extractor;
    };
    // The extractor at the top, or inside the adapter with the source.
    Adapted sourceInside(bool transport, double m, bool extractorInside = false) {
        top = makeGroup(context, nullptr);
        time = 0;
        auto group = makeGroup(context, nullptr, PortCounts{.sampleOut = 1});
        auto* signals = addModule<ConstantSource>(*group, context, std::vector<double>{1, 120, 0, 0, 0, 0, 0});
        EXPECT_TRUE(group->linkVorbels(cable(*signals, 0, *group, 0), true));
        SyncSource* source = nullptr;
        if (transport) {
            auto* t = addModule<SyncTransport>(*group, context);
            setParam(*t, SyncTransport::PlayId, 1.0);
            source = t;
        } else {
            auto* creator = addModule<SyncCreator>(*group, context);
            for (std::int32_t k = 0; k < static_cast<std::int32_t>(SyncCreator::InputCount); ++k)
                EXPECT_TRUE(group->linkVorbels(cable(*signals, k, *creator, k), true));
            source = creator;
        }
        E* extractor = nullptr;
        if (extractorInside) {
            extractor = addModule<E>(*group, context, 0);
            extractor->setSyncSource(source);
            source->addListener(extractor);
        }
        DSPAdapter* adapter = adaptIn(context, *top, std::move(group), m);
        if (!extractorInside) {
            extractor = addModule<E>(*top, context, 0);
            extractor->setSyncSource(source);
            source->addListener(extractor);
        }
        return {source, adapter, extractor};
    }

    FakeEngineContext context{kShortContext, kRate};
    std::unique_ptr<VorbelGroup> top = makeGroup(context, nullptr);
    std::uint64_t time = 0;
};

// A transport outside, an extractor inside: each block's record counts the
// inner block that runs, from the inner time run so far, and bar 2 lands on
// the inner sample of outer sample 96000 (floor(t x m) into the block).
TEST_P(SyncRateAdapterShortBlockTest, ASourceOutsideCountsTheInnerBlocksThatRun) {
    const double m = GetParam();
    auto group = makeGroup(context, nullptr, PortCounts{.sampleOut = 1});
    auto* extractor = addModule<E>(*group, context, 0);
    ASSERT_TRUE(group->linkVorbels(cable(*extractor, E::BarTriggerOut, *group, 0), true));
    DSPAdapter* adapter = adaptIn(context, *top, std::move(group), m);
    SyncTestSource host;
    extractor->setSyncSource(&host);
    host.addListener(extractor);

    std::vector<std::pair<std::int32_t, std::int32_t>> bars;  // (block, inner sample)
    for (std::int32_t block = 0; block < kBar2Block + 2; ++block) {
        context.getDSPInfo()->setBlockFrames(kShort);
        host.publish(static_cast<double>(time) / 24000.0, true, 120.0, kRate, kShort);
        const std::uint64_t start = adapter->getInnerTime();
        pullSampleBlock(*adapter, 0, time);
        const auto ran = static_cast<std::int32_t>(adapter->getInnerTime() - start);
        ASSERT_EQ(start, static_cast<std::uint64_t>(std::floor(static_cast<double>(time) * m)));
        const SyncInfo* seen = extractor->getSyncInfo();
        ASSERT_NE(seen, nullptr);
        // The test source works the position out from its quarter notes.
        const double pos = pullSampleBlock(*extractor, E::SamplePosOut, start)[0];
        if (seen->blockLength != ran || std::fabs(pos - static_cast<double>(start)) > 1e-6) {
            ADD_FAILURE() << "block " << block << ": length " << seen->blockLength << " for " << ran << ", position "
                          << pos << " for " << start;
            break;
        }
        for (std::int32_t at : triggers(pullSampleBlock(*extractor, E::BarTriggerOut, start), ran))
            bars.emplace_back(block, at);
        time += kShort;
    }
    const std::vector<std::pair<std::int32_t, std::int32_t>> expected{{0, 0}, {kBar2Block, 0}};
    EXPECT_EQ(bars, expected);
}

// floor(t x m) at the two rates the short-block tests run, in integers.
std::uint64_t innerSample(std::uint64_t t, double m) {
    return m > 1.0 ? t * 2 : t / 2;
}

// Host blocks whose start falls between inner samples (blocks of 3 or 1 at
// half the rate), the host's transport some samples ahead of the engine: in
// each block that runs inner samples the extractor inside reads the
// position floor(p x m) of the host's position p and a block of the inner
// samples that run, and bar 2 (host sample 96000) lands on the inner sample
// floor(t x m) of its engine time t.
TEST_P(SyncRateAdapterShortBlockTest, ASourceOutsideBetweenInnerSamplesKeepsToTheInnerBlocks) {
    const double m = GetParam();
    struct Case {
        std::int32_t frames;
        std::uint64_t ahead;  // host samples past the engine's time
    };
    const Case cases[] = {{3, 2}, {3, 0}, {1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "blocks of " << c.frames << ", host " << c.ahead << " ahead");
        top = makeGroup(context, nullptr);
        time = 0;
        auto group = makeGroup(context, nullptr, PortCounts{.sampleOut = 1});
        auto* extractor = addModule<E>(*group, context, 0);
        ASSERT_TRUE(group->linkVorbels(cable(*extractor, E::BarTriggerOut, *group, 0), true));
        DSPAdapter* adapter = adaptIn(context, *top, std::move(group), m);
        SyncTestSource host;
        extractor->setSyncSource(&host);
        host.addListener(extractor);

        std::vector<std::uint64_t> bars;  // inner samples of the engine
        std::int32_t wrong = 0;
        for (; time < 96000 + kShortContext; time += static_cast<std::uint64_t>(c.frames)) {
            const std::uint64_t hostPos = time + c.ahead;
            context.getDSPInfo()->setBlockFrames(c.frames);
            host.publish(static_cast<double>(hostPos) / 24000.0, true, 120.0, kRate, c.frames);
            const std::uint64_t start = adapter->getInnerTime();
            pullSampleBlock(*adapter, 0, time);
            const std::uint64_t ran = adapter->getInnerTime() - start;
            ASSERT_EQ(start, innerSample(time, m));
            ASSERT_EQ(ran, innerSample(time + static_cast<std::uint64_t>(c.frames), m) - start);
            if (ran == 0)
                continue;
            const SyncInfo* seen = extractor->getSyncInfo();
            ASSERT_NE(seen, nullptr);
            const double pos = pullSampleBlock(*extractor, E::SamplePosOut, start)[0];
            const auto innerPos = static_cast<double>(innerSample(hostPos, m));
            if (seen->blockLength != static_cast<std::int32_t>(ran) || std::fabs(pos - innerPos) > 1e-6) {
                if (wrong++ == 0)
                    ADD_FAILURE() << "block at " << time << ": length " << seen->blockLength << " for " << ran
                                  << ", position " << pos << " for " << innerPos;
            }
            for (std::int32_t at : triggers(pullSampleBlock(*extractor, E::BarTriggerOut, start),
                                            static_cast<std::int32_t>(ran)))
                bars.push_back(start + static_cast<std::uint64_t>(at));
        }
        EXPECT_EQ(wrong, 0);
        std::vector<std::uint64_t> expected{innerSample(96000 - c.ahead, m)};
        if (c.ahead == 0)
            expected.insert(expected.begin(), 0);  // bar 1, where the host starts
        EXPECT_EQ(bars, expected);
    }
}

// A Sync Creator or a Sync Transport inside at 120 BPM, read by an extractor
// outside: each record moves on by the 100 samples the host block lasts,
// counts a block of 100, and bar 2 falls on the first sample of block 960.
TEST_P(SyncRateAdapterShortBlockTest, ASourceInsideCountsTheHostBlocks) {
    const double m = GetParam();
    for (const bool transport : {false, true}) {
        SCOPED_TRACE(transport ? "transport" : "creator");
        const auto [source, adapter, extractor] = sourceInside(transport, m);
        ASSERT_EQ(adapter->getInnerInfo()->sampleRate, m * kRate);

        std::vector<std::pair<std::int32_t, std::int32_t>> bars;  // (block, sample)
        double previousPos = 0;
        for (std::int32_t block = 0; block < kBar2Block + 2; ++block) {
            beginBlock();
            const SyncInfo* seen = extractor->getSyncInfo();
            ASSERT_NE(seen, nullptr);
            const double pos = pullSampleBlock(*extractor, E::SamplePosOut, time)[0];
            if (seen->blockLength != kShort || (block > 0 && pos - previousPos != kShort)) {
                ADD_FAILURE() << "block " << block << ": length " << seen->blockLength << ", moved on "
                              << pos - previousPos;
                break;
            }
            previousPos = pos;
            // Bar 1 only a transport that plays from the first block shows.
            for (std::int32_t at : triggers(pullSampleBlock(*extractor, E::BarTriggerOut, time), kShort))
                if (block > 0)
                    bars.emplace_back(block, at);
            pullSampleBlock(*adapter, 0, time);
            time += kShort;
        }
        const std::vector<std::pair<std::int32_t, std::int32_t>> expected{{kBar2Block, 0}};
        EXPECT_EQ(bars, expected);
    }
}

// Host blocks of 1 or 3 frames (at half the rate some run no inner sample),
// and a mix of lengths: in each block that runs inner samples a Sync
// Transport or a Sync Creator inside playing at 120 BPM stands at the
// quarter note of the inner samples run before it, floor(t x m) /
// (24000 x m), and counts the inner block that runs, and an extractor inside following it meets bar 2 on inner
// sample floor(96000 x m). The transport's Sample Pos counts the inner
// samples before the block, the creator's those up to its end.
TEST_P(SyncRateAdapterShortBlockTest, ASourceInsideCountsOnlyTheInnerSamplesThatRun) {
    const double m = GetParam();
    const std::vector<std::int32_t> patterns[] = {{1}, {3}, {1, 2, 1, 5, 1, 1, 7, 100}};
    const auto bar2 = static_cast<std::uint64_t>(96000 * m);
    for (const std::vector<std::int32_t>& pattern : patterns) {
        for (const bool transport : {false, true}) {
            SCOPED_TRACE(testing::Message() << (transport ? "transport" : "creator") << ", blocks of " << pattern[0]
                                            << (pattern.size() > 1 ? " and more" : ""));
            const auto [source, adapter, extractor] = sourceInside(transport, m, true);

            std::vector<std::uint64_t> bars;  // inner samples
            for (std::size_t block = 0; time < 96000 + kShortContext; ++block) {
                const std::int32_t frames = pattern[block % pattern.size()];
                beginBlock(frames);
                const auto before = static_cast<std::uint64_t>(std::floor(static_cast<double>(time) * m));
                const auto after = static_cast<std::uint64_t>(std::floor(static_cast<double>(time + frames) * m));
                const SyncInfo& record = source->getSourceSyncInfo();
                const double ppq = static_cast<double>(before) / (24000.0 * m);
                const double samplePos = static_cast<double>(transport ? before : after);
                // Only a block that runs inner samples has a record of its own.
                if (after > before && record.playing &&
                    (std::fabs(record.ppqPos - ppq) > 1e-9 || record.samplePos != samplePos ||
                     record.blockLength != static_cast<std::int32_t>(after - before))) {
                    ADD_FAILURE() << "block " << block << " at " << time << ": ppq " << record.ppqPos << " for " << ppq
                                  << " (" << (record.ppqPos - ppq) * 24000.0 * m << " inner samples), Sample Pos "
                                  << record.samplePos << " for " << samplePos << ", length " << record.blockLength
                                  << " for " << after - before;
                    break;
                }
                const std::uint64_t start = adapter->getInnerTime();
                pullSampleBlock(*adapter, 0, time);
                ASSERT_EQ(adapter->getInnerTime(), after);
                if (after > start)
                    for (std::int32_t at : triggers(pullSampleBlock(*extractor, E::BarTriggerOut, start),
                                                    static_cast<std::int32_t>(after - start)))
                        if (start + static_cast<std::uint64_t>(at) > 0)
                            bars.push_back(start + static_cast<std::uint64_t>(at));
                time += static_cast<std::uint64_t>(frames);
            }
            EXPECT_EQ(bars, std::vector<std::uint64_t>{bar2});
        }
    }
}

// The outer sample of inner sample k for host blocks of n at multiplier m:
// the first outer sample of k's time, ceil(k / m), or the first of the host
// block that runs k when that comes later (the block where the inside meets
// it, as the adapter hands its events out).
std::uint64_t outerSampleOf(std::uint64_t k, double m, std::uint64_t n) {
    const std::uint64_t first = m > 1.0 ? (k + 1) / 2 : k * 2;
    // The block [t, t + n) runs k when floor(t m) <= k < floor((t + n) m).
    std::uint64_t t = 0;
    while (innerSample(t + n, m) <= k)
        t += n;
    return std::max(first, t);
}

// Host blocks of 1 or 3 frames (at half the rate some run no inner sample),
// a Sync Transport or a Sync Creator inside at 120 BPM read by an extractor
// outside: each bar line triggers once, on the outer sample of its inner
// sample (bar 1 at inner sample 0 for the transport, which plays from the
// first block; bar 2 at inner sample 96000 x m), and the transport's Sample
// Pos moves on by the host samples of the block before. (The creator's
// Sample Pos counts to the end of its inner block, so its steps follow the
// inner blocks.)
TEST_P(SyncRateAdapterShortBlockTest, ASourceInsideReadsOutsideInTheHostsOwnSamples) {
    const double m = GetParam();
    for (const std::int32_t frames : {1, 3}) {
        for (const bool transport : {false, true}) {
            SCOPED_TRACE(testing::Message() << (transport ? "transport" : "creator") << ", blocks of " << frames);
            const auto [source, adapter, extractor] = sourceInside(transport, m);

            const auto n = static_cast<std::uint64_t>(frames);
            std::vector<std::uint64_t> bars;  // outer samples
            std::int32_t wrong = 0;
            double previousPos = 0;
            for (; time < 96000 + kShortContext; time += n) {
                beginBlock(frames);
                const double pos = pullSampleBlock(*extractor, E::SamplePosOut, time)[0];
                if (transport && time > n && pos - previousPos != frames && wrong++ == 0)
                    ADD_FAILURE() << "block at " << time << ": Sample Pos " << pos << " after " << previousPos;
                previousPos = pos;
                for (std::int32_t at : triggers(pullSampleBlock(*extractor, E::BarTriggerOut, time), frames))
                    bars.push_back(time + static_cast<std::uint64_t>(at));
                pullSampleBlock(*adapter, 0, time);
            }
            EXPECT_EQ(wrong, 0);
            std::vector<std::uint64_t> expected{outerSampleOf(static_cast<std::uint64_t>(96000 * m), m, n)};
            if (transport)
                expected.insert(expected.begin(), outerSampleOf(0, m, n));
            EXPECT_EQ(bars, expected);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, SyncRateAdapterShortBlockTest, ::testing::Values(2.0, 0.5),
                         [](const ::testing::TestParamInfo<double>& info) {
                             return std::string(info.param > 1.0 ? "Twice" : "Half");
                         });

} // namespace sync_rate_adapter_test
} // namespace kestro::test
