/*
 * Drives BinaryLogicOperator through a harness and compares it with one table: a row holds a left
 * and a right operand and the 0 or 1 expected from the twelve operators, and the column number
 * doubles as the value of module parameter 0. The same rows serve the audio tests and, in builds
 * with discrete support, the event tests. The remaining tests cover ports, renaming, an
 * unconnected input, an operator number outside the list, and allocations. The tests share only
 * constant tables, so the operator chosen in one does not reach the next.
 */
#include "modules/basic/BinaryLogicOperator.h"

#include "engine/parameters/Parameter.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/ModuleTestTools.h"
#include "tests/modules/OperatorTestVocabulary.h"
#include "tests/modules/basic/OperatorTable.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestro {
namespace binary_logic_operator_test {

using namespace operator_test_vocabulary;

constexpr std::int32_t kOperators = BinaryLogicOperator::OperatorCount;

// A text's position is the parameter value that selects its operator, so this order must match the
// module's enumeration. Too many texts would not compile, but a larger OperatorCount would leave
// null pointers at the end.
const char* const kChoiceTexts[kOperators] = {
    "Less than", "Less than or equal", "Greater than", "Greater than or equal", "Equal", "Different",
    "And",       "Or",                 "XOR",          "NAND",                  "NOR",   "XNOR",
};

// One column per operator, in the order of kChoiceTexts.
using OperandCase = operator_table::OperandCase<int, kOperators>;

// Reference values from IEEE comparisons (NaN compares unequal and counts as
// true), ±0, infinities and ties included; operator_reference.py works them
// out again.
const OperandCase kCases[] = {
    {3.0, 4.0, {1, 1, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0}},
    {-3.0, 4.0, {1, 1, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0}},
    {0.5, -0.5, {0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 0, 0}},
    {-0.5, 0.5, {1, 1, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0}},
    {-7.0, 3.0, {1, 1, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0}},
    {7.0, -3.0, {0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 0, 0}},
    {2.0, 10.0, {1, 1, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0}},
    {1.0, 1.0, {0, 1, 0, 1, 1, 0, 1, 1, 0, 0, 0, 1}},
    {0.0, -1.0, {0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 0, 0}},
    {0.0, 0.0, {0, 1, 0, 1, 1, 0, 0, 0, 0, 1, 1, 1}},
    {-0.0, 0.0, {0, 1, 0, 1, 1, 0, 0, 0, 0, 1, 1, 1}},
    {0.0, -0.0, {0, 1, 0, 1, 1, 0, 0, 0, 0, 1, 1, 1}},
    {-0.0, -0.0, {0, 1, 0, 1, 1, 0, 0, 0, 0, 1, 1, 1}},
    {1.0, 0.0, {0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 0, 0}},
    {1.0, -0.0, {0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 0, 0}},
    {5.0, kNaN, {0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0}},
    {kNaN, 5.0, {0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0}},
    {kNaN, kNaN, {0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0}},
    {kInf, 2.0, {0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 0, 0}},
    {2.0, kInf, {1, 1, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0}},
    {-kInf, kInf, {1, 1, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0}},
    {kInf, kInf, {0, 1, 0, 1, 1, 0, 1, 1, 0, 0, 0, 1}},
    {-2.0, 0.5, {1, 1, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0}},
    {0.25, -2.0, {0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 0, 0}},
    {-1.0, -1.0, {0, 1, 0, 1, 1, 0, 1, 1, 0, 0, 0, 1}},
    {1.5, -1.5, {0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 0, 0}},
    {0.0, 5.0, {1, 1, 0, 0, 0, 1, 0, 1, 1, 1, 0, 0}},
    {-4.0, 0.5, {1, 1, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0}},
    {1.0, 2.0, {1, 1, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0}},
    {0.5, -3.0, {0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 0, 0}},
};

std::vector<double> operands(bool left) { return operator_table::operands(kCases, left); }

TEST(BinaryLogicOperatorTest, PortsParametersAndCapabilities) {
    struct Case {
        int flag;
        const char* typeId;
        PortKind kind;
        bool sampleMode;
    };
    std::vector<Case> cases = {{0, "com.kestro.BinaryLogicOperator", PortKind::Sample, true}};
#if VORBEL_HAS_DISCRETE
    // Flag 1 selects the event variant, which has its own type id and port kind and must not
    // report CapSampleMode.
    cases.push_back({1, "com.kestro.discrete.BinaryLogicOperator", PortKind::Discrete, false});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typeId);
        BinaryLogicOperator module(c.flag);
        ModuleHarness harness(module, kBlock);
        EXPECT_EQ(module.getTypeId(), c.typeId);
        EXPECT_EQ(module.getTypeName(), "Binary Logic Operator");
        EXPECT_EQ(module.hasCapabilities(CapSampleMode), c.sampleMode);
        EXPECT_TRUE(module.hasCapabilities(CapMIDIControl | CapProcessingMode | CapRandomize | CapPresets | CapOffline));
        // A fatal failure inside a helper returns only from that helper; the wrapper makes it end
        // this test too.
        ASSERT_NO_FATAL_FAILURE(operator_table::expectTwoOperandPorts(
            module, c.kind, "Left-Side Argument Input", "Right-Side Argument Input", "Result Output"));
        Parameter* op = module.getParameter(0);
        ASSERT_NE(op, nullptr);
        operator_table::expectOperatorChoice(*op, 11.0, ChoiceList(std::begin(kChoiceTexts), std::end(kChoiceTexts)));
        EXPECT_EQ(module.getParameter(1), nullptr);
#if VORBEL_HAS_DISCRETE
        if (c.flag) {
            EXPECT_TRUE(test::pullEventSamples(module, 0, 0, 2).empty()) << "a stray one-sample pull neither crashes nor emits";
        }
#endif
    }
}

