#include "modules/filters/TimeDomainConvolver.h"

#include "tests/fixtures/ModuleHarness.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestro {
namespace time_domain_convolver_test {

using test::ModuleHarness;

TEST(TimeDomainConvolverTest, Identity) {
    TimeDomainConvolver m;
    EXPECT_EQ(m.getTypeId(), "com.kestro.TimeDomainConvolver");
    EXPECT_EQ(m.getTypeName(), "Time-Domain Convolver");
    EXPECT_EQ(m.getCapabilities(), 124 & ~(16 | 32));
    EXPECT_EQ(m.getGuiState(), 2);
}

// Blocks of 4 and 2 against the products written out; a block of one
// sample is silence (it used to leave the outputs unwritten).
TEST(TimeDomainConvolverTest, HalvesWrittenOut) {
    const double a0 = 2, a1 = 3, a2 = 5, a3 = 7, b0 = 11, b1 = 13, b2 = 17, b3 = 19;
    {
        TimeDomainConvolver m;
        ModuleHarness h(m, 4, 48000);
        h.setInput(0, {a0, a1, a2, a3});
        h.setInput(1, {b0, b1, b2, b3});
        const auto out = h.runBlocks(4);
        EXPECT_EQ(out.samples[0], (std::vector<double>{a0 * b0, a0 * b1 + a1 * b0, a1 * b1, 0}));
        EXPECT_EQ(out.samples[1], (std::vector<double>{a2 * b2, a2 * b3 + a3 * b2, a3 * b3, 0}));
    }
    {
        TimeDomainConvolver m;
        ModuleHarness h(m, 2, 48000);
        h.setInput(0, {a0, a1});
        h.setInput(1, {b0, b1});
        const auto out = h.runBlocks(2);
        EXPECT_EQ(out.samples[0], (std::vector<double>{a0 * b0, 0}));
        EXPECT_EQ(out.samples[1], (std::vector<double>{a1 * b1, 0}));
    }
    {
        TimeDomainConvolver m;
        ModuleHarness h(m, 1, 48000);
        h.setInput(0, {a0, a1, a2});
        h.setInput(1, {b0, b1, b2});
        const auto out = h.runBlocks(3);
        for (const auto& s : out.samples)
            for (double v : s)
                EXPECT_EQ(v, 0.0);
    }
}

// A unit impulse at the start of input 1 repeats input 0's first half.
TEST(TimeDomainConvolverTest, ImpulseRepeatsFirstHalf) {
    TimeDomainConvolver m;
    ModuleHarness h(m, 8, 48000);
    h.setInput(0, {1, 2, 3, 4, 5, 6, 7, 8});
    h.setInput(1, {1});
    const auto out = h.runBlocks(8);
    EXPECT_EQ(out.samples[0], (std::vector<double>{1, 2, 3, 4, 0, 0, 0, 0}));
    EXPECT_EQ(out.samples[1], (std::vector<double>(8, 0.0)));
}

} // namespace time_domain_convolver_test
} // namespace kestro
