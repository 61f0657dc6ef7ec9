/*
 * Checks an attack/release envelope by feeding it known stage lengths, gates and triggers and
 * comparing its four outputs with hand-worked or closed-form values. Most tests describe the
 * inputs in a Drive and pass it to run, which builds a fresh module and harness, so no state
 * carries over from one call to the next. Tests that change a parameter mid-stream keep one module
 * alive and call set between harness runs, because the change has to meet a stage already in
 * progress. Several cases run twice, in blocks and one sample at a time, since the two forms must
 * agree.
 */
#include "modules/envelopes/VorbelAR.h"

#include "engine/parameters/Parameter.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/ModuleHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace kestro {
namespace vorbel_ar_test {

using test::HarnessOutputs;
using test::ModuleHarness;

// The harness hands back doubles, but the module computes in Sample, so a build with a narrower
// sample type needs the wider margin.
constexpr double kTolerance = std::is_same_v<Sample, double> ? 1e-12 : 1e-6;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The curves' values at a four-sample attack to level 1, in closed form
// (exp(k/4) - 1) / (e - 1) and ln(1 + k (e - 1) / 4); envelope_reference.py
// recomputes them.
constexpr double kExpAttack4[] = {0.16529617667111998, 0.37754066879814546, 0.6500679912412274, 1.0};
constexpr double kLogAttack4[] = {0.35737401950878844, 0.6201145069582774, 0.8279889392428695, 1.0};

// Stores the value and then calls parameterChanged by hand with the same parameter, which is how
// the tests tell the module of a new setting. It can be used before a harness exists or between
// two runs. The id must be one the module has, as the pointer is not checked.
void set(VorbelAR& m, std::int32_t id, double v) {
    Parameter* p = m.getParameter(id);
    // Cycle mode is a bool parameter, so it is handed a bool and not a double; any nonzero number,
    // such as the 1 the tests pass, turns it on.
    if (id == VorbelAR::CycleModeId)
        p->setValue(v != 0.0);
    else
        p->setValue(v);
    m.parameterChanged(id, p);
}

// What one run feeds the module. The defaults let a case name only the settings it cares about:
// linear curves (0), cycle mode off, and empty vectors for inputs it leaves out, as the cycle case
// does with gate and trigger.
struct Drive {
    double attackCurve = 0;
    double releaseCurve = 0;
    bool cycle = false;
    std::vector<double> attack = {};  // stage lengths, per sample
    std::vector<double> release = {};
    std::vector<double> gate = {};
    std::vector<double> trigger = {};
};

// Parameters are set before the harness is built, so the first sample already uses the chosen
// curves and mode. With sampleMode the block size still goes to the harness, but the samples are
// drawn through runSamples.
HarnessOutputs run(const Drive& s, std::size_t n, bool sampleMode, std::int32_t block = 16) {
    VorbelAR m;
    set(m, VorbelAR::AttackCurveId, s.attackCurve);
    set(m, VorbelAR::ReleaseCurveId, s.releaseCurve);
    if (s.cycle)
        set(m, VorbelAR::CycleModeId, 1.0);
    ModuleHarness h(m, block);
    h.setInput(VorbelAR::AttackIn, s.attack);
    h.setInput(VorbelAR::ReleaseIn, s.release);
    h.setInput(VorbelAR::GateIn, s.gate);
    h.setInput(VorbelAR::TriggerIn, s.trigger);
    return sampleMode ? h.runSamples(n) : h.runBlocks(n);
}

std::vector<double> constant(std::size_t n, double v) { return std::vector<double>(n, v); }

// gate level v from `on` to before `off`.
std::vector<double> gate(std::size_t n, std::size_t on, std::size_t off, double v = 1.0) {
    std::vector<double> g(n, 0.0);
    // Both bounds are tested, so off may equal or exceed n to hold the gate to the end; gate(n, 2,
    // 3) gives a single sample at 2, which serves as a trigger pulse.
    for (std::size_t i = on; i < off && i < n; ++i)
        g[i] = v;
    return g;
}

// Turns a pulse output into the list of its positions. The comparison is exact, so a pulse at a
// level other than 1.0 would be missing from the list and fail the comparison with the expected
// positions.
std::vector<std::size_t> onesAt(const std::vector<double>& y) {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < y.size(); ++i)
        if (y[i] == 1.0)
            at.push_back(i);
    return at;
}

