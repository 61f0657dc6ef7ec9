/*
 * Tests the accumulator module both through its static wrapping function and as a running module
 * whose outputs are compared with values worked out by hand. Most tests build a module, set its
 * parameters, wrap it in a harness with a chosen block size, queue input samples and then pull
 * blocks. Output 0 carries the running value and output 1 the wrap flag. The module keeps its
 * value between runs, so later expectations within a test build on earlier ones, and tables of
 * cases use a new module per row.
 */
#include "modules/basic/Accum.h"

#include "engine/parameters/Parameter.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/ModuleHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace kestro {
namespace accum_test {

using test::ModuleHarness;

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Positions of the module's input channels. They must stay in the order of the five input names
// checked in IdentityPortsAndParameters, because the harness calls address inputs by these
// numbers.
enum Input : std::uint32_t { Value = 0, Start = 1, Reset = 2, Low = 3, High = 4 };

// Stores a value and then calls parameterChanged directly, so the module hears of it before the
// next block. A null parameter fails the ASSERT, which leaves only this helper; the calling test
// carries on. The helper must return void for ASSERT to compile.
void setParameter(Vorbel& module, std::int32_t id, double value) {
    Parameter* p = module.getParameter(id);
    ASSERT_NE(p, nullptr);
    // The comparison yields a real bool for checkbox parameters, so 1.0 becomes true and 0.0
    // false.
    if (p->getType() == TypeBool)
        p->setValue(value != 0.0);
    else
        p->setValue(value);
    module.parameterChanged(id, p);
}

// Same values, NaN equal to NaN and -0 told from +0.
bool same(double a, double b) {
    // NaN has to be settled first, since == is false even between two NaNs.
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    // The sign test is needed because -0.0 == 0.0 is true.
    return a == b && std::signbit(a) == std::signbit(b);
}

TEST(AccumTest, IdentityPortsAndParameters) {
    Accum m;
    EXPECT_EQ(m.getTypeId(), "com.kestro.Accum");
    EXPECT_EQ(m.getTypeName(), "Accum");
    EXPECT_EQ(m.getCapabilities(), 124 | CapSampleMode);
    Parameter* type = m.getParameter(Accum::AccumulationTypeId);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->getName(), "Accumulation Type");
    EXPECT_EQ(type->getType(), TypeDouble);
    EXPECT_EQ(type->getGuiKind(), GuiChoice);
    EXPECT_EQ(type->getChoices(), (ChoiceList{"+=", "-=", "*=", "/="}));
    EXPECT_EQ(type->getMin(), 0.0);
    // The stored number is a position in the choice list, so four labels with a step of 1 give the
    // range 0 to 3.
    EXPECT_EQ(type->getMax(), 3.0);
    EXPECT_EQ(type->getStep(), 1.0);
    EXPECT_EQ(type->getPrecision(), 0);
    EXPECT_EQ(type->getUnit(), "");
    EXPECT_TRUE(type->isExported() && type->getFlagB());
    Parameter* loop = m.getParameter(Accum::LoopValuesId);
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->getName(), "Loop values between Low/High");
    EXPECT_EQ(loop->getType(), TypeBool);
    EXPECT_EQ(loop->getGuiKind(), GuiCheckbox);
    EXPECT_TRUE(loop->isExported() && loop->getFlagB());
    EXPECT_EQ(m.getParameter(2), nullptr);

    ModuleHarness h(m);
    std::vector<std::string> names;
    for (const ChannelInfo& c : m.getChannels(DirectionInput))
        names.push_back(c.name);
    for (const ChannelInfo& c : m.getChannels(DirectionOutput))
        names.push_back(c.name);
    // Inputs were collected before outputs, so one comparison fixes both orders: five inputs, then
    // the value as output 0 and the wrap flag as output 1.
    EXPECT_EQ(names, (std::vector<std::string>{"Value to Accum", "Start Value", "Reset to start",
                                               "Inclusive Lower Bound", "Exclusive Higher Bound", "Accum Value",
                                               "Wrap Around"}));
}

