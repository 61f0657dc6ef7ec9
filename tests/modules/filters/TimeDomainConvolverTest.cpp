#include "modules/filters/TimeDomainConvolver.h"

#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/ModuleWiring.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// A cable from an output back to an input hands the module its own output
// block; the input must read the block before (the loop's one-block delay),
// not the cleared block being written. Block 1 from the signals gives
// y0 = 1 3 5 7 4 0 0 0 and y1 = 5 11 13 15 8 0 0 0; in block 2 the cable
// replaces one input's signal. Expected values from numpy.convolve.
TEST(TimeDomainConvolverTest, ACableFromItsOwnOutputReadsThePreviousBlock) {
    const std::vector<double> a = {1, 2, 3, 4, 5, 6, 7, 8, 1, -1, 2, 0, 3, 1, 0, 1};
    const std::vector<double> b = {1, 1, 0, 0, 1, 1, 0, 0, 2, 0, 1, 1, 0, 1, 0, 2};
    const struct {
        std::int32_t output, input;
        std::vector<double> y0, y1;
    } cases[] = {
        {0, 0, {2, 6, 11, 18, 8, 12, 7, 0}, {0, 4, 0, 8, 0, 0, 0, 0}},
        {1, 0, {10, 22, 31, 46, 24, 28, 15, 0}, {0, 8, 0, 16, 0, 0, 0, 0}},
        {0, 1, {1, 2, 4, 8, 3, 14, 0, 0}, {12, 4, 0, 4, 0, 0, 0, 0}},
        {1, 1, {5, 6, 12, 24, 11, 30, 0, 0}, {24, 8, 0, 8, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "output " << c.output << " to input " << c.input);
        TimeDomainConvolver m;
        ModuleHarness h(m, 8, 48000);
        h.setInput(0, a);
        h.setInput(1, b);
        const auto first = h.runBlocks(8);
        ASSERT_EQ(first.samples[0], (std::vector<double>{1, 3, 5, 7, 4, 0, 0, 0}));
        ASSERT_EQ(first.samples[1], (std::vector<double>{5, 11, 13, 15, 8, 0, 0, 0}));
        for (const InputConnection& link : std::vector<InputConnection>(m.getConnections()))
            if (link.input->channelId == static_cast<std::uint32_t>(c.input))
                test::unlinkModules(*link.source, static_cast<std::int32_t>(link.sourceOutput->channelId), m, c.input);
        test::linkModules(m, c.output, m, c.input);
        const auto second = h.runBlocks(8);
        EXPECT_EQ(second.samples[0], c.y0);
        EXPECT_EQ(second.samples[1], c.y1);
    }
}

// Constant inputs of 1 give the triangle min(m, 2H - 2 - m) + 1 on both
// outputs, 0 from 2H - 1 on, for a host's short blocks after whole ones
// and after a new context of 4096, without allocating.
TEST(TimeDomainConvolverTest, ShortAndLongBlocksGiveTheTriangle) {
    TimeDomainConvolver m;
    ModuleHarness h(m, 64, 48000);
    h.setConstantInput(0, 1.0, 1 << 16);
    h.setConstantInput(1, 1.0, 1 << 16);
    auto check = [&](std::int32_t n) {
        SCOPED_TRACE(n);
        const auto out = h.runBlocks(static_cast<std::size_t>(n));
        const std::int32_t half = n / 2;
        for (std::int32_t k = 0; k < n; ++k) {
            const double want = k < 2 * half - 1 ? std::min(k, 2 * half - 2 - k) + 1 : 0;
            ASSERT_EQ(out.samples[0][static_cast<std::size_t>(k)], want) << k;
            ASSERT_EQ(out.samples[1][static_cast<std::size_t>(k)], want) << k;
        }
    };
    for (const std::int32_t n : {64, 63, 16, 1, 64}) {
        h.dspInfo().setBlockFrames(n);
        check(n);
    }
    h.changeContext(4096, 48000);
    check(4096);
    test::AllocationCounter counter;
    h.pullBlock();
    if (test::AllocationCounter::available()) {
        EXPECT_EQ(counter.count(), 0u);
    }
}

} // namespace time_domain_convolver_test
} // namespace kestro
