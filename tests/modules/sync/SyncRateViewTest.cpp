// The record a source hands a listener whose context runs at another rate:
// every listener rate gets its own view, and a view whose first sample lies
// before the source's position counts that block from its first sample.

#include "engine/dsp/DSPInfo.h"
#include "engine/group/VorbelGroup.h"
#include "engine/sync/prepareSyncInfo.h"
#include "modules/sync/SyncExtractor.h"

#include "tests/fixtures/FakeEngineContext.h"
#include "tests/fixtures/GroupBuilding.h"
#include "tests/modules/sync/SyncTestSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace kestro::test {
namespace sync_rate_view_test {

constexpr std::int32_t kRate = 48000;
constexpr std::int32_t kBlock = 128;
using E = SyncExtractor;

// An extractor in a context of its own at rate, blocks lasting as long as
// the host's.
struct Listener {
    explicit Listener(std::int32_t rate)
        : context(static_cast<std::int32_t>(static_cast<std::int64_t>(kBlock) * rate / kRate), rate) {
        extractor = addModule<E>(*top, context, 0);
    }
    FakeEngineContext context;
    std::unique_ptr<VorbelGroup> top = makeGroup(context, nullptr);
    E* extractor = nullptr;
};

// The samples at which a block's bar trigger is 1.
std::vector<std::int32_t> triggers(const Sample* block, std::int32_t n) {
    std::vector<std::int32_t> at;
    for (std::int32_t i = 0; i < n; ++i)
        if (block[i] == Sample(1))
            at.push_back(i);
    return at;
}

// Five adapters at 0.25, 0.5, 2, 4 and 8 (all within the multipliers an
// adapter takes) put five listeners of one source at five rates besides the
// host's. At 120 BPM a block 100 host samples before bar 2 starts at host
// sample 95900; each listener reads it at position 95900 x m with the bar
// line 100 x m away, the fifth rate too, and a second listener at a rate
// already met reads the same.
TEST(SyncRateViewTest, EveryListenerRateGetsItsOwnView) {
    const std::int32_t rates[] = {12000, 24000, 96000, 192000, 384000, 96000};
    std::vector<std::unique_ptr<Listener>> listeners;
    SyncTestSource host;
    for (const std::int32_t rate : rates) {
        listeners.push_back(std::make_unique<Listener>(rate));
        listeners.back()->extractor->setSyncSource(&host);
        host.addListener(listeners.back()->extractor);
    }
    host.publish(4.0 - 100.0 / 24000.0, true, 120.0, kRate, kBlock);
    for (const auto& listener : listeners) {
        const double m = listener->context.getDSPInfo()->sampleRate / kRate;
        SCOPED_TRACE(testing::Message() << "x" << m);
        const SyncInfo* seen = listener->extractor->getSyncInfo();
        ASSERT_NE(seen, nullptr);
        EXPECT_EQ(seen->sampleRate, kRate * m);
        EXPECT_EQ(seen->samplePos, 95900 * m);
        EXPECT_EQ(seen->blockLength, static_cast<std::int32_t>(kBlock * m));
        EXPECT_EQ(seen->samplesToBarStart, static_cast<std::int32_t>(100 * m));
    }
    EXPECT_EQ(host.getSourceSyncInfo().samplesToBarStart, 100);
}

// A host at 48 kHz whose block starts a quarter of a sample past host sample
// 1000, read at 96 kHz: the block runs from inner sample 2000, half an inner
// sample before the host's position 2000.5. Bars of a sixteenth note at a
// tempo of 200.8 host samples a quarter note last 100.4 inner samples, so
// several fall in the block of 256; bar line k lies at inner position
// 2000.5 + d + 100.4 k and lands on the inner sample below it. The view's
// quarter-note position is that of inner sample 2000, half an inner sample
// (0.5 / 401.6 quarter notes) before the host's.
TEST(SyncRateViewTest, BarLinesInABlockCountFromItsFirstSample) {
    constexpr double kHostPos = 1000.25;
    constexpr double kSamplesPerQuarter = 401.6;  // inner samples
    struct Case {
        const char* name;
        double barAhead;  // inner samples from the host's position to a bar line
        std::vector<std::int32_t> expected;
    };
    const Case cases[] = {
        {"bar line ahead", 10.0, {10, 110, 211}},
        {"bar line between the first sample and the position", -0.25, {0, 100, 201}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Listener listener(2 * kRate);
        struct Host : SyncSource {
            std::string getSourceUID() const override { return "host"; }
        } source;
        listener.extractor->setSyncSource(&source);
        source.addListener(listener.extractor);
        SyncInfo& info = source.getSourceSyncInfo();
        info.playing = true;
        info.tempo = 60.0 * kRate / (kSamplesPerQuarter / 2);
        info.numerator = 1;
        info.denominator = 16;
        const double ppq = 100.0 + (c.barAhead > 0 ? 0.25 - c.barAhead / kSamplesPerQuarter
                                                    : -c.barAhead / kSamplesPerQuarter);
        info.ppqPos = ppq;
        info.barStartPos = 100.0;
        info.samplePos = kHostPos;
        ASSERT_TRUE(prepareSyncInfo(info, kBlock, "test", kRate));
        source.connectListeners();

        const SyncInfo* seen = listener.extractor->getSyncInfo();
        ASSERT_NE(seen, nullptr);
        EXPECT_EQ(seen->samplePos, 2000.0);
        EXPECT_EQ(seen->blockLength, 2 * kBlock);
        EXPECT_NEAR(seen->ppqPos, ppq - 0.5 / kSamplesPerQuarter, 1e-9);
        EXPECT_LE(seen->barStartPos, seen->ppqPos);
        EXPECT_EQ(triggers(pullSampleBlock(*listener.extractor, E::BarTriggerOut, 0), 2 * kBlock), c.expected);
        // The host's record keeps its own position.
        EXPECT_EQ(info.ppqPos, ppq);
    }
}

} // namespace sync_rate_view_test
} // namespace kestro::test