TEST(VorbelARTest, IdentityPortsAndParameters) {
    VorbelAR m;
    EXPECT_EQ(m.getTypeId(), "com.kestro.VorbelAR");
    EXPECT_EQ(m.getTypeName(), "Attack Release");
    EXPECT_EQ(m.getCapabilities(), 124 | 128);
    const char* names[] = {"Attack Curve Type", "Release Curve Type", "Cycle Mode"};
    // The parameter ids 0 to 2 double as indexes into names, so the order of that array has to
    // follow the ids.
    for (std::int32_t id = 0; id < 3; ++id) {
        const Parameter* p = m.getParameter(id);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getName(), names[id]);
        EXPECT_TRUE(p->isExported());
        EXPECT_TRUE(p->getFlagB());
    }
    EXPECT_EQ(m.getParameter(0)->getGuiKind(), GuiChoice);
    EXPECT_EQ(m.getParameter(1)->getMax(), 2.0);
    EXPECT_EQ(m.getParameter(2)->getType(), TypeBool);
    ModuleHarness h(m);
    const auto& in = m.getChannels(DirectionInput);
    const auto& out = m.getChannels(DirectionOutput);
    ASSERT_EQ(in.size(), 4u);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(in[0].name, "Attack time in samples");
    EXPECT_EQ(in[3].name, "Trigger Input");
    EXPECT_EQ(out[1].name, "Activity Gate");
    EXPECT_EQ(out[3].name, "End Of Release Trigger");
}

