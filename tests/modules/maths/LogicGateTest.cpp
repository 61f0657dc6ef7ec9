/*
 * Checks that LogicGate compares its left and right inputs with the chosen operator and, sample by
 * sample, copies either the true or the false input to its output. A table of operand pairs covers
 * each operator, while smaller tests cover plain gate use, a moving signal, renaming, unknown
 * operator numbers, unconnected inputs and allocation. Most tests choose the operator through its
 * parameter, feed the four inputs and pull output from the harness in blocks or one sample at a
 * time.
 */
#include "modules/maths/LogicGate.h"

#include "engine/parameters/Parameter.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/ModuleTestTools.h"
#include "tests/modules/OperatorTestVocabulary.h"
#include "tests/modules/basic/OperatorTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

namespace kestro {
namespace logic_gate_test {

using namespace operator_test_vocabulary;

// Sizes the condition rows, the choice texts and the short names. All three are indexed by the
// operator number, so a new operator needs an entry at the same position in each.
constexpr std::int32_t kOperators = LogicGate::OperatorCount;

// Columns, 1 where the condition holds: < <= > >= == != And Or XOR NAND NOR XNOR.
using ConditionCase = operator_table::OperandCase<int, kOperators>;

// Whether each operator's condition holds, by IEEE comparisons (NaN
// compares unequal to everything and, not being 0, counts as true), ±0,
// infinities and ties included; maths_reference.py works them out again.
// The inputs are exact in single precision.
const ConditionCase kCases[] = {
    {1.0, 2.0, {1, 1, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0}},
    {2.0, 1.0, {0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 0, 0}},
    {2.0, 2.0, {0, 1, 0, 1, 1, 0, 1, 1, 0, 0, 0, 1}},
    {1.0, 1.0, {0, 1, 0, 1, 1, 0, 1, 1, 0, 0, 0, 1}},
    {0.0, 1.0, {1, 1, 0, 0, 0, 1, 0, 1, 1, 1, 0, 0}},
    {1.0, 0.0, {0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 0, 0}},
    {0.0, 0.0, {0, 1, 0, 1, 1, 0, 0, 0, 0, 1, 1, 1}},
    {-0.0, 0.0, {0, 1, 0, 1, 1, 0, 0, 0, 0, 1, 1, 1}},
    {0.0, -0.0, {0, 1, 0, 1, 1, 0, 0, 0, 0, 1, 1, 1}},
    {0.5, -3.0, {0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 0, 0}},
    {0.0, -3.0, {0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 0, 0}},
    {-0.5, 0.5, {1, 1, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0}},
    {-1.0, -1.0, {0, 1, 0, 1, 1, 0, 1, 1, 0, 0, 0, 1}},
    {-7.0, 3.0, {1, 1, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0}},
    {1.5, -1.5, {0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 0, 0}},
    {0.25, 0.0, {0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 0, 0}},
    {5.0, kNaN, {0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0}},
    {kNaN, 5.0, {0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0}},
    {kNaN, 0.0, {0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 0, 0}},
    {0.0, kNaN, {0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 0, 0}},
    {kNaN, kNaN, {0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0}},
    {kInf, 2.0, {0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 0, 0}},
    {2.0, kInf, {1, 1, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0}},
    {-kInf, kInf, {1, 1, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0}},
    {kInf, kInf, {0, 1, 0, 1, 1, 0, 1, 1, 0, 0, 0, 1}},
    {-kInf, 0.0, {1, 1, 0, 0, 0, 1, 0, 1, 1, 1, 0, 0}},
    {kNaN, kInf, {0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0}},
    {1.1754943508222875e-38, 0.0, {0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 0, 0}},
};
// Also the length of the two value columns, which must give one sample to each operand pair.
constexpr std::size_t kCaseCount = std::size(kCases);

// In the order of the condition columns, because one operator number indexes both. The texts are
// checked against the parameter's choices and also label failures.
const char* const kChoiceTexts[kOperators] = {
    "Less than", "Less than or equal", "Greater than", "Greater than or equal", "Equal", "Different",
    "And",       "Or",                 "XOR",          "NAND",                  "NOR",   "XNOR",
};

// Distinct values on the two value inputs, so the output tells which one
// was taken; -0.0 and NaN check that the sample is copied as it stands.
double trueValue(std::size_t i) { return i == 3 ? -0.0 : 100.0 + static_cast<double>(i); }
// Case 4 is 0 and 1, so operators whose condition fails there, such as Greater or And, must pass
// the NaN on. The -0.0 of case 3 (1 and 1) is taken where the condition holds, as for Equal.
double falseValue(std::size_t i) { return i == 4 ? kNaN : -100.0 - static_cast<double>(i); }

// Puts the value for case i at sample i, in step with the operands, so that output sample i
// answers table row i.
std::vector<double> column(double (*of)(std::size_t)) {
    std::vector<double> v;
    for (std::size_t i = 0; i < kCaseCount; ++i)
        v.push_back(of(i));
    return v;
}

// Called with true for the left input and false for the right one.
std::vector<double> operands(bool left) { return operator_table::operands(kCases, left); }

// The order is left, right, true, false. All four are plain vectors of double, so swapped
// arguments would compile and silently test something else.
void feed(ModuleHarness& harness, const std::vector<double>& l, const std::vector<double>& r,
          const std::vector<double>& t, const std::vector<double>& f) {
    harness.setInput(LogicGate::LeftIn, l);
    harness.setInput(LogicGate::RightIn, r);
    harness.setInput(LogicGate::TrueIn, t);
    harness.setInput(LogicGate::FalseIn, f);
}

// Both ways give the samples of output 0. Callers should index only the samples they asked for,
// since block runs work in whole blocks.
std::vector<double> run(ModuleHarness& harness, bool oneSample, std::size_t samples) {
    return oneSample ? harness.runSamples(samples).samples[0] : harness.runBlocks(samples).samples[0];
}

TEST(LogicGateTest, PortsParametersAndCapabilities) {
    LogicGate module;
    ModuleHarness harness(module, kBlock);
    EXPECT_EQ(module.getTypeId(), "com.kestro.LogicGate");
    EXPECT_EQ(module.getTypeName(), "Logic Gate");
    // Compared for equality, so an additional capability fails the test just as a missing one
    // does.
    EXPECT_EQ(module.getCapabilities(),
              CapMIDIControl | CapProcessingMode | CapRandomize | CapPresets | CapOffline | CapSampleMode);
    const auto& in = module.getChannels(DirectionInput);
    const auto& out = module.getChannels(DirectionOutput);
    ASSERT_EQ(in.size(), 4u);
    ASSERT_EQ(out.size(), 1u);
    const char* const inputNames[] = {"Left-Side Argument Input", "Right-Side Argument Input",
                                      "Value for True Input", "Value for False Input"};
    for (std::size_t k = 0; k < in.size(); ++k) {
        EXPECT_EQ(in[k].kind, PortKind::Sample);
        EXPECT_EQ(in[k].name, inputNames[k]);
    }
    EXPECT_EQ(out[0].kind, PortKind::Sample);
    EXPECT_EQ(out[0].name, "Result Output");

    Parameter* op = module.getParameter(LogicGate::OperatorId);
    ASSERT_NE(op, nullptr);
    // The choices are numbered from 0, which makes 11 the number of the last of the twelve
    // operators, XNOR.
    operator_table::expectOperatorChoice(*op, 11.0, ChoiceList(std::begin(kChoiceTexts), std::end(kChoiceTexts)));
    EXPECT_EQ(op->getMin(), 0.0);
    EXPECT_EQ(op->getStep(), 1.0);
    EXPECT_EQ(module.getParameter(1), nullptr);
    // Starts at a number that is no operator, so a getValue that wrote nothing could not pass for
    // "Less than".
    double initial = -1;
    op->getValue(initial);
    EXPECT_EQ(initial, 0.0) << "Less than";
}

TEST(LogicGateTest, EveryOperatorTakesTheTrueOrTheFalseSampleByItsCondition) {
    const std::vector<double> t = column(trueValue);
    const std::vector<double> f = column(falseValue);
    // The first callback feeds all rows as consecutive samples; the second judges one output
    // sample for a given operator and row.
    operator_table::checkAudioTable<LogicGate>(
        kOperators, kChoiceTexts, kCases, kBlock,
        [&](ModuleHarness& harness) { feed(harness, operands(true), operands(false), t, f); },
        [&](std::int32_t op, std::size_t i, double out) {
            // For row 0, 1 and 2, Less holds and expects t[0], 100, while Greater fails and
            // expects f[0], -100.
            const double expected = kCases[i].expected[op] ? t[i] : f[i];
            // The expected value is narrowed to the build's sample type as the output is. A plain
            // == would reject a correct NaN and could not tell -0.0 from 0.0.
            EXPECT_TRUE(sameValue(out, static_cast<Sample>(expected)))
                << kCases[i].l << " and " << kCases[i].r << " gave " << out << ", expected " << expected;
        });
}

TEST(LogicGateTest, WithOneAndZeroOnTheValueInputsItIsAPlainGate) {
    // The stated cases: "Less than" 1, 2 with 5 and -5 gives 5; equal
    // arguments give -5 and, with "Less than or equal", 5.
    struct Case {
        LogicGate::LogicOperator op;
        double l, r, t, f, expected;
    };
    // Xor of 1 and 2 gives the true value although both count as true: XOR compares the values
    // themselves, as != does, and XNOR matches ==. And and Or, in contrast, only ask whether each
    // argument differs from 0, so 0.5 and -3 satisfy And.
    const Case cases[] = {
        {LogicGate::Less, 1, 2, 5, -5, 5},       {LogicGate::Less, 2, 2, 5, -5, -5},
        {LogicGate::LessOrEqual, 2, 2, 5, -5, 5}, {LogicGate::And, 0.5, -3, 1, 0, 1},
        {LogicGate::And, 0, -3, 1, 0, 0},         {LogicGate::Or, 0, 0, 1, 0, 0},
        {LogicGate::Xor, 0, 1, 1, 0, 1},          {LogicGate::Xor, 1, 1, 1, 0, 0},
        {LogicGate::Xor, 1, 2, 1, 0, 1},          {LogicGate::Xor, 0, 0, 1, 0, 0},
        {LogicGate::Xnor, 0, 1, 1, 0, 0},         {LogicGate::Xnor, 1, 1, 1, 0, 1},
        {LogicGate::Xnor, 1, 2, 1, 0, 0},         {LogicGate::Xnor, 0, 0, 1, 0, 1},
        {LogicGate::Nand, 1, 1, 1, 0, 0},         {LogicGate::Nor, 0, 0, 1, 0, 1},
    };
    for (const Case& c : cases) {
        // A new module for each case, so no operator is carried over from the one before.
        LogicGate module;
        ModuleHarness harness(module, kBlock);
        changeParameter(module, LogicGate::OperatorId, c.op);
        feed(harness, {c.l}, {c.r}, {c.t}, {c.f});
        EXPECT_EQ(harness.runBlocks(1).samples[0][0], c.expected)
            << kChoiceTexts[c.op] << " of " << c.l << " and " << c.r;
    }
}

// The right input is left unconnected and reads 0, which turns Greater into a test for a positive
// left sample.
TEST(LogicGateTest, GreaterThanZeroFollowsTheTrueSignalOnPositiveHalfWaves) {
    constexpr std::size_t kSamples = 200;
    std::vector<double> sine, t, f;
    for (std::size_t i = 0; i < kSamples; ++i) {
        // The period is 50 samples, and the phase of 0.1 keeps samples off the zero crossings. The
        // sine crosses zero near i = 24.2, so samples 0 to 24 are positive and 25 to 49 negative.
        sine.push_back(std::sin(2.0 * M_PI * static_cast<double>(i) / 50.0 + 0.1));
        // The true ramp starts at 0.5 and rises while the false one starts at 0 and falls, so the
        // two never meet and a sample taken from the wrong input or the wrong time shows up.
        t.push_back(0.5 + static_cast<double>(i) / 1024.0);
        f.push_back(-static_cast<double>(i) / 512.0);
    }
    for (const bool oneSample : {false, true}) {
        SCOPED_TRACE(oneSample ? "one sample at a time" : "in blocks");
        LogicGate module;
        ModuleHarness harness(module, kBlock);
        changeParameter(module, LogicGate::OperatorId, LogicGate::Greater);
        harness.setInput(LogicGate::LeftIn, sine);
        harness.setInput(LogicGate::TrueIn, t);
        harness.setInput(LogicGate::FalseIn, f);
        const std::vector<double> out = run(harness, oneSample, kSamples);
        std::size_t fromTrue = 0;
        for (std::size_t i = 0; i < kSamples; ++i) {
            // Judged after conversion to the build's sample type, as that is the value the module
            // compares.
            const bool positive = static_cast<Sample>(sine[i]) > 0;
            fromTrue += positive;
            ASSERT_EQ(out[i], static_cast<Sample>(positive ? t[i] : f[i])) << "sample " << i;
        }
        // Counted from the input, this confirms that the signal really exercises both branches
        // equally.
        EXPECT_EQ(fromTrue, 100u) << "25 positive samples in each of four periods";
    }
}

TEST(LogicGateTest, ChoosingAnOperatorRenamesTheModule) {
    const char* const names[kOperators] = {"<", "<=", ">", ">=", "==", "!=", "And", "Or", "XOR", "NAND", "NOR", "XNOR"};
    LogicGate module;
    ModuleHarness harness(module, kBlock);
    const std::string initial = module.getName();
    // Reporting all parameters (as at initialisation) takes the operator but keeps the name.
    module.setParameter(module.getParameter(LogicGate::OperatorId), static_cast<double>(LogicGate::GreaterOrEqual));
    module.parameterChanged(ParamAllChanged, nullptr);
    EXPECT_EQ(requestedName(harness.context(), module), initial);
    // With 2 on both sides, >= gives 1 where the initial Less would give 0, which shows that the
    // operator changed although the name did not.
    feed(harness, {2}, {2}, {1}, {0});
    EXPECT_EQ(harness.runBlocks(1).samples[0][0], 1) << ">= taken";
    operator_table::expectChoiceNamesDownwards(module, harness.context(), kOperators, names);
    // The same operator that was taken silently above now renames the module, because this time
    // the change is reported for the parameter itself.
    changeParameter(module, LogicGate::OperatorId, LogicGate::GreaterOrEqual);
    EXPECT_EQ(requestedName(harness.context(), module), ">=");
}

TEST(LogicGateTest, UnknownOperatorKeepsTheOperatorTheNameAndTheOutputMoving) {
    LogicGate module;
    ModuleHarness harness(module, kBlock);
    changeParameter(module, LogicGate::OperatorId, LogicGate::Or);
    // Four blocks of input are enough: one block runs first, then each of the two unknown numbers
    // uses one block and one sample.
    std::vector<double> left(4 * kBlock, 0.0), t(4 * kBlock), f(4 * kBlock);
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = (i % 3 == 0) ? 1.0 : 0.0;
        // The ramps differ at every sample, so an output that froze or repeated an old block would
        // be noticed.
        t[i] = static_cast<double>(i);
        f[i] = -static_cast<double>(i);
    }
    // The right input gets no values and reads 0, so Or depends on the left input alone.
    feed(harness, left, {}, t, f);
    harness.runBlocks(kBlock);
    // One number just past the last operator, 11, and one below the first, 0.
    for (const double unknown : {12.0, -1.0}) {
        changeParameter(module, LogicGate::OperatorId, unknown);
        EXPECT_EQ(requestedName(harness.context(), module), "Or");
        // Read from the harness because the single-sample run below leaves the second round
        // starting off a block boundary.
        const std::uint64_t start = harness.time();
        const std::vector<double> block = harness.runBlocks(kBlock).samples[0];
        for (std::size_t i = 0; i < block.size(); ++i)
            ASSERT_EQ(block[i], left[start + i] != 0 ? t[start + i] : f[start + i]) << i;
        const std::uint64_t now = harness.time();
        EXPECT_EQ(harness.runSamples(1).samples[0][0], left[now] != 0 ? t[now] : f[now]);
    }
}

TEST(LogicGateTest, UnconnectedInputsReadZero) {
    LogicGate module;
    ModuleHarness harness(module, kBlock);
    changeParameter(module, LogicGate::OperatorId, LogicGate::Less);
    harness.setInput(LogicGate::LeftIn, {-2, -0.5, 0, 0.5});
    harness.setInput(LogicGate::TrueIn, std::vector<double>(4, 3.0));
    const std::vector<double> out = harness.runBlocks(kBlock).samples[0];
    // Against a right input of 0, only -2 and -0.5 are less and take the 3. At 0 and 0.5 the
    // condition fails and the unconnected false input supplies 0, as it does for the rest of the
    // block.
    EXPECT_EQ(out, (std::vector<double>{3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(LogicGateTest, NoAllocationWhileProcessing) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";
    LogicGate module;
    ModuleHarness harness(module, kBlock);
    feed(harness, operands(true), operands(false), column(trueValue), column(falseValue));
    // One block is pulled before counting starts, so allocations made for the first block do not
    // count. The input vectors are likewise built beforehand.
    harness.pullBlock();
    test::AllocationCounter counter;
    for (std::int32_t op = 0; op < kOperators; ++op) {
        // Switched as automation does; the rename is not the render thread's.
        module.setParameter(module.getParameter(LogicGate::OperatorId), static_cast<double>(op));
        // This notification is what makes the module take the operator just set, so each pull
        // below runs a different one.
        module.parameterChanged(ParamAllChanged, nullptr);
        harness.pullBlock();
    }
    // A single total covers the operator changes as well as the blocks, so neither may allocate.
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace logic_gate_test
} // namespace kestro