TEST(BinaryLogicOperatorTest, BlocksAndSingleSamplesFollowTheOperatorTable) {
    // Results are exactly 0 or 1, so they are compared without a tolerance. For 5 and NaN,
    // "Different" and "And" expect 1 and "Equal" expects 0.
    operator_table::checkAudioTable<BinaryLogicOperator>(
        kOperators, kChoiceTexts, kCases, kBlock, [](std::int32_t op, const OperandCase& c, double out) {
            EXPECT_EQ(out, c.expected[op]) << operator_table::describe(c);
        });
}

TEST(BinaryLogicOperatorTest, UnconnectedRightInputReadsZero) {
    BinaryLogicOperator module;
    ModuleHarness harness(module, kBlock);
    // Against a right side of 0, "less than" holds for -2 and -0.5 but not for -0.0, which
    // compares equal to 0. The block is 16 samples, so one run covers all six values.
    harness.setInput(0, {-2, -0.5, -0.0, 0, 0.5, 3});
    changeParameter(module, 0, BinaryLogicOperator::Less);
    EXPECT_EQ(harness.runBlocks(kBlock).samples[0],
              (std::vector<double>{1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    changeParameter(module, 0, BinaryLogicOperator::And);
    EXPECT_EQ(harness.runBlocks(kBlock).samples[0], std::vector<double>(kBlock, 0));
}

TEST(BinaryLogicOperatorTest, ChoosingAnOperatorRenamesTheModule) {
    const char* const labels[kOperators] = {"<", "<=", ">", ">=", "==", "!=", "And", "Or", "XOR", "NAND", "NOR", "XNOR"};
    BinaryLogicOperator module;
    ModuleHarness harness(module, kBlock);
    operator_table::expectChoiceNamesDownwards(module, harness.context(), kOperators, labels);
    changeParameter(module, 0, BinaryLogicOperator::GreaterOrEqual);
    // Setting the value and announcing ParamAllChanged takes the new operator without asking for a
    // new name, so the name requested for the previous choice stays.
    module.setParameter(module.getParameter(0), static_cast<double>(BinaryLogicOperator::Less));
    module.parameterChanged(ParamAllChanged, nullptr);
    EXPECT_EQ(requestedName(harness.context(), module), ">=");
    // 1 and 2 tell the operators apart: "less than" gives 1, while the ">=" still shown in the
    // name would give 0.
    harness.setInput(0, {1});
    harness.setInput(1, {2});
    EXPECT_EQ(harness.runBlocks(1).samples[0][0], 1) << "the all-parameters call takes the operator";
}

TEST(BinaryLogicOperatorTest, UnknownOperatorKeepsTheNameAndTheOutput) {
    BinaryLogicOperator module;
    ModuleHarness harness(module, kBlock);
    changeParameter(module, 0, BinaryLogicOperator::Or);
    // The first block reads samples 0 to 15 and yields a 1 at index 3; the single-sample run then
    // reads sample 16 and yields 1. What follows in the signal is 0.
    std::vector<double> signal(64, 0);
    signal[3] = 1;
    signal[16] = 1;
    harness.setInput(0, signal);
    const std::vector<double> block = harness.runBlocks(kBlock).samples[0];
    const double sample = harness.runSamples(1).samples[0][0];
    EXPECT_EQ(sample, 1);
    // 12 is one past the last operator. Or would now give zeros, as the inputs read from here on
    // are 0, so getting the earlier block and sample back shows that an unknown operator leaves
    // the previous output in place.
    changeParameter(module, 0, 12);
    EXPECT_EQ(requestedName(harness.context(), module), "Or");
    EXPECT_EQ(harness.runBlocks(kBlock).samples[0], block);
    EXPECT_EQ(harness.runSamples(1).samples[0][0], sample);
}

// One block per operator, switched as the panel does; the allocations made
// meanwhile.
std::size_t allocationsOverEveryOperator(BinaryLogicOperator& module, ModuleHarness& harness) {
    // Counting starts before the first switch, so changing the operator is covered as well as
    // processing. The ParamAllChanged route requests no new name, which keeps naming out of the
    // count.
    test::AllocationCounter counter;
    for (std::int32_t op = 0; op < kOperators; ++op) {
        module.setParameter(module.getParameter(0), static_cast<double>(op));
        module.parameterChanged(ParamAllChanged, nullptr);
        harness.pullBlock();
    }
    return counter.count();
}

TEST(BinaryLogicOperatorTest, NoAllocationWhileProcessingAudio) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";
    BinaryLogicOperator module;
    ModuleHarness harness(module, kBlock);
    harness.setInput(0, operands(true));
    harness.setInput(1, operands(false));
    // This pull comes before the counter exists, so whatever the first block allocates is not
    // counted.
    harness.pullBlock();
    EXPECT_EQ(allocationsOverEveryOperator(module, harness), 0u);
}

#if VORBEL_HAS_DISCRETE

using operator_table::eventAt;

TEST(BinaryLogicOperatorTest, DiscreteInstantsFollowTheOperatorTable) {
    // Every row expects an event, NaN operands included, because the result is still 0 or 1 and
    // plain equality can compare it.
    operator_table::checkEventTable<BinaryLogicOperator>(
        kOperators, kChoiceTexts, kCases, kBlock,
        [](std::int32_t op, const OperandCase& c) -> std::optional<double> { return c.expected[op]; },
        std::equal_to<double>());
}

TEST(BinaryLogicOperatorTest, DiscreteOutputRepeatsOnEveryInstantOnceBothInputsHaveValues) {
    // In the first case the left value at 0 emits nothing, since the right side has no value yet.
    // At 2 the result is 1 < 5, and at 6 and 30 the held 5 is compared again; 30 lies in the
    // second block, so held values must outlive a block. In the second case both inputs arrive at
    // 1 and give one event, not two. An unknown operator emits 0 here, whereas the audio variant
    // keeps its old output.
    const operator_table::EventCase cases[] = {
        {"unchanged result is sent again", BinaryLogicOperator::Less,
         {eventAt(0, 1), eventAt(6, 2), eventAt(30, 0)}, {eventAt(2, 5)}, true, {{2, 1}, {6, 1}, {30, 1}}},
        {"result follows the latest values", BinaryLogicOperator::Equal,
         {eventAt(1, 3), eventAt(9, 4)}, {eventAt(1, 3), eventAt(12, 4)}, true, {{1, 1}, {9, 0}, {12, 1}}},
        {"only one input connected", BinaryLogicOperator::Or, {eventAt(0, 1), eventAt(5, 0)}, {}, false, {}},
        {"unknown operator emits 0", 12, {eventAt(4, 1)}, {eventAt(4, 1)}, true, {{4, 0}}},
    };
    operator_table::checkEventCases<BinaryLogicOperator>(cases, 3 * kBlock, kBlock, std::equal_to<double>());
}

TEST(BinaryLogicOperatorTest, NoAllocationWhileProcessingEvents) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";
    BinaryLogicOperator module(1);
    ModuleHarness harness(module, kBlock);
    operator_table::feedRepeatingEvents(harness, kBlock, [](std::uint64_t t) { return static_cast<double>(t % 4); });
    EXPECT_EQ(allocationsOverEveryOperator(module, harness), 0u);
    // Guards against an empty pass: a module that emitted nothing would also allocate nothing. It
    // runs after the count because runBlocks returns its results in vectors.
    EXPECT_GT(harness.runBlocks(4 * kBlock).events[0].size(), 20u);
}

#endif

} // namespace binary_logic_operator_test
} // namespace kestro
