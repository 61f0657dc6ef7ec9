#include "modules/spectral/SpectralGate.h"

#include "modules/spectral/FrequencyInversion.h"
#include "tests/modules/spectral/SpectralRig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestro {
namespace spectral_gate_test {

using test::PlaneSource;
using test::SpectralRig;

void set(Vorbel& module, std::int32_t id, double value) {
    module.setParameter(module.getParameter(id), value);
    module.parameterChanged(id, nullptr);
}

// Inclusive bounds in either order; from the second block on every bin
// uses the set band (the first glides up from the stored 0, 0).
TEST(SpectralGate, FrequencyBandIsInclusiveInEitherOrder) {
    for (auto [b1, b2] : {std::pair{1000.0, 5000.0}, std::pair{5000.0, 1000.0}}) {
        SpectralRig rig(256, 512, 2);
        auto& planes = rig.add<PlaneSource>();
        auto& gate = rig.add<FrequencyGate>();
        rig.link(planes, 0, gate, 0);
        planes.frequency = {std::vector<float>(256, 0.0f)};
        const float values[] = {999.99f, 1000.0f, 3000.0f, 5000.0f, 5000.01f, 0.0f};
        for (std::size_t j = 0; j < 6; ++j)
            planes.frequency[0][j] = values[j];
        set(gate, SpectralGate::Bound1Id, b1);
        set(gate, SpectralGate::Bound2Id, b2);
        rig.runAndCopy(gate, 0);
        const auto frame = rig.runAndCopy(gate, 0)[0];
        EXPECT_EQ(std::vector<float>(frame.begin(), frame.begin() + 6),
                  (std::vector<float>{0.0f, 1000.0f, 3000.0f, 5000.0f, 0.0f, 0.0f}));
    }
}

// The first block after creation glides bin j through the band
// 100 j / 256 .. 5000 j / 256 (from the stored 0, 0 toward the new bounds).
TEST(SpectralGate, FirstBlockGlidesAcrossTheBins) {
    SpectralRig rig(256, 512, 2);
    auto& planes = rig.add<PlaneSource>();
    auto& gate = rig.add<FrequencyGate>();
    rig.link(planes, 0, gate, 0);
    planes.frequency = {std::vector<float>(256, 0.0f)};
    // Bins below 128 at the middle of their own glided band; the others at
    // 90 Hz, which passes while the glided lower bound 100 j / 256 is below
    // it (j up to 230) and never once the band is 100 .. 5000.
    for (std::size_t j = 0; j < 256; ++j)
        planes.frequency[0][j] = j < 128 ? static_cast<float>(2550.0 * j / 256) : 90.0f;
    set(gate, SpectralGate::Bound1Id, 100.0);
    set(gate, SpectralGate::Bound2Id, 5000.0);
    const auto first = rig.runAndCopy(gate, 0)[0];
    const auto second = rig.runAndCopy(gate, 0)[0];
    EXPECT_EQ(first[0], 0.0f);
    for (std::size_t j = 1; j < 128; ++j) {
        EXPECT_EQ(first[j], planes.frequency[0][j]) << j;
        EXPECT_EQ(second[j], 100.0 <= planes.frequency[0][j] ? planes.frequency[0][j] : 0.0f) << j;
    }
    for (std::size_t j = 128; j < 256; ++j) {
        if (j == 230 || j == 231)
            continue;  // 90 lies within a rounding of the glided bound
        EXPECT_EQ(first[j], j < 230 ? 90.0f : 0.0f) << j;
        EXPECT_EQ(second[j], 0.0f) << j;
    }
}

// The magnitude gate applies the previous block's bounds: everything above
// 0 is gated in the first block; a change shows one block later.
TEST(SpectralGate, MagnitudeGateUsesTheBoundsOfTheBlockBefore) {
    SpectralRig rig(256, 512, 2);
    auto& planes = rig.add<PlaneSource>();
    auto& gate = rig.add<MagnitudeGate>();
    rig.link(planes, 1, gate, 0);
    planes.magnitude = {std::vector<float>(256, 0.5f)};
    planes.magnitude[0][0] = 0.0f;
    auto first = rig.runAndCopy(gate, 0)[0];
    EXPECT_EQ(first[1], 0.0f);
    EXPECT_EQ(first[0], 0.0f);
    EXPECT_EQ(rig.runAndCopy(gate, 0)[0][1], 0.5f);  // 0 .. 1 from here on
    set(gate, SpectralGate::Bound2Id, 0.25);
    EXPECT_EQ(rig.runAndCopy(gate, 0)[0][1], 0.5f);
    EXPECT_EQ(rig.runAndCopy(gate, 0)[0][1], 0.0f);
}

// At 44100 Hz the bounds reach up to 22050: "Bound 2" at 96000 comes down,
// its default becomes 22050, a "Bound 1" above stays.
TEST(SpectralGate, FrequencyBoundsFollowTheNyquistFrequency) {
    SpectralRig rig(256, 512, 2);
    auto& gate = rig.add<FrequencyGate>();
    Parameter* bound1 = gate.getParameter(SpectralGate::Bound1Id);
    Parameter* bound2 = gate.getParameter(SpectralGate::Bound2Id);
    double v = 0;
    bound2->getValue(v);
    EXPECT_EQ(v, 22050.0);
    EXPECT_EQ(bound1->getMax(), 22050.0);
    EXPECT_EQ(bound2->getMax(), 22050.0);
    EXPECT_EQ(bound2->getDefaultText(), "22050.000000");
    gate.setParameter(bound1, 30000.0);
    gate.preDSPInfoChanged();
    gate.resetDSPInfo(rig.context().replaceDSPInfo(256, 44100));
    bound1->getValue(v);
    EXPECT_EQ(v, 30000.0);
}

TEST(FrequencyInversion, MirrorsInsideTheFrame) {
    const std::vector<float> in = {0, 100, 400};
    std::vector<float> out(3);
    FrequencyInversion::invertFrame(in.data(), out.data(), 3);
    EXPECT_EQ(out, (std::vector<float>{400, 300, 0}));
    const std::vector<float> negative = {0, -5, -2};
    FrequencyInversion::invertFrame(negative.data(), out.data(), 3);
    EXPECT_EQ(out, (std::vector<float>{0, 5, 2}));
    FrequencyInversion inversion;
    EXPECT_EQ(inversion.getGuiState(), 2);
    EXPECT_FALSE(inversion.hasCapabilities(CapRandomize));
    EXPECT_FALSE(inversion.hasCapabilities(CapPresets));
}

} // namespace spectral_gate_test
} // namespace kestro
