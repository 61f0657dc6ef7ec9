// A rate-mode DSP adapter in short outer blocks (a host block of fewer
// frames than the context's) keeps the inside in time: each outer block
// runs the inner samples that fall in it, so audio stays continuous and
// every event reaches the inside, and comes back, on its own sample.

#include "engine/config/Config.h"
#include "engine/dsp/DSPInfo.h"
#include "engine/poly/DSPAdapter.h"

#include "tests/engine/poly/PolyTestSupport.h"
#include "tests/fixtures/FakeEngineContext.h"
#include "tests/fixtures/GroupBuilding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace kestro {
namespace dsp_adapter_short_block_test {

using test::addModule;
using test::cable;
using test::FakeEngineContext;
using test::makeGroup;
using test::PortCounts;
using test::ProbeModule;
using test::pullSampleBlock;
using test::SineSource;

constexpr std::int32_t kRate = 44100;
constexpr std::int32_t kBlock = 128;

struct Timed {
    std::uint64_t time;
    std::uint8_t status;
    std::uint8_t key;
};

// Odd times, block edges of 3, 64, 100 and 128, two events a sample apart.
const std::vector<Timed> kEvents{
    {5, 0x90, 60},   {70, 0x80, 60},  {127, 0x90, 61}, {128, 0x80, 61}, {131, 0x90, 62},
    {199, 0x80, 62}, {300, 0x90, 63}, {301, 0x80, 63}, {511, 0x90, 64}, {637, 0x80, 64},
};
constexpr std::uint64_t kLength = 800;

// The events of kEvents that fall in the block being processed.
class EventSchedule : public ProbeModule {
public:
    EventSchedule() : ProbeModule(PortCounts{.midiOut = 1}) {}
    void render() override {
        std::vector<MIDIEvent>& out = midiOutput(0);
        out.clear();
        const std::uint64_t start = getCurrentTime();
        for (const Timed& t : kEvents)
            if (t.time >= start && t.time < start + static_cast<std::uint64_t>(block())) {
                MIDIEvent e;
                e.status = t.status;
                e.data1 = t.key;
                e.data2 = t.status == 0x90 ? 100 : 0;
                e.offset = static_cast<std::int32_t>(t.time - start);
                out.push_back(e);
            }
    }
};

// Inside: passes its MIDI on and notes the inner sample time of each event.
class TimedThrough : public ProbeModule {
public:
    TimedThrough() : ProbeModule(PortCounts{.midiIn = 1, .midiOut = 1}) { times.reserve(64); }
    void render() override {
        for (const MIDIEvent& e : midiInput(0))
            times.push_back(getCurrentTime() + static_cast<std::uint64_t>(e.offset));
        midiOutput(0) = midiInput(0);
    }
    std::vector<std::uint64_t> times;
};

struct Case {
    double multiplier;
    std::int32_t frames;
};

class DSPAdapterShortBlockTest : public ::testing::TestWithParam<Case> {
protected:
    DSPAdapterShortBlockTest() { writeConfigInt(kCfgDSPResamplerQuality, 4); }

    DSPAdapter* adapt(std::unique_ptr<VorbelGroup> group) {
        const DSPInfo& outer = *context.getDSPInfo();
        const double k = GetParam().multiplier;
        DSPInfo settings(static_cast<std::int32_t>(kRate * k), static_cast<std::int32_t>(kBlock * k),
                         static_cast<std::int32_t>(outer.fftSize), static_cast<std::int32_t>(outer.fftOverlap), 0,
                         true);
        auto* adapter = new DSPAdapter(&context, group.release(), settings, DSPAdapter::RateMode, k);
        EXPECT_TRUE(adapter->init(&context, context.getDSPInfo()));
        EXPECT_TRUE(top->addChild(std::unique_ptr<Vorbel>(adapter)));
        EXPECT_EQ(adapter->getEffectiveMultiplier(), k);
        return adapter;
    }

    std::uint64_t blockStart(std::uint64_t t) const {
        const auto frames = static_cast<std::uint64_t>(GetParam().frames);
        return t - t % frames;
    }