// The sequences worked out by hand from the stage machine, each in blocks
// and one sample at a time.
TEST(VorbelARTest, StageSequences) {
    // Long enough for the sequences to play out. The pulse lists below cover all 24 samples, while
    // the envelope lists may stop earlier.
    const std::size_t n = 24;
    const struct Case {
        const char* name;
        Drive drive;
        std::vector<double> envelope;  // the first samples
        // The pulse comes one sample after the attack's last step: with 4 samples and the gate
        // held, the envelope reaches 1.0 at 3 and the pulse is at 4.
        std::vector<std::size_t> endOfAttack;
        // Unlike the end of attack, this pulse shares the sample of the last release step: gate
        // off at 8 with a length of 4 gives 0.75, 0.5, 0.25, 0.0 and a pulse at 11. A length of
        // 2.5 steps by 0.4, so the last step lands at -0.2, the pulse is on that sample, and 0.0
        // follows.
        std::vector<std::size_t> endOfRelease;
    } cases[] = {
        {"linear 4 and 4, gate held 8 samples",
         {.attack = constant(n, 4), .release = constant(n, 4), .gate = gate(n, 0, 8)},
         {0.25, 0.5, 0.75, 1.0, 1.0, 1.0, 1.0, 1.0, 0.75, 0.5, 0.25, 0.0, 0.0},
         {4},
         {11}},
        {"exponential attack of 4",
         {.attackCurve = 2, .attack = constant(n, 4), .release = constant(n, 4), .gate = gate(n, 0, n)},
         {kExpAttack4[0], kExpAttack4[1], kExpAttack4[2], kExpAttack4[3], 1.0},
         {4},
         {}},
        {"logarithmic attack of 4",
         {.attackCurve = 1, .attack = constant(n, 4), .release = constant(n, 4), .gate = gate(n, 0, n)},
         {kLogAttack4[0], kLogAttack4[1], kLogAttack4[2], kLogAttack4[3], 1.0},
         {4},
         {}},
        {"a trigger with the gate at 0 fires a one-shot",
         {.attack = constant(n, 4), .release = constant(n, 4), .gate = constant(n, 0), .trigger = gate(n, 2, 3)},
         {0, 0, 0, 0.5, 0.75, 1.0, 0.75, 0.5, 0.25, 0.0, 0.0},
         {6},
         {9}},
        {"0.99 is no trigger",
         {.attack = constant(n, 4), .release = constant(n, 4), .trigger = gate(n, 2, 3, 0.99)},
         constant(n, 0.0),
         {},
         {}},
        {"a release of 2.5 samples",
         {.attack = constant(n, 1), .release = constant(n, 2.5), .gate = gate(n, 0, 2)},
         {1.0, 1.0, 0.6, 0.2, -0.2, 0.0},
         {1},
         {4}},
        {"cycle mode, 2 and 2",
         {.cycle = true, .attack = constant(n, 2), .release = constant(n, 2)},
         {0.5, 1.0, 0.5, 0.0, 0.5, 1.0, 0.5, 0.0, 0.5, 1.0, 0.5, 0.0},
         {2, 6, 10, 14, 18, 22},
         {3, 7, 11, 15, 19, 23}},
        {"gate level 0.5 then 0.8 in the sustain; a negative gate is off",
         {.attack = constant(n, 1), .release = constant(n, 1),
          .gate = {0.5, 0.5, 0.5, 0.8, 0.8, -1.0, -1.0, 0.0}},
         {0.5, 0.5, 0.5, 0.8, 0.8, 0.0, 0.0},
         {1},
         {5}},
        {"a gate back in the release continues from the output",
         {.attack = constant(n, 4), .release = constant(n, 8), .gate = [] {
              // The gate is on for 0 to 5, off for 6 to 8 and on again from 9. The release has
              // fallen to 0.625 at 8, and the new attack adds 0.25 a sample from there: 0.875,
              // then 1.125 above the gate level, then 1.0 at 11 with a second end-of-attack pulse.
              // The release never finishes, so it gives no pulse.
              std::vector<double> g = gate(24, 0, 6);
              for (std::size_t i = 9; i < 24; ++i)
                  g[i] = 1.0;
              return g;
          }()},
         {0.25, 0.5, 0.75, 1.0, 1.0, 1.0, 0.875, 0.75, 0.625, 0.875, 1.125, 1.0},
         {4, 11},
         {}},
        {"times of 0 and below act as 1",
         {.attack = constant(n, 0), .release = constant(n, -5), .gate = gate(n, 0, 3)},
         {1.0, 1.0, 1.0, 0.0, 0.0},
         {1},
         {3}},
        {"NaN times act as 1",
         {.attack = constant(n, kNaN), .release = constant(n, kNaN), .gate = gate(n, 0, 3)},
         {1.0, 1.0, 1.0, 0.0, 0.0},
         {1},
         {3}},
    };
    for (const Case& c : cases) {
        for (const bool sampleMode : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (sampleMode ? ", per sample" : ", blocks"));
            const HarnessOutputs out = run(c.drive, n, sampleMode);
            // Only as many samples as the case lists are compared; a failed ASSERT leaves the
            // whole test, so later cases are not run.
            for (std::size_t i = 0; i < c.envelope.size(); ++i) {
                ASSERT_NEAR(out.samples[VorbelAR::EnvelopeOut][i], c.envelope[i], kTolerance) << i;
                // The expected activity is derived from the envelope the module really produced,
                // not from the table, so rounding near the threshold cannot make the two disagree.
                // A negative envelope, as in the 2.5-sample release, counts as inactive.
                EXPECT_EQ(out.samples[VorbelAR::ActivityOut][i], out.samples[0][i] > 0.0001 ? 1.0 : 0.0) << i;
            }
            EXPECT_EQ(onesAt(out.samples[VorbelAR::EndOfAttackOut]), c.endOfAttack);
            EXPECT_EQ(onesAt(out.samples[VorbelAR::EndOfReleaseOut]), c.endOfRelease);
        }
    }
}

