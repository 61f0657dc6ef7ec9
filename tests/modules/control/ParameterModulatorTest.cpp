/*
 * Drives both modulators block by block and checks what arrives at the parameters linked to them:
 * the value and, for ParameterModulator, also how often it was sent. Linked supplies a target that
 * records its parameterChanged calls, and block builds the 64-sample inputs. Module and target
 * keep their state between runs, so expected values and counts build on the runs before and the
 * order of the runs matters.
 */
#include "modules/control/ParameterModulator.h"
#include "modules/control/ParameterModulatorRelative.h"
#include "engine/parameters/Parameter.h"
#include "tests/fixtures/MIDIModuleDriver.h"
#include "tests/fixtures/RecordingParameterSource.h"

#include <cmath>
#include <limits>

namespace kestro {
namespace parameter_modulator_test {

using test::MIDIDriven;
using test::Msg;
using test::RecordingSource;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A target of range 0..10 linked to the modulator's parameter 0.
struct Linked {
    // Must stay ahead of the two pointers: their initializers add parameters to it, and members
    // are initialized in declaration order.
    RecordingSource target{"Target"};
    Parameter* value = target.addDouble(0, "Value", 5.0, 0.0, 10.0);
    Parameter* steps = target.addInt(1, "Steps", 5, 0, 7);

