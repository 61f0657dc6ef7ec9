#include "modules/triggers/GateTriggerDivider.h"
#include "modules/triggers/GateTriggerSequencer.h"

#include "engine/parameters/Parameter.h"
#include "tests/fixtures/MIDIModuleDriver.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/RenderLoop.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kestro {
namespace gate_trigger_sequencer_test {

using test::ModuleHarness;

void set(Vorbel& m, std::int32_t id, std::int32_t v) {
    Parameter* p = m.getParameter(id);
    p->setValue(v);
    m.parameterChanged(id, p);
}

// Triggers of 1.0 every `period` samples, the value of trigger k being k + 1
// so that a passed pulse names itself.
std::vector<double> triggers(std::size_t count, std::size_t period) {
    std::vector<double> x(count * period, 0.0);
    for (std::size_t k = 0; k < count; ++k)
        x[k * period] = static_cast<double>(k + 1);
    return x;
}

// Which pulses (by their value) came through, in order.
std::vector<double> passed(const std::vector<double>& y, std::size_t period) {
    std::vector<double> out;
    for (std::size_t i = 0; i < y.size(); i += period)
        if (y[i] > 0)
            out.push_back(y[i]);
    return out;
}

TEST(GateTriggerSequencerTest, IdentityPortsAndParameters) {
    GateTriggerSequencer m(32);
    EXPECT_EQ(m.getTypeId(), "com.kestro.GateTriggerSequencer_32");
    EXPECT_EQ(m.getTypeName(), "Gate/Trigger Sequencer");
    EXPECT_EQ(m.getCapabilities(), 124 | 128);
    EXPECT_EQ(m.getParameter(0)->getName(), "Step Active  0");
    EXPECT_EQ(m.getParameter(31)->getName(), "Step Active 31");
    EXPECT_EQ(m.getParameter(32)->getName(), "Start Point");
    EXPECT_EQ(m.getParameter(33)->getName(), "End Point");
    ModuleHarness h(m);
    EXPECT_EQ(m.getChannels(DirectionInput)[0].name, "Gate/Trigger Input");
    EXPECT_EQ(m.getChannels(DirectionInput)[1].name, "Sequence Reset Trigger Input");
    EXPECT_EQ(m.getChannels(DirectionOutput)[0].name, "Gate/Trigger Output");

    GateTriggerDivider d;
    EXPECT_EQ(d.getTypeId(), "com.kestro.GateTriggerDivider");
    ModuleHarness hd(d);
    EXPECT_EQ(d.getChannels(DirectionInput)[1].name, "Counter Reset Trigger Input");
    EXPECT_EQ(d.getChannels(DirectionOutput)[0].name, "Divided Output");
}

// Steps 1, 3 and 4 (indexes) on: without a reset the first pulse plays
// index 1, then 2, 3, ... up to the end and round to the start.
TEST(GateTriggerSequencerTest, StepOrderForwardsAndBackwards) {
    const struct {
        int start, end;
        std::vector<int> on;
        bool resetFirst;
        std::vector<double> want;  // values of the pulses that pass
    } cases[] = {
        // forward 1..4, indexes 1, 2, 3, 0, 1, 2, 3, 0 for pulses 1..8
        {1, 4, {0, 1, 3}, false, {1, 3, 4, 5, 7, 8}},
        // backward 5 -> 3: indexes 4, 3, 2, 4, 3, 2 after a reset with a high gate
        {5, 3, {4}, true, {1, 4, 7}},
        // equal points: every pulse plays that one step
        {2, 2, {1}, false, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const bool sampleMode : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.start << "->" << c.end);
            GateTriggerSequencer m(8);
            for (int s : c.on)
                set(m, s, 1);
            set(m, m.startPointId(), c.start);
            set(m, m.endPointId(), c.end);
            ModuleHarness h(m, 8, 48000);
            const std::vector<double> gate = triggers(8, 4);
            h.setInput(GateTriggerSequencer::GateIn, gate);
            std::vector<double> reset(gate.size(), 0.0);
            if (c.resetFirst)
                reset[0] = 1.0;
            h.setInput(GateTriggerSequencer::ResetIn, reset);
            const auto y = (sampleMode ? h.runSamples(gate.size()) : h.runBlocks(gate.size())).samples[0];
            EXPECT_EQ(passed(y, 4), c.want);
        }
}

// A passed gate holds its first sample's value while high, then 0; a
// constant gate is one pulse; only a reset of exactly 1.0 resets.
TEST(GateTriggerSequencerTest, GateValuesAndResets) {
    GateTriggerSequencer m(4);
    for (int s = 0; s < 4; ++s)
        set(m, s, 1);
    ModuleHarness h(m, 16, 48000);
    h.setInput(GateTriggerSequencer::GateIn, {0.5, 0.9, 0.7, 0, 0.3, 0.3, 0.3, 0.3});
    h.setInput(GateTriggerSequencer::ResetIn, {0, 0, 0, 0, 0.999, 2.0, 0, 0});
    const auto y = h.runBlocks(16).samples[0];
    const std::vector<double> want = {0.5, 0.5, 0.5, 0, 0.3, 0.3, 0.3, 0.3, 0, 0};
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(y[i], static_cast<double>(static_cast<Sample>(want[i]))) << i;
    EXPECT_EQ(m.currentStep(), 2);
}

// A stored start or end point outside 1..N is kept inside the steps.
TEST(GateTriggerSequencerTest, StoredPointsOutOfRangeStayInsideTheSteps) {
    GateTriggerSequencer m(4);
    set(m, 0, 1);
    set(m, 3, 1);
    set(m, m.startPointId(), 1000);
    set(m, m.endPointId(), -5);
    ModuleHarness h(m, 8, 48000);
    h.setInput(GateTriggerSequencer::GateIn, triggers(6, 2));
    h.setInput(GateTriggerSequencer::ResetIn, {1.0});
    const auto y = h.runBlocks(12).samples[0];
    for (double v : y)
        EXPECT_TRUE(v >= 0.0 && v <= 6.0);
    EXPECT_GE(m.currentStep(), 0);
    EXPECT_LT(m.currentStep(), 4);
}

// Points at the ends of the int range are the first or last step: the
// lowest plays as 1 does, the highest as N does.
TEST(GateTriggerSequencerTest, StoredPointsAtTheIntLimitsAreTheEndSteps) {
    auto run = [](std::int32_t start, std::int32_t end) {
        GateTriggerSequencer m(4);
        set(m, 0, 1);
        set(m, 2, 1);
        set(m, m.startPointId(), start);
        set(m, m.endPointId(), end);
        ModuleHarness h(m, 8, 48000);
        h.setInput(GateTriggerSequencer::GateIn, triggers(8, 2));
        h.setInput(GateTriggerSequencer::ResetIn, {1.0});
        return h.runBlocks(16).samples[0];
    };
    EXPECT_EQ(run(INT32_MIN, 4), run(1, 4));
    EXPECT_EQ(run(1, INT32_MIN), run(1, 1));
    EXPECT_EQ(run(INT32_MAX, 1), run(4, 1));
    EXPECT_NE(run(1, 4), run(4, 1));
}

// "Divide by" 3: triggers 3, 6, 9 pass; a reset after trigger 4 makes 7
// and 10 pass.
TEST(GateTriggerDividerTest, DividesAndResets) {
    for (const bool withReset : {false, true}) {
        GateTriggerDivider d;
        set(d, GateTriggerDivider::DivideById, 3);
        ModuleHarness h(d, 16, 48000);
        const std::vector<double> gate = triggers(10, 4);
        h.setInput(GateTriggerDivider::GateIn, gate);
        std::vector<double> reset(gate.size(), 0.0);
        if (withReset)
            reset[3 * 4 + 2] = 1.0;
        h.setInput(GateTriggerDivider::ResetIn, reset);
        const auto y = h.runBlocks(gate.size()).samples[0];
        EXPECT_EQ(passed(y, 4), withReset ? std::vector<double>({3, 7, 10}) : std::vector<double>({3, 6, 9}));
    }
}

// "Divide by" set while blocks run on the render thread restarts the
// count, whatever the render thread is doing when the change lands.
TEST(GateTriggerDividerTest, ADivisorSetWhileBlocksRunRestartsTheCount) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        test::MIDIDriven<GateTriggerDivider> d;
        set(d, GateTriggerDivider::DivideById, 4);
        // Two pulses counted, then blocks without pulses.
        const std::vector<double> two = triggers(2, 4);
        d.setAudio(GateTriggerDivider::GateIn, two);
        d.runHeld();
        d.setAudio(GateTriggerDivider::GateIn, 0.0);
        {
            test::RenderLoop render([&] { d.runHeld(); });
            render.waitBlocks(2);
            set(d, GateTriggerDivider::DivideById, 3);
            render.waitBlocks(2);
        }
        // Counted from the change: of six pulses the third and the sixth pass.
        d.setAudio(GateTriggerDivider::GateIn, triggers(6, 4));
        d.runHeld();
        EXPECT_EQ(passed(d.audioOut(0), 4), std::vector<double>({3, 6}));
    }
}

} // namespace gate_trigger_sequencer_test
} // namespace kestro
