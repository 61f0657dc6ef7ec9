/*
 * Checks that Clip limits audio samples, and value events in builds with VORBEL_HAS_DISCRETE, to a
 * lower bound (parameter 0) and a higher bound (parameter 1). Each test builds the module first
 * and then a ModuleHarness around it, so the harness is destroyed before the module it was given.
 * Input comes from the harness or a linked event source, is pulled through the module and is
 * compared with exact expected values. The allocation tests pull one block before they start to
 * count.
 */
#include "modules/basic/Clip.h"

#include "engine/parameters/Parameter.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/ModuleTestTools.h"
#include "tests/fixtures/ModuleWiring.h"
#include "tests/fixtures/TestModules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kestro {
namespace clip_test {

using test::changeParameter;
using test::ModuleHarness;
using test::sameValue;

constexpr std::int32_t kBlock = 16;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The largest finite float, spelled as a double: both bounds accept the whole finite float range.
constexpr double kFloatMax = 3.4028234663852886e38;

TEST(ClipTest, PortsParametersAndCapabilities) {
    struct Case {
        int flag;
        const char* typeId;
        PortKind kind;
        const char* inputName;
        const char* outputName;
        bool sampleMode;
    };
    std::vector<Case> cases = {
        {0, "com.kestro.Clip", PortKind::Sample, "Sample Input Channel 1", "Sample Output Channel 1", true}};
#if VORBEL_HAS_DISCRETE
    // The constructor flag picks the form: 0 works on samples, 1 on events. Only the sample form
    // reports CapSampleMode.
    cases.push_back(
        {1, "com.kestro.discrete.Clip", PortKind::Discrete, "Discrete Input Port 1", "Discrete Output Port 1", false});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typeId);
        Clip module(c.flag);
        ModuleHarness harness(module, kBlock);
        EXPECT_EQ(module.getTypeId(), c.typeId);
        EXPECT_EQ(module.getTypeName(), "Clip");
        EXPECT_EQ(module.hasCapabilities(CapSampleMode), c.sampleMode);
        EXPECT_FALSE(module.hasCapabilities(CapRandomize));
        EXPECT_TRUE(module.hasCapabilities(CapMIDIControl | CapProcessingMode | CapPresets | CapOffline));
        const auto& in = module.getChannels(DirectionInput);
        const auto& out = module.getChannels(DirectionOutput);
        // Asserted rather than expected, because the lines below index element 0 and must not run
        // on an empty list.
        ASSERT_EQ(in.size(), 1u);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(in[0].kind, c.kind);
        EXPECT_EQ(in[0].name, c.inputName);
        EXPECT_EQ(out[0].name, c.outputName);

        const char* const names[] = {"Lower Bound", "Higher Bound"};
        const double defaults[] = {-1.0, 1.0};
        for (std::int32_t id = 0; id < 2; ++id) {
            Parameter* p = module.getParameter(id);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->getName(), names[id]);
            EXPECT_EQ(p->getType(), TypeDouble);
            EXPECT_EQ(p->getGuiKind(), GuiTextBox);
            EXPECT_TRUE(p->isExported());
            EXPECT_TRUE(p->getFlagB());
            EXPECT_EQ(p->getMin(), -kFloatMax);
            EXPECT_EQ(p->getMax(), kFloatMax);
            EXPECT_EQ(p->getStep(), 0.01);
            EXPECT_EQ(p->getPrecision(), 3);
            double value = 0;
            p->getValue(value);
            EXPECT_EQ(value, defaults[id]);
        }
    }
}

