#pragma once

#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/ModuleTestTools.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// What the tests of the one-input maths twins (an audio and a discrete
// variant, one "Operator" choice) check alike: their shape, no allocation
// while processing, and a block full of events.

namespace kestro::one_input_checks {

// The variant's type, capabilities, one port in and out of `kind`, and the
// "Operator" choice (0 to max, the choices given); the choice parameter.
inline Parameter* expectTwinShape(Vorbel& module, const char* typeId, const char* typeName, PortKind kind,
                                  double max, const ChoiceList& choices) {
    EXPECT_EQ(module.getTypeId(), typeId);
    EXPECT_EQ(module.getTypeName(), typeName);
    EXPECT_EQ(module.getCapabilities(),
              CapMIDIControl | CapProcessingMode | CapRandomize | CapPresets | CapOffline | CapSampleMode);
    const auto& in = module.getChannels(DirectionInput);
    const auto& out = module.getChannels(DirectionOutput);
    EXPECT_EQ(in.size(), 1u);
    EXPECT_EQ(out.size(), 1u);
    if (in.size() != 1 || out.size() != 1)
        return nullptr;
    EXPECT_EQ(in[0].kind, kind);
    EXPECT_EQ(out[0].kind, kind);
    Parameter* op = module.getParameter(0);
    EXPECT_NE(op, nullptr);
    if (!op)
        return nullptr;
    EXPECT_EQ(op->getName(), "Operator");
    EXPECT_EQ(op->getGuiKind(), GuiChoice);
    EXPECT_TRUE(op->isExported());
    EXPECT_EQ(op->getMin(), 0.0);
    EXPECT_EQ(op->getMax(), max);
    EXPECT_EQ(op->getChoices(), choices);
    return op;
}

// Reporting all parameters (as at initialisation) with the choice set to
// `choice` takes the value but keeps the name the module had.
inline void expectAllChangedKeepsTheName(Vorbel& module, const test::FakeVorbelContext& context, std::int32_t choice) {
    const std::string initial = module.getName();
    module.setParameter(module.getParameter(0), choice);
    module.parameterChanged(ParamAllChanged, nullptr);
    EXPECT_EQ(test::requestedName(context, module), initial);
}

// Each choice in turn names the module names[c].
inline void expectChoiceNames(Vorbel& module, const test::FakeVorbelContext& context, std::int32_t choices,
                              const char* const* names) {
    for (std::int32_t c = 0; c < choices; ++c) {
        test::changeParameter(module, 0, c);
        EXPECT_EQ(test::requestedName(context, module), names[c]) << c;
    }
}

// The renaming test of a twin's audio variant M: the choice `taken`, set by
// a report of all parameters, keeps the name and maps `in` to `out`; each
// choice names the module names[c]; an index past either end keeps the last
// choice, its name, and its mapping of `lastIn` to `lastOut`.
struct RenameCheck {
    std::int32_t taken;
    double in;
    double out;
    double lastIn;
    double lastOut;
};

template <class M>
void expectChoicesRenameTheModule(std::int32_t choices, const char* const* names, std::int32_t block,
                                  const RenameCheck& check) {
    M module;
    test::ModuleHarness harness(module, block);
    expectAllChangedKeepsTheName(module, harness.context(), check.taken);
    harness.setInput(0, {check.in});
    EXPECT_EQ(harness.runBlocks(1).samples[0][0], check.out);
    expectChoiceNames(module, harness.context(), choices, names);
    for (const double unknown : {static_cast<double>(choices), -1.0}) {
        SCOPED_TRACE(unknown);
        test::changeParameter(module, 0, unknown);
        EXPECT_EQ(test::requestedName(harness.context(), module), names[choices - 1]);
        harness.setInput(0, std::vector<double>(harness.time() + 1, check.lastIn));
        EXPECT_EQ(harness.runSamples(1).samples[0][0], check.lastOut);
    }
}

// Every choice in turn on a fresh audio module (setUp(module) after the
// choice), the inputs looped: no allocation in four blocks after the first.
template <class M, class SetUp>
void expectNoAllocationForEveryChoice(std::int32_t choices, const char* const* names, const std::vector<double>& inputs,
                                      std::int32_t block, SetUp&& setUp) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";
    for (std::int32_t c = 0; c < choices; ++c) {
        M module;
        test::ModuleHarness harness(module, block);
        test::changeParameter(module, 0, c);
        setUp(module);
        harness.setInput(0, inputs);
        harness.pullBlock();
        test::AllocationCounter counter;
        for (int b = 0; b < 4; ++b)
            harness.pullBlock();
        EXPECT_EQ(counter.count(), 0u) << names[c];
    }
}

#if VORBEL_HAS_DISCRETE

// An event on every sample of a large block: the output port holds them
// all in the room it was given. The discrete M with `choice`, the events'
// values from value(t); the last event sent.
template <class M, class Value>
double expectBurstWithoutAllocation(std::int32_t choice, Value&& value) {
    constexpr std::int32_t kBurstBlock = 4096;
    M module(1);
    test::ModuleHarness harness(module, kBurstBlock);
    test::changeParameter(module, 0, choice);
    std::vector<test::TimedEvent> in;
    // From the second block on, so the counted block is not the harness's first.
    for (std::uint64_t t = kBurstBlock; t < 3 * kBurstBlock; ++t)
        in.push_back({t, value(t), DiscreteEvent::kValue});
    harness.setDiscreteInput(0, in);
    test::expectSecondBlockAllocatesNothing(harness);
    const auto events = harness.runBlocks(kBurstBlock).events[0];
    EXPECT_EQ(events.size(), static_cast<std::size_t>(kBurstBlock));
    return events.empty() ? 0.0 : events.back().value;
}

#endif

} // namespace kestro::one_input_checks