    double get() const {
        double v = 0;
        value->getValue(v);
        return v;
    }
    std::int32_t getSteps() const {
        std::int32_t v = 0;
        steps->getValue(v);
        return v;
    }
};

// The rest value takes part in the maximum, so an all-negative block needs a negative rest: a lone
// -0.5 among zeros would give 0. Indexes must lie in 0 to 63, as nothing checks them.
std::vector<double> block(std::vector<std::pair<int, double>> samples, double rest = 0.0) {
    std::vector<double> v(64, rest);
    for (auto [i, x] : samples)
        v[static_cast<std::size_t>(i)] = x;
    return v;
}

TEST(ParameterModulatorTest, BlockMaximumClampedIntoTheUserRangeReachesTheTarget) {
    MIDIDriven<ParameterModulator> m(1u, false, 0);
    EXPECT_EQ(m.getTypeId(), "com.kestro.ParameterModulator1");
    Linked t;
    m.addLink(ParameterModulator::ModulationId, t.value);
    struct Step {
        std::vector<double> in;
        double target;
        std::size_t told;  // parameterChanged calls the target has had
    };
    // The range -1 to 1 maps linearly onto 0 to 10, so -0.5 gives (-0.5 + 1) / 2 * 10 = 2.5. In
    // the row with kNaN the other samples are 0.5; leaving out just the one sample would have sent
    // 7.5.
    const Step steps[] = {
        {block({{10, 3.7}}), 10.0, 1},          // clamped to Max 1
        {block({{20, 3.7}}), 10.0, 1},          // the same value sends nothing
        {block({}, -0.5), 2.5, 2},              // all negative: the largest, not the largest magnitude
        {block({{3, kNaN}}, 0.5), 2.5, 2},      // not a number: nothing
        {block({}, -7.0), 0.0, 3},              // clamped to Min -1
    };
    for (const Step& s : steps) {
        m.setAudio(0, s.in);
        m.run(std::vector<Msg>{});
        EXPECT_EQ(t.get(), s.target);
        EXPECT_EQ(t.target.changed.size(), s.told);
        const std::vector<double> out = m.audioOut(0);  // passthrough, not a number included
        // The input is converted through Sample before comparing, since 3.7 may lose digits there;
        // NaN equals nothing, itself included, so it needs its own test.
        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_TRUE(std::isnan(s.in[i]) ? std::isnan(out[i]) : out[i] == static_cast<double>(Sample(s.in[i])));
    }
}

TEST(ParameterModulatorTest, TriggerFormLatchesTheLastTriggerAndSendsEveryTime) {
    MIDIDriven<ParameterModulator> m(0u, true, 0);
    EXPECT_EQ(m.getTypeId(), "com.kestro.ParameterModulatorTrigger");
    Linked t;
    m.addLink(ParameterModulator::ModulationId, t.value);
    m.setAudio(0, block({{10, 0.2}, {50, 0.6}, {60, 0.8}}));
    // A trigger counts from 1 up to, but not including, 2: 1.9 at sample 50 latches 0.6, while 2.0
    // and 0.99 latch nothing. The target gets 5 * (0.6 + 1) = 8.
    m.setAudio(1, block({{10, 1.0}, {50, 1.9}, {60, 2.0}, {61, 0.99}}));
    m.run(std::vector<Msg>{});
    EXPECT_NEAR(t.get(), 5.0 * (static_cast<double>(Sample(0.6)) + 1.0), 1e-9);
    // The same 0.6 is latched again and still sent, unlike a repeated block maximum.
    m.run(std::vector<Msg>{});
    EXPECT_EQ(t.target.changed.size(), 2u);
    // The triggers stay in place, so NaN is what gets latched, and nothing is sent.
    m.setAudio(0, block({}, kNaN));
    m.run(std::vector<Msg>{});
    EXPECT_EQ(t.target.changed.size(), 2u);
}

#if VORBEL_HAS_DISCRETE
DiscreteEvent valueEvent(std::uint32_t offset, double value, std::int32_t kind = DiscreteEvent::kValue) {
    DiscreteEvent e;
    e.kind = kind;
    e.offset = offset;
    e.value = value;
    return e;
}

TEST(ParameterModulatorTest, DiscreteFormSendsChangesWithinABlockAndGivesNewLinksTheLastValue) {
    MIDIDriven<ParameterModulator> m(1u, false, 1);
    EXPECT_EQ(m.getTypeId(), "com.kestro.discrete.ParameterModulator1");
    Linked t;
    Linked late;
    m.addLink(ParameterModulator::ModulationId, t.value);
    // Two of the five events are sent, 0.5 as 7.5 and 0.7 as 8.5; the repeat, the event of another
    // kind and NaN are not, yet all five pass through to the output.
    m.discreteInput(0) = {valueEvent(0, 0.5), valueEvent(1, 0.5), valueEvent(2, 7, 3), valueEvent(3, kNaN),
                          valueEvent(4, 0.7)};
    m.run(std::vector<Msg>{});
    EXPECT_EQ(t.target.changed.size(), 2u);
    EXPECT_DOUBLE_EQ(t.get(), 8.5);
    EXPECT_EQ(m.discreteOutput(0).size(), 5u);
    // Repeats are dropped only within a block: 0.7 was the last value sent, but as the first of a
    // new block it goes out again.
    m.discreteInput(0) = {valueEvent(0, 0.7)};
    m.run(std::vector<Msg>{});
    EXPECT_EQ(t.target.changed.size(), 3u);
    // No run follows, so the link itself must deliver the last value.
    m.addLink(ParameterModulator::ModulationId, late.value);
    EXPECT_DOUBLE_EQ(late.get(), 8.5);
}
#endif

TEST(ParameterModulatorRelativeTest, StepsLinkedTargetsByTheLargestMagnitude) {
    MIDIDriven<ParameterModulatorRelative> m(1u, 0);
    EXPECT_EQ(m.getGuiState(), 2);
    Linked t;
    m.addLink(ParameterModulatorRelative::RelativeId, t.steps);
    struct Step {
        std::vector<double> in;
        std::int32_t steps;
    };
    // Fractions are cut toward zero: from 5, -4.5 steps down 4 to 1, and 0.9 moves nothing.
    const Step steps[] = {
        {block({{3, -4.5}, {9, 3.0}}), 1},  // down 4
        {block({{3, 0.9}}), 1},             // below one step
        {block({{3, -0.5}, {4, 0.5}}), 1},  // the first of a tie: still 0
        {block({}, 3.0), 4},                // up 3 a block
        {block({}, 3.0), 7},
        {block({}, 3.0), 7},                // 10 would leave the range: unchanged
        {block({}, kNaN), 7},
        {block({}, -1e300), 7},             // saturates, and leaves the range
    };
    for (const Step& s : steps) {
        m.setAudio(0, s.in);
        m.run(std::vector<Msg>{});
        EXPECT_EQ(t.getSteps(), s.steps);
    }
    // Starts at a value other than the expected 0, so a read that stores nothing fails the test.
    double own = -1;
    m.getParameter(0)->getValue(own);
    EXPECT_EQ(own, 0.0);
}

} // namespace parameter_modulator_test
} // namespace kestro