TEST(ClipTest, AudioClipsEverySampleToTheBounds) {
    struct Case {
        const char* name;
        double lower;
        double higher;
        std::vector<double> in;
        std::vector<double> expected;
    };
    // The rows follow one order of tests: below lower gives lower, otherwise above higher gives
    // higher. With lower 2 and higher 1, input 0 gives 2, while input 2 is not below 2 but is
    // above 1 and gives 1. Comparisons with NaN are false, so a NaN sample passes unchanged and a
    // NaN lower bound stops nothing: -7 stays -7, though 7 is still cut to 0.5.
    const Case cases[] = {
        {"default bounds", -1, 1, {-2, -1, 0.5, 1, 3}, {-1, -1, 0.5, 1, 1}},
        {"crossed bounds test the lower first", 2, 1, {0, 1.5, 2, 5, -kInf}, {2, 2, 1, 1, 2}},
        {"infinities and NaN", -1, 1, {kInf, -kInf, kNaN, -0.0}, {1, -1, kNaN, -0.0}},
        {"NaN bound lets everything through on its side", kNaN, 0.5, {-7, 0.25, 7}, {-7, 0.25, 0.5}},
        {"equal bounds", 0.25, 0.25, {-1, 0.25, 1}, {0.25, 0.25, 0.25}},
    };
    for (const Case& c : cases) {
        // Each row runs through a fresh module in whole blocks and again sample by sample, as both
        // ways of pulling must give the same result.
        for (const bool oneSample : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (oneSample ? ", one sample at a time" : ""));
            Clip module;
            ModuleHarness harness(module, kBlock);
            changeParameter(module, 0, c.lower);
            changeParameter(module, 1, c.higher);
            harness.setInput(0, c.in);
            const std::vector<double> out =
                oneSample ? harness.runSamples(c.in.size()).samples[0] : harness.runBlocks(c.in.size()).samples[0];
            // sameValue replaces EXPECT_EQ because one row expects NaN, which is not equal to
            // itself. The cast brings the expected double to the type the module outputs.
            for (std::size_t i = 0; i < c.expected.size(); ++i)
                EXPECT_TRUE(sameValue(out[i], static_cast<Sample>(c.expected[i]))) << i << ": " << out[i];
        }
    }
}

TEST(ClipTest, AllParametersCallTakesBothBounds) {
    Clip module;
    ModuleHarness harness(module, kBlock);
    module.setParameter(module.getParameter(0), 0.0);
    module.setParameter(module.getParameter(1), 0.5);
    // The notification names no parameter, so the module has to read both bounds itself. -3
    // becoming 0 and 3 becoming 0.5 show that neither was missed.
    module.parameterChanged(ParamAllChanged, nullptr);
    harness.setInput(0, {-3, 0.25, 3});
    const std::vector<double> out = harness.runBlocks(3).samples[0];
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0.25);
    EXPECT_EQ(out[2], 0.5);
}

TEST(ClipTest, NoAllocationWhileProcessingAudio) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";
    Clip module;
    ModuleHarness harness(module, kBlock);
    // 256 samples cover the nine blocks of 16 pulled here, and 5 lies above the default bound of
    // 1, so the counted blocks really clip.
    harness.setInput(0, std::vector<double>(256, 5));
    harness.pullBlock();
    test::AllocationCounter counter;
    for (int b = 0; b < 8; ++b)
        harness.pullBlock();
    EXPECT_EQ(counter.count(), 0u);
}

#if VORBEL_HAS_DISCRETE

// Fields not set here keep the defaults of DiscreteEvent; a test that needs more sets them on the
// returned event.
DiscreteEvent valueEvent(std::uint32_t offset, double value, std::int32_t kind = DiscreteEvent::kValue) {
    DiscreteEvent e;
    e.kind = kind;
    e.offset = offset;
    e.value = value;
    return e;
}