    FakeEngineContext context{kBlock, kRate};
    std::unique_ptr<VorbelGroup> top = makeGroup(context, nullptr);
};

class DSPAdapterShortBlockAudioTest : public DSPAdapterShortBlockTest {};

// A 1 kHz sine through an identity group comes out as the same sine,
// delayed by the filter delays only. (Outer blocks that end inside an
// inner sample of a slower inside, 3 at half the rate, would need up to
// 1 / multiplier - 1 samples more than those delays: not among these.)
TEST_P(DSPAdapterShortBlockAudioTest, ASineStaysContinuous) {
    const Case& c = GetParam();
    auto group = makeGroup(context, nullptr, PortCounts{.sampleIn = 1, .sampleOut = 1});
    EXPECT_TRUE(group->linkVorbels({group->getUID(), 0, group->getUID(), 0}, true));
    DSPAdapter* adapter = adapt(std::move(group));
    auto* sine = addModule<SineSource>(*top, context, 1000.0);
    ASSERT_TRUE(top->linkVorbels(cable(*sine, 0, *adapter, 0), true));

    std::vector<double> out;
    std::uint64_t time = 0;
    while (out.size() < 12000) {
        context.getDSPInfo()->setBlockFrames(c.frames);
        const Sample* block = pullSampleBlock(*adapter, 0, time);
        out.insert(out.end(), block, block + c.frames);
        time += static_cast<std::uint64_t>(c.frames);
    }
    context.getDSPInfo()->setBlockFrames(kBlock);
    EXPECT_EQ(adapter->getInnerTime(),
              static_cast<std::uint64_t>(std::floor(static_cast<double>(time) * c.multiplier)));
    const std::size_t latency = adapter->getLatency();
    const double step = 2.0 * std::numbers::pi * 1000.0 / kRate;
    double error = 0.0;
    for (std::size_t t = latency + 1024; t < out.size(); ++t)
        error = std::max(error, std::fabs(out[t] - std::sin(step * static_cast<double>(t - latency))));
    EXPECT_LT(error, 0.005);
}

// Each event reaches the inside at the inner sample its outer sample falls
// in, floor(t x multiplier), and leaves at the first outer sample of that
// inner sample, or at the start of the outer block that ran it when later.
TEST_P(DSPAdapterShortBlockTest, EventsKeepTheirSamples) {
    const Case& c = GetParam();
    auto group = makeGroup(context, nullptr, PortCounts{.midiIn = 1, .midiOut = 1});
    auto* through = addModule<TimedThrough>(*group, context);
    ASSERT_TRUE(group->linkVorbels({group->getUID(), 0, through->getUID(), 0}, true));
    ASSERT_TRUE(group->linkVorbels({through->getUID(), 0, group->getUID(), 0}, true));
    DSPAdapter* adapter = adapt(std::move(group));
    auto* schedule = addModule<EventSchedule>(*top, context);
    ASSERT_TRUE(top->linkVorbels(cable(*schedule, 0, *adapter, 0), true));

    std::vector<std::uint64_t> outTimes;
    for (std::uint64_t t = 0; t < kLength; t += static_cast<std::uint64_t>(c.frames)) {
        context.getDSPInfo()->setBlockFrames(c.frames);
        std::vector<MIDIEvent> out;
        adapter->getMIDIOutput(&adapter->getChannels(DirectionOutput)[0], t, out);
        for (const MIDIEvent& e : out)
            outTimes.push_back(t + static_cast<std::uint64_t>(e.offset));
    }
    context.getDSPInfo()->setBlockFrames(kBlock);

    std::vector<std::uint64_t> inner;
    std::vector<std::uint64_t> back;
    for (const Timed& e : kEvents) {
        const double k = c.multiplier;
        const auto sample = static_cast<std::uint64_t>(std::floor(static_cast<double>(e.time) * k));
        inner.push_back(sample);
        // The last outer sample before the inner one is complete.
        const auto done = static_cast<std::uint64_t>(std::ceil(static_cast<double>(sample + 1) / k)) - 1;
        const auto first = static_cast<std::uint64_t>(std::floor(static_cast<double>(sample) / k));
        back.push_back(std::max(first, blockStart(done)));
    }
    EXPECT_EQ(through->times, inner);
    EXPECT_EQ(outTimes, back);
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    return std::string(info.param.multiplier > 1.0 ? "Twice" : "Half") + "In" + std::to_string(info.param.frames);
}

INSTANTIATE_TEST_SUITE_P(Blocks, DSPAdapterShortBlockAudioTest,
                         ::testing::Values(Case{2.0, 3}, Case{2.0, 64}, Case{2.0, 100}, Case{2.0, 128},
                                           Case{0.5, 64}, Case{0.5, 100}, Case{0.5, 128}),
                         caseName);
INSTANTIATE_TEST_SUITE_P(Blocks, DSPAdapterShortBlockTest,
                         ::testing::Values(Case{2.0, 3}, Case{2.0, 64}, Case{2.0, 100}, Case{2.0, 128},
                                           Case{0.5, 3}, Case{0.5, 64}, Case{0.5, 100}, Case{0.5, 128}),
                         caseName);

} // namespace dsp_adapter_short_block_test
} // namespace kestro
