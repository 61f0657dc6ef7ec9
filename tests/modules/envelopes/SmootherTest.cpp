#include "modules/envelopes/EnvelopeFollower.h"
#include "modules/envelopes/Smoother.h"

#include "engine/parameters/Parameter.h"
#include "tests/fixtures/ModuleHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

namespace kestro {
namespace smoother_test {

using test::ModuleHarness;

constexpr bool kDouble = std::is_same_v<Sample, double>;
// exp(ln 0.01 / 441): 10 ms at 44.1 kHz (envelope_reference.py).
constexpr double k10msAt44k = 0.9896117714845641;

template <class T>
void set(Vorbel& m, std::int32_t id, T v) {
    Parameter* p = m.getParameter(id);
    p->setValue(v);
    m.parameterChanged(id, p);
}

// A step from 0 to 1 reaches 0.99 after 441 samples at 10 ms; both forms.
TEST(SmootherTest, ReachesOnePercentInTheTime) {
    for (const bool sampleMode : {false, true}) {
        Smoother m;
        ModuleHarness h(m, 64, 44100);
        EXPECT_NEAR(m.coefficient(), k10msAt44k, 1e-15);
        h.setConstantInput(0, 1.0, 1024);
        const auto y = (sampleMode ? h.runSamples(1024) : h.runBlocks(1024)).samples[0];
        for (std::size_t n = 0; n < 600; ++n)
            ASSERT_NEAR(y[n], 1.0 - std::pow(k10msAt44k, static_cast<double>(n + 1)), kDouble ? 1e-12 : 1e-6) << n;
        EXPECT_NEAR(y[440], 0.99, kDouble ? 1e-12 : 1e-6);
    }
}

// States below 1e-10 become 0 at the end of a block: the decay from 1e-9
// ends in exact zeros instead of running on through the denormals.
TEST(SmootherTest, DenormalGuard) {
    Smoother m;
    ModuleHarness h(m, 64, 44100);
    h.setConstantInput(0, 1e-9, 64 * 20);
    h.runBlocks(64 * 20);
    const auto out = h.runBlocks(64 * 8);
    const auto& y = out.samples[0];
    std::size_t firstZero = y.size();
    for (std::size_t n = 0; n < y.size(); ++n)
        if (y[n] == 0.0) {
            firstZero = n;
            break;
        }
    ASSERT_LT(firstZero, y.size());
    EXPECT_EQ(firstZero % 64, 0u);  // at a block start
    EXPECT_LT(std::fabs(y[firstZero - 1]), 1e-10 / k10msAt44k);
    EXPECT_GE(std::fabs(y[firstZero - 65]), 1e-10);
    for (std::size_t n = firstZero; n < y.size(); ++n)
        ASSERT_EQ(y[n], 0.0);
}

// A negative time (a stored one, or on the basic smoother's input) is taken
// by its magnitude; it used to make k above 1 and the output grow without
// bound.
TEST(SmootherTest, NegativeTimesStayBounded) {
    Smoother m;
    set(m, Smoother::TimeId, -10.0);
    ModuleHarness h(m, 64, 44100);
    EXPECT_NEAR(m.coefficient(), k10msAt44k, 1e-15);

    EnvelopeFollower f;
    set(f, EnvelopeFollower::AttackId, -10.0);
    set(f, EnvelopeFollower::ReleaseId, -10.0);
    ModuleHarness hf(f, 64, 44100);
    EXPECT_LT(f.attackCoefficient(), 1.0);

    BasicSmoother b;
    ModuleHarness hb(b, 64, 44100);
    hb.setConstantInput(BasicSmoother::SignalIn, 1.0, 4096);
    hb.setConstantInput(BasicSmoother::TimeIn, -441.0, 4096);
    const auto y = hb.runBlocks(4096).samples[0];
    for (double v : y)
        ASSERT_LE(std::fabs(v), 1.0);
    EXPECT_NEAR(y[440], 0.99, 1e-6);
}

// Time 1 on the basic smoother gives k = 0.01; a time of 0 passes the
// signal; a time changing every sample remakes k every sample; NaN keeps
// the last coefficient.
TEST(SmootherTest, BasicSmootherTimes) {
    BasicSmoother b;
    EXPECT_EQ(b.getTypeId(), "com.kestro.Smoother.basic");
    EXPECT_EQ(b.getGuiState(), 2);
    ModuleHarness h(b, 4, 44100);
    EXPECT_EQ(b.getChannels(DirectionInput)[1].name, "Smooth time in samples");
    h.setInput(BasicSmoother::SignalIn, {1, 1, 1, 1, 0.5, 0.5, 0.5, 0.5});
    h.setInput(BasicSmoother::TimeIn, {0, 1, 1, std::nan(""), 2, 2, 0, 0});
    const auto y = h.runSamples(8).samples[0];
    const double k2 = std::exp(-4.605170185988091 / 2);
    double s = 1.0;  // time 0: passes
    const double want0 = s;
    s = (s - 1) * 0.01 + 1;
    const double want1 = s;
    s = (s - 1) * 0.01 + 1;
    s = (s - 1) * 0.01 + 1;  // NaN keeps k = 0.01
    const double want3 = s;
    s = (s - 0.5) * k2 + 0.5;
    const double want4 = s;
    EXPECT_EQ(y[0], want0);
    EXPECT_NEAR(y[1], want1, 1e-12);
    EXPECT_NEAR(y[3], want3, 1e-12);
    EXPECT_NEAR(y[4], want4, 1e-7);
    EXPECT_EQ(y[6], 0.5);
}

// A NaN or infinite input sample is forgotten where the denormal guard acts
// (the end of the block, or the sample in the one-sample form): all three
// then follow a step to 1 from 0 again, 1 - k^(n+1), instead of staying NaN
// until the layout is loaded again.
TEST(SmootherTest, ANonFiniteInputIsForgottenAtTheGuard) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::function<std::unique_ptr<Vorbel>()> makers[] = {
        [] { return std::make_unique<Smoother>(); },
        [] {
            auto f = std::make_unique<EnvelopeFollower>();
            set(*f, EnvelopeFollower::AttackId, 10.0);
            set(*f, EnvelopeFollower::ReleaseId, 10.0);
            return f;
        },
        [] { return std::make_unique<BasicSmoother>(); },
    };
    for (std::size_t which = 0; which < std::size(makers); ++which) {
        for (const double bad : {std::nan(""), inf, -inf}) {
            for (const bool sampleMode : {false, true}) {
                SCOPED_TRACE(testing::Message() << "module " << which << ", input " << bad
                                                << (sampleMode ? " per sample" : ""));
                const std::unique_ptr<Vorbel> m = makers[which]();
                ModuleHarness h(*m, 64, 44100);
                std::vector<double> x(256, 1.0);
                std::fill(x.begin(), x.begin() + 64, 0.0);
                x[5] = bad;
                h.setInput(0, x);
                if (m->getChannels(DirectionInput).size() > 1)
                    h.setConstantInput(BasicSmoother::TimeIn, 441.0, x.size());  // 10 ms
                const auto y = (sampleMode ? h.runSamples(x.size()) : h.runBlocks(x.size())).samples[0];
                for (std::size_t n = 0; n < 192; ++n)
                    ASSERT_NEAR(y[64 + n], 1.0 - std::pow(k10msAt44k, static_cast<double>(n + 1)),
                                kDouble ? 1e-12 : 1e-6)
                        << n;
            }
        }
    }
}

// In blocks a NaN or infinite input was forgotten only at the block's end:
// one bad sample at 70 made every later sample of the block NaN (57 of them
// in blocks of 64, 4025 in blocks of 4096) where the one-sample form gave a
// single one. Both forms now go on from 0 at the next sample, 1 - k^(n+1)
// for a step to 1, and give the same outputs throughout.
TEST(SmootherTest, ANonFiniteInputIsForgottenAtOnceInBlocks) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::function<std::unique_ptr<Vorbel>()> makers[] = {
        [] { return std::make_unique<Smoother>(); },
        [] {
            auto f = std::make_unique<EnvelopeFollower>();
            set(*f, EnvelopeFollower::AttackId, 10.0);
            set(*f, EnvelopeFollower::ReleaseId, 10.0);
            return f;
        },
        [] { return std::make_unique<BasicSmoother>(); },
    };
    auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    const std::size_t bad = 70;
    for (std::size_t which = 0; which < std::size(makers); ++which) {
        for (const double value : {std::nan(""), inf, -inf}) {
            for (const std::int32_t block : {64, 4096}) {
                SCOPED_TRACE(testing::Message() << "module " << which << ", input " << value << ", block " << block);
                std::vector<double> x(4096, 1.0);
                std::fill(x.begin(), x.begin() + 64, 0.0);
                x[bad] = value;
                std::vector<double> y[2];
                for (const bool sampleMode : {false, true}) {
                    const std::unique_ptr<Vorbel> m = makers[which]();
                    ModuleHarness h(*m, block, 44100);
                    h.setInput(0, x);
                    if (m->getChannels(DirectionInput).size() > 1)
                        h.setConstantInput(BasicSmoother::TimeIn, 441.0, x.size());  // 10 ms
                    y[sampleMode] = (sampleMode ? h.runSamples(x.size()) : h.runBlocks(x.size())).samples[0];
                }
                for (std::size_t n = 0; n < x.size(); ++n)
                    ASSERT_TRUE(same(y[0][n], y[1][n])) << n << ": " << y[0][n] << " in blocks, " << y[1][n];
                for (std::size_t n = 0; bad + 1 + n < 200; ++n)
                    ASSERT_NEAR(y[0][bad + 1 + n], 1.0 - std::pow(k10msAt44k, static_cast<double>(n + 1)),
                                kDouble ? 1e-12 : 1e-6)
                        << n;
            }
        }
    }
}

