#include "modules/spectral/FrequencyVariable.h"

#include "tests/modules/spectral/SpectralRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kestro {
namespace frequency_variable_test {

void set(Vorbel& module, double value) {
    module.setParameter(module.getParameter(FrequencyVariable::ValueId), value);
    module.parameterChanged(FrequencyVariable::ValueId, nullptr);
}

// Every bin of every frame holds the value as a float; a NaN is never
// written; the user range is 0 .. 10000 within the float range.
TEST(FrequencyVariable, FillsEveryBinOfEveryFrame) {
    test::SpectralRig rig(512, 512, 4);
    auto& variable = rig.add<FrequencyVariable>();
    Parameter* value = variable.getParameter(FrequencyVariable::ValueId);
    EXPECT_EQ(value->getUserMin(), 0.0);
    EXPECT_EQ(value->getUserMax(), 10000.0);
    for (const auto& frame : rig.runAndCopy(variable, 0))
        for (float v : frame)
            ASSERT_EQ(v, 0.0f);
    for (double hz : {440.0, 0.1, -25.5}) {
        set(variable, hz);
        const auto frames = rig.runAndCopy(variable, 0);
        ASSERT_EQ(frames.size(), 4u);
        for (const auto& frame : frames)
            for (float v : frame)
                ASSERT_EQ(v, static_cast<float>(hz)) << hz;
    }
    set(variable, std::nan(""));
    for (const auto& frame : rig.runAndCopy(variable, 0))
        for (float v : frame)
            ASSERT_EQ(v, -25.5f);
}

} // namespace frequency_variable_test
} // namespace kestro
