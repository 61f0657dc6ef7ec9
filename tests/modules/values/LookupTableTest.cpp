/*
 * Checks a wrapping lookup table through its parameters, its audio input and direct calls.
 * Parameters 0 to N-1 hold the points, N the interpolation mode and N+1 the audio file. The
 * position tests mostly go through one helper that runs a block and the one-sample form on the
 * same input, so both paths must agree bit for bit. Other tests call lookUp or tableAt directly,
 * to see values in double precision and the copies beyond the table's ends.
 */
#include "modules/values/LookupTable.h"

#include "engine/parameters/Parameter.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/SoxMediaPool.h"
#include "tests/modules/values/ValuesTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace kestro::test {
namespace lookup_table_test {

using namespace values_support;
using Table = ValuesDriven<LookupTable>;

constexpr std::int32_t kN = 512;

// Point k of the default table. Results are compared exactly, so the step is computed first and
// then multiplied; another grouping could differ in the last bit.
double sinePoint(int k) { return std::sin(k * (2.0 * std::numbers::pi / kN)); }

double output(Table& t, double mode, double x) {
    t.set(t.interpolationId(), mode);
    t.setAudio(0, x);
    t.runHeld();
    const double block = t.audioOut(0)[0];
    EXPECT_EQ(t.sample({x})[0], block) << "one-sample form differs at " << x;
    return block;
}

TEST(LookupTableTest, TypesAndPortNames) {
    struct Case {
        std::int32_t n;
        const char* typeId;
        const char* input;
    };
    for (const Case c : {Case{512, "com.kestro.LookupTable", "Index [0,511]"},
                         Case{1024, "com.kestro.LookupTable1024", "Index[0,1023]"},
                         Case{2048, "com.kestro.LookupTable2048", "Index[0,2047]"},
                         Case{4096, "com.kestro.LookupTable4096", "Index[0,4095]"}}) {
        Table t(c.n);
        EXPECT_EQ(t.getTypeId(), c.typeId);
        EXPECT_EQ(t.getTypeName(), "Lookup Table");
        EXPECT_EQ(t.getChannels(DirectionInput)[0].name, c.input);
        EXPECT_EQ(t.getChannels(DirectionOutput)[0].name, "Value");
        // Parameter ids depend on the size: with 512 points the mode is id 512 and the file id
        // 513.
        EXPECT_EQ(t.getParameter(c.n)->getName(), "Interpolation");
        EXPECT_EQ(t.getParameter(c.n + 1)->getStringValue(), "        None");
    }
}

TEST(LookupTableTest, TruncationRoundingAndLinearOnTheDefaultSine) {
    Table t(kN);
    struct Case {
        double mode;
        double x;
        double expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 128 is a quarter of 512, so it reads the sine's peak; 640 wraps to 128, and -513.5 truncates
    // to -513, which wraps to 511. Mode 2 at -1.5 keeps a fraction of -0.5 from point 511, so it
    // extrapolates away from point 0. Mode 9 still returns the point at a whole position.
    for (const Case c : {Case{0, 128, 1.0}, Case{0, 640, 1.0}, Case{0, -1, sinePoint(511)},
                         Case{0, 3.7, sinePoint(3)}, Case{0, nan, 0.0},
                         // Negative positions truncate toward zero too: -1.5 reads point -1, 511.
                         Case{0, -1.5, sinePoint(511)}, Case{0, -2.7, sinePoint(510)},
                         Case{0, -513.5, sinePoint(511)}, Case{0, -2147483648.5, sinePoint(0)},
                         Case{2, -1.5, sinePoint(511) + (sinePoint(0) - sinePoint(511)) * -0.5},
                         Case{0, 2147483648.0 + 256.0, sinePoint(256)},  // exact in single precision too
                         Case{1, 127.5, 1.0}, Case{1, 127.49, sinePoint(127)}, Case{1, -0.6, sinePoint(511)},
                         Case{2, 511.5, sinePoint(511) + (sinePoint(0) - sinePoint(511)) * 0.5},
                         Case{9, 128.0, 1.0}}) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " at " << c.x);
        // The output passes through Sample, so the double expectation is narrowed the same way
        // before the exact comparison.
        EXPECT_EQ(output(t, c.mode, c.x), static_cast<double>(static_cast<Sample>(c.expected)));
    }
}

