#include "modules/spatial/CSP5.h"
#include "modules/spatial/Pan.h"
#include "modules/spatial/StereoSqueezer.h"

#include "engine/parameters/Parameter.h"
#include "tests/fixtures/ModuleHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>
#include <thread>
#include <utility>
#include <vector>

namespace kestro {
namespace pan_test {

using test::ModuleHarness;

template <class T>
void set(Vorbel& m, std::int32_t id, T v) {
    Parameter* p = m.getParameter(id);
    p->setValue(v);
    m.parameterChanged(id, p);
}

// A change ramps linearly from the gains reached to cos t and sin t over
// R samples (256 at 44.1 kHz, four blocks of 64); the first sample still
// uses the old gains; block and one-sample forms agree.
TEST(PanTest, LinearRampToCosineAndSine) {
    for (const bool sampleMode : {false, true}) {
        Pan m;
        ModuleHarness h(m, 64, 44100);
        EXPECT_EQ(m.ramp().length(), 256u);
        h.setConstantInput(0, 1.0, 4096);
        auto fadeIn = sampleMode ? h.runSamples(320) : h.runBlocks(320);
        const double c = std::cos(std::numbers::pi / 4);
        EXPECT_EQ(fadeIn.samples[0][0], 0.0);
        EXPECT_NEAR(fadeIn.samples[0][128], c * 128 / 256, 1e-7);
        EXPECT_NEAR(fadeIn.samples[1][300], c, 1e-7);
        set(m, Pan::PanId, 0.5);
        const auto out = sampleMode ? h.runSamples(320) : h.runBlocks(320);
        for (std::size_t n = 0; n < 320; ++n) {
            const double t = n < 256 ? static_cast<double>(n) / 256.0 : 1.0;
            ASSERT_NEAR(out.samples[0][n], c + t * (std::cos(0.5) - c), 1e-7) << n;
            ASSERT_NEAR(out.samples[1][n], c + t * (std::sin(0.5) - c), 1e-7) << n;
        }
    }
}

// A second change restarts a full ramp from the gains reached; a new
// context ends a running ramp with a jump.
TEST(PanTest, RestartsAndContextChange) {
    Pan m;
    ModuleHarness h(m, 64, 44100);
    h.setConstantInput(0, 1.0, 8192);
    h.runBlocks(320);
    set(m, Pan::PanId, 0.0);
    auto out = h.runBlocks(128);
    const double reached = out.samples[0][127] + (1.0 - std::cos(std::numbers::pi / 4)) / 256;
    set(m, Pan::PanId, std::numbers::pi / 2);
    out = h.runBlocks(256);
    EXPECT_NEAR(out.samples[0][0], reached, 1e-7);
    EXPECT_NEAR(out.samples[0][128], reached * (1.0 - 128.0 / 256), 1e-7);
    set(m, Pan::PanId, 0.0);
    h.runBlocks(64);
    h.changeContext(64, 48000);
    out = h.runBlocks(64);
    EXPECT_NEAR(out.samples[0][0], 1.0, 1e-12);
    EXPECT_EQ(m.ramp().length(), 279u);
}

// A target published while the render thread runs a ramp's last samples
// (the block it ends in, or its last samples one by one) starts the next
// ramp from where that one ends: each gain moves at most one ramp step per
// sample (1/256 at 44.1 kHz) and settles on the new target. The change is
// made from inside the ramp, as a concurrent thread would make it between
// two samples.
TEST(PanTest, TargetDuringARampsLastSamplesStartsTheNextRamp) {
    struct Case {
        std::int32_t frames;   // per call: a block, or the one-sample form
        std::size_t changeAt;  // the sample, counted from the ramp's start
    };
    const Case cases[] = {{64, 192}, {64, 200}, {64, 255}, {64, 100}, {1, 255}, {1, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "frames " << c.frames << " change at " << c.changeAt);
        GainRamp<2> ramp;
        ramp.setRate(44100);
        ASSERT_EQ(ramp.length(), 256u);
        ramp.setTargets({1.0, 0.5});
        std::vector<std::array<double, 2>> used;
        auto record = [&](std::int32_t) {
            used.push_back({ramp.current(0), ramp.current(1)});
            if (used.size() == c.changeAt + 1)
                ramp.setTargets({0.0, 1.0});
        };
        while (used.size() < 1024) {
            const std::int32_t from = ramp.runRamp(c.frames, record);
            for (std::int32_t i = from; i < c.frames; ++i)
                record(i);
        }
        for (std::size_t k = 0; k < 2; ++k) {
            double largest = 0.0;
            for (std::size_t n = 1; n < used.size(); ++n)
                largest = std::max(largest, std::fabs(used[n][k] - used[n - 1][k]));
            EXPECT_LE(largest, 1.0 / 256.0 + 1e-12) << k;
        }
        EXPECT_EQ(used.back()[0], 0.0);
        EXPECT_EQ(used.back()[1], 1.0);
    }
}

// A gain left at NaN by an angle that gave NaN (NaN or an infinity, from a
// link or a layout) takes the next target at once: with the angle then
// changed every block, as a linked LFO does, the outputs are the new gains
// from the first block on, instead of NaN for as long as the changes go on.
TEST(PanTest, NaNGainTakesTheNextTargetAtOnce) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        bool surround;
        double bad;
        bool sampleMode;
    };
    const Case cases[] = {{"pan NaN", false, nan, false},    {"pan inf", false, inf, false},
                          {"pan NaN one-sample", false, nan, true}, {"surround NaN", true, nan, false},
                          {"surround -inf", true, -inf, false}, {"surround NaN one-sample", true, nan, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pan pan;
        CSP5 surround;
        Vorbel& m = c.surround ? static_cast<Vorbel&>(surround) : static_cast<Vorbel&>(pan);
        // Both modules' angle is parameter 0; the first change is to these.
        const auto targets = [&](std::int32_t step) {
            const double angle = c.surround ? 10.0 + step : 0.5 + 0.01 * step;
            std::vector<double> g;
            if (c.surround)
                for (double v : CSP5::gainsAt(angle))
                    g.push_back(v);
            else
                g = {std::cos(angle), std::sin(angle)};
            return std::pair{angle, g};
        };
        ModuleHarness h(m, 64, 44100);
        h.setConstantInput(0, 1.0, 8192);
        const auto run = [&](std::size_t n) { return c.sampleMode ? h.runSamples(n) : h.runBlocks(n); };
        run(320);
        set(m, 0, c.bad);
        run(320);
        std::size_t notFinite = 0;
        for (std::int32_t step = 0; step < 16; ++step) {
            const auto [angle, g] = targets(step);
            set(m, 0, angle);
            const auto out = run(64);
            for (std::size_t k = 0; k < g.size(); ++k) {
                if (step == 0)
                    EXPECT_NEAR(out.samples[k][0], g[k], 1e-7) << k;
                notFinite += static_cast<std::size_t>(
                    std::count_if(out.samples[k].begin(), out.samples[k].end(), [](double v) { return !std::isfinite(v); }));
            }
        }
        EXPECT_EQ(notFinite, 0u);
    }
}

// Panned hard left or hard right, the far side gets exactly nothing, also
// from an infinity or a NaN on the input, and the near side the input as it
// is: pi/2 as set and in its float rounding (a 32-bit OSC value) give the
// gains 0 and 1, not 6e-17 and -4e-8; set from the start or reached by a
// ramp, in blocks and in the one-sample form.
TEST(PanTest, AHardPanSendsNothingToTheFarSide) {
    constexpr double right = std::numbers::pi / 2;
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const struct {
        double angle;
        bool asFloat;  // set through the 32-bit setter, unclamped
        std::size_t far;
    } ends[] = {{0.0, false, 1}, {right, false, 0}, {right, true, 0}};
    const std::size_t n = 1024;
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = i % 4 == 0 ? nan : i % 4 == 1 ? inf : i % 4 == 2 ? -inf : std::sin(0.1 * static_cast<double>(i));
    for (const auto& end : ends)
        for (const bool later : {false, true})
            for (const bool sampleMode : {false, true}) {
                SCOPED_TRACE(testing::Message() << "angle " << end.angle << (end.asFloat ? " as a float" : "")
                                                << (later ? " reached by a ramp" : "")
                                                << (sampleMode ? " one-sample" : " blocks"));
                Pan m;
                const auto setEnd = [&] {
                    if (end.asFloat)
                        set(m, Pan::PanId, static_cast<float>(end.angle));
                    else
                        set(m, Pan::PanId, end.angle);
                    double stored = 0.0;
                    m.getParameter(Pan::PanId)->getValue(stored);
                    EXPECT_EQ(stored == right, end.angle == right && !end.asFloat);
                };
                if (!later)
                    setEnd();
                ModuleHarness h(m, 64, 44100);
                if (later) {
                    h.setConstantInput(0, 1.0, 320);
                    sampleMode ? h.runSamples(320) : h.runBlocks(320);
                    setEnd();
                }
                std::vector<double> in(h.time(), 0.0);
                in.insert(in.end(), x.begin(), x.end());
                h.setInput(0, in);
                const auto out = sampleMode ? h.runSamples(n) : h.runBlocks(n);
                for (std::size_t i = 256; i < n; ++i) {
                    ASSERT_EQ(out.samples[end.far][i], 0.0) << i;
                    if (std::isfinite(x[i]))
                        ASSERT_EQ(out.samples[1 - end.far][i], static_cast<double>(static_cast<Sample>(x[i]))) << i;
                }
            }
}

TEST(PanTest, ValueTexts) {
    Pan m;
    const struct {
        double v;
        const char* text;
    } cases[] = {{0.0, "Left Signal"},
                 {std::numbers::pi / 4, "Both Signals"},
                 {std::numbers::pi / 2, "Right Signal"},
                 {0.5, "-0.363380"}};
    for (const auto& c : cases) {
        set(m, Pan::PanId, c.v);
        std::string text;
        EXPECT_TRUE(m.getValueText(m.getParameter(Pan::PanId), text));
        EXPECT_EQ(text, c.text);
    }
}

// Width w: a = w/2 + 1/2 of the own channel, b = (1 - w)/2 of the other.
TEST(StereoSqueezerTest, Weights) {
    const struct {
        double width, a, b;
    } cases[] = {{1.0, 1.0, 0.0}, {0.0, 0.5, 0.5}, {0.5, 0.75, 0.25}, {2.0, 1.5, -0.5}};
    for (const bool sampleMode : {false, true})
        for (const auto& c : cases) {
            StereoSqueezer m;
            set(m, StereoSqueezer::WidthId, c.width);
            ModuleHarness h(m, 8, 44100);
            h.setInput(0, {1, 0.5, -0.25, 0});
            h.setInput(1, {0.2, -1, 0.75, 1});
            const auto out = sampleMode ? h.runSamples(4) : h.runBlocks(4);
            const double l[] = {1, 0.5, -0.25, 0}, r[] = {0.2, -1, 0.75, 1};
            for (std::size_t i = 0; i < 4; ++i) {
                EXPECT_NEAR(out.samples[0][i], c.a * l[i] + c.b * r[i], 1e-7);
                EXPECT_NEAR(out.samples[1][i], c.b * l[i] + c.a * r[i], 1e-7);
            }
        }
}

// A weight of 0 takes nothing from its channel: at width 1 (the default) an
// infinity or a NaN on one side leaves the other side exactly as it came in,
// and at width -1 (a loaded value, not clamped) the sides are swapped.
TEST(StereoSqueezerTest, ZeroWeightKeepsTheOtherSideClean) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> l = {inf, 0.5, nan, -0.25, -inf, 0.0};
    const std::vector<double> r = {0.125, -inf, 1.0, nan, 0.75, nan};
    const struct {
        double width;
        bool swapped;
    } cases[] = {{1.0, false}, {-1.0, true}};
    for (const bool sampleMode : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "width " << c.width << (sampleMode ? " one-sample" : " block"));
            StereoSqueezer m;
            set(m, StereoSqueezer::WidthId, c.width);
            ModuleHarness h(m, 8, 44100);
            h.setInput(0, l);
            h.setInput(1, r);
            const auto out = sampleMode ? h.runSamples(l.size()) : h.runBlocks(l.size());
            for (std::size_t i = 0; i < l.size(); ++i) {
                const double wantL = c.swapped ? r[i] : l[i], wantR = c.swapped ? l[i] : r[i];
                const std::pair<double, double> sides[] = {{out.samples[0][i], wantL}, {out.samples[1][i], wantR}};
                for (const auto& [got, want] : sides)
                    if (std::isnan(want))
                        EXPECT_TRUE(std::isnan(got)) << i;
                    else
                        EXPECT_EQ(got, want) << i;
            }
        }
}