// A gate off half-way through a 100-sample attack starts the release at
// the top of its curve, at the peak level.
TEST(VorbelARTest, GateOffDuringTheAttackReleasesFromThePeak) {
    // With blocks of 64 the gate falls at 50, inside the first block, so the module has to react
    // mid-block. The level jumps up from 0.5 (50 steps of 0.01) to 0.99, the first release step
    // from 1, and the end-of-attack pulse appears although the attack never reached its top.
    const HarnessOutputs out = run({.attack = constant(200, 100), .release = constant(200, 100),
                                    .gate = gate(200, 0, 50)},
                                   200, false, 64);
    EXPECT_NEAR(out.samples[0][49], 0.5, kTolerance);
    EXPECT_NEAR(out.samples[0][50], 0.99, kTolerance);
    EXPECT_NEAR(out.samples[0][51], 0.98, kTolerance);
    EXPECT_EQ(onesAt(out.samples[VorbelAR::EndOfAttackOut]), std::vector<std::size_t>{50});
}

// Switching cycle mode on from idle starts an attack at the next block,
// switching it off returns to idle; the gate is ignored meanwhile.
TEST(VorbelARTest, CycleModeSwitches) {
    VorbelAR m;
    ModuleHarness h(m, 8);
    h.setConstantInput(VorbelAR::AttackIn, 2, 64);
    h.setConstantInput(VorbelAR::ReleaseIn, 2, 64);
    EXPECT_EQ(h.runBlocks(8).samples[0], constant(8, 0.0));
    set(m, VorbelAR::CycleModeId, 1);
    // Exact comparison works here because steps of one half have no rounding in binary.
    EXPECT_EQ(h.runBlocks(8).samples[0], (std::vector<double>{0.5, 1.0, 0.5, 0, 0.5, 1.0, 0.5, 0}));
    h.runBlocks(1);
    set(m, VorbelAR::CycleModeId, 0);
    EXPECT_EQ(h.runBlocks(8).samples[0], constant(8, 0.0));
}

// A trigger taken while cycling sets the latch, which the cycle never reads
// and so never clears: switching cycle mode off then fired a full-level
// one-shot (0.5, 1.0, 0.5, 0 at 2 and 2) nobody asked for. The switch
// returns to idle, silent until the next gate or trigger, in both forms.
TEST(VorbelARTest, SwitchingCycleModeOffForgetsATriggerTakenWhileCycling) {
    for (const std::size_t at : {std::size_t(0), std::size_t(2), std::size_t(3)}) {  // idle, attack, release
        for (const bool sampleMode : {false, true}) {
            SCOPED_TRACE(testing::Message() << "trigger at " << at << (sampleMode ? ", per sample" : ", blocks"));
            VorbelAR m;
            ModuleHarness h(m, 4);
            h.setConstantInput(VorbelAR::AttackIn, 2, 64);
            h.setConstantInput(VorbelAR::ReleaseIn, 2, 64);
            std::vector<double> trigger(64, 0.0);
            // The first 8 samples run with cycle mode off, so index 8 + at is sample number at of
            // the cycling stretch.
            trigger[8 + at] = 1.0;
            h.setInput(VorbelAR::TriggerIn, trigger);
            // Hides the free function run on purpose of state: it keeps driving the same harness,
            // so the three calls continue one timeline of 8, 16 and 16 samples, within the 64
            // supplied.
            auto run = [&](std::size_t n) { return sampleMode ? h.runSamples(n) : h.runBlocks(n); };
            run(8);
            set(m, VorbelAR::CycleModeId, 1);
            // At 2 and 2 a cycle takes 4 samples, so these 16 are four full cycles and the switch
            // comes right after a release has ended.
            run(16);
            set(m, VorbelAR::CycleModeId, 0);
            const HarnessOutputs out = run(16);
            EXPECT_EQ(out.samples[VorbelAR::EnvelopeOut], constant(16, 0.0));
            EXPECT_EQ(onesAt(out.samples[VorbelAR::EndOfReleaseOut]), std::vector<std::size_t>{});
        }
    }
}

