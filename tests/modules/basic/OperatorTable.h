#pragma once

#include "engine/module/DiscreteEvent.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/ModuleTestTools.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What the tests of the two-input operators share: a table of operand
// pairs (l, r) with one expected value per operator, run through the module
// in blocks, one sample at a time and as events, and the checks of the
// events a discrete variant sends.

namespace kestro::operator_table {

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

// Every operator (choice 0 set to op) over every case, in blocks and one
// sample at a time: check(op, case, output) for each case.
template <class M, class Case, std::size_t N, class Check>
void checkAudioTable(std::int32_t operators, const char* const* names, const Case (&cases)[N], std::int32_t block,
                     Check&& check) {
    for (std::int32_t op = 0; op < operators; ++op) {
        for (const bool oneSample : {false, true}) {
            SCOPED_TRACE(std::string(names[op]) + (oneSample ? " one sample at a time" : " in blocks"));
            M module;
            test::ModuleHarness harness(module, block);
            test::changeParameter(module, 0, op);
            harness.setInput(0, operands(cases, true));
            harness.setInput(1, operands(cases, false));
            const std::vector<double> out = oneSample ? harness.runSamples(N).samples[0] : harness.runBlocks(N).samples[0];
            ASSERT_GE(out.size(), N);
            for (std::size_t i = 0; i < N; ++i)
                check(op, cases[i], out[i]);
        }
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
