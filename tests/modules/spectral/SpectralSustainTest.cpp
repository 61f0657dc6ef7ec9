#include "modules/spectral/SpectralSustain.h"

#include "tests/modules/spectral/SpectralRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace kestro {
namespace spectral_sustain_test {

using test::PlaneSource;
using test::SignalSource;
using test::SpectralRig;

// Equal, or both not a number.
bool same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// A sustain fed planes whose bin 1 magnitude and frequency the test sets
// per block (bin 0 stays at 0), and gate and reset signals by block.
class SpectralSustainRig : public ::testing::Test {
protected:
    SpectralSustainRig() : rig(512, 512, 2) {
        rig.link(planes, 0, sustain, 2);
        rig.link(planes, 1, sustain, 3);
        rig.link(gate, 0, sustain, SpectralSustain::GateIn);
        rig.link(reset, 0, sustain, SpectralSustain::ResetIn);
        planes.frequency = {std::vector<float>(256, 0.0f)};
        planes.magnitude = {std::vector<float>(256, 0.0f)};
    }
    void set(std::int32_t id, double v) {
        sustain.setParameter(sustain.getParameter(id), v);
        sustain.parameterChanged(id, nullptr);
    }
    // One block with bin 1 at (hz, m): what frame 0 and 1 send there, as
    // (frequency, magnitude) of frame 0; frame 1 must agree.
    std::pair<float, float> run(double gateValue, float hz, float m, bool resetNow = false) {
        const std::size_t at = static_cast<std::size_t>(rig.time());
        for (auto* s : {&gate, &reset})
            s->signal.resize(at + 512, 0.0);
        std::fill_n(gate.signal.begin() + static_cast<std::ptrdiff_t>(at), 512, gateValue);
        if (resetNow)
            reset.signal[at + 200] = 1.0;
        planes.frequency[0][1] = hz;
        planes.magnitude[0][1] = m;
        std::pair<float, float> shown;
        rig.runBlock([&](std::uint64_t t) {
            const auto f = rig.pullPlanes(sustain, 0, t);
            const auto mag = rig.pullPlanes(sustain, 1, t);
            shown = {f[0][1], mag[0][1]};
            EXPECT_TRUE(same(f[1][1], f[0][1])) << f[1][1] << " " << f[0][1];
            EXPECT_TRUE(same(mag[1][1], mag[0][1])) << mag[1][1] << " " << mag[0][1];
        });
        return shown;
    }