TEST(ClipTest, DiscreteClipsValueEventsAndDropsOthers) {
    test::EventSource source;
    Clip module(1);
    ModuleHarness harness(module, kBlock);
    ASSERT_TRUE(source.init(&harness.context(), harness.context().getDSPInfo()));
    test::linkModules(source, 1, module, 0);

    DiscreteEvent marked = valueEvent(3, 7);
    // Distinct non-zero bytes make a payload that was lost, shifted or reset visible. The three
    // fields below do the same for the rest of the event.
    for (std::size_t i = 0; i < sizeof(marked.payload); ++i)
        marked.payload[i] = static_cast<std::uint8_t>(i + 1);
    marked.inputIndex = 5;
    marked.inputPosition = 6;
    marked.reserved = 0x1234;
    // Two events share offset 5. The one of kind 2 must go, so the survivor there is -4 clipped to
    // -1, not 0.5. With the kNoValue event at 13 dropped as well, six events become four.
    source.discrete = {marked, valueEvent(5, 0.5, 2), valueEvent(5, -4), valueEvent(9, kNaN), valueEvent(12, 0.25),
                       valueEvent(13, 9, DiscreteEvent::kNoValue)};

    std::vector<DiscreteEvent> out;
    module.getDiscreteOutput(&module.getChannels(DirectionOutput)[0], 0, out);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].offset, 3u);
    EXPECT_EQ(out[0].value, 1.0);
    EXPECT_EQ(out[0].kind, DiscreteEvent::kValue);
    for (std::size_t i = 0; i < sizeof(marked.payload); ++i)
        ASSERT_EQ(out[0].payload[i], marked.payload[i]) << i;
    EXPECT_EQ(out[0].inputIndex, 5u);
    EXPECT_EQ(out[0].inputPosition, 6u);
    EXPECT_EQ(out[0].reserved, 0x1234u);
    EXPECT_EQ(out[1].offset, 5u);
    EXPECT_EQ(out[1].value, -1.0);
    EXPECT_EQ(out[2].offset, 9u);
    EXPECT_TRUE(std::isnan(out[2].value));
    EXPECT_EQ(out[3].offset, 12u);
    EXPECT_EQ(out[3].value, 0.25);
}

TEST(ClipTest, DiscreteFollowsTheBoundsAcrossBlocks) {
    Clip module(1);
    ModuleHarness harness(module, kBlock);
    changeParameter(module, 0, 0);
    changeParameter(module, 1, 10);
    // Times count from the start of the run: with blocks of 16, time 20 is offset 4 of the second
    // block and 40 is offset 8 of the third. The results must come back at the same absolute
    // times, with -5 raised to 0 and 50 cut to 10.
    harness.setDiscreteInput(0, {{2, -5, 0}, {20, 5, 0}, {40, 50, 0}});
    const std::vector<test::TimedEvent> out = harness.runBlocks(3 * kBlock).events[0];
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].time, 2u);
    EXPECT_EQ(out[0].value, 0);
    EXPECT_EQ(out[1].time, 20u);
    EXPECT_EQ(out[1].value, 5);
    EXPECT_EQ(out[2].time, 40u);
    EXPECT_EQ(out[2].value, 10);
}

TEST(ClipTest, NoAllocationWhileProcessingEvents) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";
    Clip module(1);
    ModuleHarness harness(module, kBlock);
    // An event on every sample, every fourth of a kind that is dropped.
    std::vector<test::TimedEvent> in;
    // The values cycle from -4 to 4, so events fall below, inside and above the default bounds of
    // -1 and 1.
    for (std::uint64_t t = 0; t < 40 * kBlock; ++t)
        in.push_back({t, static_cast<double>(t % 9) - 4.0, t % 4 == 3 ? DiscreteEvent::kNoValue : DiscreteEvent::kValue});
    harness.setDiscreteInput(0, in);
    harness.pullBlock();
    test::AllocationCounter counter;
    for (int b = 0; b < 8; ++b)
        harness.pullBlock();
    EXPECT_EQ(counter.count(), 0u);
    // The tenth block brings 16 events; the four with t % 4 == 3 are dropped, which leaves 12. It
    // also shows that events still flow after the counted blocks.
    EXPECT_EQ(harness.runBlocks(kBlock).events[0].size(), 12u);
}

TEST(ClipTest, DiscreteVariantHasNoOneSampleForm) {
    Clip module(1);
    ModuleHarness harness(module, kBlock);
    // This goes with the missing CapSampleMode of the event form: asked for two single samples, it
    // yields no events.
    EXPECT_TRUE(test::pullEventSamples(module, 0, 0, 2).empty());
}

#endif

} // namespace clip_test
} // namespace kestro
