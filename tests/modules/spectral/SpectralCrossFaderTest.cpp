/*
 * Compares the fader's two outputs with the crossfade laws computed here in double, at both ends
 * and two points between. The source planes are constant, so it does not matter that frequencies
 * and magnitudes are pulled in separate runs.
 */
#include "modules/spectral/SpectralCrossFader.h"

#include "tests/modules/spectral/SpectralRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kestro {
namespace spectral_cross_fader_test {

using test::PlaneSource;
using test::SpectralRig;

// Magnitudes by cos and sin of a pi/2, frequencies by 1 - a and a: pair 0
// at 0, pair 1 at 1, cos(pi/8), sin(pi/8) and 0.75, 0.25 at 0.25.
TEST(SpectralCrossFader, EqualPowerMagnitudesLinearFrequencies) {
    SpectralRig rig(512, 512, 2);
    auto& planes = rig.add<PlaneSource>(2, 2);
    auto& fader = rig.add<SpectralCrossFader>();
    // Ports match by number: 0 and 1 carry the frequency pair, 2 and 3 the magnitude pair.
    for (std::uint32_t k = 0; k < 4; ++k)
        rig.link(planes, static_cast<std::int32_t>(k), fader, static_cast<std::int32_t>(k));
    planes.frequency = {std::vector<float>(256, 1000.0f), std::vector<float>(256, 3000.0f)};
    planes.magnitude = {std::vector<float>(256, 0.5f), std::vector<float>(256, 0.25f)};
    for (double a : {0.0, 0.25, 0.5, 1.0}) {
        SCOPED_TRACE(a);
        fader.setParameter(fader.getParameter(SpectralCrossFader::FaderId), a);
        fader.parameterChanged(SpectralCrossFader::FaderId, nullptr);
        const double angle = a * 1.5707963267948966;
        const auto frequencies = rig.runAndCopy(fader, 0);
        const auto magnitudes = rig.runAndCopy(fader, 1);
        // k counts the two frames of a block, not the input pairs. At a = 0.25 the magnitude is
        // 0.5 x 0.9239 + 0.25 x 0.3827 = 0.5576 and the frequency 750 + 750 = 1500.
        for (std::size_t k = 0; k < 2; ++k) {
            EXPECT_NEAR(magnitudes[k][17], 0.5 * std::cos(angle) + 0.25 * std::sin(angle), 1e-6);
            EXPECT_NEAR(frequencies[k][17], 1000.0 * (1 - a) + 3000.0 * a, 1e-3);
        }
        // Only this end is held to exact equality: cos(0) is 1 and sin(0) is 0 exactly, while cos
        // of the rounded pi/2 is not quite 0.
        if (a == 0.0) {
            EXPECT_EQ(magnitudes[0][3], 0.5f);
            EXPECT_EQ(frequencies[0][3], 1000.0f);
        }
    }
}

} // namespace spectral_cross_fader_test
} // namespace kestro
