#include "modules/triggers/SampleAndHold.h"

#include "engine/parameters/Parameter.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/MIDIModuleDriver.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/RenderLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kestro {
namespace sample_and_hold_test {

using test::ModuleHarness;

void setType(SampleAndHold& m, int type) {
    Parameter* p = m.getParameter(SampleAndHold::TriggerTypeId);
    p->setValue(static_cast<double>(type));
    m.parameterChanged(SampleAndHold::TriggerTypeId, p);
}

// The signal is the sample index + 1, so a held value names the sample taken.
std::vector<double> ramp(std::size_t n) {
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = static_cast<double>(i + 1);
    return x;
}

TEST(SampleAndHoldTest, IdentityAndPorts) {
    SampleAndHold m;
    EXPECT_EQ(m.getTypeId(), "com.kestro.SampleAndHold");
    EXPECT_EQ(m.getTypeName(), "Sample and Hold");
    EXPECT_EQ(m.getCapabilities(), 124 | 128);
    const Parameter* p = m.getParameter(SampleAndHold::TriggerTypeId);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getName(), "Trigger Type");
    EXPECT_EQ(p->getChoices().size(), 3u);
    EXPECT_TRUE(p->getFlagB());
    ModuleHarness h(m);
    EXPECT_EQ(m.getChannels(DirectionInput)[1].name, "Trigger Input");
    EXPECT_EQ(m.getChannels(DirectionInput)[0].name, "Sample Input Channel 1");
}

// The edge tables: trigger sequence, type, expected held output per sample.
TEST(SampleAndHoldTest, EdgeTables) {
    const struct {
        int type;
        std::vector<double> trigger;
        std::vector<double> want;
    } cases[] = {
        // rising: a trigger already high at the start is taken (armed at creation)
        {0, {1, 1, 0, 1, 0, 0}, {1, 1, 1, 4, 4, 4}},
        // rising with one-sample triggers
        {0, {0, 1, 0, 0, 1, 0}, {0, 2, 2, 2, 5, 5}},
        // falling: 1, 0, -1 takes at the -1
        {1, {1, 0, -1, -1}, {0, 0, 3, 3}},
        // falling: 1, -1, -1, 1, -1 takes at the second and fifth
        {1, {1, -1, -1, 1, -1}, {0, 2, 2, 2, 5}},
        // either: first sample (armed), then the -1 and the final 1
        {2, {1, 0, 0, -1, 0, 1}, {1, 1, 1, 4, 4, 6}},
        // either with nothing connected: only the first sample
        {2, {0, 0, 0}, {1, 1, 1}},
    };
    for (const bool sampleMode : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "type " << c.type << (sampleMode ? " samples" : " blocks"));
            SampleAndHold m;
            setType(m, c.type);
            ModuleHarness h(m, 4, 48000);
            h.setInput(SampleAndHold::SignalIn, ramp(c.trigger.size()));
            h.setInput(SampleAndHold::TriggerIn, c.trigger);
            const auto out = sampleMode ? h.runSamples(c.want.size()) : h.runBlocks(c.want.size());
            for (std::size_t i = 0; i < c.want.size(); ++i)
                EXPECT_EQ(out.samples[0][i], c.want[i]) << i;
        }
}

// A "Trigger Type" beyond the list (loading, OSC and links do not clamp
// it) acts as its nearest entry; it once took nothing at all. Trigger 0, 1,
// 0, -1, 0, 1 takes at the rises (2, 6), the fall (4), or the first sample
// and every sign change (1, 4, 6).
TEST(SampleAndHoldTest, ATypeBeyondTheListActsAsItsNearestEntry) {
    const std::vector<double> rising = {0, 2, 2, 2, 2, 6};
    const std::vector<double> falling = {0, 0, 0, 4, 4, 4};
    const std::vector<double> either = {1, 1, 1, 4, 4, 6};
    const struct {
        double type;
        const std::vector<double>& want;
    } cases[] = {
        {0.0, rising},  {1.0, falling}, {2.0, either},  {3.0, either},   {2.6, either},
        {7.0, either},  {1e10, either}, {-1.0, rising}, {-1e10, rising}, {std::nan(""), rising},
    };
    for (const bool sampleMode : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "type " << c.type << (sampleMode ? " samples" : " blocks"));
            SampleAndHold m;
            Parameter* p = m.getParameter(SampleAndHold::TriggerTypeId);
            p->setValue(c.type);
            m.parameterChanged(SampleAndHold::TriggerTypeId, p);
            ModuleHarness h(m, 4, 48000);
            h.setInput(SampleAndHold::SignalIn, ramp(6));
            h.setInput(SampleAndHold::TriggerIn, {0, 1, 0, -1, 0, 1});
            const auto out = sampleMode ? h.runSamples(6) : h.runBlocks(6);
            for (std::size_t i = 0; i < 6; ++i)
                EXPECT_EQ(out.samples[0][i], c.want[i]) << i;
        }
}

// Rising edge with the trigger unconnected never takes.
TEST(SampleAndHoldTest, UnconnectedRisingTakesNothing) {
    SampleAndHold m;
    ModuleHarness h(m, 16, 48000);
    h.setInput(SampleAndHold::SignalIn, ramp(32));
    const auto out = h.runBlocks(32);
    for (double v : out.samples[0])
        EXPECT_EQ(v, 0.0);
}

// Switching to either edge while the trigger is negative takes at once:
// the change sets the polarity to +1.
TEST(SampleAndHoldTest, SwitchToEitherWhileNegativeTakesNextSample) {
    SampleAndHold m;
    setType(m, 1);
    ModuleHarness h(m, 2, 48000);
    h.setInput(SampleAndHold::SignalIn, ramp(6));
    h.setInput(SampleAndHold::TriggerIn, {-1, -1, -1, -1, -1, -1});
    auto first = h.runBlocks(2).samples[0];
    EXPECT_EQ(first[0], 1.0);
    setType(m, 2);
    auto next = h.runBlocks(2).samples[0];
    EXPECT_EQ(next[0], 3.0);
    EXPECT_EQ(next[1], 3.0);
}

// The same switch made while blocks run on the render thread: the change's
// polarity is never lost under the render thread's own.
TEST(SampleAndHoldTest, SwitchToEitherWhileBlocksRunTakesTheNextSample) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        test::MIDIDriven<SampleAndHold> m;
        setType(m, SampleAndHold::FallingEdge);
        m.setAudio(SampleAndHold::TriggerIn, -1.0);
        m.setAudio(SampleAndHold::SignalIn, 1.0);
        m.runHeld();  // takes 1.0 at the falling edge
        m.setAudio(SampleAndHold::SignalIn, 2.0);
        {
            test::RenderLoop render([&] { m.runHeld(); });
            render.waitBlocks(2);
            setType(m, SampleAndHold::EitherEdge);
            render.waitBlocks(2);
        }
        EXPECT_EQ(m.audioOut(0).back(), 2.0);
    }
}

TEST(SampleAndHoldTest, NoAllocationAfterFirstBlock) {
    SampleAndHold m;
    ModuleHarness h(m, 64, 48000);
    h.setInput(SampleAndHold::TriggerIn, {1, 0, 1});
    h.pullBlock();
    test::AllocationCounter counter;
    h.pullBlock();
    if (test::AllocationCounter::available()) {
        EXPECT_EQ(counter.count(), 0u);
    }
}

} // namespace sample_and_hold_test
} // namespace kestro
