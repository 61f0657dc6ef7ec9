#pragma once

#include "engine/module/DiscreteEvent.h"
#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/ModuleTestTools.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the tests of the two-operand operators (the binary operators and the
// logic gate) share: a table of operand pairs (l, r) with one expected value
// per operator, run through the module in blocks, one sample at a time and
// as events, the checks of the events a discrete variant sends, and the
// checks of their ports and "Operator" choice.

namespace kestro::operator_table {

// A row of a case table: the operands and one expected value per operator,
// in choice order.
template <class Value, std::size_t Operators>
struct OperandCase {
    double l;
    double r;
    Value expected[Operators];
};

template <class Case, std::size_t N>
std::vector<double> operands(const Case (&cases)[N], bool left) {
    std::vector<double> v;
    for (const Case& c : cases)
        v.push_back(left ? c.l : c.r);
    return v;
}

template <class Case>
std::string describe(const Case& c) {
    return std::to_string(c.l) + " and " + std::to_string(c.r);
}

// Every operator (choice 0 set to op) over the N cases of the table, in
// blocks and one sample at a time, the inputs set by feed(harness):
// check(op, i, output) for each case i.
template <class M, class Case, std::size_t N, class Feed, class Check>
void checkAudioTable(std::int32_t operators, const char* const* names, const Case (&)[N], std::int32_t block,
                     Feed&& feed, Check&& check) {
    for (std::int32_t op = 0; op < operators; ++op) {
        for (const bool oneSample : {false, true}) {
            SCOPED_TRACE(std::string(names[op]) + (oneSample ? " one sample at a time" : " in blocks"));
            M module;
            test::ModuleHarness harness(module, block);
            test::changeParameter(module, 0, op);
            feed(harness);
            const std::vector<double> out = oneSample ? harness.runSamples(N).samples[0] : harness.runBlocks(N).samples[0];
            ASSERT_GE(out.size(), N);
            for (std::size_t i = 0; i < N; ++i)
                check(op, i, out[i]);
        }
    }
}

// The same with the operands on inputs 0 and 1: check(op, case, output).
template <class M, class Case, std::size_t N, class Check>
void checkAudioTable(std::int32_t operators, const char* const* names, const Case (&cases)[N], std::int32_t block,
                     Check&& check) {
    checkAudioTable<M>(
        operators, names, cases, block,
        [&](test::ModuleHarness& harness) {
            harness.setInput(0, operands(cases, true));
            harness.setInput(1, operands(cases, false));
        },
        [&](std::int32_t op, std::size_t i, double out) { check(op, cases[i], out); });
}

// Two inputs and one output, all of `kind`, named left, right and result.
inline void expectTwoOperandPorts(Vorbel& module, PortKind kind, const char* left, const char* right,
                                  const char* result) {
    const auto& in = module.getChannels(DirectionInput);
    const auto& out = module.getChannels(DirectionOutput);
    ASSERT_EQ(in.size(), 2u);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(in[0].kind, kind);
    EXPECT_EQ(in[1].kind, kind);
    EXPECT_EQ(out[0].kind, kind);
    EXPECT_EQ(in[0].name, left);
    EXPECT_EQ(in[1].name, right);
    EXPECT_EQ(out[0].name, result);
}

// The exported "Operator" choice with the panel's flag, up to max, listing
// the choices given.
inline void expectOperatorChoice(const Parameter& op, double max, const ChoiceList& choices) {
    EXPECT_EQ(op.getName(), "Operator");
    EXPECT_EQ(op.getGuiKind(), GuiChoice);
    EXPECT_TRUE(op.isExported());
    EXPECT_TRUE(op.getFlagB());
    EXPECT_EQ(op.getMax(), max);
    EXPECT_EQ(op.getChoices(), choices);
}

// Each choice from the last down to the first names the module names[c]:
// downwards, so the first step already moves off the initial choice 0.
inline void expectChoiceNamesDownwards(Vorbel& module, const test::FakeVorbelContext& context, std::int32_t choices,
                                       const char* const* names) {
    for (std::int32_t c = choices - 1; c >= 0; --c) {
        test::changeParameter(module, 0, c);
        EXPECT_EQ(test::requestedName(context, module), names[c]) << c;
    }
}

#if VORBEL_HAS_DISCRETE

inline test::TimedEvent eventAt(std::uint64_t time, double value) {
    return test::TimedEvent{time, value, DiscreteEvent::kValue};
}

struct Timed {
    std::uint64_t time;
    double value;
};

// The value events got, at the times and with the values expected; values
// are compared by same(got, expected).
template <class Same>
void expectEvents(const std::vector<test::TimedEvent>& got, const std::vector<Timed>& expected, Same&& same) {
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].time, expected[i].time) << i;
        EXPECT_TRUE(same(got[i].value, expected[i].value)) << i << ": " << got[i].value;
        EXPECT_EQ(got[i].kind, DiscreteEvent::kValue) << i;
    }
}