// The interpolating modes reproduce a straight line from its points and
// return the point itself at whole positions.
TEST(LookupTableTest, InterpolatorsFollowARamp) {
    Table t(kN);
    for (std::int32_t k = 0; k < kN; ++k)
        t.set(k, k / 1024.0);  // exact in single precision
    for (double mode : {2.0, 3.0, 4.0, 5.0}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(output(t, mode, 100.0), static_cast<double>(static_cast<Sample>(100.0 / 1024.0)));
        EXPECT_NEAR(output(t, mode, 100.25), 100.25 / 1024.0, mode == 5.0 ? 1e-8 : 1e-12);
    }
}

// Positions just below 2^31 truncate to the largest int, 2^31 - 1, which
// wraps to point N - 1 like N - 1 itself; its neighbours lie over the end
// of the table, reached without overflowing the index.
TEST(LookupTableTest, TheLargestWholePositionReadsAsTheLastPoint) {
    Table t(kN);
    for (double mode : {0.0, 1.0, 2.0, 3.0, 4.0, 5.0})
        for (double d : {0.0, 0.25, 0.5, 0.75}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", fraction " << d);
            t.set(t.interpolationId(), mode);
            // 2^31 is a multiple of 512, so 2^31 - 1 wraps to 511. lookUp takes the double
            // directly; a single precision input could not hold these fractions so close to 2^31.
            EXPECT_EQ(t.lookUp(2147483647.0 + d), t.lookUp(kN - 1 + d));
        }
    t.set(t.interpolationId(), 2.0);
    EXPECT_EQ(t.lookUp(2147483647.5), sinePoint(kN - 1) + (sinePoint(0) - sinePoint(kN - 1)) * 0.5);
}

TEST(LookupTableTest, PointsKeepSinglePrecisionAndTheGuardCopiesFollow) {
    Table t(kN);
    t.set(3, 0.1);
    EXPECT_EQ(t.tableAt(3), 0.100000001490116119384765625);
    t.set(1, 0.5);
    EXPECT_EQ(t.tableAt(kN + 1), 0.5);
    t.set(kN - 1, -0.25);
    // Slots -1 and N + 1 mirror points N - 1 and 1, so a write to either point must refresh its
    // copy as well.
    EXPECT_EQ(t.tableAt(-1), -0.25);
    // Setting the parameter alone bypasses the rounding in set; the report that all changed then
    // refills the table from the parameters.
    t.getParameter(7)->setValue(0.1);
    t.parameterChanged(ParamAllChanged, nullptr);  // a load keeps the saved double
    EXPECT_EQ(t.tableAt(7), 0.1);
    EXPECT_EQ(t.tableAt(kN + 1), 0.5);
    AllocationCounter counter;
    t.runHeld();
    EXPECT_EQ(counter.count(), 0u);
}

TEST(LookupTableTest, AnAudioFileFillsThePoints) {
    SoxMediaPool pool;
    std::vector<double> samples(100);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = (static_cast<double>(i) - 50.0) / 64.0;  // exact in a float file
    Table t(kN);
    ASSERT_EQ(pool.add("ramp.wav", {samples}), 0);
    // The file joins the pool after the table was built, so the choices must follow the pool.
    const std::vector<std::string>& choices = t.getParameter(kN + 1)->getChoices();
    ASSERT_NE(std::find(choices.begin(), choices.end(), "ramp.wav"), choices.end());
    Parameter* file = t.getParameter(kN + 1);
    t.setParameter(file, std::string("ramp.wav"));
    t.fireParameterUpdate(file, true);
    EXPECT_EQ(t.tableAt(0), samples[0]);
    EXPECT_EQ(t.tableAt(99), samples[99]);
    // The file has 100 samples; the default sine is not zero at point 100, so a zero here shows
    // the rest was cleared.
    EXPECT_EQ(t.tableAt(100), 0.0);
    // Starts at 1.0, a value no sample has (the largest is 49/64), so a getValue that writes
    // nothing fails the check.
    double p99 = 1.0;
    t.getParameter(99)->getValue(p99);
    EXPECT_EQ(p99, samples[99]);
    // The file holds -45/64 at point 5, so a second load would overwrite this edit visibly.
    t.set(5, 0.75);
    t.setParameter(file, std::string("ramp.wav"));
    t.fireParameterUpdate(file, true);  // the same name again: nothing
    EXPECT_EQ(t.tableAt(5), 0.75);
    // Removing the file resets the choice, but the points already loaded or edited stay.
    ASSERT_TRUE(pool.remove("ramp.wav"));
    EXPECT_EQ(file->getStringValue(), "        None");
    EXPECT_EQ(t.tableAt(5), 0.75);
}

} // namespace lookup_table_test
} // namespace kestro::test
