/*
 * Checks a shift register module with 32 one-bit outputs, selectable taps, a length and a shift
 * direction. The helpers set and announce parameters, then pack the outputs of each sample into
 * one word, so a test can compare whole register patterns. Expected words are worked out with
 * shifts: by default the register starts with its top bit set, the first sample shows 0, and the
 * first shifted pattern appears at sample 1. Parameter changes restart the register, so tests can
 * reuse one module and expect the same opening again.
 */
#include "modules/basic/LFSR.h"

#include "engine/parameters/Parameter.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/ModuleHarness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <vector>

namespace kestro {
namespace lfsr_test {

using test::ModuleHarness;

enum Input : std::uint32_t { Period = 0, Reset = 1 };

// The type check picks the matching setValue overload, with any nonzero number meaning true for a
// bool. The change is then announced, which is what restarts the register. A failed assertion
// leaves only this helper, not the calling test.
void setParameter(Vorbel& module, std::int32_t id, double value) {
    Parameter* p = module.getParameter(id);
    ASSERT_NE(p, nullptr);
    if (p->getType() == TypeBool)
        p->setValue(value != 0.0);
    else
        p->setValue(value);
    module.parameterChanged(id, p);
}

// Taps are only switched on here; those set earlier on the same module stay active.
void setTaps(LFSR& m, std::initializer_list<int> taps) {
    for (int t : taps)
        setParameter(m, LFSR::FirstTapId + t, 1.0);
}

// The 32 bit outputs of each sample packed into a word (output k: bit k).
std::vector<std::uint32_t> patterns(ModuleHarness& h, std::size_t samples, bool sampleMode = false) {
    std::vector<std::uint32_t> words;
    while (words.size() < samples) {
        // Long runs are fetched in pieces, such as 65543 samples for the length 16 case. 4096 is a
        // multiple of each block size passed to this helper, so a full piece ends on a block
        // boundary and the next one continues the sequence.
        const std::size_t n = std::min<std::size_t>(4096, samples - words.size());
        const auto out = sampleMode ? h.runSamples(n) : h.runBlocks(n);
        for (std::size_t i = 0; i < n; ++i) {
            std::uint32_t w = 0;
            for (std::uint32_t k = 0; k < LFSR::kBits; ++k) {
                const double v = out.samples[k][i];
                EXPECT_TRUE(v == 0.0 || v == 1.0) << v;
                if (v == 1.0)
                    w |= 1u << k;
            }
            words.push_back(w);
        }
    }
    return words;
}

TEST(LFSRTest, IdentityPortsAndParameters) {
    LFSR m;
    EXPECT_EQ(m.getTypeId(), "com.kestro.LFSR");
    EXPECT_EQ(m.getTypeName(), "Linear Feedback Shift Register");
    EXPECT_EQ(m.getCapabilities(), 124 | CapSampleMode);
    for (std::int32_t t = 0; t < 32; ++t) {
        Parameter* p = m.getParameter(t);
        ASSERT_NE(p, nullptr);
        char name[32];
        // The width of 2 pads single digits, so tap 0 has two spaces before its number. The output
        // names below are not padded this way: bit 0 and bit 31 both have two spaces.
        std::snprintf(name, sizeof name, "Tap Active %2d", t);
        EXPECT_EQ(p->getName(), name);
        EXPECT_EQ(p->getType(), TypeBool);
        EXPECT_EQ(p->getGuiKind(), GuiCheckbox);
        EXPECT_TRUE(p->isExported());
        // Starts as the opposite of the expected default, so a getValue that writes nothing is
        // noticed. The -1 used for the integer parameters does the same.
        bool on = true;
        p->getValue(on);
        EXPECT_FALSE(on);
    }
    EXPECT_EQ(m.getParameter(0)->getName(), "Tap Active  0");
    struct IntCase {
        std::int32_t id;
        const char* name;
        std::int32_t value, min, max;
    };
    for (const IntCase& c : {IntCase{LFSR::LengthId, "Length", 32, 1, 32}, IntCase{LFSR::DirectionId, "Direction", 0, 0, 1},
                             IntCase{LFSR::LeftResetValueId, "LeftResetVal", 8388600, 1, 2147483647}}) {
        SCOPED_TRACE(c.name);
        Parameter* p = m.getParameter(c.id);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getName(), c.name);
        EXPECT_EQ(p->getType(), TypeInt);
        EXPECT_EQ(p->getGuiKind(), GuiSlider);
        EXPECT_EQ(p->getCurve(), CurveSteps);
        EXPECT_TRUE(p->isExported());
        std::int32_t v = -1;
        p->getValue(v);
        EXPECT_EQ(v, c.value);
        EXPECT_EQ(p->getMin(), c.min);
        EXPECT_EQ(p->getMax(), c.max);
        EXPECT_EQ(p->getUnit(), "");
    }
    // 32 taps and three integer parameters take up the ids 0 to 34.
    EXPECT_EQ(m.getParameter(35), nullptr);