// A curve change restarts the running stage on the new curve.
TEST(VorbelARTest, ACurveChangeRestartsTheStage) {
    VorbelAR m;
    // Blocks of 2 let a curve change fall between two samples of a four-sample stage.
    ModuleHarness h(m, 2);
    h.setConstantInput(VorbelAR::AttackIn, 4, 64);
    h.setConstantInput(VorbelAR::ReleaseIn, 4, 64);
    h.setInput(VorbelAR::GateIn, gate(64, 0, 8));
    EXPECT_EQ(h.runBlocks(2).samples[0], (std::vector<double>{0.25, 0.5}));
    set(m, VorbelAR::AttackCurveId, 2);
    // The attack had reached 0.5, yet the expected values are the whole exponential curve from its
    // first step, so the output drops to about 0.165 before rising to 1.0.
    const auto y = h.runBlocks(4).samples[0];
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(y[i], kExpAttack4[i], kTolerance) << i;
    h.runBlocks(2);  // sustain
    const auto r = h.runBlocks(2).samples[0];  // linear release 0.75, 0.5
    EXPECT_NEAR(r[1], 0.5, kTolerance);
    set(m, VorbelAR::ReleaseCurveId, 2);
    // The release also starts over from the top: the exponential curve is walked backwards, so its
    // first two values are the third and second of kExpAttack4.
    const auto e = h.runBlocks(2).samples[0];
    EXPECT_NEAR(e[0], 0.6500679912412274, kTolerance);
    EXPECT_NEAR(e[1], 0.37754066879814546, kTolerance);
}

// A logarithmic release shorter than e - 1 samples steps the phase to 0 or
// below, where the logarithm has no finite value: the release still ends
// there, on a finite value, and an attack after it starts cleanly.
TEST(VorbelARTest, AShortLogarithmicReleaseEndsFinite) {
    for (const double length : {1.0, 1.1, 1.2, 1.264, 1.3, 1.5, 1.71}) {
        for (const bool sampleMode : {false, true}) {
            SCOPED_TRACE(testing::Message() << length << (sampleMode ? " per sample" : " blocks"));
            // Two gates, 0 to 2 and 20 to 25, give two releases, hence the two end pulses expected
            // below.
            std::vector<double> g = gate(48, 0, 3);
            for (std::size_t i = 20; i < 26; ++i)
                g[i] = 1.0;
            const HarnessOutputs out = run({.releaseCurve = 1, .attack = constant(48, 2),
                                            .release = constant(48, length), .gate = g},
                                           48, sampleMode);
            for (const auto& y : out.samples)
                for (double v : y)
                    ASSERT_TRUE(std::isfinite(v));
            // The first release starts at 3. Even the longest length, 1.71, is used up in two
            // steps (2 / 1.71 is above 1), so the pulse comes at 4 at the latest. The 0.5 at 20 is
            // the first step of a clean two-sample linear attack.
            const auto ends = onesAt(out.samples[VorbelAR::EndOfReleaseOut]);
            ASSERT_EQ(ends.size(), 2u);
            EXPECT_LE(ends[0], 4u);
            EXPECT_NEAR(out.samples[0][20], 0.5, kTolerance);
        }
    }
}

