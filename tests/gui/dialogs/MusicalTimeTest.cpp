// bar.beat.tick positions: the parser's table, refusals leaving the record
// as it was, and the metre edge cases (zero denominator, huge bars).

#include "gui/dialogs/MusicalTime.h"

#include <gtest/gtest.h>

#include <string>

namespace kestro::test {
namespace musical_time_test {

// Refused rows stop after ok. Their remaining members are zero and unread, because the loop skips
// the value checks for them.
struct Case {
    const char* text;
    int numerator, denominator;
    bool ok;
    int bar, beat, tick;
    double barStartPpq, ppq;
    const char* stored;
};

// A quarter note has 120 ticks and a beat lasts 4 / denominator quarters. In 4/4, 2.3.60 is 4 for
// the bar, 2 for the beats and 60 / 120, so 6.5. In 6/8 a bar is 3 quarters and a beat only 60
// ticks, which is why 1.1.60 is refused there. An empty beat reads as 0 and is accepted, giving
// -115 / 120.
TEST(ParseMusicalPosition, TableOfPositions) {
    const Case cases[] = {
        {"2.3.60", 4, 4, true, 2, 3, 60, 4.0, 6.5, "2.03.060"},
        {"1.1.0", 4, 4, true, 1, 1, 0, 0.0, 0.0, "1.01.000"},
        {"1.1.119", 4, 4, true, 1, 1, 119, 0.0, 119.0 / 120.0, "1.01.119"},
        {"1.1.120", 4, 4, false},
        {"1.5.0", 4, 4, false},
        {"1.4.0", 4, 4, true, 1, 4, 0, 0.0, 3.0, "1.04.000"},
        {"1.1", 4, 4, false},
        {"1..5", 4, 4, true, 1, 0, 5, 0.0, (-1 * 120 + 5) / 120.0, "1.00.005"},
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
        // Copied after the metre is set, so a refusal is compared with the record exactly as the
        // parser received it.
        const MusicalTime before = time;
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
    for (int denominator : {0, -4}) {
        time.denominator = denominator;
        // The text is valid in itself, so only the denominator can cause the refusal.
        EXPECT_FALSE(parseMusicalPosition(time, "1.1.0")) << denominator;
    }
}

TEST(ParseMusicalPosition, LargeBarsKeepTheirPlaceInQuarterNotes) {
    // (bar - 1) * numerator * 120 leaves 32 bits here.
    MusicalTime time;
    // The bar number still fits 32 bits, unlike the refused one in the table. Its start,
    // 7999999996 quarters, does not, but a double holds it exactly.
    ASSERT_TRUE(parseMusicalPosition(time, "2000000000.1.0"));
    EXPECT_DOUBLE_EQ(time.barStartPpq, 1999999999.0 * 4.0);
    EXPECT_DOUBLE_EQ(time.ppq, 1999999999.0 * 4.0);
    // These 17 characters need 18 bytes with the terminator.
    EXPECT_EQ(std::string(time.text), "2000000000.01.000");
}

} // namespace musical_time_test
} // namespace kestro::test