// A width changed from another thread while blocks run reaches a block
// whole: with L = 1 and R = 0 every block's two outputs are a and b of one
// width (0 or 1 here), so they add up to 1, never to 0.5 or 1.5 (the new
// weight of one channel with the old weight of the other). The changes go
// on until the blocks have run, so each block has one landing near it.
TEST(StereoSqueezerTest, AWidthChangeReachesABlockWhole) {
    for (const bool sampleMode : {false, true}) {
        SCOPED_TRACE(sampleMode ? "one-sample" : "block");
        StereoSqueezer m;
        ModuleHarness h(m, 1, 44100);
        const std::size_t n = 1 << 16;
        h.setConstantInput(0, 1.0, n);
        h.setConstantInput(1, 0.0, n);
        std::atomic<bool> done{false};
        std::thread changer([&] {
            Parameter* p = m.getParameter(StereoSqueezer::WidthId);
            for (std::uint32_t i = 0; !done.load(std::memory_order_relaxed); ++i) {
                p->setValue(static_cast<double>(i & 1u));
                m.parameterChanged(StereoSqueezer::WidthId, p);
            }
        });
        const auto out = sampleMode ? h.runSamples(n) : h.runBlocks(n);
        done = true;
        changer.join();
        std::size_t torn = 0;
        for (std::size_t i = 0; i < n; ++i)
            torn += static_cast<std::size_t>(out.samples[0][i] + out.samples[1][i] != 1.0);
        EXPECT_EQ(torn, 0u);
    }
}

