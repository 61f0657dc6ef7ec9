// bar.beat.tick positions: the parser's table, refusals leaving the record
// as it was, and the metre edge cases (zero denominator, huge bars).

#include "engine/sync/MusicalTime.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace kestro::test {
namespace musical_time_test {

// Refused rows fill in the first four members; the rest are zero-initialised and never read,
// because the loop moves on after checking that the record is unchanged.
struct Case {
    const char* text;
    int numerator, denominator;
    bool ok;
    int bar, beat, tick;
    double barStartPpq, ppq;
    const char* stored;
};

TEST(ParseMusicalPosition, TableOfPositions) {
    // A tick is 1/120 of a quarter note whatever the denominator. In 6/8, "2.03.030" is bar start
    // 3.0, plus two eighths (1.0), plus 30/120, which makes 4.25. An eighth therefore has 60
    // ticks, and "1.1.60" is refused there while 4/4 accepts ticks up to 119. Bars count from 1
    // and may go below it: bar -1 in 4/4 starts at (-1 - 1) * 4 = -8.
    const Case cases[] = {
        {"2.3.60", 4, 4, true, 2, 3, 60, 4.0, 6.5, "2.03.060"},
        {"1.1.0", 4, 4, true, 1, 1, 0, 0.0, 0.0, "1.01.000"},
        {"1.1.119", 4, 4, true, 1, 1, 119, 0.0, 119.0 / 120.0, "1.01.119"},
        {"1.1.120", 4, 4, false},
        {"1.5.0", 4, 4, false},
        {"1.4.0", 4, 4, true, 1, 4, 0, 0.0, 3.0, "1.04.000"},
        {"1.1", 4, 4, false},
        // Zero and negative parts are read as written (positions before the start).
        {"1..5", 4, 4, true, 1, 0, 5, 0.0, (-1 * 120 + 5) / 120.0, "1.00.005"},
        {"1.0.5", 4, 4, true, 1, 0, 5, 0.0, (-1 * 120 + 5) / 120.0, "1.00.005"},
        {"0.1.0", 4, 4, true, 0, 1, 0, -4.0, -4.0, "0.01.000"},
        {"1.1.-1", 4, 4, true, 1, 1, -1, 0.0, -1.0 / 120.0, "1.01.-01"},
        {"2.03.030", 6, 8, true, 2, 3, 30, 3.0, 4.25, "2.03.030"},
        {"2.1.5", 4, 4, true, 2, 1, 5, 4.0, 4.0 + 5.0 / 120.0, "2.01.005"},
        {"5.5.0", 4, 4, false},
        {"1.01.120", 4, 4, false},
        {"3.1", 4, 4, false},
        {"1.2.0", 6, 8, true, 1, 2, 0, 0.0, 0.5, "1.02.000"},
        {"3.1.0", 6, 8, true, 3, 1, 0, 6.0, 6.0, "3.01.000"},
        {"1.1.60", 6, 8, false},
        {" -1.1.0", 4, 4, true, -1, 1, 0, -8.0, -8.0, "-1.01.000"},
        {"abc", 4, 4, false},
        {"", 4, 4, false},
        // A bar beyond 32 bits is refused rather than wrapped.
        {"99999999999.1.0", 4, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MusicalTime time;
        time.numerator = c.numerator;
        time.denominator = c.denominator;
        const MusicalTime before = time;
        // The text carries no signature. The parser takes it from the record, so both parts have
        // to be set before this call.
        ASSERT_EQ(parseMusicalPosition(time, c.text), c.ok);
        if (!c.ok) {
            EXPECT_EQ(time.bar, before.bar);
            EXPECT_EQ(time.ppq, before.ppq);
            EXPECT_STREQ(time.text, before.text);
            continue;
        }
        EXPECT_EQ(time.bar, c.bar);
        EXPECT_EQ(time.beat, c.beat);
        EXPECT_EQ(time.tick, c.tick);
        EXPECT_DOUBLE_EQ(time.barStartPpq, c.barStartPpq);
        EXPECT_DOUBLE_EQ(time.ppq, c.ppq);
        EXPECT_STREQ(time.text, c.stored);
    }
}

TEST(ParseMusicalPosition, RefusesNoTextAndDenominatorsNotPositive) {
    MusicalTime time;
    EXPECT_FALSE(parseMusicalPosition(time, nullptr));
    // The denominator is written straight into the record because setSignature refuses a zero one,
    // and the parser has to cope with such a record by itself.
    for (int denominator : {0, -4}) {
        time.denominator = denominator;
        EXPECT_FALSE(parseMusicalPosition(time, "1.1.0")) << denominator;
    }
}

TEST(ParseMusicalPosition, LargeBarsKeepTheirPlaceInQuarterNotes) {
    // (bar - 1) * numerator * 120 leaves 32 bits here.
    MusicalTime time;
    // The bar number itself still fits a 32-bit int, so it must be accepted; it is the tick
    // product, about 9.6e11, that needs a wider type.
    ASSERT_TRUE(parseMusicalPosition(time, "2000000000.1.0"));
    EXPECT_DOUBLE_EQ(time.barStartPpq, 1999999999.0 * 4.0);
    EXPECT_DOUBLE_EQ(time.ppq, 1999999999.0 * 4.0);
    // The stored text is 17 characters here, so the record's buffer needs room for at least 18
    // with the terminator.
    EXPECT_EQ(std::string(time.text), "2000000000.01.000");
}

struct PositionCase {
    double ppq;
    int numerator, denominator;
    const char* text;
    double barStartPpq;
};

// Positions set from quarter notes, with the expected text worked out by hand.
TEST(MusicalTimeSetPPQ, TableOfPositions) {
    // Ticks are cut off, not rounded: 1.999 is 0.999 into beat 2, or 119.88 ticks, and reads 119.
    // Rounding would give 120, which the parser refuses. Short bars count too: a 1/32 bar lasts
    // 0.125 quarter notes, so 0.5 is the start of bar 5.
    const PositionCase cases[] = {
        {0.0, 4, 4, "1.01.000", 0.0},     {512.0, 4, 4, "129.01.000", 512.0}, {4.25, 6, 8, "2.03.030", 3.0},
        {7.0, 7, 8, "3.01.000", 7.0},     {1.999, 4, 4, "1.02.119", 0.0},    {9.5, 4, 4, "3.02.060", 8.0},
        {5.5, 4, 4, "2.02.060", 4.0},     {0.5, 1, 32, "5.01.000", 0.5},
    };
    for (const PositionCase& c : cases) {
        SCOPED_TRACE(c.ppq);
        MusicalTime time;
        ASSERT_TRUE(time.setSignature(c.numerator, c.denominator));
        ASSERT_TRUE(time.setPPQ(c.ppq));
        EXPECT_STREQ(time.text, c.text);
        EXPECT_DOUBLE_EQ(time.getPPQLastBar(), c.barStartPpq);
        // Compared exactly, since the position must be kept as given and not replaced by the
        // tick-rounded value in the text.
        EXPECT_EQ(time.getPPQ(), c.ppq);
        // The text reads back to the same tick.
        MusicalTime back;
        back.numerator = c.numerator;
        back.denominator = c.denominator;
        ASSERT_TRUE(parseMusicalPosition(back, time.text));
        EXPECT_EQ(back.tick, time.tick);
        // Cutting off the tick loses less than one tick, hence the tolerance of 1/120.
        EXPECT_NEAR(back.ppq, c.ppq, 1.0 / 120.0);
    }
}

TEST(MusicalTimeSetPPQ, RefusesWhatNoBarCanHold) {
    // The finite large values fail on the bar number: 9e9 quarter notes in 4/4 are 2.25e9 bars,
    // above the 32-bit limit of about 2.147e9. Even a tiny negative such as -1e-9 is refused, not
    // taken as 0.
    for (double x : {-1.0, -1e-9, std::nan(""), std::numeric_limits<double>::infinity(), 1e400, 1e300, 9e9}) {
        SCOPED_TRACE(x);
        MusicalTime time;
        // A known position is set first so that a refused call can be seen to leave both number
        // and text alone.
        ASSERT_TRUE(time.setPPQ(5.5));
        EXPECT_FALSE(time.setPPQ(x));
        EXPECT_EQ(time.getPPQ(), 5.5);
        EXPECT_STREQ(time.text, "2.02.060");
    }
}

TEST(MusicalTimeSignature, KeepsThePositionAndRefusesInvalidPairs) {
    MusicalTime time;
    ASSERT_TRUE(time.setPPQ(5.5));
    // The quarter-note position stays fixed and bar, beat and text are worked out anew: with bars
    // of 3, 5.5 lies 2.5 into the bar starting at 3, which is beat 3, tick 60.
    ASSERT_TRUE(time.setSignature(3, 4));
    EXPECT_EQ(time.getPPQ(), 5.5);
    EXPECT_EQ(time.getPPQLastBar(), 3.0);
    EXPECT_STREQ(time.text, "2.03.060");
    // 32 is accepted as a denominator in the table above and 64 is refused here. A refused pair
    // must change neither half: {65, 4} shares its valid denominator with the record, {4, 0}
    // brings a valid numerator that must not be stored.
    for (auto [n, d] : {std::pair{5, 12}, {0, 4}, {65, 4}, {4, 0}, {4, 64}, {-3, 4}}) {
        EXPECT_FALSE(time.setSignature(n, d)) << n << "/" << d;
        EXPECT_EQ(time.numerator, 3);
        EXPECT_EQ(time.denominator, 4);
        EXPECT_STREQ(time.text, "2.03.060");
    }
}

} // namespace musical_time_test
} // namespace kestro::test
