/*
 * Checks the gate that a trigger opens for a given number of samples. Each case runs through a
 * whole block and again one sample at a time, and both must give the same result. Gate time is an
 * input signal like the trigger, so it is supplied with every sample.
 */
#include "modules/values/TriggerToGate.h"

#include "tests/modules/values/ValuesTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace kestro::test {
namespace trigger_to_gate_test {

using namespace values_support;

TEST(TriggerToGateTest, GatesFromTriggersBlockAndSampleAlike) {
    struct Case {
        const char* what;
        std::vector<double> triggers;
        double gateTime;
        std::vector<double> expected;  // the first samples; the rest of the block is 0
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // In the first case the trigger at 1 restarts the count of 3, so the gate covers samples 0 to
    // 3 instead of ending after 2. With a gate time of 1, a trigger on the very next sample is
    // lost, while the one at 3 opens a new gate.
    const std::vector<Case> cases = {
        {"restart inside the gate", {1, 1, 0, 0, 0, 0}, 3, {1, 1, 1, 1, 0, 0}},
        {"one-sample gate loses the second trigger", {1, 1, 0, 1, 0}, 1, {1, 0, 0, 1, 0}},
        {"gate time truncates", {1, 0, 0, 0}, 2.9, {1, 1, 0, 0}},
        {"gate time 0 gives nothing", {1, 0, 1, 0}, 0, {0, 0, 0, 0}},
        {"negative gate time gives nothing", {1, 0, 1, 0}, -3, {0, 0, 0, 0}},
        {"only exactly 1.0 triggers", {0.5, 2, -1, 0}, 5, {0, 0, 0, 0}},
        {"a NaN gate time reads 0", {1, 0, 0}, nan, {0, 0, 0}},
        {"a huge gate time stays open", {1, 0, 0, 0}, 1e300, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ValuesDriven<TriggerToGate> block;
        block.setAudio(TriggerToGate::TriggerIn, c.triggers);
        block.setAudio(TriggerToGate::GateTimeIn, c.gateTime);
        block.runHeld();
        const std::vector<double> out = block.audioOut(0);
        // A fresh module, so no open gate carries over from the block run; its own state must last
        // from one call to the next.
        ValuesDriven<TriggerToGate> single;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(out[i], c.expected[i]) << "sample " << i;
            EXPECT_EQ(single.sample({c.triggers[i], c.gateTime})[0], c.expected[i]) << "sample " << i;
        }
    }
}

TEST(TriggerToGateTest, HasNoWindowAndNamesItsPorts) {
    ValuesDriven<TriggerToGate> m;
    EXPECT_EQ(m.getGuiState(), 2);
    EXPECT_EQ(m.getChannels(DirectionInput)[1].name, "Gate Time In Samples");
    EXPECT_EQ(m.getChannels(DirectionOutput)[0].name, "Gate Output");
}

} // namespace trigger_to_gate_test
} // namespace kestro::test