TEST(AccumTest, OperationsFromTheFirstStartValue) {
    struct Case {
        const char* what;
        Accum::Operation op;
        double start;
        std::vector<double> x;
        std::vector<double> expected;
    };
    // Each result feeds the next sample: 8 divided by 2, -4, 0.5 and 1 gives 4, -1, -2, -2. A
    // divisor too near zero leaves the value as it was. The two divide rows pin that limit between
    // 2^-31, which is skipped, and 2^-30, which still divides: 1 / 2^-30 is 2^30, and dividing
    // that by -2^-30 gives -2^60.
    const Case cases[] = {
        {"add", Accum::Add, 0, {1, 1, 1, 1}, {1, 2, 3, 4}},
        {"subtract", Accum::Subtract, 10, {1, 2, -3, 0}, {9, 7, 10, 10}},
        {"multiply", Accum::Multiply, 1, {2, 2, -0.5, 3}, {2, 4, -2, -6}},
        {"multiply from 0", Accum::Multiply, 0, {2, 1e30, -7, 3}, {0, 0, -0.0, -0.0}},
        {"divide", Accum::Divide, 8, {2, -4, 0.5, 1}, {4, -1, -2, -2}},
        {"divide by ~0 is skipped", Accum::Divide, 8, {0, -0.0, 1e-12, -0x1p-31}, {8, 8, 8, 8}},
        {"divide just above the limit", Accum::Divide, 1, {0x1p-30, -0x1p-30, 1, 1}, {0x1p30, -0x1p60, -0x1p60, -0x1p60}},
        {"divide by NaN is skipped", Accum::Divide, 3, {kNaN, 1, 1, 1}, {3, 3, 3, 3}},
        {"divide by infinity", Accum::Divide, 3, {kInf, 1, 1, 1}, {0, 0, 0, 0}},
        {"add NaN", Accum::Add, 0, {1, kNaN, 1, 1}, {1, kNaN, kNaN, kNaN}},
        {"add infinities", Accum::Add, 0, {kInf, 1, -kInf, 1}, {kInf, kInf, kNaN, kNaN}},
        {"add -0 to -0", Accum::Add, -0.0, {-0.0, 0.0, 0, 0}, {-0.0, 0.0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new module per row, because the start value is loaded by itself only in the first
        // block; a reused one would continue from the previous row's result.
        Accum m;
        setParameter(m, Accum::AccumulationTypeId, c.op);
        ModuleHarness h(m, 4);
        h.setInput(Value, c.x);
        h.setConstantInput(Start, c.start, 4);
        const auto out = h.runBlocks(4);
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            // Plain equality would fail on the NaN rows and would miss a lost minus sign, as in 0
            // * -7 = -0.
            EXPECT_TRUE(same(out.samples[0][i], static_cast<Sample>(c.expected[i]))) << i << ": " << out.samples[0][i];
            // Looping is not switched on here, so the flag stays 0 even when the value becomes
            // infinite or NaN.
            EXPECT_EQ(out.samples[1][i], 0.0);
        }
    }
}

TEST(AccumTest, ResetToStartOnlyAtExactlyOne) {
    for (const double level : {1.0, 0.99, 2.0, -1.0, kNaN}) {
        SCOPED_TRACE(level);
        Accum m;
        ModuleHarness h(m, 8);
        h.setConstantInput(Value, 1.0, 16);
        h.setConstantInput(Start, 10.0, 16);
        // The first block of 8 has no reset and the second holds the level throughout, so the two
        // behaviours fall in separate blocks.
        std::vector<double> reset(16, 0.0);
        for (std::size_t i = 8; i < 16; ++i)
            reset[i] = level;
        h.setInput(Reset, reset);
        const auto v = h.runBlocks(16).samples[0];
        // The first block loads the start value once, before its first sample.
        for (std::size_t i = 0; i < 8; ++i)
            ASSERT_EQ(v[i], 11.0 + i) << i;
        for (std::size_t i = 8; i < 16; ++i)
            ASSERT_EQ(v[i], level == 1.0 ? 11.0 : 11.0 + i) << i;
    }
}

TEST(AccumTest, WrapIntoRange) {
    struct Case {
        double value, a, b;
        double expected;
        bool wrapped;
    };
    // The range includes its lower bound and excludes the upper one, and the bounds may come in
    // either order. With 0 and 10, -21 moves up by three widths to 9. In -2 to 3 the width is 5,
    // and 1000000.5 lies 2.5 past a whole number of widths above -2, giving 0.5. Equal bounds form
    // an empty range and change nothing.
    const Case cases[] = {
        {10, 0, 10, 0, true},
        {10, 10, 0, 0, true},
        {23, 0, 10, 3, true},
        {23, 10, 0, 3, true},
        {-1, 0, 10, 9, true},
        {-21, 0, 10, 9, true},
        {9.5, 0, 10, 9.5, false},
        {0, 0, 10, 0, false},
        {-0.0, 0, 10, -0.0, false},
        {7, 5, 5, 5, false},
        {5, 5, 5, 5, false},
        {1e20, 0, 10, 0, true},    // far away: a remainder
        {-1e20, 0, 10, 0, true},
        {1e6 + 0.5, -2, 3, 0.5, true},
        {kNaN, 0, 10, 0, true},    // not finite: the lower bound
        {kInf, 0, 10, 0, true},
        {-kInf, 2, 10, 2, true},
        {7, -kInf, 5, -kInf, true},  // an infinite range cannot be stepped through
        {3, -kInf, 5, 3, false},
        {7, kNaN, 5, 7, false},      // a NaN bound leaves the value alone
        {7, 5, kNaN, 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " in " << c.a << ", " << c.b);
        // wrapIntoRange changes its first argument in place and returns whether it did so, hence a
        // copy of the const case.
        double v = c.value;
        EXPECT_EQ(Accum::wrapIntoRange(v, c.a, c.b), c.wrapped);
        EXPECT_TRUE(same(v, c.expected)) << v;
    }
}

TEST(AccumTest, LoopingThroughTheModule) {
    Accum m;
    setParameter(m, Accum::LoopValuesId, 1.0);
    ModuleHarness h(m, 8);
    h.setConstantInput(Value, 3.0, 16);
    h.setConstantInput(Low, 10.0, 8);   // then 0: bounds 0 and 5
    // High is 0 during the first block while Low is 10, so that block also runs with swapped
    // bounds.
    std::vector<double> high(16, 0.0);
    for (std::size_t i = 8; i < 16; ++i)
        high[i] = 5.0;
    h.setInput(High, high);
    const auto out = h.runBlocks(16);
    // First block, range 0 to 10: 9 + 3 = 12 wraps to 2, and 8 + 3 = 11 to 1. Second block, range
    // 0 to 5: 4 + 3 = 7 wraps to 2, then 2 + 3 = 5 reaches the excluded bound and becomes 0.
    const std::vector<double> value = {3, 6, 9, 2, 5, 8, 1, 4, 2, 0, 3, 1, 4, 2, 0, 3};
    const std::vector<double> wrap = {0, 0, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0, 1, 1, 0};
    EXPECT_EQ(out.samples[0], value);
    EXPECT_EQ(out.samples[1], wrap);

    // Off: nothing wraps, the flag stays 0.
    setParameter(m, Accum::LoopValuesId, 0.0);
    h.setConstantInput(Value, 3.0, 1000);
    const auto free = h.runBlocks(8);
    // Counting goes on from 3, the last value of the looped run, so eight steps of 3 reach 27,
    // well past the old upper bound.
    EXPECT_EQ(free.samples[0][7], 3.0 + 8 * 3.0);
    EXPECT_EQ(free.samples[1], std::vector<double>(8, 0.0));
}

TEST(AccumTest, OperationChangesAtTheNextBlockAndUnknownOnesAreIgnored) {
    Accum m;
    ModuleHarness h(m, 4);
    h.setConstantInput(Value, 2.0, 1000);
    EXPECT_EQ(h.runBlocks(4).samples[0][3], 8.0);
    setParameter(m, Accum::AccumulationTypeId, Accum::Multiply);
    // The new operation carries on from 8: four doublings give 128.
    EXPECT_EQ(h.runBlocks(4).samples[0][3], 128.0);
    setParameter(m, Accum::AccumulationTypeId, 7.0);  // outside the choices
    // Still multiplying, 128 * 2 = 256. Only one sample is looked at, but the whole block of 4 is
    // processed, leaving the value at 2048.
    EXPECT_EQ(h.runBlocks(1).samples[0][0], 256.0);
    setParameter(m, Accum::AccumulationTypeId, -1.0);
    // Four more doublings from 2048 give 32768, which is 256 * 128. Had the rejected -1 changed
    // the operation, this would differ.
    EXPECT_EQ(h.runBlocks(4).samples[0][3], 256.0 * 128);
}

TEST(AccumTest, SampleModeStartsFromZeroAndMatchesBlocksOtherwise) {
    Accum a, b;
    setParameter(a, Accum::LoopValuesId, 1.0);
    setParameter(b, Accum::LoopValuesId, 1.0);
    // 100 samples do not divide evenly into blocks of 16, so the comparison also ends partway
    // through a block.
    ModuleHarness ha(a, 16), hb(b, 16);
    std::vector<double> x(100), reset(100, 0.0);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = 0.37 * static_cast<double>(i % 7) - 0.8;
    // Sample 40 lies inside the third block, 32 to 47, so the reset must take effect mid-block to
    // match sample mode.
    reset[40] = 1.0;
    for (ModuleHarness* h : {&ha, &hb}) {
        h->setInput(Value, x);
        // Start must be 0 here: block mode loads it before the first sample and sample mode does
        // not, so another value would make the two outputs differ.
        h->setConstantInput(Start, 0.0, 100);
        h->setInput(Reset, reset);
        h->setConstantInput(Low, -1.5, 100);
        h->setConstantInput(High, 2.25, 100);
    }
    EXPECT_EQ(ha.runBlocks(100).samples, hb.runSamples(100).samples);

    // No first-run load in sample mode: a start value of 5 is not taken.
    Accum c;
    ModuleHarness hc(c);
    hc.setConstantInput(Value, 1.0, 3);
    hc.setConstantInput(Start, 5.0, 3);
    // Block mode would give 6, 7, 8 for the same inputs.
    EXPECT_EQ(hc.runSamples(3).samples[0], (std::vector<double>{1, 2, 3}));
}

TEST(AccumTest, ValueSurvivesAContextChange) {
    Accum m;
    ModuleHarness h(m, 8);
    h.setConstantInput(Value, 1.0, 1000);
    h.setConstantInput(Start, 100.0, 1000);
    EXPECT_EQ(h.runBlocks(8).samples[0][7], 108.0);
    m.stop();
    h.changeContext(16, 44100);
    m.start();
    // 109 continues from 108. A cleared value would give 1, and a second load of the start value
    // 101.
    EXPECT_EQ(h.runBlocks(16).samples[0][0], 109.0);
}

TEST(AccumTest, NoAllocationAfterTheFirstBlock) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";
    Accum m;
    setParameter(m, Accum::LoopValuesId, 1.0);
    ModuleHarness h(m, 64);
    // 640 samples cover the one uncounted block and the nine counted ones.
    h.setConstantInput(Value, 0.7, 64 * 10);
    h.setConstantInput(High, 3.0, 64 * 10);
    h.pullBlock();
    // The counter is created after the first block, so whatever that block allocates is left out.
    // With looping on and a range of 0 to 3, the counted blocks go through the wrapping code as
    // well.
    test::AllocationCounter counter;
    for (int b = 0; b < 9; ++b)
        h.pullBlock();
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace accum_test
} // namespace kestro
