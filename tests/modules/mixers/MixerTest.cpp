#include "modules/mixers/MixerITUOut.h"
#include "modules/mixers/MixerStereoOut.h"
#include "modules/mixers/MixerStraightOut.h"

#include "engine/parameters/Parameter.h"
#include "tests/fixtures/ModuleHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

namespace kestro {
namespace mixer_test {

using test::ModuleHarness;

template <class T>
void set(Vorbel& m, std::int32_t id, T v) {
    Parameter* p = m.getParameter(id);
    p->setValue(v);
    m.parameterChanged(id, p);
}

enum class Kind { Stereo, ITU, MultiGain };
enum class Which { Volume, Master, Pan };

std::unique_ptr<Mixer> make(Kind kind) {
    switch (kind) {
    case Kind::Stereo:
        return std::make_unique<MixerStereoOut>(2, 1);
    case Kind::ITU:
        return std::make_unique<MixerITUOut>(2);
    case Kind::MultiGain:
        break;
    }
    return std::make_unique<MixerStraightOut>(2);
}

// A gain left at NaN or at an infinity by a volume, master or pan that gave
// one (from a link or a layout) takes the next target at once: with the
// value then changed every block, as a linked LFO does, the outputs follow
// the new gains from the first block on instead of staying NaN for as long
// as the changes go on. Strip 1 carries a signal of its own throughout.
TEST(MixerTest, NonFiniteGainTakesTheNextTargetAtOnce) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        Kind kind;
        Which which;
        double bad;
    };
    const Case cases[] = {{Kind::Stereo, Which::Volume, nan}, {Kind::Stereo, Which::Volume, inf},
                          {Kind::Stereo, Which::Master, nan}, {Kind::Stereo, Which::Master, inf},
                          {Kind::Stereo, Which::Pan, nan},    {Kind::Stereo, Which::Pan, -inf},
                          {Kind::ITU, Which::Volume, inf},    {Kind::ITU, Which::Pan, nan},
                          {Kind::ITU, Which::Master, nan},    {Kind::MultiGain, Which::Volume, nan},
                          {Kind::MultiGain, Which::Volume, inf}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(c.kind) << " which "
                                        << static_cast<int>(c.which) << " bad " << c.bad);
        const auto m = make(c.kind);
        const std::int32_t id = c.which == Which::Volume ? m->volumeId(0)
                                : c.which == Which::Master ? m->masterId()
                                                           : m->panId(0);
        ModuleHarness h(*m, 64, 44100);
        h.setConstantInput(0, 1.0, 8192);
        h.setConstantInput(1, 0.25, 8192);
        h.runBlocks(320);
        set(*m, id, c.bad);
        h.runBlocks(320);
        std::size_t notFinite = 0;
        for (std::int32_t step = 0; step < 16; ++step) {
            const double v = c.which == Which::Pan ? 0.2 + 0.01 * step : 0.5 + 0.01 * step;
            set(*m, id, v);
            const auto out = h.runBlocks(64);
            for (const auto& side : out.samples)
                notFinite += static_cast<std::size_t>(
                    std::count_if(side.begin(), side.end(), [](double x) { return !std::isfinite(x); }));
            if (step != 0 || c.kind != Kind::Stereo)
                continue;
            // The first sample already has the new gain (the value goes
            // through the float cache).
            const auto f = static_cast<double>(static_cast<float>(v));
            const double centre = std::cos(static_cast<double>(static_cast<float>(std::numbers::pi / 4)));
            const double left = c.which == Which::Pan ? std::cos(f) + 0.25 * centre
                                : c.which == Which::Volume ? (f + 0.25) * centre
                                                           : f * 1.25 * centre;
            EXPECT_NEAR(out.samples[0][0], left, 1e-6);
        }
        EXPECT_EQ(notFinite, 0u);
    }
}

} // namespace mixer_test
} // namespace kestro
