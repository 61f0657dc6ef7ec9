/*
 * Checks a module that reports the direction of change of its input: 1 for a rise, -1 for a fall.
 * The audio form gives a value for every sample, with 0 for no change, and compares the first
 * sample with 0. The discrete form sends an event only for a rise or fall, and its first usable
 * value merely sets the reference. The previous value is state of the module and has to outlive a
 * block, so cases use a fresh module each. Builds without discrete ports compile a test of the
 * fallback instead of the discrete tests.
 */
#include "modules/basic/Change.h"

#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/ModuleHarness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace kestro {
namespace change_test {

using test::ModuleHarness;
using test::TimedEvent;

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(ChangeTest, AudioIdentityAndPorts) {
    Change m;
    EXPECT_FALSE(m.isDiscrete());
    EXPECT_EQ(m.getTypeId(), "com.kestro.Change");
    EXPECT_EQ(m.getTypeName(), "Change");
    // The same mask as in the discrete form, plus the one-sample capability that only the audio
    // form has.
    EXPECT_EQ(m.getCapabilities(), (124 & ~(CapRandomize | CapPresets)) | CapSampleMode);
    EXPECT_EQ(m.getGuiState(), 2);
    ParameterList own;
    m.getParameters(own);
    EXPECT_EQ(own.size(), 8u);  // the standard ones only
    ModuleHarness h(m);
    ASSERT_EQ(m.getChannels(DirectionInput).size(), 1u);
    ASSERT_EQ(m.getChannels(DirectionOutput).size(), 1u);
    EXPECT_EQ(m.getChannels(DirectionInput)[0].kind, PortKind::Sample);
    EXPECT_EQ(m.getChannels(DirectionInput)[0].name, "Value Input");
    EXPECT_EQ(m.getChannels(DirectionOutput)[0].name, "Change Output");
}

TEST(ChangeTest, AudioDirectionOfEverySample) {
    struct Case {
        const char* what;
        std::vector<double> in;
        std::vector<double> out;
    };
    // In the first case 0, 0, 1, 1, 0.5 gives 0, 0, 1, 0, -1, each sample against the one before.
    // NaN does become the previous value here: the 2 after it yields 0 although it is above the
    // earlier 1, and only the sample after that is compared normally again.
    const Case cases[] = {
        {"steps", {0, 0, 1, 1, 0.5}, {0, 0, 1, 0, -1}},
        {"first compared with 0", {3, 3, 3, 3}, {1, 0, 0, 0}},
        {"negative first", {-2, -2, 5, -5}, {-1, 0, 1, -1}},
        {"signed zeros are equal", {-0.0, 0.0, -0.0, 0.0}, {0, 0, 0, 0}},
        {"infinities", {kInf, kInf, -kInf, 1}, {1, 0, -1, 1}},
        // NaN compares neither way, and the sample after it neither.
        {"NaN", {1, kNaN, 2, 2}, {1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The five samples of the first case do not fit in one block of 4, so block mode crosses a
        // border there. One-sample pulls must give the same list.
        for (const bool sampleMode : {false, true}) {
            Change m;
            ModuleHarness h(m, 4);
            h.setInput(0, c.in);
            const auto out = sampleMode ? h.runSamples(c.in.size()) : h.runBlocks(c.in.size());
            EXPECT_EQ(out.samples[0], c.out) << (sampleMode ? "sample mode" : "blocks");
        }
    }
}

TEST(ChangeTest, AudioPreviousValueCarriesAcrossBlocks) {
    Change m;
    ModuleHarness h(m, 2);
    // Blocks of two split the input into 1, 2 and 2, 1. The third sample equals the last one of
    // the first block and must give 0; if the previous value started again from 0, it would give
    // 1.
    h.setInput(0, {1, 2, 2, 1});
    EXPECT_EQ(h.runBlocks(4).samples[0], (std::vector<double>{1, 1, 0, -1}));
}

#if VORBEL_HAS_DISCRETE

TEST(ChangeTest, DiscreteIdentityAndPorts) {
    Change m(1);
    EXPECT_TRUE(m.isDiscrete());
    EXPECT_EQ(m.getTypeId(), "com.kestro.discrete.Change");
    EXPECT_EQ(m.getTypeName(), "Change");
    EXPECT_EQ(m.getCapabilities(), 124 & ~(CapRandomize | CapPresets));
    EXPECT_EQ(m.getGuiState(), 2);
    ModuleHarness h(m);
    ASSERT_EQ(m.getChannels(DirectionInput).size(), 1u);
    ASSERT_EQ(m.getChannels(DirectionOutput).size(), 1u);
    EXPECT_EQ(m.getChannels(DirectionInput)[0].kind, PortKind::Discrete);
    EXPECT_EQ(m.getChannels(DirectionOutput)[0].kind, PortKind::Discrete);
    EXPECT_EQ(m.getChannels(DirectionInput)[0].name, "Value Input");
    EXPECT_EQ(m.getChannels(DirectionOutput)[0].name, "Change Output");
}

struct Emitted {
    std::uint64_t time;
    double value;
    bool operator==(const Emitted&) const = default;
};

// Keeps only time and value, so that the expected lists stay short, and checks here that every
// event sent has kind 0.
std::vector<Emitted> emitted(const std::vector<TimedEvent>& events) {
    std::vector<Emitted> out;
    for (const TimedEvent& e : events) {
        EXPECT_EQ(e.kind, 0);
        out.push_back({e.time, e.value});
    }
    return out;
}

TEST(ChangeTest, DiscreteEmitsOnlyRisesAndFalls) {
    struct Case {
        const char* what;
        std::vector<TimedEvent> in;
        std::vector<Emitted> out;
    };
    // In the first case the 5 at time 1 sets the reference silently, the equal 5 sends nothing, 7
    // gives 1 and 2 gives -1. Two events at one offset are taken one after the other: from 1 to 2
    // and then to 0 gives a rise and a fall, both at 6. Entries with three numbers are of another
    // kind and send nothing. In the last case 15 and 16 lie on either side of a block border.
    const Case cases[] = {
        {"first sets the reference", {{1, 5}, {3, 5}, {9, 7}, {20, 2}}, {{9, 1}, {20, -1}}},
        {"same offset twice", {{0, 1}, {6, 2}, {6, 0}}, {{6, 1}, {6, -1}}},
        {"other kinds ignored", {{0, 1}, {2, 9, 3}, {4, 0.5}, {5, 9, 1}, {7, 0.25}}, {{4, -1}, {7, -1}}},
        {"signed zeros are equal", {{0, 0.0}, {1, -0.0}, {2, 0.0}}, {}},
        {"infinities", {{0, 0}, {1, kInf}, {2, kInf}, {3, -kInf}}, {{1, 1}, {3, -1}}},
        // A NaN value is passed over and keeps the reference.
        {"NaN value", {{0, 1}, {1, kNaN}, {2, 1}, {3, 2}}, {{3, 1}}},
        // A NaN first value would never compare again: the next one is the reference.
        {"NaN first", {{0, kNaN}, {1, 4}, {2, 3}}, {{2, -1}}},
        {"across blocks", {{15, 1}, {16, 2}, {40, 2}, {47, 0}}, {{16, 1}, {47, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Change m(1);
        ModuleHarness h(m, 16);
        h.setDiscreteInput(0, c.in);
        // Four blocks of 16 reach past the latest event, at 47.
        const auto out = h.runBlocks(64);
        EXPECT_EQ(emitted(out.events[0]), c.out);
    }
}

TEST(ChangeTest, DiscreteEventsAreCleanRecords) {
    Change m(1);
    ModuleHarness h(m, 16);
    std::vector<DiscreteEvent> events;
    // The first event only sets the reference, so a single rise at offset 5 is left in the output
    // list.
    h.setDiscreteInput(0, {{0, 1}, {5, 3}});
    h.pullBlock();
    // Read the output list itself to see the whole record.
    m.getDiscreteOutput(&m.getChannels(DirectionOutput)[0], 0, events);
    ASSERT_EQ(events.size(), 1u);
    // A value-initialised record serves as the pattern for an empty payload.
    const DiscreteEvent clean{};
    EXPECT_EQ(events[0].kind, 0);
    EXPECT_EQ(events[0].offset, 5u);
    // The direction, not the input's value 3.
    EXPECT_EQ(events[0].value, 1.0);
    EXPECT_EQ(0, std::memcmp(events[0].payload, clean.payload, sizeof clean.payload));
    EXPECT_EQ(events[0].inputIndex, 0u);
    EXPECT_EQ(events[0].inputPosition, 0u);
    EXPECT_EQ(events[0].reserved, 0u);
}

TEST(ChangeTest, DiscreteNoAllocationAfterWarmUp) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";
    Change m(1);
    ModuleHarness h(m, 64);
    std::vector<TimedEvent> in;
    // Stepping by 3 and taking the remainder by 5 gives 0, 3, 1, 4, 2 and round again. Neighbours
    // differ, so every event after the first sends an output, with both rises and falls. The
    // events fill ten blocks: two to warm up and eight to count.
    for (std::uint64_t t = 0; t < 64 * 10; t += 3)
        in.push_back({t, static_cast<double>(t % 5)});
    h.setDiscreteInput(0, in);
    h.pullBlock();
    h.pullBlock();
    test::AllocationCounter counter;
    for (int b = 0; b < 8; ++b)
        h.pullBlock();
    EXPECT_EQ(counter.count(), 0u);
}

#else

TEST(ChangeTest, DiscreteFlagMakesTheAudioFormWithoutTheDiscreteKind) {
    // Must exist before the module, since the error is logged during construction.
    test::LogCapture log;
    Change m(1);
    EXPECT_FALSE(m.isDiscrete());
    EXPECT_EQ(m.getTypeId(), "com.kestro.Change");
    EXPECT_TRUE(log.containsError("Change: this build has no discrete ports, making the audio form"));
}

#endif

TEST(ChangeTest, AudioNoAllocationAfterTheFirstBlock) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";
    Change m;
    ModuleHarness h(m, 64);
    // Ten blocks of 64: one to warm up and nine to count. The values 0, 1, 2 repeat, so rises and
    // falls go on throughout.
    std::vector<double> in(640);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<double>(i % 3);
    h.setInput(0, in);
    h.pullBlock();
    test::AllocationCounter counter;
    for (int b = 0; b < 9; ++b)
        h.pullBlock();
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace change_test
} // namespace kestro
