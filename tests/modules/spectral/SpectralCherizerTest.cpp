/*
 * Checks the note snapping twice: first as a plain function on single values, then in a running
 * module fed with constant planes. The table fixes where one note gives way to the next and where
 * snapping stops, and the block test shows that the module applies the same rule to its frequency
 * output while leaving magnitudes alone.
 */
#include "modules/spectral/SpectralCherizer.h"

#include "tests/modules/spectral/SpectralRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace kestro {
namespace spectral_cherizer_test {

using test::PlaneSource;
using test::SpectralRig;

// Note n at 8.175798915643709 x 2^(n/12) Hz, rounded to float; a partial
// lands on the nearest note, halves up, within the notes' range only.
TEST(SpectralCherizer, SnapsToTheNearestNoteInRange) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        float in, out;
    };
    // The borders lie half a semitone from a note, a factor of 2^(1/24), about 1.0293. Above 440
    // that is 452.89, so 452 falls back and 453 moves up to 466.16. Below the lowest note it is
    // about 7.943, so 7.95 snaps and 7.94 passes; above the highest it is about 12911.4, so 12911
    // snaps and 12912 passes.
    const Case cases[] = {
        {440.0f, 440.0f},          {452.0f, 440.0f},          {453.0f, 466.16375732421875f},
        {453.2f, 466.16375732421875f}, {7.95f, 8.175799369812012f}, {12911.0f, 12543.853515625f},
        {0.0f, 0.0f},              {-5.0f, -5.0f},            {7.94f, 7.94f},
        {12912.0f, 12912.0f},      {kInf, kInf},              {-kInf, -kInf},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SpectralCherizer::snapped(c.in), c.out) << c.in;
    // NaN has its own check because it compares unequal even to itself and would fail in the
    // table.
    EXPECT_TRUE(std::isnan(SpectralCherizer::snapped(std::numeric_limits<float>::quiet_NaN())));
}

// Frequencies snap in every frame; magnitudes pass exactly. No window, no
// presets.
TEST(SpectralCherizer, PassesMagnitudesAndSnapsEveryFrame) {
    SpectralRig rig(512, 512, 2);
    auto& planes = rig.add<PlaneSource>();
    auto& cherizer = rig.add<SpectralCherizer>();
    rig.link(planes, 0, cherizer, 0);
    rig.link(planes, 1, cherizer, 1);
    planes.frequency = {std::vector<float>(256, 452.0f)};
    planes.magnitude = {std::vector<float>(256, 0.0f)};
    // Each bin gets a different magnitude, so a shifted or rescaled plane would fail the exact
    // comparison below.
    for (std::size_t j = 0; j < 256; ++j)
        planes.magnitude[0][j] = 1.0f / static_cast<float>(j + 3);
    for (int b = 0; b < 2; ++b) {
        const auto frequencies = rig.runAndCopy(cherizer, 0);
        ASSERT_EQ(frequencies.size(), 2u);
        for (const auto& frame : frequencies)
            EXPECT_EQ(frame, std::vector<float>(256, 440.0f));
        for (const auto& frame : rig.runAndCopy(cherizer, 1))
            EXPECT_EQ(frame, planes.magnitude[0]);
    }
    EXPECT_EQ(cherizer.getGuiState(), 2);
    EXPECT_EQ(cherizer.getCapabilities() & (CapRandomize | CapPresets), 0);
}

} // namespace spectral_cherizer_test
} // namespace kestro