// A stored curve value is read as an integer without an unbounded
// conversion: NaN as 0, beyond the 32-bit range saturated (a curve outside
// 0 to 2, which gives a flat curve).
TEST(VorbelARTest, CurveValuesConvertSafely) {
    const struct {
        double value;
        // In-range values are cut toward zero: 1.9 gives 1 and -0.5 gives 0. The lowest 32-bit
        // value is written as -2147483647 - 1 because 2147483648 does not fit an int.
        std::int32_t curve;
    } cases[] = {{kNaN, 0},  {1.9, 1},  {2.0, 2},  {-0.5, 0},  {3.0, 3},  {1e20, 2147483647},
                 {-1e20, -2147483647 - 1}, {std::numeric_limits<double>::infinity(), 2147483647}};
    for (const auto& c : cases)
        EXPECT_EQ(VorbelAR::curveFromValue(c.value), c.curve) << c.value;

    const std::size_t n = 32;
    const Drive flat{.attackCurve = 3, .releaseCurve = 3, .attack = constant(n, 4), .release = constant(n, 4),
                     .gate = gate(n, 0, 8)};
    const auto want = run(flat, n, false);
    for (double v : want.samples[0])
        EXPECT_EQ(v, 0.0);
    // Both huge values saturate to curves outside 0 to 2 and must match curve 3 on all four
    // outputs, pulses included. They run one sample at a time against a block run, so the two
    // forms are compared as well.
    for (const double huge : {1e20, -1e20, kNaN}) {
        Drive s = flat;
        s.attackCurve = s.releaseCurve = huge;
        const auto got = run(s, n, true);
        if (std::isnan(huge)) {
            EXPECT_NEAR(got.samples[0][1], 0.5, kTolerance);  // NaN reads as linear
        } else {
            EXPECT_EQ(got.samples, want.samples) << huge;
        }
    }
}

// Every input read at every sample: both forms give the same outputs for
// changing times, gates and triggers, on every curve and in cycle mode.
TEST(VorbelARTest, OneSampleFormMatchesBlocks) {
    const std::size_t n = 600;
    Drive s;
    // A fixed seed makes the sequence the same on every run. The unsigned product wraps by
    // definition, and 15 of the upper bits divided by 32768 give values from 0 to just below 1.
    std::uint32_t r = 777;
    auto next = [&r] {
        r = r * 1103515245u + 12345u;
        return static_cast<double>((r >> 16) & 0x7fff) / 32768.0;
    };
    for (std::size_t i = 0; i < n; ++i) {
        s.attack.push_back(1.0 + 20.0 * next());
        // Starts at 0.5 so that some releases are shorter than one sample.
        s.release.push_back(0.5 + 30.0 * next());
        // 37 samples off, then 74 on, with a level that changes at each sample. Triggers at 50,
        // 438 and 535 meet an open gate, those at 147, 244 and 341 a closed one.
        s.gate.push_back((i / 37) % 3 == 0 ? 0.0 : 0.25 + next());
        s.trigger.push_back(i % 97 == 50 ? 1.0 : 0.0);
    }
    for (int a = 0; a < 3; ++a)
        for (int rc = 0; rc < 3; ++rc)
            for (const bool cycle : {false, true}) {
                SCOPED_TRACE(testing::Message() << a << " " << rc << " " << cycle);
                s.attackCurve = a;
                s.releaseCurve = rc;
                s.cycle = cycle;
                // Compared without a tolerance: the two forms must give equal values, not merely
                // close ones.
                EXPECT_EQ(run(s, n, false, 64).samples, run(s, n, true).samples);
            }
}

TEST(VorbelARTest, NoAllocationAfterTheFirstBlock) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";
    VorbelAR m;
    set(m, VorbelAR::AttackCurveId, 1);
    set(m, VorbelAR::ReleaseCurveId, 2);
    ModuleHarness h(m);
    h.setConstantInput(VorbelAR::AttackIn, 30, 640);
    h.setConstantInput(VorbelAR::ReleaseIn, 40, 640);
    h.setInput(VorbelAR::GateIn, gate(640, 10, 300));
    // The first block runs before the counter is made, so setup and any first-use allocation stay
    // out of the count; only the nine blocks after it must be free of allocations.
    h.pullBlock();
    test::AllocationCounter counter;
    for (int b = 0; b < 9; ++b)
        h.pullBlock();
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace vorbel_ar_test
} // namespace kestro
