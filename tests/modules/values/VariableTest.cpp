#include "modules/values/Variable.h"

#include "engine/parameters/Parameter.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/ModuleTestTools.h"
#include "tests/modules/values/ValuesTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestro::test {
namespace variable_test {

using namespace values_support;

TEST(VariableTest, TypesAndValueParameter) {
    struct Case {
        bool integer;
        int discrete;
        const char* typeId;
        const char* name;
        double userMax;
    };
    std::vector<Case> cases = {{false, 0, "com.kestro.Variable", "Variable", 1.0},
                               {true, 0, "com.kestro.VariableInt", "Int Variable", 100.0}};
#if VORBEL_HAS_DISCRETE
    cases.push_back({false, 1, "com.kestro.discrete.Variable", "Variable", 1.0});
    cases.push_back({true, 1, "com.kestro.discrete.VariableInt", "Int Variable", 100.0});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typeId);
        ValuesDriven<Variable> v(c.integer, c.discrete);
        EXPECT_EQ(v.getTypeId(), c.typeId);
        EXPECT_EQ(v.getTypeName(), c.name);
        EXPECT_EQ(v.hasCapabilities(CapSampleMode), c.discrete == 0);
        Parameter* p = v.getParameter(Variable::ValueId);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getUserMin(), 0.0);
        EXPECT_EQ(p->getUserMax(), c.userMax);
    }
}

TEST(VariableTest, AudioOutputsTheValueOnEverySampleAgainAfterStop) {
    ValuesDriven<Variable> v(false, 0);
    v.set(Variable::ValueId, 0.25);
    v.runHeld();
    EXPECT_EQ(v.audioOut(0), std::vector<double>(kBlock, static_cast<double>(static_cast<Sample>(0.25))));
    v.stop();
    v.runHeld();
    EXPECT_EQ(v.audioOut(0), std::vector<double>(kBlock, static_cast<double>(static_cast<Sample>(0.25))));
    EXPECT_EQ(v.sample({})[0], static_cast<double>(static_cast<Sample>(0.25)));
    AllocationCounter counter;
    v.runHeld();
    EXPECT_EQ(counter.count(), 0u);
}

// A host may render fewer frames than the block size; the block after a
// short one must carry the value on every sample, not only on those the
// short block wrote.
TEST(VariableTest, AudioFillsTheWholeBlockAfterAShorterOne) {
    for (const test::ShortBlockCase& c : test::shortBlockCases(kBlock)) {
        SCOPED_TRACE(c.what);
        ValuesDriven<Variable> v(false, 0);
        for (const test::ShortBlockStep& b : c.blocks) {
            v.set(Variable::ValueId, b.value);
            v.getDSPInfo()->setBlockFrames(b.frames);
            v.runHeld();
        }
        const test::ShortBlockStep& last = c.blocks.back();
        EXPECT_EQ(v.audioOut(0), std::vector<double>(static_cast<std::size_t>(last.frames),
                                                     static_cast<double>(static_cast<Sample>(last.value))));
    }
}

// A fade between modes scales the output block in place. At 48 kHz a fade
// is 288 samples (the last one unused), 4.5 blocks of 64: each block of it
// carries the value times the fade's own step there, 1 - sin(j / 288 x pi
// / 2) out and sin(j / 288 x pi / 2) in, j counted from the switch, never
// the last block's fade again on top.
TEST(VariableTest, AudioFadesBetweenModesFollowTheFade) {
    struct Case {
        const char* what;
        std::int32_t mode;  // switched to from processing, then back
    };
    const Case cases[] = {{"mute", ModeMute}, {"bypass", ModeBypass}};
    constexpr double kValue = 0.75;
    constexpr std::size_t kFade = 288;
    const double quarter = std::acos(0.0) / static_cast<double>(kFade);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Variable v(false, 0);
        ModuleHarness harness(v, kBlock, 48000);
        ASSERT_EQ(harness.dspInfo().fadeLength, static_cast<std::int32_t>(kFade));
        changeParameter(v, Variable::ValueId, kValue);
        harness.runBlocks(kBlock);
        for (bool out : {true, false}) {
            SCOPED_TRACE(out ? "fade out" : "fade in");
            v.setProcessingMode(out ? c.mode : ModeProcess, false);
            const auto got = harness.runBlocks(6 * kBlock).samples[0];
            for (std::size_t j = 0; j < got.size(); ++j) {
                const double t = j + 1 < kFade ? std::sin(static_cast<double>(j) * quarter) : 1.0;
                const double want = kValue * (out ? 1.0 - t : t);
                ASSERT_NEAR(got[j], want, 1e-6) << "sample " << j;
            }
        }
    }
}

#if VORBEL_HAS_DISCRETE
TEST(VariableTest, DiscreteEmitsChangesAndAgainAfterStopOrLastCable) {
    for (bool integer : {false, true}) {
        SCOPED_TRACE(integer);
        ValuesDriven<Variable> v(integer, 1);
        std::vector<std::size_t> counts;
        auto block = [&] {
            v.runHeld();
            counts.push_back(v.discreteOutput(0).size());
        };
        block();                                  // nothing emitted yet: the value goes out
        block();                                  // unchanged
        v.set(Variable::ValueId, 7.0);
        block();
        block();
        v.stop();
        block();                                  // after a stop, once more
        v.connectionStateChanged(DirectionOutput, 0, 1);
        block();                                  // after the last cable went
        v.connectionStateChanged(DirectionOutput, 0, 0);
        block();                                  // a new cable changes nothing
        EXPECT_EQ(counts, (std::vector<std::size_t>{1, 0, 1, 0, 1, 1, 0}));
        v.set(Variable::ValueId, 7.0);
        block();
        EXPECT_EQ(counts.back(), 0u);
    }
    // A value that is not a number is one value: it goes out once, not
    // every block.
    ValuesDriven<Variable> nan(false, 1);
    nan.set(Variable::ValueId, std::numeric_limits<double>::quiet_NaN());
    std::vector<std::size_t> nanCounts;
    for (int b = 0; b < 3; ++b) {
        nan.runHeld();
        nanCounts.push_back(nan.discreteOutput(0).size());
    }
    EXPECT_EQ(nanCounts, (std::vector<std::size_t>{1, 0, 0}));
    ValuesDriven<Variable> i(true, 1);
    for (double value : {-2147483647.0, 2147483647.0}) {
        i.set(Variable::ValueId, value);
        i.runHeld();
        ASSERT_EQ(i.discreteOutput(0).size(), 1u);
        EXPECT_EQ(i.discreteOutput(0)[0].value, value);
        EXPECT_EQ(i.discreteOutput(0)[0].offset, 0u);
    }
}
#endif

} // namespace variable_test
} // namespace kestro::test