// The surround law's gains (Ls, Lf, C, Rf, Rs), from surround_reference.py.
TEST(CSP5Test, GainsAtAngles) {
    const struct {
        double angle;
        double gains[5];
    } cases[] = {
        {0, {-0.04013, 0.20084, 0.93095, 0.20084, -0.04013}},
        {30, {-0.01168, -0.07651, 0.49525, 0.84485, 0.00950}},
        {-30, {0.00950, 0.84485, 0.49525, -0.07651, -0.01168}},
        {90, {-0.02578, -0.06292, -0.10030, 0.36260, 0.91902}},
        {110, {0.09389, -0.12684, -0.05495, 0.20613, 0.97082}},
        {180, {0.67893, -0.11404, -0.07155, -0.11404, 0.67893}},
        {-180, {0.67893, -0.11404, -0.07155, -0.11404, 0.67893}},
    };
    for (const auto& c : cases) {
        const auto g = CSP5::gainsAt(c.angle);
        for (std::size_t k = 0; k < 5; ++k)
            EXPECT_NEAR(g[k], c.gains[k], 5e-6) << c.angle << " " << k;
    }
    const auto a = CSP5::gainsAt(200), b = CSP5::gainsAt(-160);
    for (std::size_t k = 0; k < 5; ++k)
        EXPECT_NEAR(a[k], b[k], 1e-12);
}

TEST(CSP5Test, RampsFiveOutputs) {
    CSP5 m;
    ModuleHarness h(m, 64, 48000);
    EXPECT_EQ(m.getChannels(DirectionOutput)[2].name, "C");
    EXPECT_EQ(m.ramp().length(), 279u);
    h.setConstantInput(0, 2.0, 4096);
    h.runBlocks(320);
    set(m, CSP5::AngleId, 30.0);
    const auto out = h.runBlocks(320);
    const auto from = CSP5::gainsAt(0), to = CSP5::gainsAt(30);
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_NEAR(out.samples[k][100], 2.0 * (from[k] + (to[k] - from[k]) * 100 / 279), 1e-6) << k;
        EXPECT_NEAR(out.samples[k][300], 2.0 * to[k], 1e-6) << k;
    }
}

} // namespace pan_test
} // namespace kestro
