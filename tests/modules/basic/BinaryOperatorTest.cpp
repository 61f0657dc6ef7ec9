/*
 * Checks the arithmetic of a two-input operator module against a table of operand pairs with one
 * expected result per operator. The same rows drive block rendering, one-sample pulls and, where
 * discrete ports are built, events. Which loops the module runs is a setting of the class, not of
 * one object, so tests that force it must put it back afterwards. Further tests cover clipping,
 * unconnected inputs, renaming, unknown operator numbers, rendering through a plan, and the
 * absence of allocations while processing.
 */
#include "modules/basic/BinaryOperator.h"

#include "engine/module/RenderPlan.h"
#include "engine/parameters/Parameter.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/ModuleTestTools.h"
#include "tests/fixtures/ModuleWiring.h"
#include "tests/fixtures/ProbeModule.h"
#include "tests/modules/OperatorTestVocabulary.h"
#include "tests/modules/basic/OperatorTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace kestro {
namespace binary_operator_test {

using namespace operator_test_vocabulary;

constexpr std::int32_t kOperators = BinaryOperator::OperatorCount;

// Indexed by operator number, so the order must match the module's enumerators. The texts are both
// the expected choice list of the parameter and the labels in failure messages. The names the
// module gives itself differ for some operators and are listed in the renaming test.
const char* const kChoiceTexts[kOperators] = {"+",   "-",   "*",       "/",        "%",    "**",
                                              "MIN", "MAX", "LOUDEST", "QUIETEST", "ATAN2"};

// One column per operator, in the order of kChoiceTexts.
using OperandCase = operator_table::OperandCase<double, kOperators>;

// Reference values: IEEE arithmetic, C fmod, power to the nearest double,
// the comparison rules of MIN/MAX/LOUDEST/QUIETEST (a comparison with NaN
// is false, which picks the rule's other operand), with the substitutions of "/" (1.0 for a
// zero or NaN divisor) and ATAN2 (0 for a zero operand). operator_reference.py
// works every value out again. All operands are exact in single precision.
const OperandCase kCases[] = {
    {3.0, 4.0, {7.0, -1.0, 12.0, 0.75, 3.0, 81.0, 3.0, 4.0, 4.0, 3.0, 0.6435011087932844}},
    {-3.0, 4.0, {1.0, -7.0, -12.0, -0.75, -3.0, 81.0, -3.0, 4.0, 4.0, -3.0, -0.6435011087932844}},
    {0.5, -0.5, {0.0, 1.0, -0.25, -1.0, 0.0, 1.4142135623730951, -0.5, 0.5, -0.5, 0.5, 2.356194490192345}},
    {-0.5, 0.5, {0.0, -1.0, -0.25, -1.0, -0.0, kNaN, -0.5, 0.5, 0.5, -0.5, -0.7853981633974483}},
    {-7.0, 3.0, {-4.0, -10.0, -21.0, -2.3333333333333335, -1.0, -343.0, -7.0, 3.0, -7.0, 3.0, -1.1659045405098132}},
    {7.0, -3.0, {4.0, 10.0, -21.0, -2.3333333333333335, 1.0, 0.0029154518950437317, -3.0, 7.0, 7.0, -3.0, 1.97568811307998}},
    {2.0, 10.0, {12.0, -8.0, 20.0, 0.2, 2.0, 1024.0, 2.0, 10.0, 10.0, 2.0, 0.19739555984988075}},
    {1.0, 1.0, {2.0, 0.0, 1.0, 1.0, 0.0, 1.0, 1.0, 1.0, 1.0, 1.0, 0.7853981633974483}},
    {0.0, -1.0, {-1.0, 1.0, -0.0, -0.0, 0.0, kInf, -1.0, 0.0, -1.0, 0.0, 0.0}},
    {0.0, 0.0, {0.0, 0.0, 0.0, 1.0, kNaN, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
    {-0.0, 0.0, {0.0, -0.0, -0.0, 1.0, kNaN, 1.0, -0.0, -0.0, 0.0, -0.0, 0.0}},
    {0.0, -0.0, {0.0, 0.0, -0.0, 1.0, kNaN, 1.0, 0.0, 0.0, -0.0, 0.0, 0.0}},
    {-0.0, -0.0, {-0.0, 0.0, 0.0, 1.0, kNaN, 1.0, -0.0, -0.0, -0.0, -0.0, 0.0}},
    {1.0, 0.0, {1.0, 1.0, 0.0, 1.0, kNaN, 1.0, 0.0, 1.0, 1.0, 0.0, 0.0}},
    {1.0, -0.0, {1.0, 1.0, -0.0, 1.0, kNaN, 1.0, -0.0, 1.0, 1.0, -0.0, 0.0}},
    {5.0, kNaN, {kNaN, kNaN, kNaN, 1.0, kNaN, kNaN, kNaN, kNaN, kNaN, 5.0, kNaN}},
    {kNaN, 5.0, {kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, 5.0, 5.0, 5.0, kNaN, kNaN}},
    {kNaN, kNaN, {kNaN, kNaN, kNaN, 1.0, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN}},
    {kInf, 2.0, {kInf, kInf, kInf, kInf, kNaN, kInf, 2.0, kInf, kInf, 2.0, 1.5707963267948966}},
    {2.0, kInf, {kInf, -kInf, kInf, 0.0, 2.0, kInf, 2.0, kInf, kInf, 2.0, 0.0}},
    {-kInf, kInf, {kNaN, -kInf, -kInf, kNaN, kNaN, kInf, -kInf, kInf, kInf, -kInf, -0.7853981633974483}},
    {kInf, kInf, {kInf, kNaN, kInf, kNaN, kNaN, kInf, kInf, kInf, kInf, kInf, 0.7853981633974483}},
    {-2.0, 0.5, {-1.5, -2.5, -1.0, -4.0, -0.0, kNaN, -2.0, 0.5, -2.0, 0.5, -1.3258176636680326}},
    {0.25, -2.0, {-1.75, 2.25, -0.5, -0.125, 0.25, 16.0, -2.0, 0.25, -2.0, 0.25, 3.017237659043032}},
    {-1.0, -1.0, {-2.0, 0.0, 1.0, 1.0, -0.0, -1.0, -1.0, -1.0, -1.0, -1.0, -2.356194490192345}},
    {1.5, -1.5, {0.0, 3.0, -2.25, -1.0, 0.0, 0.5443310539518174, -1.5, 1.5, -1.5, 1.5, 2.356194490192345}},
    {0.0, 5.0, {5.0, -5.0, 0.0, 0.0, 0.0, 0.0, 0.0, 5.0, 5.0, 0.0, 0.0}},
    {-4.0, 0.5, {-3.5, -4.5, -2.0, -8.0, -0.0, kNaN, -4.0, 0.5, -4.0, 0.5, -1.446441332248135}},
};
// The table has 28 rows. OperandSource wraps around at this count, so rows can be added without
// touching it.
constexpr std::size_t kCaseCount = sizeof(kCases) / sizeof(kCases[0]);

// Both lists follow the row order, so sample i of the left input and sample i of the right input
// belong to the same row.
std::vector<double> lefts() { return operator_table::operands(kCases, true); }
std::vector<double> rights() { return operator_table::operands(kCases, false); }

// The block loops built for AVX2 and the plain ones must give the same bits
// on every processor: the tests below run on both builds where the
// processor has AVX2, and on the plain one alone elsewhere.
class BinaryOperatorLoops : public ::testing::TestWithParam<bool> {
protected:
    // The parameter is true for the AVX2 loops. A false return means that the requested loops
    // cannot run here. A skip raised in SetUp also keeps the test body from running, so no case
    // passes under the wrong label.
    void SetUp() override {
        if (!BinaryOperator::useWideLoopsForTests(GetParam()))
            GTEST_SKIP() << "no AVX2 on this processor: the plain loops run these cases";
    }
    // GoogleTest runs this after a skip or a failed body too. Without it the forced choice would
    // leak into whichever test runs next in the process.
    void TearDown() override { BinaryOperator::resetLoopsForTests(); }
};

// The generator turns the bool into a readable suffix, so a failure shows which loops were
// running.
INSTANTIATE_TEST_SUITE_P(Builds, BinaryOperatorLoops, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "AVX2" : "Plain"; });

TEST(BinaryOperatorTest, AudioVariantHasTwoSampleInputsAndRunsOneSampleAtATime) {
    BinaryOperator module;
    ModuleHarness harness(module, kBlock);
    EXPECT_EQ(module.getTypeId(), "com.kestro.BinaryOperator");
    EXPECT_EQ(module.getTypeName(), "Binary Operator");
    EXPECT_FALSE(module.isDiscrete());
    // Compared for equality, not tested bit by bit, so a capability too many fails as well as a
    // missing one.
    EXPECT_EQ(module.getCapabilities(), CapMIDIControl | CapProcessingMode | CapRandomize | CapPresets | CapOffline |
                                            CapSampleMode);
    // A fatal assertion inside a helper only leaves the helper. This wrapper stops the test as
    // well, before the checks below build on wrong ports.
    ASSERT_NO_FATAL_FAILURE(operator_table::expectTwoOperandPorts(
        module, PortKind::Sample, "Sample Input Channel 1", "Sample Input Channel 2", "Sample Output Channel 1"));

    Parameter* op = module.getParameter(0);
    ASSERT_NE(op, nullptr);
    // Eleven choices numbered from 0 give a highest value of 10, which is kOperators - 1. A new
    // operator has to change both.
    operator_table::expectOperatorChoice(*op, 10.0, ChoiceList(std::begin(kChoiceTexts), std::end(kChoiceTexts)));
    EXPECT_EQ(op->getType(), TypeDouble);
    EXPECT_EQ(op->getMin(), 0.0);
    EXPECT_EQ(op->getStep(), 1.0);
    EXPECT_EQ(op->getPrecision(), 0);
    Parameter* clip = module.getParameter(1);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->getName(), "Clip out of [-1;1]");
    EXPECT_EQ(clip->getType(), TypeBool);
    EXPECT_EQ(clip->getGuiKind(), GuiCheckbox);
    EXPECT_TRUE(clip->isExported());
}

// The reference values are doubles, while the module delivers Samples, so the expected value is
// converted to Sample before the comparison. Plain equality would not do, because rows such as 0 %
// 0 expect NaN and NaN is not equal to itself.
TEST_P(BinaryOperatorLoops, BlocksAndSingleSamplesFollowTheOperatorTable) {
    operator_table::checkAudioTable<BinaryOperator>(
        kOperators, kChoiceTexts, kCases, kBlock, [](std::int32_t op, const OperandCase& c, double out) {
            EXPECT_TRUE(sameValue(out, static_cast<Sample>(c.expected[op])))
                << operator_table::describe(c) << " gave " << out;
        });
}

// The expected value is the one after clipping, if clip is set. The operator number also indexes
// kChoiceTexts for the trace.
struct ClipCase {
    std::int32_t op;
    double l;
    double r;
    bool clip;
    double expected;
};

TEST_P(BinaryOperatorLoops, ClipLimitsTheResultToPlusMinusOne) {
    // The first four rows use the same sums with and without clipping: 3 + 4 = 7 becomes 1 and -3
    // - 4 = -7 becomes -1, while the unclipped runs keep 7 and -7. A result inside the range,
    // 0.25, passes unchanged, and so do the limits 1 and -1 themselves. 0 to the power -1 is
    // infinite and ends at 1. NaN has no side to be limited to and stays NaN.
    const ClipCase cases[] = {
        {BinaryOperator::Add, 3, 4, true, 1},
        {BinaryOperator::Subtract, -3, 4, true, -1},
        {BinaryOperator::Add, 3, 4, false, 7},
        {BinaryOperator::Subtract, -3, 4, false, -7},
        {BinaryOperator::Multiply, 0.5, 0.5, true, 0.25},
        {BinaryOperator::Add, 1, 0, true, 1},
        {BinaryOperator::Add, -1, -0.0, true, -1},
        {BinaryOperator::Power, 0, -1, true, 1},
        {BinaryOperator::Add, -kInf, 0, true, -1},
        {BinaryOperator::Add, kNaN, 0, true, kNaN},
    };
    for (const ClipCase& c : cases) {
        // Block rendering and one-sample pulls are both checked, since either could leave out the
        // clipping. Every run gets a module of its own, so nothing is carried over from the
        // previous case.
        for (const bool oneSample : {false, true}) {
            SCOPED_TRACE(std::string(kChoiceTexts[c.op]) + " of " + std::to_string(c.l) + " and " +
                         std::to_string(c.r) + (c.clip ? ", clipped" : "") + (oneSample ? ", one sample" : ""));
            BinaryOperator module;
            ModuleHarness harness(module, kBlock);
            changeParameter(module, 0, c.op);
            changeParameter(module, 1, c.clip ? 1 : 0);
            harness.setInput(0, {c.l});
            harness.setInput(1, {c.r});
            const double out = oneSample ? harness.runSamples(1).samples[0][0] : harness.runBlocks(1).samples[0][0];
            EXPECT_TRUE(sameValue(out, static_cast<Sample>(c.expected))) << out;
        }
    }
}

TEST_P(BinaryOperatorLoops, UnconnectedRightInputReadsZero) {
    // The signal has negative, zero and positive values, so that MIN and MAX against zero pick the
    // signal in some samples and the missing input in others.
    const std::vector<double> left = {-2, -0.5, 0, 0.5, 3};
    struct Case {
        std::int32_t op;
        std::vector<double> expected;
    };
    // A missing input counts as a zero operand, so the substitutes apply: "/" gives 1 throughout
    // and ATAN2 gives 0. MIN keeps only the negative samples, MAX only the positive ones.
    const Case cases[] = {
        {BinaryOperator::Divide, {1, 1, 1, 1, 1}},
        {BinaryOperator::Atan2, {0, 0, 0, 0, 0}},
        {BinaryOperator::Minimum, {-2, -0.5, 0, 0, 0}},
        {BinaryOperator::Maximum, {0, 0, 0, 0.5, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kChoiceTexts[c.op]);
        BinaryOperator module;
        ModuleHarness harness(module, kBlock);
        changeParameter(module, 0, c.op);
        harness.setInput(0, left);
        const std::vector<double> out = harness.runBlocks(kBlock).samples[0];
        // The block is longer than the signal, so only the first five samples are compared with
        // the list.
        EXPECT_EQ(std::vector<double>(out.begin(), out.begin() + 5), c.expected);
        // Past the signal both inputs are zero.
        EXPECT_EQ(out[7], c.op == BinaryOperator::Divide ? 1 : 0);
    }
}

TEST(BinaryOperatorTest, ChoosingAnOperatorRenamesTheModule) {
    // The short names the module asks its host for. They are not the choice texts: "%" becomes
    // "Mod" and "**" becomes "Pow".
    const char* const labels[kOperators] = {"+", "-", "*", "/", "Mod", "Pow", "Min", "Max", "Loudest", "Quietest",
                                            "Atan2"};
    BinaryOperator module;
    ModuleHarness harness(module, kBlock);
    operator_table::expectChoiceNamesDownwards(module, harness.context(), kOperators, labels);
    // Sets a known name first through the ordinary single-parameter change, so that the bulk
    // report below has something it could wrongly replace.
    changeParameter(module, 0, BinaryOperator::Power);
    // Reporting all parameters (as at initialisation) takes the value but keeps the name.
    module.setParameter(module.getParameter(0), 0.0);
    module.parameterChanged(ParamAllChanged, nullptr);
    EXPECT_EQ(requestedName(harness.context(), module), "Pow");
    // The operands 2 and 10 tell the operators apart: addition gives 12, while power would give
    // 1024. The result therefore proves that the new value took effect although the name still
    // says "Pow".
    harness.setInput(0, {2});
    harness.setInput(1, {10});
    EXPECT_EQ(harness.runBlocks(1).samples[0][0], 12);
}

TEST(BinaryOperatorTest, UnknownOperatorKeepsTheNameAndLeavesTheOutputAsItWas) {
    BinaryOperator module;
    ModuleHarness harness(module, kBlock);
    // With nothing on the right input, LOUDEST compares the ramp with zero and passes it through,
    // so the output shows directly how far the input has advanced.
    changeParameter(module, 0, BinaryOperator::Loudest);
    std::vector<double> ramp;
    for (int i = 0; i < 128; ++i)
        ramp.push_back(i + 1);
    harness.setInput(0, ramp);
    const std::vector<double> block = harness.runBlocks(kBlock).samples[0];
    const double sample = harness.runSamples(1).samples[0][0];
    // The ramp starts at 1 and the block before took the values 1 to 16, so the next single sample
    // is 17.
    EXPECT_EQ(sample, 17);
    // One number just above the last operator and one below the first, the two ways out of the
    // range 0 to 10.
    for (const double unknown : {11.0, -1.0}) {
        SCOPED_TRACE(unknown);
        changeParameter(module, 0, unknown);
        EXPECT_EQ(requestedName(harness.context(), module), "Loudest");
        // The input has moved on: after the block and the single sample the next ramp value is 18.
        // Getting the old block again shows that the output buffer was left alone, not computed
        // anew or cleared. The ramp's 128 values are enough for all the runs here, so it does not
        // end in between.
        EXPECT_EQ(harness.runBlocks(kBlock).samples[0], block);
        EXPECT_EQ(harness.runSamples(1).samples[0][0], sample);
    }
}

// The operands of the table, two per sample, shifted by one case every block.
class OperandSource : public test::ProbeModule {
public:
    OperandSource() : ProbeModule(test::PortCounts{.sampleOut = 2}) {}
    void render() override {
        // In block n, sample i carries row (i + n) % 28; sample 3 of block 27, for instance, has
        // row 30 % 28 = 2. The shift brings a row to different places in the block, and so to
        // different places in the vector loops, under changing operators.
        for (std::int32_t i = 0; i < block(); ++i) {
            const OperandCase& c = kCases[(static_cast<std::size_t>(i) + shift_) % kCaseCount];
            out(0)[i] = static_cast<Sample>(c.l);
            out(1)[i] = static_cast<Sample>(c.r);
        }
        // Advances once per render, so two chains see the same operands only if their sources are
        // rendered equally often. Each OperatorChain owns its source and starts at shift 0 for
        // that reason.
        ++shift_;
    }

private:
    std::size_t shift_ = 0;
};

// source -> a -> b -> c, a's and b's right input from the source, c's
// unconnected; every step each takes the next operator, now and then
// clipped, and in the first steps now and then muted.
struct OperatorChain {
    // The modules are initialised with the address of this object's context before the links are
    // made.
    OperatorChain() {
        source.init(&context, context.getDSPInfo());
        for (BinaryOperator* m : {&a, &b, &c}) {
            m->init(&context, context.getDSPInfo());
            m->start();
        }
        test::linkModules(source, 0, a, BinaryOperator::LeftIn);
        test::linkModules(source, 1, a, BinaryOperator::RightIn);
        test::linkModules(a, 0, b, BinaryOperator::LeftIn);
        test::linkModules(source, 1, b, BinaryOperator::RightIn);
        test::linkModules(b, 0, c, BinaryOperator::LeftIn);
    }
    // Runs before the members are destroyed, so no module goes away while another is still linked
    // to it. The links are undone in the reverse order of the constructor; a link added there
    // needs its counterpart here.
    ~OperatorChain() {
        test::unlinkModules(b, 0, c, BinaryOperator::LeftIn);
        test::unlinkModules(source, 1, b, BinaryOperator::RightIn);
        test::unlinkModules(a, 0, b, BinaryOperator::LeftIn);
        test::unlinkModules(source, 1, a, BinaryOperator::RightIn);
        test::unlinkModules(source, 0, a, BinaryOperator::LeftIn);
    }
    // The three modules stay four operators apart: step 0 gives numbers 0, 4 and 8, and step 5
    // gives 5, 9 and 13 % 11 = 2. Clipping reaches each module once in five steps, at different
    // steps. Muting happens only in steps 0 to 10 (the first module at 3 and 10, the second at 2
    // and 9, the last at 1 and 8), so that later rounds run every operator unmuted. The result
    // depends on the step alone, so two chains given the same step get the same settings.
    void prepare(std::size_t step) {
        std::size_t k = 0;
        for (BinaryOperator* m : {&a, &b, &c}) {
            changeParameter(*m, BinaryOperator::OperatorId, static_cast<double>((step + 4 * k) % kOperators));
            changeParameter(*m, BinaryOperator::ClipId, (step + k) % 5 == 0 ? 1 : 0);
            m->setProcessingMode(step < kOperators && (step + k) % 7 == 3 ? ModeMute : ModeProcess, false);
            ++k;
        }
    }
    // Declared first, so it is built before the modules that receive its address and destroyed
    // after them. The plan comes last and is gone before the modules it was given.
    test::FakeVorbelContext context{kBlock};
    OperandSource source;
    BinaryOperator a, b, c;
    RenderPlan plan;
};

// The settings change every third block, so that once the fades are over
// the plan also runs blocks with nothing changed since its last run, which
// call the kernel chosen before. The requests render first, apart from the
// plan.
TEST_P(BinaryOperatorLoops, TheRenderPlanGivesTheSameBlocksAsTheRequestsForEveryOperator) {
    // Three blocks per step and four rounds of the eleven operators make 132 blocks, or 44 steps.
    constexpr std::size_t kBlocks = 3 * 4 * kOperators;
    // Two separate chains, each with its own context and source, so that neither run disturbs the
    // operands or the state of the other.
    OperatorChain pulled, planned;
    std::vector<std::vector<Sample>> expected;
    for (std::size_t block = 0; block < kBlocks; ++block) {
        pulled.prepare(block / 3);
        const Sample* out = test::pullSampleBlock(pulled.c, 0, block * kBlock);
        // The samples are copied, because the pointer leads to the module's own output and the
        // next blocks are rendered before the comparison.
        expected.emplace_back(out, out + kBlock);
    }
    planned.plan.begin(1);
    planned.plan.addRoot(&planned.c);
    for (std::size_t block = 0; block < kBlocks; ++block) {
        const std::uint64_t time = block * kBlock;
        // Settings change before the plan runs, at the same blocks as in the first loop. Any other
        // order would compare blocks made with different operators.
        planned.prepare(block / 3);
        EXPECT_TRUE(planned.plan.run(time));
        const Sample* actual = test::pullSampleBlock(planned.c, 0, time);
        // Bytes are compared, not values: NaN samples can match this way, and 0.0 against -0.0
        // counts as a difference.
        EXPECT_EQ(std::memcmp(expected[block].data(), actual, kBlock * sizeof(Sample)), 0) << "block " << block;
    }
    EXPECT_EQ(planned.plan.directExitCount(), 4u);
    EXPECT_EQ(planned.plan.sharedOutputCount(), 2u);
}

// Long blocks of mixed operands (the vector bodies, not only their ends),
// odd lengths and the special values: both builds, bit for bit.
TEST(BinaryOperatorTest, TheAVX2LoopsGiveThePlainLoopsBits) {
    // Only asks whether the AVX2 loops can be chosen. The choice is taken back at once, and the
    // loop below makes its own for each run.
    if (!BinaryOperator::useWideLoopsForTests(true))
        GTEST_SKIP() << "no AVX2 on this processor: only the plain loops run here";
    BinaryOperator::resetLoopsForTests();
    // The fixed seed makes a failure repeatable. Both builds read the same two vectors in any
    // case.
    std::mt19937 random(42);
    std::uniform_real_distribution<double> spread(-4.0, 4.0);
    // Besides zeros, infinities and NaN, the list has a subnormal double, 1e-310, and a very large
    // one, -1e300.
    const double specials[] = {0.0, -0.0, kNaN, kInf, -kInf, 1e-310, -1e300, 1.0, -1.0};
    std::vector<double> left, right;
    for (std::size_t i = 0; i < 3000; ++i) {
        // The left input takes a special value every 7th sample and the right one every 5th, so a
        // special value mostly meets an ordinary one. Both coincide every 35th sample: at i = 35
        // the left gets specials[5] = 1e-310 and the right specials[7] = 1.0.
        left.push_back(i % 7 == 0 ? specials[i / 7 % std::size(specials)] : spread(random));
        right.push_back(i % 5 == 0 ? specials[i / 5 % std::size(specials)] : spread(random));
    }
    for (std::int32_t op = 0; op < kOperators; ++op) {
        // An AVX2 register holds 4 doubles or 8 floats. A block of 13 leaves a remainder with
        // either, 512 leaves none, and 1000 gives long runs at another length.
        for (const std::int32_t block : {512, 13, 1000}) {
            SCOPED_TRACE(std::string(kChoiceTexts[op]) + " in blocks of " + std::to_string(block));
            std::vector<double> outs[2];
            for (const bool wide : {false, true}) {
                // Chosen before the module exists, so that its whole life passes under one kind of
                // loop. The bool then indexes the result: 0 for plain, 1 for AVX2.
                ASSERT_TRUE(BinaryOperator::useWideLoopsForTests(wide));
                BinaryOperator module;
                ModuleHarness harness(module, block);
                changeParameter(module, 0, op);
                harness.setInput(0, left);
                harness.setInput(1, right);
                outs[wide] = harness.runBlocks(left.size()).samples[0];
            }
            // Comes before the next assertion, which can leave the test: an early exit there must
            // not leave a forced choice behind.
            BinaryOperator::resetLoopsForTests();
            ASSERT_EQ(outs[0].size(), outs[1].size());
            EXPECT_EQ(std::memcmp(outs[0].data(), outs[1].data(), outs[0].size() * sizeof(double)), 0);
        }
    }
}

TEST(BinaryOperatorTest, NoAllocationWhileProcessingAudio) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";
    for (std::int32_t op = 0; op < kOperators; ++op) {
        BinaryOperator module;
        ModuleHarness harness(module, kBlock);
        changeParameter(module, 0, op);
        // Clipping is switched on so that its path is covered by the count too.
        changeParameter(module, 1, 1);
        harness.setInput(0, lefts());
        harness.setInput(1, rights());
        // The first block may still set up buffers, so it is pulled before counting starts. Only
        // the eight blocks after it have to be free of allocations.
        harness.pullBlock();
        test::AllocationCounter counter;
        for (int b = 0; b < 8; ++b)
            harness.pullBlock();
        EXPECT_EQ(counter.count(), 0u) << kChoiceTexts[op];
    }
}

#if VORBEL_HAS_DISCRETE

using operator_table::eventAt;

// The constructor argument 1 selects the discrete form. It has no one-sample capability and no
// clip parameter, which is why index 1 yields null below.
TEST(BinaryOperatorTest, DiscreteVariantHasTwoDiscreteInputsAndNoOneSampleForm) {
    BinaryOperator module(1);
    ModuleHarness harness(module, kBlock);
    EXPECT_EQ(module.getTypeId(), "com.kestro.discrete.BinaryOperator");
    EXPECT_EQ(module.getTypeName(), "Binary Operator");
    EXPECT_TRUE(module.isDiscrete());
    EXPECT_FALSE(module.hasCapabilities(CapSampleMode));
    EXPECT_TRUE(module.hasCapabilities(CapMIDIControl | CapProcessingMode | CapRandomize | CapPresets | CapOffline));
    ASSERT_NO_FATAL_FAILURE(operator_table::expectTwoOperandPorts(
        module, PortKind::Discrete, "Discrete Input Port 1", "Discrete Input Port 2", "Discrete Output Port 1"));
    EXPECT_NE(module.getParameter(0), nullptr);
    EXPECT_EQ(module.getParameter(1), nullptr);
    // A stray one-sample pull neither crashes nor emits.
    EXPECT_TRUE(test::pullEventSamples(module, 0, 0, 2).empty());
}

TEST(BinaryOperatorTest, DiscreteInstantsFollowTheOperatorTableWithoutSubstitutes) {
    operator_table::checkEventTable<BinaryOperator>(
        kOperators, kChoiceTexts, kCases, kBlock,
        [](std::int32_t op, const OperandCase& c) -> std::optional<double> {
            // No substitutes: these instants send nothing.
            if (op == BinaryOperator::Divide && (c.r == 0 || std::isnan(c.r)))
                return std::nullopt;
            // The audio form sends 0 here. The comparison holds for -0.0 as well but not for NaN,
            // so a NaN operand still expects an event.
            if (op == BinaryOperator::Atan2 && (c.l == 0 || c.r == 0))
                return std::nullopt;
            // Returned at full double precision, without the conversion to Sample of the audio
            // test. A NaN result is an event like any other: 0 % 0 expects one carrying NaN.
            return c.expected[op];
        },
        sameValue);
}

TEST(BinaryOperatorTest, DiscreteOutputAnswersEachInstantWithTheOtherInputsLatestValue) {
    const double quarterPi = std::numbers::pi / 4;
    // An output needs a value from both inputs. In the first case the 2 at offset 0 stays
    // unanswered, the 3 at 4 gives 5, and the 5 at 10 gives 5 + 3 = 8. An unconnected input does
    // not read as zero here, unlike in audio. A silent instant still stores its value: with
    // divisor 0 the 8 at offset 2 sends nothing, but the divisor 2 at offset 5 gives 8 / 2 = 4.
    // One event from each side at one offset makes one output; a second event from one side makes
    // a second output, so 1 and 2 against 10 give 11 and 12.
    const operator_table::EventCase cases[] = {
        {"left changes twice, right once", BinaryOperator::Add,
         {eventAt(0, 2), eventAt(10, 5)}, {eventAt(4, 3)}, true, {{4, 5}, {10, 8}}},
        {"only one input connected", BinaryOperator::Add, {eventAt(0, 2), eventAt(10, 5)}, {}, false, {}},
        {"connected input that never sends", BinaryOperator::Add, {eventAt(0, 2)}, {}, true, {}},
        {"both at one offset give one event", BinaryOperator::Multiply, {eventAt(3, 2)}, {eventAt(3, 7)}, true,
         {{3, 14}}},
        {"zero divisor is silent until it changes", BinaryOperator::Divide,
         {eventAt(0, 6), eventAt(2, 8)}, {eventAt(1, 0), eventAt(5, 2)}, true, {{5, 4}}},
        {"NaN divisor is silent", BinaryOperator::Divide, {eventAt(0, 6)}, {eventAt(0, kNaN), eventAt(9, -3)}, true,
         {{9, -2}}},
        {"values persist across blocks", BinaryOperator::Subtract,
         {eventAt(5, 2), eventAt(40, 1)}, {eventAt(20, 3)}, true, {{20, -1}, {40, -2}}},
        {"two events of one input at one offset", BinaryOperator::Add,
         {eventAt(3, 1), eventAt(3, 2)}, {eventAt(3, 10)}, true, {{3, 11}, {3, 12}}},
        {"ATAN2 is silent while an operand is zero", BinaryOperator::Atan2,
         {eventAt(0, 0), eventAt(2, 1)}, {eventAt(0, 1)}, true, {{2, quarterPi}}},
        {"ATAN2 of 0 and -1 is silent, not pi", BinaryOperator::Atan2, {eventAt(1, 0)}, {eventAt(1, -1)}, true, {}},
        {"unknown operator is silent", 11, {eventAt(1, 1)}, {eventAt(1, 1)}, true, {}},
    };
    // Four blocks are rendered so that the latest event, at 40, falls inside and stored values
    // have to survive block borders.
    operator_table::checkEventCases<BinaryOperator>(cases, 4 * kBlock, kBlock, sameValue);
}

TEST(BinaryOperatorTest, NoAllocationWhileProcessingEvents) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";
    BinaryOperator module(1);
    ModuleHarness harness(module, kBlock);
    operator_table::feedRepeatingEvents(harness, kBlock, [](std::uint64_t t) { return static_cast<double>(t); });
    test::AllocationCounter counter;
    for (int b = 0; b < 10; ++b)
        harness.pullBlock();
    // Read before the next run, whose collected results allocate memory of their own.
    EXPECT_EQ(counter.count(), 0u);
    // Shows that events really flowed. An idle module would pass the allocation check without
    // proving anything.
    EXPECT_GT(harness.runBlocks(4 * kBlock).events[0].size(), 20u);
}

#endif

} // namespace binary_operator_test
} // namespace kestro
