/*
 * Checks a bank of values in its two forms: the plain one puts each value on an output of its own,
 * and the indexed one has a single output that an input signal selects for. Constructor arguments
 * are the number of values and whether the form is indexed. Outputs are checked by block and by
 * single sample.
 */
#include "modules/values/VariablesMulti.h"

#include "engine/parameters/Parameter.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/modules/values/ValuesTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace kestro::test {
namespace variables_multi_test {

using namespace values_support;
using Bank = ValuesDriven<VariablesMulti>;

TEST(VariablesMultiTest, TypesNamesAndRanges) {
    Bank plain(16u, false);
    EXPECT_EQ(plain.getTypeId(), "com.kestro.VariablesMulti_16");
    EXPECT_EQ(plain.getChannels(DirectionOutput).size(), 16u);
    EXPECT_EQ(plain.getChannels(DirectionOutput)[3].name, "Sample Output Channel 4");
    // Parameter names count from 0 and are padded with spaces to line up, whereas channel names
    // count from 1.
    EXPECT_EQ(plain.getParameter(0)->getName(), "Value   0");
    EXPECT_EQ(plain.getParameter(12)->getName(), "Value  12");
    EXPECT_EQ(plain.getParameter(12)->getUserMax(), 1.0);
    Bank indexed(8u, true);
    EXPECT_EQ(indexed.getTypeId(), "com.kestro.VariablesMulti2_8");
    EXPECT_EQ(indexed.getChannels(DirectionInput)[0].name, "Index of value to use [0,7]");
    EXPECT_EQ(indexed.getChannels(DirectionOutput).size(), 1u);
}

TEST(VariablesMultiTest, PlainFormOutputsEachValue) {
    Bank b(8u, false);
    b.set(2, 0.25);
    b.runHeld();
    EXPECT_EQ(b.audioOut(2), std::vector<double>(kBlock, 0.25));
    EXPECT_EQ(b.audioOut(1), std::vector<double>(kBlock, 0.0));
    EXPECT_EQ(b.sample({})[2], 0.25);
}

TEST(VariablesMultiTest, IndexedFormSelectsByTruncatedIndex) {
    Bank b(8u, true);
    // Values run from 1/8 to 8/8, all different and none 0, so an output of 0 can only mean that
    // no value was selected.
    for (int k = 0; k < 8; ++k)
        b.set(k, (k + 1) / 8.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double index;
        double value;
    };
    // Truncation goes toward zero: 3.7 selects value 3, and -0.5 selects value 0. Indexes -1 and 8
    // lie outside and give 0, while NaN reads as index 0. Converting 1e20 straight to an int is
    // undefined in C++, so the range has to be settled first.
    for (const Case c : {Case{3.7, 4 / 8.0}, Case{-0.5, 1 / 8.0}, Case{-1, 0}, Case{8, 0}, Case{nan, 1 / 8.0},
                         Case{1e20, 0}, Case{-1e20, 0}}) {
        SCOPED_TRACE(c.index);
        b.setAudio(0, c.index);
        b.runHeld();
        EXPECT_EQ(b.audioOut(0)[0], c.value);
        EXPECT_EQ(b.sample({c.index})[0], c.value);
    }
    AllocationCounter counter;
    b.runHeld();
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace variables_multi_test
} // namespace kestro::test