    ModuleHarness h(m);
    const auto& in = m.getChannels(DirectionInput);
    const auto& out = m.getChannels(DirectionOutput);
    ASSERT_EQ(in.size(), 2u);
    ASSERT_EQ(out.size(), 32u);
    EXPECT_EQ(in[0].name, "Period [1, ...] in samples");
    EXPECT_EQ(in[1].name, "Reset Trigger");
    EXPECT_EQ(out[0].name, "Current LFSR bit  0");
    EXPECT_EQ(out[31].name, "Current LFSR bit  31");
}

TEST(LFSRTest, DefaultsMoveTheTopBitDownAndOut) {
    LFSR m;
    ModuleHarness h(m, 16);
    const auto p = patterns(h, 48);
    EXPECT_EQ(p[0], 0u);
    // Sample 1 shows bit 30 and sample 31 shows bit 0. With no taps nothing is fed back, so the
    // register stays empty after that.
    for (std::size_t n = 1; n < 32; ++n)
        ASSERT_EQ(p[n], 1u << (31 - n)) << n;
    for (std::size_t n = 32; n < 48; ++n)
        ASSERT_EQ(p[n], 0u) << n;
}

// Right shifts with taps T over length L run through the states of the
// polynomial x^L + sum of x^t: primitive ones give all 2^L - 1 states.
TEST(LFSRTest, PeriodsOfTapSets) {
    struct Case {
        std::int32_t length;
        std::initializer_list<int> taps;
        std::size_t period;
    };
    // The last two rows share length 4 with the first but have shorter cycles, 6 and 5 instead of
    // 15, so they fail if the taps are read from the wrong positions.
    const Case cases[] = {
        {4, {0, 1}, 15},
        {3, {0, 1}, 7},
        {5, {0, 2}, 31},
        {7, {0, 1}, 127},
        {8, {0, 2, 3, 4}, 255},
        {16, {0, 11, 13, 14}, 65535},
        {4, {0, 2}, 6},         // (x^2 + x + 1)^2
        {4, {0, 1, 2, 3}, 5},   // x^4 + x^3 + x^2 + x + 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.length << ", period " << c.period);
        LFSR m;
        setParameter(m, LFSR::LengthId, c.length);
        setTaps(m, c.taps);
        ModuleHarness h(m, 256);
        // The extra samples make room for the blank first one and for the pair that is compared
        // one full period later.
        const auto p = patterns(h, c.period + 8);
        // Two neighbouring patterns determine the register.
        std::size_t found = 0;
        // Sample 0 is skipped because it is blank and not part of the cycle. The search stops at
        // the first match, so a cycle shorter than expected is reported too, not just a missing
        // one.
        for (std::size_t q = 1; q + 2 < p.size() && !found; ++q)
            if (p[1 + q] == p[1] && p[2 + q] == p[2])
                found = q;
        EXPECT_EQ(found, c.period);
        EXPECT_EQ(p[1], 1u << (c.length - 2)) << "starts from the top bit of the length";
        for (std::uint32_t w : p)
            ASSERT_EQ(w >> c.length, 0u);
    }
}

TEST(LFSRTest, LeftShiftsFromTheResetValueWithBitsAboveTheLength) {
    LFSR m;
    setParameter(m, LFSR::DirectionId, 1);
    ModuleHarness h(m, 8);
    const auto p = patterns(h, 40);
    EXPECT_EQ(p[0], 0u);
    // The lowest set bit of 8388600 is bit 3, so the words are empty from n = 29 on. The test for
    // n below 32 is still needed, as shifting a 32 bit value by 32 is undefined.
    for (std::size_t n = 1; n < 40; ++n)
        ASSERT_EQ(p[n], n < 32 ? (8388600u << n) : 0u) << n;
    EXPECT_EQ(p[1], 0x00FFFFF0u);  // outputs 4 to 23

    // Length 4: the register runs on above the length, the outputs do not.
    LFSR short4;
    setParameter(short4, LFSR::DirectionId, 1);
    setParameter(short4, LFSR::LengthId, 4);
    setTaps(short4, {3});  // reads bit 3 of the register
    ModuleHarness hs(short4, 8);
    const auto q = patterns(hs, 40);
    for (std::size_t n = 0; n < 40; ++n)
        ASSERT_EQ(q[n] & ~0xFu, 0u) << n;
    EXPECT_EQ(q[1], 0x0u);  // 8388600 << 1 has nothing below bit 4
    EXPECT_NE(q[2], 0u);    // bit 3 of 8388600 fed back into bit 0, shown after the next shift
}

TEST(LFSRTest, PeriodInput) {
    struct Case {
        double input;
        std::size_t period;  // 0: stands still
    };
    // The fraction is cut off, so 4.9 runs as 4 and 3.999 as 3. Values that cut to 0, including
    // -0.7, run as period 1. From -1 downwards, and for NaN, infinity and 1e10, the register does
    // not move.
    const Case cases[] = {
        {4.9, 4}, {4.0, 4}, {1.0, 1}, {0.0, 1}, {0.3, 1}, {-0.7, 1}, {3.999, 3},
        {-1.0, 0}, {std::numeric_limits<double>::quiet_NaN(), 0}, {1e10, 0}, {-1e10, 0},
        {std::numeric_limits<double>::infinity(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        LFSR m;
        ModuleHarness h(m, 16);
        h.setConstantInput(Period, c.input, 64);
        const auto p = patterns(h, 64);
        for (std::size_t n = 0; n < p.size(); ++n) {
            // After 32 shifts the single bit has left the register. The cap marks that state and
            // also keeps 31 - steps from going below zero in the next line.
            const std::size_t steps = c.period ? std::min<std::size_t>(n / c.period, 32) : 0;
            const std::uint32_t want = steps == 0 || steps == 32 ? 0u : 1u << (31 - steps);
            ASSERT_EQ(p[n], want) << n;
        }
    }
}

TEST(LFSRTest, ShorterPeriodRestartsAnOverdueCount) {
    LFSR m;
    ModuleHarness h(m, 16);
    std::vector<double> period(40, 4.0);
    std::fill(period.begin(), period.begin() + 6, 8.0);
    h.setInput(Period, period);
    const auto p = patterns(h, 24);
    // Counted to 6 of 8, then 4 arrives: the count restarts; steps at 9, 13, 17 ...
    std::vector<std::size_t> changes;
    for (std::size_t n = 1; n < p.size(); ++n)
        if (p[n] != p[n - 1])
            changes.push_back(n);
    // A pattern shows one sample after its step, so the step at 9 is seen at 10. A count that
    // merely carried on, or stepped at once when overdue, would change the output earlier.
    EXPECT_EQ(changes, (std::vector<std::size_t>{10, 14, 18, 22}));
}

TEST(LFSRTest, ResetTrigger) {
    // Held positive with period 1: reset and step on every sample.
    LFSR m;
    ModuleHarness h(m, 16);
    h.setConstantInput(Reset, 1.0, 32);
    const auto p = patterns(h, 32);
    // Each sample reloads the top bit and shifts once, so the output stays at bit 30 and never
    // gets further.
    for (std::size_t n = 1; n < 32; ++n)
        ASSERT_EQ(p[n], 1u << 30) << n;

    // A single positive sample restarts the sequence; 0 and negative do not.
    LFSR r;
    ModuleHarness hr(r, 16);
    // -1 on nearly all samples, 0 on the first and 0.001 at sample 20 show that the trigger is any
    // value above zero, not a threshold of one.
    std::vector<double> reset(40, -1.0);
    reset[0] = 0.0;
    reset[20] = 0.001;
    hr.setInput(Reset, reset);
    const auto q = patterns(hr, 40);
    // The reset at sample 20 is not visible yet: the old sequence still shows bit 31 - 20 = 11.
    // The restarted one begins at 21.
    EXPECT_EQ(q[20], 1u << 11);
    EXPECT_EQ(q[21], 1u << 30);
    EXPECT_EQ(q[22], 1u << 29);
}

TEST(LFSRTest, ParameterChangesRestartTheRegister) {
    LFSR m;
    ModuleHarness h(m, 4);
    EXPECT_EQ(patterns(h, 8)[7], 1u << 24);
    // A tap: outputs cleared on the next sample, then the first step again.
    setParameter(m, LFSR::FirstTapId + 5, 1.0);
    auto p = patterns(h, 4);
    EXPECT_EQ(p[0], 0u);
    EXPECT_EQ(p[1], 1u << 30);
    // Length: the register starts from the new top bit.
    setParameter(m, LFSR::LengthId, 8);
    p = patterns(h, 4);
    EXPECT_EQ(p[0], 0u);
    EXPECT_EQ(p[1], 1u << 6);
    // Out-of-range lengths are taken as 1 and 32.
    setParameter(m, LFSR::LengthId, 40);
    p = patterns(h, 4);
    EXPECT_EQ(p[1], 1u << 30);
    // Length 1 leaves only bit 0, which is shifted out on the first step, so no output is ever
    // set.
    setParameter(m, LFSR::LengthId, 0);
    p = patterns(h, 4);
    EXPECT_EQ(p, std::vector<std::uint32_t>(4, 0u));
}

TEST(LFSRTest, LeftDirectionAfterRightStartsFromLeftResetVal) {
    LFSR m;
    setParameter(m, LFSR::LeftResetValueId, 5);
    ModuleHarness h(m, 4);
    // While shifting right the register starts from the top bit, and the reset value of 5 has no
    // effect.
    EXPECT_EQ(patterns(h, 4)[1], 1u << 30);
    setParameter(m, LFSR::DirectionId, 1);
    const auto p = patterns(h, 4);
    EXPECT_EQ(p[1], 5u << 1);
    EXPECT_EQ(p[2], 5u << 2);
    // Changing the reset value while already shifting left restarts the register as well. The top
    // bit is lost in the first shift, leaving bits 1 to 31 set.
    setParameter(m, LFSR::LeftResetValueId, 2147483647);
    EXPECT_EQ(patterns(h, 2)[1], 0xFFFFFFFEu);
}

TEST(LFSRTest, SampleModeMatchesBlocks) {
    std::vector<double> period(500), reset(500, 0.0);
    // The period changes at 200 and 350 and the resets at 123 and 301 all fall inside blocks of
    // 32, so the block run matches only if it reads both inputs for each sample.
    for (std::size_t i = 0; i < period.size(); ++i)
        period[i] = i < 200 ? 1.0 : (i < 350 ? 3.0 : 2.0);
    reset[123] = 1.0;
    reset[301] = 1.0;
    LFSR a, b;
    for (LFSR* m : {&a, &b}) {
        setParameter(*m, LFSR::LengthId, 9);
        setTaps(*m, {0, 4});
    }
    ModuleHarness ha(a, 32), hb(b, 32);
    for (ModuleHarness* h : {&ha, &hb}) {
        h->setInput(Period, period);
        h->setInput(Reset, reset);
    }
    EXPECT_EQ(patterns(ha, 500), patterns(hb, 500, true));
}

TEST(LFSRTest, NoAllocationAfterTheFirstBlock) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";
    LFSR m;
    setTaps(m, {0, 1, 30});
    ModuleHarness h(m, 64);
    h.pullBlock();
    test::AllocationCounter counter;
    for (int b = 0; b < 9; ++b)
        h.pullBlock();
    // Done while allocations are counted, so restarting the register with a new length must not
    // allocate either.
    setParameter(m, LFSR::LengthId, 12);
    h.pullBlock();
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace lfsr_test
} // namespace kestro
