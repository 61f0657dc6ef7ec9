#include "modules/spectral/SpectralShifter.h"

#include "modules/spectral/FrequencyScaler.h"
#include "modules/spectral/FrequencyStretcher.h"
#include "modules/spectral/MagnitudeScaler.h"
#include "tests/modules/spectral/SpectralRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kestro {
namespace spectral_shifter_test {

using test::PlaneSource;
using test::SpectralRig;

void set(Vorbel& module, std::int32_t id, double value) {
    module.setParameter(module.getParameter(id), value);
    module.parameterChanged(id, nullptr);
}

std::vector<float> ramp(std::size_t bins, float step) {
    std::vector<float> v(bins);
    for (std::size_t j = 0; j < bins; ++j)
        v[j] = step * static_cast<float>(j);
    return v;
}

// "Horizontal Shift" rotates the bins by trunc(shift x M) (toward zero);
// a stored shift beyond +-1 is reduced modulo M instead of writing past
// the frame. 256 bins (N = 512).
TEST(SpectralShifter, HorizontalShiftIsACircularRotation) {
    struct Case {
        double shift;
        std::int32_t move;
    };
    const Case cases[] = {{0.5, 128}, {-0.01, -2}, {0.01, 2}, {1.0, 0}, {-1.0, 0}, {2.75, 192}, {-7.25, -64},
                          {std::nan(""), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shift);
        SpectralRig rig(256, 512, 2);
        auto& planes = rig.add<PlaneSource>();
        auto& shifter = rig.add<MagnitudeShifter>();
        rig.link(planes, 1, shifter, 0);
        planes.magnitude = {ramp(256, 1.0f / 512)};
        set(shifter, SpectralShifter::HorizontalId, c.shift);
        for (const auto& frame : rig.runAndCopy(shifter, 0))
            for (std::int32_t j = 0; j < 256; ++j)
                ASSERT_EQ(frame[static_cast<std::size_t>(((j + c.move) % 256 + 256) % 256)], j / 512.0f) << j;
    }
}

// "Vertical Shift" 1 at 44100 Hz and N 512 adds 86.1328125 Hz, held to 0 ..
// 22050; the magnitude twin adds the raw value, held to 0 .. 1 (NaN gives 0).
TEST(SpectralShifter, VerticalShiftIsClamped) {
    SpectralRig rig(256, 512, 2);
    auto& planes = rig.add<PlaneSource>();
    auto& f = rig.add<FrequencyShifter>();
    auto& m = rig.add<MagnitudeShifter>();
    rig.link(planes, 0, f, 0);
    rig.link(planes, 1, m, 0);
    planes.frequency = {std::vector<float>(256, 0.0f)};
    planes.magnitude = {std::vector<float>(256, 0.0f)};
    planes.frequency[0][1] = 1000.0f;
    planes.frequency[0][2] = 22000.0f;
    planes.frequency[0][3] = -200.0f;
    planes.magnitude[0][1] = 0.8f;
    planes.magnitude[0][2] = -0.9f;
    planes.magnitude[0][3] = std::nanf("");
    set(f, SpectralShifter::VerticalId, 1.0);
    set(m, SpectralShifter::VerticalId, 0.5);
    const auto freq = rig.runAndCopy(f, 0)[0];
    EXPECT_EQ(freq[0], 86.1328125f);
    EXPECT_EQ(freq[1], 1000.0f + 86.1328125f);
    EXPECT_EQ(freq[2], 22050.0f);
    EXPECT_EQ(freq[3], 0.0f);
    const auto mag = rig.runAndCopy(m, 0)[0];
    EXPECT_EQ(mag[0], 0.5f);
    EXPECT_EQ(mag[1], 1.0f);
    EXPECT_EQ(mag[2], 0.0f);
    EXPECT_EQ(mag[3], 0.0f);
}

// The pitch scaler's table, one frame of 8 bins.
TEST(FrequencyScaler, PicksSourceBinsByTruncation) {
    const std::vector<float> f = {0, 100, 200, 300, 400, 500, 600, 700};
    const std::vector<float> m = {1, 1, 1, 1, 1, 1, 1, 1};
    std::vector<float> fo(8), mo(8);
    // Bins 0 and 1 carry bin 0 (0 Hz), so bin 1 copies bin 0.
    FrequencyScaler::scaleFrame(2.0, f.data(), m.data(), fo.data(), mo.data(), 8);
    EXPECT_EQ(fo, (std::vector<float>{0, 0, 200, 200, 400, 400, 600, 600}));
    FrequencyScaler::scaleFrame(0.5, f.data(), m.data(), fo.data(), mo.data(), 8);
    EXPECT_EQ(fo, (std::vector<float>{0, 100, 200, 300, 0, 0, 0, 0}));
    EXPECT_EQ(mo, (std::vector<float>{1, 1, 1, 1, 0, 0, 0, 0}));
    // One non-silent bin b = 3 at scale 1: bins 3 .. 7 carry it.
    const std::vector<float> one = {0, 0, 0, 0.5f, 0, 0, 0, 0};
    FrequencyScaler::scaleFrame(1.0, f.data(), one.data(), fo.data(), mo.data(), 8);
    EXPECT_EQ(fo, (std::vector<float>{0, 0, 0, 300, 300, 300, 300, 300}));
    EXPECT_EQ(mo, (std::vector<float>{0, 0, 0, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}));
    // Scale 0: k = 10000, only bin 0 (its magnitude, 0 Hz).
    FrequencyScaler::scaleFrame(0.0, f.data(), m.data(), fo.data(), mo.data(), 8);
    EXPECT_EQ(mo, (std::vector<float>{1, 0, 0, 0, 0, 0, 0, 0}));
    // A tiny scale: j / s is tested as a real before it becomes an index.
    for (double tiny : {1e-30, 1e-45, -1.0, std::nan("")}) {
        FrequencyScaler::scaleFrame(tiny, f.data(), m.data(), fo.data(), mo.data(), 8);
        EXPECT_EQ(mo, (std::vector<float>{1, 0, 0, 0, 0, 0, 0, 0})) << tiny;
    }
}

TEST(MagnitudeScaler, ScalesEveryBin) {
    SpectralRig rig(256, 512, 2);
    auto& planes = rig.add<PlaneSource>();
    auto& scaler = rig.add<MagnitudeScaler>();
    rig.link(planes, 1, scaler, 0);
    planes.magnitude = {ramp(256, 0.25f)};
    set(scaler, MagnitudeScaler::ScaleId, 0.5);
    for (const auto& frame : rig.runAndCopy(scaler, 0))
        for (std::size_t j = 0; j < 256; ++j)
            ASSERT_EQ(frame[j], 0.125f * static_cast<float>(j));
}

// Stretch 0.5 (even M): even bins copied, odd bins the mean of their
// neighbours, the top bin the mean of the two top input bins. Stretch 0:
// one ramp from bin 0 toward bin M - 1. Stretch 1 copies. A stored stretch
// above 1 keeps M anchors (a copy) rather than writing past the frame.
TEST(FrequencyStretcher, StraightSegmentsThroughTheAnchors) {
    const std::uint32_t m = 16;
    std::vector<float> in(m);
    for (std::uint32_t j = 0; j < m; ++j)
        in[j] = static_cast<float>((j * j) % 7) * 64.0f;  // values whose means are exact
    std::vector<float> out(m + 4, -1.0f);
    FrequencyStretcher::stretchFrame(8, in.data(), out.data(), m);
    for (std::uint32_t j = 0; j + 1 < m; ++j)
        EXPECT_EQ(out[j], j % 2 == 0 ? in[j] : (in[j - 1] + in[j + 1]) / 2) << j;
    EXPECT_EQ(out[m - 1], (in[m - 2] + in[m - 1]) / 2);
    FrequencyStretcher::stretchFrame(1, in.data(), out.data(), m);
    for (std::uint32_t q = 0; q < m; ++q)
        EXPECT_FLOAT_EQ(out[q], in[0] + (in[m - 1] - in[0]) * q / m) << q;
    FrequencyStretcher::stretchFrame(static_cast<std::int32_t>(m), in.data(), out.data(), m);
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + m), in);

    SpectralRig rig(256, 512, 2);
    auto& planes = rig.add<PlaneSource>();
    auto& stretcher = rig.add<FrequencyStretcher>();
    rig.link(planes, 0, stretcher, 0);
    planes.frequency = {ramp(256, 3.0f)};
    set(stretcher, FrequencyStretcher::StretchId, 5.0);
    for (const auto& frame : rig.runAndCopy(stretcher, 0))
        EXPECT_EQ(frame, ramp(256, 3.0f));
}

// A change of context rescales the cached shift without a parameter change.
TEST(SpectralShifter, ContextChangeRescalesTheShifts) {
    SpectralRig rig(256, 512, 2);
    auto& planes = rig.add<PlaneSource>();
    auto& f = rig.add<FrequencyShifter>();
    rig.link(planes, 0, f, 0);
    planes.frequency = {std::vector<float>(512, 0.0f)};
    set(f, SpectralShifter::VerticalId, 1.0);
    f.preDSPInfoChanged();
    planes.preDSPInfoChanged();
    DSPInfo* info = rig.context().replaceDSPInfo(256, 48000);
    planes.resetDSPInfo(info);
    f.resetDSPInfo(info);
    EXPECT_EQ(rig.runAndCopy(f, 0)[0][5], static_cast<float>(48000.0 / 512));
}

} // namespace spectral_shifter_test
} // namespace kestro
