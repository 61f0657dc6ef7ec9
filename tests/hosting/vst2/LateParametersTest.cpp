/*
 * Checks that settings stored by parameter id before use are applied once to the parameters a
 * source has, with the first setting of an id kept and unknown ids ignored.
 */
#include "persistence/LateParameters.h"

#include "engine/parameters/Parameter.h"
#include "tests/fixtures/RecordingParameterSource.h"

#include <gtest/gtest.h>

#include <memory>

namespace kestro::lateparameters_test {

TEST(LateParametersTest, FirstSettingsWinAndApplyToExistingParameters) {
    test::RecordingSource source("late");
    source.addParameter(std::make_unique<Parameter>(&source, 5, "P", GuiSlider, true, 0.5, 0.0, 1.0, 0.01, "", 3));
    LateParameters late;
    late.addUserMin(5, 0.2);
    late.addUserMin(5, 0.3);  // the first stays
    late.addUserMax(5, 0.6);
    late.addLockedForRandom(5, false);
    late.addMutationFactor(5, 0.4);
    late.addUserMin(9, 0.1);  // no such parameter: dropped
    late.addPendingValue(5, "0.55");
    // With false, ranges and factors are applied but the pending "0.55" is not, so the value stays
    // 0.5. The store is emptied all the same, including the entry for id 9.
    late.applyLateParameters(source, false);
    Parameter* p = source.getParameter(5);
    EXPECT_DOUBLE_EQ(p->getUserMin(), 0.2);
    EXPECT_DOUBLE_EQ(p->getUserMax(), 0.6);
    EXPECT_DOUBLE_EQ(p->getMutationFactor(), 0.4);
    double v = 0.0;
    p->getValue(v);
    EXPECT_EQ(v, 0.5);  // values left out
    EXPECT_FALSE(late.hasLateParameters());
}

} // namespace kestro::lateparameters_test