    SpectralRig rig;
    PlaneSource& planes = rig.add<PlaneSource>();
    SignalSource& gate = rig.add<SignalSource>();
    SignalSource& reset = rig.add<SignalSource>();
    SpectralSustain& sustain = rig.add<SpectralSustain>();
};

using Shown = std::pair<float, float>;

// Gate off passes; held on an unchanging input a bin alternates between a
// decayed block (the first, sending the stored frequency, 0 so far) and a
// rise; a falling input decays by 0.965 per block at the frequency of the
// last rise; a partly open block counts as off.
TEST_F(SpectralSustainRig, HoldsRisesAndDecaysTheRest) {
    const float decayed = 0.5f * static_cast<float>(0.965);
    EXPECT_EQ(run(0.0, 300.0f, 0.5f), (Shown{300.0f, 0.5f}));
    EXPECT_EQ(run(1.0, 300.0f, 0.5f), (Shown{0.0f, decayed}));
    EXPECT_EQ(run(1.0, 300.0f, 0.5f), (Shown{300.0f, 0.5f}));
    EXPECT_EQ(run(1.0, 300.0f, 0.5f), (Shown{300.0f, decayed}));
    EXPECT_EQ(run(1.0, 900.0f, 0.1f), (Shown{300.0f, decayed * static_cast<float>(0.965)}));
    EXPECT_EQ(run(1.0, 700.0f, 0.9f), (Shown{700.0f, 0.9f}));
    gate.signal.resize(rig.time() + 512, 1.0);
    gate.signal[rig.time() + 511] = 0.5;
    const std::size_t partial = static_cast<std::size_t>(rig.time());
    planes.frequency[0][1] = 50.0f;
    planes.magnitude[0][1] = 0.01f;
    std::vector<std::vector<float>> frame = rig.runAndCopy(sustain, 1);
    EXPECT_EQ(frame[0][1], 0.01f) << partial;
}

// A reset with the gate on sends the input where it is above 0 and 0 with
// the stored frequency elsewhere; multiplier 1 holds, 0 drops at once;
// "Frequency multiplier" 2 doubles what is sent only while the gate is on.
TEST_F(SpectralSustainRig, ResetAndMultipliers) {
    run(1.0, 300.0f, 0.5f);
    run(1.0, 300.0f, 0.5f);
    EXPECT_EQ(run(1.0, 400.0f, 0.0f, true), (Shown{300.0f, 0.0f}));
    EXPECT_EQ(run(1.0, 400.0f, 0.25f, true), (Shown{400.0f, 0.25f}));
    set(SpectralSustain::MagnitudeMultiplierId, 1.0);
    EXPECT_EQ(run(1.0, 500.0f, 0.125f), (Shown{400.0f, 0.25f}));
    EXPECT_EQ(run(1.0, 500.0f, 0.125f), (Shown{400.0f, 0.25f}));
    set(SpectralSustain::MagnitudeMultiplierId, 0.0);
    EXPECT_EQ(run(1.0, 500.0f, 0.125f), (Shown{400.0f, 0.0f}));
    set(SpectralSustain::FrequencyMultiplierId, 2.0);
    EXPECT_EQ(run(1.0, 500.0f, 0.125f), (Shown{1000.0f, 0.125f}));
    EXPECT_EQ(run(0.0, 500.0f, 0.125f), (Shown{500.0f, 0.125f}));
}

// A stored magnitude multiplier beyond 0 .. 1 (a layout, a link or OSC)
// plays as the nearest end, NaN as 0: with the gate held on a steady input
// of 0.5 a multiplier held to 1 keeps 0.5, one held to 0 alternates 0 and
// 0.5; back at 0.965 the bin decays and rises again as before.
TEST_F(SpectralSustainRig, MagnitudeMultiplierBeyondItsRangePlaysTheNearestEnd) {
    struct Case {
        double stored;
        float first, second;  // magnitudes of the two blocks after the rise
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const float decayed = 0.5f * static_cast<float>(0.965);
    for (const Case c : {Case{1.5, 0.5f, 0.5f}, Case{1e6, 0.5f, 0.5f}, Case{inf, 0.5f, 0.5f}, Case{nan, 0.0f, 0.5f},
                         Case{-2.0, 0.0f, 0.5f}}) {
        SCOPED_TRACE(::testing::Message() << "stored " << c.stored);
        set(SpectralSustain::MagnitudeMultiplierId, 0.965);
        run(0.0, 300.0f, 0.5f);
        EXPECT_EQ(run(1.0, 300.0f, 0.5f).second, decayed);
        EXPECT_EQ(run(1.0, 300.0f, 0.5f).second, 0.5f);
        set(SpectralSustain::MagnitudeMultiplierId, c.stored);
        EXPECT_EQ(run(1.0, 300.0f, 0.5f).second, c.first);
        EXPECT_EQ(run(1.0, 300.0f, 0.5f).second, c.second);
        for (int b = 0; b < 200; ++b)
            run(1.0, 300.0f, 0.5f);
        set(SpectralSustain::MagnitudeMultiplierId, 0.965);
        const float a = run(1.0, 300.0f, 0.5f).second;
        const float b = run(1.0, 300.0f, 0.5f).second;
        EXPECT_TRUE((a == decayed && b == 0.5f) || (a == 0.5f && b == decayed)) << a << " " << b;
    }
}

// A held magnitude that is not a finite number (passed through while the
// gate was off, or a rise to infinity) can never decay, and a NaN is never
// risen above: the next input takes its place, and the bin holds, rises and
// decays as before from there on.
TEST_F(SpectralSustainRig, AHeldMagnitudeThatIsNotFiniteGivesWayToTheNextInput) {
    const float decayed = 0.5f * static_cast<float>(0.965);
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        for (const double gateWhileBad : {0.0, 1.0}) {
            SCOPED_TRACE(::testing::Message() << bad << " gate " << gateWhileBad);
            run(0.0, 300.0f, 0.5f);
            run(gateWhileBad, 200.0f, bad);
            EXPECT_EQ(run(1.0, 300.0f, 0.5f), (Shown{300.0f, 0.5f}));
            EXPECT_EQ(run(1.0, 300.0f, 0.5f), (Shown{300.0f, decayed}));
            EXPECT_EQ(run(1.0, 300.0f, 0.5f), (Shown{300.0f, 0.5f}));
        }
    }
}

} // namespace spectral_sustain_test
} // namespace kestro