// One operand of every case as an event at the case's index.
template <class Case, std::size_t N>
std::vector<test::TimedEvent> operandEvents(const Case (&cases)[N], bool left) {
    std::vector<test::TimedEvent> v;
    for (std::size_t i = 0; i < N; ++i)
        v.push_back(eventAt(i, left ? cases[i].l : cases[i].r));
    return v;
}

// The discrete variant of M with operator op over the two event inputs
// (the right one connected only when asked) for `frames` samples; the
// events it sent.
template <class M>
std::vector<test::TimedEvent> runEvents(std::int32_t op, const std::vector<test::TimedEvent>& left,
                                        const std::vector<test::TimedEvent>& right, bool connectRight,
                                        std::size_t frames, std::int32_t block) {
    M module(1);
    test::ModuleHarness harness(module, block);
    test::changeParameter(module, 0, op);
    harness.setDiscreteInput(0, left);
    if (connectRight)
        harness.setDiscreteInput(1, right);
    return harness.runBlocks(frames).events[0];
}

// Every operator over the table as events, case i at time i on both
// inputs: an event at i valued expected(op, case i), none where that is
// empty; values compared by same(got, expected).
template <class M, class Case, std::size_t N, class Expected, class Same>
void checkEventTable(std::int32_t operators, const char* const* names, const Case (&cases)[N], std::int32_t block,
                     Expected&& expected, Same&& same) {
    const std::vector<test::TimedEvent> left = operandEvents(cases, true);
    const std::vector<test::TimedEvent> right = operandEvents(cases, false);
    for (std::int32_t op = 0; op < operators; ++op) {
        SCOPED_TRACE(names[op]);
        std::vector<Timed> want;
        for (std::size_t i = 0; i < N; ++i)
            if (const std::optional<double> value = expected(op, cases[i]))
                want.push_back({i, *value});
        expectEvents(runEvents<M>(op, left, right, true, 2 * static_cast<std::size_t>(block), block), want, same);
    }
}

// How a discrete variant answers given events: operator op over the two
// inputs, the right one connected only when asked.
struct EventCase {
    const char* name;
    std::int32_t op;
    std::vector<test::TimedEvent> left;
    std::vector<test::TimedEvent> right;
    bool connectRight;
    std::vector<Timed> expected;
};

// Each case run for `frames` samples; values compared by same(got, expected).
template <class M, std::size_t N, class Same>
void checkEventCases(const EventCase (&cases)[N], std::size_t frames, std::int32_t block, Same&& same) {
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.name);
        expectEvents(runEvents<M>(c.op, c.left, c.right, c.connectRight, frames, block), c.expected, same);
    }
}

// The allocation tests' events: the left input every 3 samples (value
// leftValue(t)), the right every 5 (value 2), over 40 blocks; the harness
// has run the 15 blocks after which the pattern repeats, so every vector
// has its room.
template <class LeftValue>
void feedRepeatingEvents(test::ModuleHarness& harness, std::int32_t block, LeftValue&& leftValue) {
    const auto end = static_cast<std::uint64_t>(block) * 40;
    std::vector<test::TimedEvent> left, right;
    for (std::uint64_t t = 0; t < end; t += 3)
        left.push_back(eventAt(t, leftValue(t)));
    for (std::uint64_t t = 1; t < end; t += 5)
        right.push_back(eventAt(t, 2));
    harness.setDiscreteInput(0, left);
    harness.setDiscreteInput(1, right);
    for (int b = 0; b < 15; ++b)
        harness.pullBlock();
}

#endif

} // namespace kestro::operator_table