// Equal attack and release: a smoother on |x|; the gate opens above 0.0001.
TEST(EnvelopeFollowerTest, RectifiesAndGates) {
    EnvelopeFollower f;
    set(f, EnvelopeFollower::AttackId, 10.0);
    set(f, EnvelopeFollower::ReleaseId, 10.0);
    EXPECT_EQ(f.getTypeId(), "com.kestro.EnvelopeFollower");
    EXPECT_EQ(f.getCapabilities(), 124 | 128);
    ModuleHarness h(f, 64, 44100);
    EXPECT_EQ(f.getChannels(DirectionOutput)[1].name, "Activity gate");
    std::vector<double> x(2048, 0.0);
    for (std::size_t i = 0; i < 1024; ++i)
        x[i] = i % 2 ? -0.5 : 0.5;
    h.setInput(0, x);
    const auto out = h.runBlocks(2048);
    double s = 0.0;
    for (std::size_t n = 0; n < 2048; ++n) {
        const double v = std::fabs(x[n]);
        s = v + k10msAt44k * (s - v);
        if (std::fabs(s) < 1e-10 && n % 64 == 63)
            s = 0.0;
        ASSERT_NEAR(out.samples[0][n], s, kDouble ? 1e-12 : 1e-6) << n;
        ASSERT_EQ(out.samples[1][n], s > 0.0001 ? 1.0 : 0.0) << n;
    }
    // stop silences and restarts from 0
    f.stop();
    h.setInput(0, std::vector<double>(h.time() + 64, 1.0));
    const auto after = h.runBlocks(64);
    EXPECT_NEAR(after.samples[0][0], 1.0 - k10msAt44k, 1e-6);
}

} // namespace smoother_test
} // namespace kestro
