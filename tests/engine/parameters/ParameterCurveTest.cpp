/*
 * Checks the mapping between a parameter's value and its normalised position, and the operations
 * that depend on it: changing the user range, changing the hard range and stepping. Each curve
 * maps in both directions, usually over the user range, and cases with no real result or an empty
 * range fall back to 0. Narrowing the user range uses the same mapping to move a value that no
 * longer fits. Most tests are tables whose rows build a fresh parameter, act on it once, and
 * compare the returned flag as well as the resulting state.
 */
#include "engine/parameters/Parameter.h"

#include "tests/engine/parameters/ParameterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace kestro {
namespace parameter_curve_test {

using test::makeBool;
using test::makeDouble;
using test::makeInt;
using test::makeText;
using test::saved;

// One point on a curve: x is the position, value what it maps to over lo to hi.
struct CurveCase {
    const char* what;
    ParameterCurve curve;
    double lo, hi;
    double x;
    double value;
    bool roundTrip; // value normalises back to x
};

TEST(ParameterCurves, MapBothWaysOverTheUserRange) {
    // The decibel curve is linear in gain. Its middle is the mean of gain 1 at 0 dB and gain
    // 10^0.3, about 1.995, at 6 dB; that mean, about 1.498, is then turned back into decibels.
    const double dbMid = 20.0 * std::log10((1.0 + std::pow(10.0, 0.3)) / 2.0); // about 3.53
    // Frequency is 20 * 2^(10x) whatever the range, so 0.5 gives 20 * 32 = 640. Steps over 0 to 4
    // have five equal slots: 0.39 * 5 = 1.95 is cut to 1, 0.99 * 5 = 4.95 to 4, and 1.0 would give
    // 5 but is capped at 4. Going back, 1 becomes 1/4 = 0.25 and not 0.39, so such rows cannot
    // round trip. At x = -2 the decibel gain is 1 - 2 * 0.995, which is negative, and the bottom
    // of the range is returned.
    const CurveCase cases[] = {
        {"linear", CurveLinear, 0, 10, 0.25, 2.5, true},
        {"linear offset", CurveLinear, -10, 10, 0.75, 5.0, true},
        {"square", CurveSquare, 0, 10, 0.5, 2.5, true},
        {"cube", CurveCube, 0, 8, 0.5, 1.0, true},
        {"cube gain", CurveCubeGain, 0, 8, 0.5, 1.0, true},
        {"frequency bottom", CurveFrequency, 0, 1, 0.0, 20.0, true},
        {"frequency middle", CurveFrequency, 0, 1, 0.5, 640.0, true},
        {"frequency top ignores the range", CurveFrequency, 100, 200, 1.0, 20480.0, true},
        {"decibel bottom", CurveDecibel, 0, 6, 0.0, 0.0, true},
        {"decibel top", CurveDecibel, 0, 6, 1.0, 6.0, true},
        {"decibel middle", CurveDecibel, 0, 6, 0.5, dbMid, true},
        {"steps top is capped", CurveSteps, 0, 4, 1.0, 4.0, true},
        {"steps near the top", CurveSteps, 0, 4, 0.99, 4.0, false},
        {"steps middle", CurveSteps, 0, 4, 0.5, 2.0, true},
        {"steps truncate", CurveSteps, 0, 4, 0.39, 1.0, false},
        // Outside the user range nothing clamps; below it the square curve
        // has no real position and gives the bottom.
        {"linear above the range", CurveLinear, 0, 10, 1.5, 15.0, true},
        {"cube below the range", CurveCube, 0, 8, -0.5, -1.0, true},
        {"decibel with no logarithm", CurveDecibel, 0, 6, -2.0, 0.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = makeDouble(0.0, c.lo, c.hi, c.curve);
        double v = -1.0;
        ASSERT_TRUE(p->normalizedToValue(v, c.x));
        EXPECT_NEAR(v, c.value, 1e-9);
        if (c.roundTrip) {
            // Sets the exact expected value, so the way back is tested without errors from the way
            // there. Rows outside the range rely on setValue not clamping: 15.0 must give 1.5.
            p->setValue(c.value);
            EXPECT_NEAR(p->valueToNormalized(), c.x, 1e-9);
        }
    }
}

// The square root of -0.5 and the logarithm of zero or a negative number have no finite real
// result, and NaN spreads through arithmetic. Each must come out as exactly 0.0, so that no NaN or
// infinity reaches a caller.
TEST(ParameterCurves, PositionsWithoutARealNumberNormaliseToTheBottom) {
    const struct {
        const char* what;
        ParameterCurve curve;
        double value;
    } cases[] = {
        {"square below the range", CurveSquare, -5.0},
        {"frequency at zero", CurveFrequency, 0.0},
        {"frequency negative", CurveFrequency, -20.0},
        {"decibel of NaN", CurveDecibel, std::nan("")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(makeDouble(c.value, 0.0, 10.0, c.curve)->valueToNormalized(), 0.0);
    }
}

// With both ends at 3 the width is zero, and dividing by it must be avoided.
TEST(ParameterCurves, EmptyUserRangeNormalisesToZeroExceptFrequency) {
    for (ParameterCurve curve : {CurveLinear, CurveSquare, CurveCube, CurveCubeGain, CurveDecibel, CurveSteps}) {
        SCOPED_TRACE(curve);
        EXPECT_EQ(makeDouble(3.0, 3.0, 3.0, curve)->valueToNormalized(), 0.0);
    }
    // Frequency does not use the range: 640 / 20 = 32 = 2^5, and 5 of 10 octaves is 0.5.
    EXPECT_NEAR(makeDouble(640.0, 3.0, 3.0, CurveFrequency)->valueToNormalized(), 0.5, 1e-12);
    EXPECT_EQ(makeInt(3, 3, 3)->valueToNormalized(), 0.0);
}

TEST(ParameterCurves, UnknownCurveCannotMapBack) {
    auto p = makeDouble(5.0, 0.0, 10.0, static_cast<ParameterCurve>(42));
    // A starting value that no mapping would give here, so the check below shows the output is
    // left alone on failure.
    double v = -1.0;
    EXPECT_FALSE(p->normalizedToValue(v, 0.5));
    EXPECT_EQ(v, -1.0);
    EXPECT_EQ(p->valueToNormalized(), 0.0);
}

TEST(ParameterCurves, OtherTypesNormalise) {
    auto count = std::make_unique<Parameter>(nullptr, 1, "n", 5, GuiSlider, true, "", 0, 10, CurveSquare);
    // With the square curve applied, 5 of 10 would give about 0.707 instead of 0.5.
    EXPECT_DOUBLE_EQ(count->valueToNormalized(), 0.5); // ints ignore their curve
    double v = 0.0;
    ASSERT_TRUE(count->normalizedToValue(v, 0.3));
    EXPECT_DOUBLE_EQ(v, 3.0);

    EXPECT_EQ(makeBool(true)->valueToNormalized(), 1.0);
    EXPECT_EQ(makeBool(false)->valueToNormalized(), 0.0);
    // A choice's position is its index over the count less one: B is 1/2 and C is 2/2.
    EXPECT_EQ(makeText("B", {"A", "B", "C"})->valueToNormalized(), 0.5);
    EXPECT_EQ(makeText("C", {"A", "B", "C"})->valueToNormalized(), 1.0);
    // An unknown text counts as the first choice, a single choice has no width to divide by, and
    // text without choices is not read as a number.
    EXPECT_EQ(makeText("Z", {"A", "B", "C"})->valueToNormalized(), 0.0);
    EXPECT_EQ(makeText("A", {"A"})->valueToNormalized(), 0.0);
    EXPECT_EQ(makeText("0.7")->valueToNormalized(), 0.0);
}

// Against the hard range, a user end may not equal the opposite end; against the other user end,
// equality is allowed, so a user range of zero width can exist. A refused call leaves both ends as
// they were.
TEST(ParameterUserRange, RefusesOutsideTheHardRangeOrAcrossTheOtherEnd) {
    auto p = makeDouble(5.0, 0.0, 10.0);
    EXPECT_FALSE(p->setUserMin(10.0)); // equal to max
    EXPECT_FALSE(p->setUserMin(-1.0));
    EXPECT_FALSE(p->setUserMax(0.0));  // equal to min
    EXPECT_FALSE(p->setUserMax(11.0));
    EXPECT_EQ(p->getUserMin(), 0.0);
    EXPECT_EQ(p->getUserMax(), 10.0);

    EXPECT_TRUE(p->setUserMax(6.0));
    EXPECT_TRUE(p->setUserMin(6.0)); // equal to userMax is fine
    EXPECT_FALSE(p->setUserMin(7.0)); // across userMax
    EXPECT_FALSE(p->setUserMax(5.0)); // across userMin
}

// The position is taken in the old user range and applied to the new one. The value 8 in 0 to 10
// is 0.8, which gives 4 in 0 to 5; 1 is 0.1, which gives 2 + 0.1 * 8 = 2.8 in 2 to 10. The int 1
// gives 5.5 in 5 to 10 and rounds to 6. A value still inside is not rescaled.
TEST(ParameterUserRange, ValuePushedOutKeepsItsNormalisedPlace) {
    const struct {
        const char* what;
        std::function<std::unique_ptr<Parameter>()> make;
        bool max;
        double x;
        const char* value;
    } cases[] = {
        {"double above new max", [] { return makeDouble(8.0); }, true, 5.0, "4.0"},
        {"double below new min", [] { return makeDouble(1.0); }, false, 2.0, "2.800000"},
        {"double inside stays", [] { return makeDouble(3.0); }, true, 5.0, "3.0"},
        {"int above new max", [] { return makeInt(8); }, true, 5.0, "4"},
        {"int below new min", [] { return makeInt(1); }, false, 5.0, "6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = c.make();
        EXPECT_TRUE(c.max ? p->setUserMax(c.x) : p->setUserMin(c.x));
        EXPECT_EQ(test::saved(*p), c.value);
    }
}

// For a bool, false does not mean the limit was refused: 0.5 is stored and the value stays true.
// For numbers, false means nothing changed.
TEST(ParameterUserRange, TextAndBoolTakeTheRangeButAnswerFalse) {
    auto b = makeBool(true);
    EXPECT_FALSE(b->setUserMax(0.5));
    EXPECT_EQ(b->getUserMax(), 0.5);
    EXPECT_EQ(test::saved(*b), "1");
}

// A user end that sat on the old hard end moves with it, while a narrower one moves only when cut
// off. The two sides differ once the whole user range is cut off: a maximum of 3 under 5 to 8
// reopens it to 0 to 3, but a minimum of 7 over 2 to 5 leaves it at 7 to 7.
TEST(ParameterHardRange, UserRangeFollowsAnEndItReached) {
    const struct {
        const char* what;
        double userLo, userHi;
        bool max;
        double x;
        double expectLo, expectHi;
    } cases[] = {
        {"max below a full user range", 0, 10, true, 3, 0, 3},
        {"max below a narrower user range", 2, 5, true, 3, 2, 3},
        {"max above a full user range", 0, 10, true, 20, 0, 20},
        {"max above a narrower user range", 2, 5, true, 20, 2, 5},
        {"max below the user minimum", 5, 8, true, 3, 0, 3},
        {"min above a full user range", 0, 10, false, 4, 4, 10},
        {"min above a narrower user minimum", 2, 5, false, 4, 4, 5},
        {"min below a full user range", 0, 10, false, -5, -5, 10},
        {"min above the user maximum", 2, 5, false, 7, 7, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = makeDouble(0.0, 0.0, 10.0);
        p->setUserMax(c.userHi);
        p->setUserMin(c.userLo);
        if (c.max)
            p->setMax(c.x);
        else
            p->setMin(c.x);
        EXPECT_EQ(p->getUserMin(), c.expectLo);
        EXPECT_EQ(p->getUserMax(), c.expectHi);
        EXPECT_EQ(c.max ? p->getDefaultUserMax() : p->getDefaultUserMin(), c.x);
    }
}

struct StepCase {
    const char* what;
    std::function<std::unique_ptr<Parameter>()> make;
    bool up;
    std::int32_t steps;
    // What increment or decrement must return: whether the value changed.
    bool moved;
    const char* value;
};

// Ints refuse a step that would overshoot, so 9 + 2 stays 9, while doubles and choices stop at the
// end: 9.5 + 2 becomes 10 and A up five becomes C. A move cut short still counts as moved;
// starting at the end does not. The unknown text Z counts as index 0, so one step up gives B.
TEST(ParameterStepping, MovesByWholeStepsInsideTheUserRange) {
    const ChoiceList abc = {"A", "B", "C"};
    const StepCase cases[] = {
        {"int past the top is refused", [] { return makeInt(9); }, true, 2, false, "9"},
        {"int up", [] { return makeInt(5); }, true, 2, true, "7"},
        {"int past the bottom is refused", [] { return makeInt(1); }, false, 2, false, "1"},
        {"int down to the bottom", [] { return makeInt(2); }, false, 2, true, "0"},
        {"double clamps to the top", [] { return makeDouble(9.5); }, true, 2, true, "10.0"},
        {"double at the top", [] { return makeDouble(10.0); }, true, 1, false, "10.0"},
        {"double clamps to the bottom", [] { return makeDouble(0.5); }, false, 1, true, "0.0"},
        {"double at the bottom", [] { return makeDouble(0.0); }, false, 1, false, "0.0"},
        {"choice down past the first", [&] { return makeText("B", abc); }, false, 5, true, "A"},
        {"choice at the first", [&] { return makeText("A", abc); }, false, 1, false, "A"},
        {"choice up past the last", [&] { return makeText("A", abc); }, true, 5, true, "C"},
        {"choice at the last", [&] { return makeText("C", abc); }, true, 1, false, "C"},
        {"unknown choice text counts as the first", [&] { return makeText("Z", abc); }, true, 1, true, "B"},
        {"text without choices", [] { return makeText("x"); }, true, 1, false, "x"},
        {"bool up", [] { return makeBool(false); }, true, 1, true, "1"},
        {"bool up when true", [] { return makeBool(true); }, true, 1, false, "1"},
        {"bool down", [] { return makeBool(true); }, false, 1, true, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = c.make();
        EXPECT_EQ(c.up ? p->increment(c.steps) : p->decrement(c.steps), c.moved);
        EXPECT_EQ(saved(*p), c.value);
    }
}

} // namespace parameter_curve_test
} // namespace kestro
