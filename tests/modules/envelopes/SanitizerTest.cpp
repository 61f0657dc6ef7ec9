#include "modules/envelopes/Sanitizer.h"

#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/ModuleHarness.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

namespace kestro {
namespace sanitizer_test {

using test::ModuleHarness;
using Bits = std::conditional_t<sizeof(Sample) == 8, std::uint64_t, std::uint32_t>;
using Limits = std::numeric_limits<Sample>;

// Bit patterns of the sample type: sign, exponent field, mantissa.
Sample fromFields(bool negative, Bits exponent, Bits mantissa) {
    constexpr int mantissaBits = Limits::digits - 1;
    constexpr Bits mantissaMask = (Bits(1) << mantissaBits) - 1;
    const Bits sign = Bits(negative ? 1 : 0) << (sizeof(Bits) * 8 - 1);
    return std::bit_cast<Sample>(static_cast<Bits>(sign | (exponent << mantissaBits) | (mantissa & mantissaMask)));
}

constexpr Bits kAllOnes = sizeof(Sample) == 8 ? 0x7ff : 0xff;  // the exponent field: 11 bits or 8
constexpr Bits kTopMantissa = (Bits(1) << (Limits::digits - 1)) - 1;

struct Case {
    Sample in;
    bool passes;  // else +0.0
};

// The exponent field decides, in the sample type of the build: all zeros
// (zeros and subnormals) and all ones (infinities and NaNs) give +0.0.
std::vector<Case> cases() {
    return {
        {Sample(-0.0), false},
        {Sample(0.0), false},
        {Limits::denorm_min(), false},
        {-Limits::denorm_min(), false},
        {Limits::min() - Limits::denorm_min(), false},  // the largest subnormal
        {fromFields(true, 0, kTopMantissa), false},
        {Limits::min(), true},  // the smallest normal value
        {-Limits::min(), true},
        {Limits::max(), true},
        {Limits::lowest(), true},
        {fromFields(false, kAllOnes - 1, kTopMantissa), true},
        {Sample(-1.5), true},
        {Sample(0.1), true},
        {Limits::infinity(), false},
        {-Limits::infinity(), false},
        {Limits::quiet_NaN(), false},
        {Limits::signaling_NaN(), false},
        {fromFields(true, kAllOnes, 1), false},
        {fromFields(false, kAllOnes, kTopMantissa), false},
    };
}

TEST(SanitizerTest, IdentityAndPorts) {
    Sanitizer m;
    EXPECT_EQ(m.getTypeId(), "com.kestro.Sanitizer");
    EXPECT_EQ(m.getTypeName(), "Sanitizer");
    EXPECT_EQ(m.getCapabilities(), (124 & ~(16 | 32)) | 128);
    EXPECT_EQ(m.getGuiState(), 2);
    ModuleHarness h(m);
    ASSERT_EQ(m.getChannels(DirectionInput).size(), 1u);
    ASSERT_EQ(m.getChannels(DirectionOutput).size(), 1u);
}

TEST(SanitizerTest, ExponentPatternsBitForBit) {
    for (const Case& c : cases()) {
        const Bits want = c.passes ? std::bit_cast<Bits>(c.in) : Bits(0);
        EXPECT_EQ(std::bit_cast<Bits>(Sanitizer::clean(c.in)), want) << std::bit_cast<Bits>(c.in);
    }
}

// The same table through the module, in blocks and one sample at a time.
// The harness carries samples as doubles, which keeps every value and every
// sign; NaN payloads are left to the table above.
TEST(SanitizerTest, BothFormsCleanTheSameSamples) {
    std::vector<double> x;
    for (const Case& c : cases())
        x.push_back(static_cast<double>(c.in));
    for (const bool sampleMode : {false, true}) {
        Sanitizer m;
        ModuleHarness h(m, 8);
        h.setInput(Sanitizer::SignalIn, x);
        const auto y = (sampleMode ? h.runSamples(x.size()) : h.runBlocks(x.size())).samples[0];
        for (std::size_t i = 0; i < x.size(); ++i) {
            SCOPED_TRACE(testing::Message() << (sampleMode ? "per sample, " : "block, ") << "case " << i);
            if (cases()[i].passes) {
                EXPECT_EQ(std::bit_cast<std::uint64_t>(y[i]), std::bit_cast<std::uint64_t>(x[i]));
            } else {
                EXPECT_EQ(std::bit_cast<std::uint64_t>(y[i]), 0u);
            }
        }
    }
}

TEST(SanitizerTest, AnUnconnectedInputGivesPositiveZeros) {
    Sanitizer m;
    ModuleHarness h(m, 16);
    const auto y = h.runBlocks(48).samples[0];
    for (double v : y)
        ASSERT_EQ(std::bit_cast<std::uint64_t>(v), 0u);
}

TEST(SanitizerTest, NoAllocationAfterTheFirstBlock) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";
    Sanitizer m;
    ModuleHarness h(m);
    h.setInput(Sanitizer::SignalIn, std::vector<double>(640, std::numeric_limits<double>::quiet_NaN()));
    h.pullBlock();
    test::AllocationCounter counter;
    for (int b = 0; b < 9; ++b)
        h.pullBlock();
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace sanitizer_test
} // namespace kestro
