// The table editors' computations against values worked out by hand or by
// a separate Python script of the ramp formulas (single-precision steps
// emulated with struct packing): ramps, skipped columns of a drag, and the
// clipboard text in both directions.

#include "gui/panels/GraphFill.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <vector>

namespace kestro::test {
namespace graph_fill_test {

using namespace graph_fill;

// Checks the fill functions of graph_fill by comparing the points they return with fixed reference
// values, without any window. Ramps and parsed text are turned into a map by index, in which a
// later point replaces an earlier one of the same index, as when the points are written to a table
// in turn. Drags and strokes are compared entry by entry, so their order counts as well. The
// clipboard tests check writing and reading apart and then as a round trip.
std::map<int, double> byIndex(const std::vector<PointValue>& points) {
    std::map<int, double> out;
    for (const PointValue& p : points)
        out[p.index] = p.value;
    return out;
}

TEST(GraphFill, TableRampsMatchTheReference) {
    struct Case {
        const char* what;
        int start;
        // Goes to the lower of the two indices, and e to the higher, whichever of them is start.
        // In the first case start is 100 and end 0, yet point 0 gets -1.0.
        double a;
        int end;
        double e;
        int function;
        int points;
        std::map<int, double> expected;
        // Number of points returned, before the map merges equal indices. The one-point case
        // returns two points for index 7 and the map keeps the second, 0.5.
        std::size_t written;
    };
    // Both ends count, so 0 to 100 gives 101 points and 10 to 100 gives 91. The linear step of the
    // first case is 2 / 100 = 0.02, hence -0.98 at point 1. With equal values the curves return
    // their two ends only, while the linear ramp fills all 46 points from 5 to 50.
    const Case cases[] = {
        {"linear, points given high to low", 100, -1.0, 0, 1.0, kLinear, 512,
         {{0, -1.0}, {1, -0.98}, {50, 0.0}, {99, 0.98}, {100, 1.0}}, 101},
        {"exponential up", 0, -1.0, 511, 1.0, kExponential, 512,
         {{1, -0.9980202012899988}, {100, -0.9924171960008925}, {256, -0.9370746695239914},
          {510, 0.9730542211183204}, {511, 1.0}},
         512},
        {"exponential down", 100, 0.5, 10, -0.5, kExponential, 512,
         {{10, 0.5}, {11, 0.4979066924524704}, {50, 0.4687499993544564}, {99, -0.43303282192534354}, {100, -0.5}},
         91},
        {"log10 up", 0, -1.0, 511, 1.0, kLog10, 512,
         {{1, -0.8056139334231418}, {100, 0.5277193999101915}, {256, 0.7998793767847578},
          {510, 0.9994328506421493}},
         512},
        // Over more than 1000 points the first inner point falls below the
        // start value, and is held at -1.
        {"log10 over 1500 points", 0, -1.0, 1500, 1.0, kLog10, 2048,
         {{1, -1.0}, {2, -0.9167075089278001}, {3, -0.7993133362240126}, {100, 0.21593916062954577},
          {1499, 0.999806915861732}},
         1501},
        {"exponential, equal values: the ends only", 5, 0.25, 50, 0.25, kExponential, 512, {{5, 0.25}, {50, 0.25}}, 2},
        {"log10, equal values: the ends only", 5, 0.25, 50, 0.25, kLog10, 512, {{5, 0.25}, {50, 0.25}}, 2},
        {"linear, equal values: the whole range", 5, 0.25, 50, 0.25, kLinear, 512, {{6, 0.25}, {49, 0.25}}, 46},
        {"one point: the end value", 7, -0.5, 7, 0.5, kLinear, 512, {{7, 0.5}}, 2},
    };
    for (const Case& c : cases) {
        const std::vector<PointValue> ramp = tableRamp(c.start, c.a, c.end, c.e, c.function, c.points);
        EXPECT_EQ(ramp.size(), c.written) << c.what;
        const std::map<int, double> got = byIndex(ramp);
        for (const auto& [index, value] : c.expected) {
            // Stops here with the name of the case, because at would throw on an index that is not
            // there.
            ASSERT_TRUE(got.count(index)) << c.what << " point " << index;
            // The limit is far finer than single precision, whose steps near 1 are about 6e-8, so
            // rounding to float in a different place from the reference would show.
            EXPECT_NEAR(got.at(index), value, 1e-12) << c.what << " point " << index;
        }
        // Covers the points that have no reference value too.
        for (const PointValue& p : ramp)
            EXPECT_TRUE(p.value >= -1.0 && p.value <= 1.0) << c.what << " point " << p.index;
    }
}

TEST(GraphFill, MidiRampsMatchTheReference) {
    // The 126 values between the two ends, for entries 1 to 126; entry j stands at position j - 1.
    const std::vector<int> exponential = {
        1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,   1,   1,   1,   2,   2,   2,   2,  2,  2,  2,  2,
        2,  2,  3,  3,  3,  3,  3,  3,  3,  3,  4,  4,  4,  4,  4,   4,   5,   5,   5,   5,   6,   6,  6,  6,  6,  7,
        7,  7,  8,  8,  8,  9,  9,  9,  10, 10, 11, 11, 11, 12, 12,  13,  13,  14,  15,  15,  16,  16, 17, 18, 18, 19,
        20, 21, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 32, 33, 34,  36,  37,  38,  40,  42,  43,  45, 47, 48, 50, 52,
        54, 57, 59, 61, 63, 66, 68, 71, 74, 77, 80, 83, 86, 90, 93,  97,  101, 104, 109, 113, 117, 122};
    const std::vector<int> log10 = {
        37,  50,  58,  63,  67,  70,  73,  76,  78,  80,  82,  83,  85,  86,  87,  88,  90,  91,  92,  93,  93,  94,
        95,  96,  97,  97,  98,  99,  99,  100, 101, 101, 102, 102, 103, 103, 104, 104, 105, 105, 106, 106, 107, 107,
        107, 108, 108, 109, 109, 109, 110, 110, 110, 111, 111, 111, 112, 112, 112, 113, 113, 113, 114, 114, 114, 114,
        115, 115, 115, 116, 116, 116, 116, 117, 117, 117, 117, 118, 118, 118, 118, 118, 119, 119, 119, 119, 120, 120,
        120, 120, 120, 121, 121, 121, 121, 121, 122, 122, 122, 122, 122, 122, 123, 123, 123, 123, 123, 124, 124, 124,
        124, 124, 124, 125, 125, 125, 125, 125, 125, 125, 126, 126, 126, 126, 126, 126};
    struct Case {
        int function;
        // Refers to one of the two tables above, which outlive the loop.
        const std::vector<int>& inner;
    };
    for (const Case& c : {Case{kExponential, exponential}, Case{kLog10, log10}}) {
        const std::map<int, double> got = byIndex(midiRamp(0, 0, 127, 127, c.function));
        // Entries 0 to 127 with no gap; only then is at safe to call for each of them below.
        ASSERT_EQ(got.size(), 128u);
        EXPECT_EQ(got.at(0), 0.0);
        EXPECT_EQ(got.at(127), 127.0);
        for (int j = 1; j < 127; ++j)
            EXPECT_EQ(got.at(j), c.inner[static_cast<std::size_t>(j - 1)]) << "function " << c.function << " entry " << j;
    }
    // Points chosen high to low: the start value goes to the lower entry.
    std::map<int, double> got = byIndex(midiRamp(100, 10, 20, 90, kLinear));
    EXPECT_EQ(got.at(20), 10.0);
    EXPECT_EQ(got.at(100), 90.0);
    // Halfway between entries 20 and 100: 10 + 80 * 40 / 80 = 50.
    EXPECT_EQ(got.at(60), 50.0);
    EXPECT_EQ(got.at(21), 11.0);
    // Falling curves, and equal values.
    got = byIndex(midiRamp(0, 127, 127, 0, kExponential));
    EXPECT_EQ(got.at(64), 115.0);  // trunc(127 - 127^(64/127)) = trunc(115.51)
    // As with the table ramps, equal values give a curve its two ends only, while the linear ramp
    // fills entries 3 to 9, seven in all.
    EXPECT_EQ(midiRamp(3, 40, 9, 40, kLog10).size(), 2u);
    EXPECT_EQ(midiRamp(3, 40, 9, 40, kLinear).size(), 7u);
    got = byIndex(midiRamp(50, 5, 50, 99, kLinear));
    EXPECT_EQ(got.size(), 1u);
    EXPECT_EQ(got.at(50), 99.0);  // written second
}

TEST(GraphFill, SkippedColumnsOfADrag) {
    struct Case {
        const char* what;
        // Pixel positions of the previous and the new mouse point. The columns of these two points
        // themselves are not part of the expected result.
        int lastX, lastY, x, y;
        std::vector<PointValue> expected;
    };
    // Margin 40: column c is at x = 40 + c; plot from y 20 to 260.
    const Case cases[] = {
        {"one pixel a column to the right", 50, 20, 60, 30,
         {{11, 21}, {12, 22}, {13, 23}, {14, 24}, {15, 25}, {16, 26}, {17, 27}, {18, 28}, {19, 29}}},
        {"a shallow rise fills flat", 50, 100, 60, 105,
         {{11, 100}, {12, 100}, {13, 100}, {14, 100}, {15, 100}, {16, 100}, {17, 100}, {18, 100}, {19, 100}}},
        {"to the left", 60, 30, 55, 20, {{16, 22}, {17, 24}, {18, 26}, {19, 28}}},
        {"clamped to the plot", 50, 250, 53, 260 + 0, {{11, 253}, {12, 256}}},
        {"one column: nothing", 50, 20, 51, 200, {}},
        {"no move: nothing", 50, 20, 50, 200, {}},
    };
    for (const Case& c : cases) {
        const std::vector<PointValue> got = skippedColumns(c.lastX, c.lastY, c.x, c.y, 40, 20, 260);
        ASSERT_EQ(got.size(), c.expected.size()) << c.what;
        for (std::size_t k = 0; k < got.size(); ++k) {
            // Compared by position, so the columns must come from left to right for both
            // directions of a drag.
            EXPECT_EQ(got[k].index, c.expected[k].index) << c.what;
            EXPECT_EQ(got[k].value, c.expected[k].value) << c.what;
        }
    }
    // A steep slope past the bottom is clamped.
    const std::vector<PointValue> steep = skippedColumns(50, 200, 54, 400, 40, 20, 260);
    ASSERT_EQ(steep.size(), 3u);
    EXPECT_EQ(steep[0].value, 250.0);
    // 200 over 4 columns is a step of 50: 250 fits, then 300 and 350 are both held at the bottom,
    // 260.
    EXPECT_EQ(steep[1].value, 260.0);
    EXPECT_EQ(steep[2].value, 260.0);
}

TEST(GraphFill, SkippedEntriesOfAStroke) {
    std::vector<PointValue> got = skippedEntries(10, 20, 20, 40, 0, 127);
    // Entries 11 to 19; 10 and 20 are the stroke's own points. The value rises by 20 / 10 = 2 per
    // entry.
    ASSERT_EQ(got.size(), 9u);
    for (int k = 11; k <= 19; ++k) {
        EXPECT_EQ(got[static_cast<std::size_t>(k - 11)].index, k);
        EXPECT_EQ(got[static_cast<std::size_t>(k - 11)].value, 20 + 2 * (k - 10));
    }
    got = skippedEntries(20, 40, 10, 20, 0, 127);  // right to left
    ASSERT_EQ(got.size(), 9u);
    // The order is ascending here as well, and the values equal those of the stroke in the other
    // direction.
    EXPECT_EQ(got[0].index, 11);
    EXPECT_EQ(got[0].value, 22.0);
    got = skippedEntries(0, 0, 3, 10, 0, 127);  // step trunc(10 / 3) = 3
    ASSERT_EQ(got.size(), 2u);
    // Entry 2 gets 0 + 2 * 3 = 6; the remainder of the division is dropped.
    EXPECT_EQ(got[1].value, 6.0);
    // Neighbouring entries have nothing between them, however far apart their values are.
    EXPECT_TRUE(skippedEntries(5, 0, 6, 100, 0, 127).empty());
}

TEST(GraphFill, ClipboardText) {
    // Whole values get one decimal and 0.5 gets six, but a value that six decimals would change
    // keeps more digits. A semicolon follows each number, the last one included.
    EXPECT_EQ(tableText({1.0, -1.0, 0.5, 0.0, -0.123456789}), "1.0;-1.0;0.500000;0.0;-0.123456789;");
    EXPECT_EQ(tableText({}), "");

    struct Case {
        const char* what;
        const char* text;
        int points;
        std::map<int, double> expected;
    };
    // A piece that is skipped still uses up its index, so -0.25 lands on point 3 and the 0.5 after
    // three non-finite pieces does too. A large finite number such as 1e300 is clamped to 1.0,
    // whereas inf is skipped. Numbers beyond the count of points are dropped.
    const Case cases[] = {
        {"ten numbers", "0.1;0.2;0.3;0.4;0.5;0.6;0.7;0.8;0.9;1", 512,
         {{0, 0.1}, {1, 0.2}, {2, 0.3}, {3, 0.4}, {4, 0.5}, {5, 0.6}, {6, 0.7}, {7, 0.8}, {8, 0.9}, {9, 1.0}}},
        {"extra numbers ignored", "0.1;0.2;0.3;0.4", 2, {{0, 0.1}, {1, 0.2}}},
        {"words and empty pieces skipped", "0.5;word;;-0.25;", 512, {{0, 0.5}, {3, -0.25}}},
        {"decimal comma", "0,75;", 512, {{0, 0.75}}},
        {"out of range clamped", "1.5;-7;1e300", 512, {{0, 1.0}, {1, -1.0}, {2, 1.0}}},
        {"not finite skipped", "nan;inf;-inf;0.5", 512, {{3, 0.5}}},
        {"nothing", "", 512, {}},
    };
    for (const Case& c : cases) {
        const std::map<int, double> got = byIndex(parseTableText(c.text, c.points));
        // Equal sizes rule out extra points, such as a zero entered for a skipped word.
        EXPECT_EQ(got.size(), c.expected.size()) << c.what;
        for (const auto& [index, value] : c.expected) {
            ASSERT_TRUE(got.count(index)) << c.what << " point " << index;
            EXPECT_DOUBLE_EQ(got.at(index), value) << c.what << " point " << index;
        }
    }
}

// A copied table pastes back as the very values it held, also those six
// decimals would change (1/3 came back as 0.333333, -0.0000123 as
// -0.000012).
TEST(GraphFill, CopiedTablePastesBackExactly) {
    // Values that need more than six decimals stand beside 0.25 and 0.0, which do not, so both
    // ways of writing a number take part.
    const std::vector<double> table = {1.0 / 3.0, 64.0 / 127.0, -0.0000123, 0.5000004, -2.0 / 3.0, 0.25, 0.0};
    const std::vector<PointValue> pasted = parseTableText(tableText(table), 512);
    ASSERT_EQ(pasted.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(pasted[i].index, static_cast<int>(i));
        // Exact comparison on purpose: a tolerance would hide the loss of digits this test looks
        // for.
        EXPECT_EQ(pasted[i].value, table[i]) << "point " << i;
    }
}

} // namespace graph_fill_test
} // namespace kestro::test
