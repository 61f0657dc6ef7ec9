#include "modules/spectral/MagnitudeStretcher.h"
#include "modules/spectral/MagnitudeVariable.h"
#include "modules/spectral/SpectralInverter.h"

#include "engine/parameters/Parameter.h"
#include "tests/modules/spectral/SpectralRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace kestro {
namespace magnitude_tools_test {

using test::PlaneSource;
using test::SpectralRig;

void set(Vorbel& module, std::int32_t id, double value) {
    module.setParameter(module.getParameter(id), value);
    module.parameterChanged(id, nullptr);
}

// Kept bins every R, straight lines between (32-bit float, 1/R as a
// float); the bins above used x R copy the input.
TEST(MagnitudeStretcher, KeepsEveryRthBinAndDrawsLines) {
    struct Case {
        double stretch;
        std::int32_t used, step;
    };
    const Case cases[] = {{1.0, 256, 1}, {0.5, 128, 2}, {0.3, 76, 3}, {0.01, 2, 128}, {0.0, 1, 256},
                          {7.0, 256, 1}, {-1.0, 1, 256}, {std::nan(""), 1, 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stretch);
        SpectralRig rig(512, 512, 2);
        auto& planes = rig.add<PlaneSource>(0, 1);
        auto& stretcher = rig.add<MagnitudeStretcher>();
        rig.link(planes, 0, stretcher, 0);
        std::vector<float> in(256);
        for (int j = 0; j < 256; ++j)
            in[j] = static_cast<float>((j * 37) % 101) / 8.0f;
        planes.magnitude = {in};
        set(stretcher, MagnitudeStretcher::StretchId, c.stretch);
        ASSERT_EQ(stretcher.usedBins(), c.used);
        ASSERT_EQ(stretcher.binStep(), c.step);
        const auto frames = rig.runAndCopy(stretcher, 0);
        const float inverse = 1.0f / static_cast<float>(c.step);
        for (const auto& out : frames)
            for (int j = 0; j < 256; ++j) {
                const int kept = j / c.step;
                if (kept >= c.used) {
                    ASSERT_EQ(out[j], in[j]) << j;
                    continue;
                }
                const float a = in[kept * c.step];
                const float b = (kept + 1) * c.step >= 256 ? in[255] : in[(kept + 1) * c.step];
                ASSERT_EQ(out[j], a + static_cast<float>(j - kept * c.step) * ((b - a) * inverse)) << j;
            }
    }
}

TEST(MagnitudeVariable, FillsEveryBinWithItsValue) {
    SpectralRig rig(512, 512, 4);
    auto& variable = rig.add<MagnitudeVariable>();
    Parameter* value = variable.getParameter(MagnitudeVariable::ValueId);
    EXPECT_EQ(value->getUserMin(), 0.0);
    EXPECT_EQ(value->getUserMax(), 1.0);
    EXPECT_EQ(value->getMax(), static_cast<double>(std::numeric_limits<float>::max()));
    for (double v : {0.25, 0.1, 3.0}) {
        set(variable, MagnitudeVariable::ValueId, v);
        for (int block = 0; block < 2; ++block)
            for (const auto& frame : rig.runAndCopy(variable, 0))
                for (float x : frame)
                    ASSERT_EQ(x, static_cast<float>(v));
    }
}

// The tables: [0.1, 0.5, 0.3, 0] at ratio 1 and 0.5 and 0, in the
// first block (floor 0); then the floor from the peak, and an infinite
// magnitude that must not make every later bin quiet.
TEST(SpectralInverter, SwapsLoudAndQuietBins) {
    struct Case {
        double ratio;
        std::vector<float> want;
    };
    // B = 16 (the smallest FFT), so 0.125 makes the two pairs.
    const Case cases[] = {{1.0, {0.5f, 0.1f, 0.3f, 0.0f}}, {0.125, {0.1f, 0.1f, 0.3f, 0.0f}},
                          {0.0, {0.1f, 0.5f, 0.3f, 0.0f}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio);
        SpectralRig rig(32, 32, 1);  // one frame per block
        auto& planes = rig.add<PlaneSource>(1, 1);
        auto& inverter = rig.add<SpectralInverter>();
        rig.link(planes, 0, inverter, SpectralInverter::FrequencyIn);
        rig.link(planes, 1, inverter, SpectralInverter::MagnitudeIn);
        planes.frequency = {std::vector<float>(16, 10.0f)};
        planes.magnitude = {{0.1f, 0.5f, 0.3f, 0.0f}};
        set(inverter, SpectralInverter::RatioId, c.ratio);
        EXPECT_EQ(inverter.pairCount(), static_cast<std::int32_t>(16 * c.ratio));
        const auto out = rig.runAndCopy(inverter, SpectralInverter::MagnitudeOut);
        EXPECT_EQ(std::vector<float>(out[0].begin(), out[0].begin() + 4), c.want);
    }
}

TEST(SpectralInverter, FloorFollowsFinitePeaksOnly) {
    SpectralRig rig(32, 32, 1);  // B = 16, one frame per block
    auto& planes = rig.add<PlaneSource>(1, 1);
    auto& inverter = rig.add<SpectralInverter>();
    rig.link(planes, 0, inverter, 0);
    rig.link(planes, 1, inverter, 1);
    planes.frequency = {std::vector<float>(16, 100.0f)};
    set(inverter, SpectralInverter::RatioId, 1.0);
    set(inverter, SpectralInverter::MinMagnitudeId, 0.01);
    // An infinite bin is loud and moves, but the peak stays finite.
    std::vector<float> m(16, 0.0f);
    m[0] = std::numeric_limits<float>::infinity();
    m[1] = 1.0f;
    m[2] = 0.5f;
    planes.magnitude = {m};
    auto out = rig.runAndCopy(inverter, 1);
    EXPECT_EQ(inverter.peakMagnitude(), 1.0);
    EXPECT_EQ(out[0][0], 0.5f);
    EXPECT_TRUE(std::isinf(out[0][2]));
    // Floor 0.01: 0.01 itself is quiet, 0.02 loud; the frequencies pass.
    m.assign(16, 0.0f);
    m[3] = 0.01f;
    m[4] = 0.02f;
    m[5] = 0.04f;
    planes.magnitude = {m};
    out = rig.runAndCopy(inverter, 1);
    EXPECT_EQ(out[0][3], 0.01f);
    EXPECT_EQ(out[0][4], 0.04f);
    EXPECT_EQ(out[0][5], 0.02f);
    EXPECT_EQ(rig.runAndCopy(inverter, 0)[0], std::vector<float>(16, 100.0f));
    // The lists hold B pairs: steady blocks allocate nothing.
    EXPECT_TRUE(rig.steadyBlocksAllocateNothing(inverter, SpectralInverter::MagnitudeOut));
    // The pair count follows a new FFT size.
    DSPInfo wide(44100, 32, 64, 1, 0, false);
    inverter.resetDSPInfo(&wide);
    EXPECT_EQ(inverter.pairCount(), 32);
}

} // namespace magnitude_tools_test
} // namespace kestro
