#include "modules/spectral/SpectralBinaryOperator.h"

#include "tests/modules/spectral/SpectralRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace kestro {
namespace spectral_binary_operator_test {

using Op = SpectralBinaryOperator;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The edge table: "/" around the +-5e-10 band (bounds inclusive, compared
// in double), "Min" and "Max" on equal values and NaN.
TEST(SpectralBinaryOperator, EdgeTable) {
    struct Case {
        std::int32_t op;
        float a, b, want;
    };
    const Case cases[] = {
        {Op::Divide, 3.0f, 0.0f, 1.0f},
        {Op::Divide, 3.0f, 4e-10f, 1.0f},
        {Op::Divide, 3.0f, -5e-10f, 1.0f},
        {Op::Divide, 3.0f, 6e-10f, 3.0f / 6e-10f},
        {Op::Divide, 3.0f, -6e-10f, 3.0f / -6e-10f},
        {Op::Divide, 6.0f, 2.0f, 3.0f},
        {Op::Min, 2.0f, 2.0f, 2.0f},
        {Op::Min, 2.0f, 1.0f, 1.0f},
        {Op::Max, 2.0f, 3.0f, 3.0f},
        {Op::Add, 2.0f, 0.5f, 2.5f},
        {Op::Subtract, 2.0f, 0.5f, 1.5f},
        {Op::Multiply, 2.0f, 0.5f, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Op::apply(c.op, c.a, c.b), c.want) << c.op << " " << c.a << " " << c.b;
    // NaN on either side gives b.
    EXPECT_TRUE(std::isnan(Op::apply(Op::Max, 1.0f, kNaN)));
    EXPECT_TRUE(std::isnan(Op::apply(Op::Min, 1.0f, kNaN)));
    EXPECT_EQ(Op::apply(Op::Min, kNaN, 1.0f), 1.0f);
    EXPECT_EQ(Op::apply(Op::Max, kNaN, 1.0f), 1.0f);
    EXPECT_TRUE(std::isnan(Op::apply(Op::Divide, 1.0f, kNaN)));
}

// Inside the chain: a new operator shows only after the next FFTSync tick,
// which with B < H comes after the block that ends at a multiple of H; the
// name follows the choice at once.
TEST(SpectralBinaryOperator, SwitchesExactlyAtTheFFTSyncTick) {
    // N 1024, O 2, B 128: H 512, a tick after every fourth block.
    test::SpectralRig rig(128, 1024, 2);
    auto& planes = rig.add<test::PlaneSource>(0, 2);
    auto& op = rig.add<MagBinaryOperator>();
    rig.link(planes, 0, op, Op::LeftIn);
    rig.link(planes, 1, op, Op::RightIn);
    planes.magnitude = {std::vector<float>(512, 6.0f), std::vector<float>(512, 2.0f)};
    EXPECT_EQ(rig.runAndCopy(op, 0)[0][7], 8.0f);  // block 0
    Parameter* choice = op.getParameter(Op::OperatorId);
    op.setParameter(choice, 2.0);
    op.parameterChanged(Op::OperatorId, choice);
    EXPECT_EQ(op.getName(), "*");
    for (int b = 1; b < 4; ++b)
        EXPECT_EQ(rig.runAndCopy(op, 0)[0][7], 8.0f) << "block " << b;  // the tick follows block 3
    EXPECT_EQ(rig.runAndCopy(op, 0)[0][7], 12.0f);                       // block 4
}

// Unconnected inputs read zeros: every operator gives 0 but "/", which
// gives 1; an operator value outside the list reads as the nearest entry
// instead of writing nothing.
TEST(SpectralBinaryOperator, UnconnectedInputsAndStoredValuesOutsideTheList) {
    struct Case {
        double stored;
        float want;
    };
    const Case cases[] = {{0, 0.0f}, {1, 0.0f}, {2, 0.0f}, {3, 1.0f}, {4, 0.0f}, {5, 0.0f},
                          {9.0, 0.0f}, {-3.0, 0.0f}, {2.6, 1.0f}, {std::nan(""), 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        test::SpectralRig rig(256, 512, 2);
        auto& op = rig.add<FrequencyBinaryOperator>();
        op.setParameter(op.getParameter(Op::OperatorId), c.stored);
        op.parameterChanged(ParamAllChanged, nullptr);
        for (const auto& frame : rig.runAndCopy(op, 0))
            for (float v : frame)
                ASSERT_EQ(v, c.want);
    }
}

} // namespace spectral_binary_operator_test
} // namespace kestro
