#include "modules/mixers/MixerITUOut.h"
#include "modules/mixers/MixerStereoOut.h"
#include "modules/mixers/MixerStraightOut.h"

#include "engine/parameters/Parameter.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/ScopedFeatures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <thread>
#include <vector>

namespace kestro {
namespace mixer_test {

using test::HarnessOutputs;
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

// A finite volume, master or pan beyond its declared range, as a layout
// written by hand may hold, plays as the nearest end of that range: the
// outputs are those of the mixer set to that end, where 1e308 overflowed the
// float cache (or the surround angle) into infinities and NaNs.
TEST(MixerTest, AFiniteSettingBeyondItsRangePlaysAsTheNearestEnd) {
    struct Case {
        Kind kind;
        Which which;
        double bad;
        bool top;  // the end it plays as
    };
    const Case cases[] = {{Kind::Stereo, Which::Volume, 1e308, true},    {Kind::Stereo, Which::Volume, -1e308, false},
                          {Kind::Stereo, Which::Volume, 1e39, true},     {Kind::Stereo, Which::Master, 1e308, true},
                          {Kind::Stereo, Which::Pan, 1e308, true},       {Kind::Stereo, Which::Pan, -1e308, false},
                          {Kind::ITU, Which::Volume, 1e308, true},       {Kind::ITU, Which::Master, 1e308, true},
                          {Kind::ITU, Which::Pan, 1e308, true},          {Kind::ITU, Which::Pan, -1e308, false},
                          {Kind::MultiGain, Which::Volume, 1e308, true}, {Kind::MultiGain, Which::Volume, 1e39, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(c.kind) << " which "
                                        << static_cast<int>(c.which) << " value " << c.bad);
        std::vector<std::vector<double>> outputs;
        for (const bool beyond : {true, false}) {
            const auto m = make(c.kind);
            const std::int32_t id = c.which == Which::Volume ? m->volumeId(0)
                                    : c.which == Which::Master ? m->masterId()
                                                               : m->panId(0);
            const Parameter* p = m->getParameter(id);
            ModuleHarness h(*m, 64, 44100);
            h.setConstantInput(0, 1.0, 1024);
            h.setConstantInput(1, 0.25, 1024);
            set(*m, id, beyond ? c.bad : (c.top ? p->getMax() : p->getMin()));
            const auto out = h.runBlocks(1024);
            for (const auto& side : out.samples)
                outputs.push_back(side);
        }
        const std::size_t half = outputs.size() / 2;
        for (std::size_t k = 0; k < half; ++k) {
            EXPECT_TRUE(std::all_of(outputs[k].begin(), outputs[k].end(), [](double x) { return std::isfinite(x); }))
                << "output " << k;
            EXPECT_EQ(outputs[k], outputs[half + k]) << "output " << k;
        }
    }
}

// A gain of exactly 0 gives silence even when an input carries infinities
// and NaNs: a panned mixer's master pulled down to -oo (in the whole-block
// path and the per-sample one), a multi gain's strip muted or at -oo. Once
// the ramp down has ended every sample is 0; the multi gain's other strip
// goes on as it was.
TEST(MixerTest, AGainOfZeroSilencesNonFiniteInput) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Kind kind;
        Which which;  // Master, or Volume for the multi gain
        bool mute;    // the multi gain's strip 0 muted instead of at volume 0
        std::int32_t block;
        bool vectors;
    };
    const Case cases[] = {{Kind::Stereo, Which::Master, false, 64, true},
                          {Kind::Stereo, Which::Master, false, 64, false},
                          {Kind::Stereo, Which::Master, false, 6, true},
                          {Kind::ITU, Which::Master, false, 64, true},
                          {Kind::ITU, Which::Master, false, 7, false},
                          {Kind::MultiGain, Which::Volume, true, 64, true},
                          {Kind::MultiGain, Which::Volume, false, 64, true}};
    const std::size_t n = 1536;
    std::vector<double> bad(n);
    for (std::size_t i = 0; i < n; ++i)
        bad[i] = i % 3 == 0 ? nan : (i % 3 == 1 ? inf : -inf);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(c.kind) << (c.mute ? " mute" : "")
                                        << " block " << c.block << (c.vectors ? " vectors" : ""));
        const auto m = make(c.kind);
        std::optional<ModuleHarness> h;
        {
            test::ScopedFeatures features(ProcessorFeatures{true, true, true, true, c.vectors});
            h.emplace(*m, c.block, 44100);
        }
        h->setInput(0, bad);
        h->setConstantInput(1, 0.25, n);
        h->runBlocks(384);
        if (c.mute)
            set(*m, m->muteId(0), true);
        else
            set(*m, c.which == Which::Master ? m->masterId() : m->volumeId(0), 0.0);
        // From a whole number of blocks: the ramp's 256 samples end within it.
        const auto out = h->runBlocks(768);
        const std::size_t from = 256 + static_cast<std::size_t>(c.block);
        const bool multiGain = c.kind == Kind::MultiGain;
        for (std::size_t k = 0; k < out.samples.size(); ++k) {
            const double expected = multiGain && k == 1 ? 0.25 : 0.0;
            std::size_t differ = 0;
            for (std::size_t i = from; i < 768; ++i)
                differ += static_cast<std::size_t>(!(out.samples[k][i] == expected));
            EXPECT_EQ(differ, 0u) << "output " << k;
        }
    }
}

// Recalling a preset, and the strip names' first reading (the panel
// opening), leave a fade between processing modes running: a preset that
// holds Mute fades the outputs out over the 6 ms fade (264 samples at
// 44.1 kHz, the last not used, by 1 - sin(i / 264 x pi / 2)) as setting
// the mode does, one
// that holds Process fades them in from a muted mixer, and the panel opened
// one block into a fade to Mute lets it go on. The strip names of the
// preset are read all the same.
TEST(MixerTest, APresetOrTheFirstNameReadingKeepsAModeFade) {
    enum class Step { RecallMute, RecallProcess, NamesDuringFade };
    const std::int32_t fade = static_cast<std::int32_t>(44100 * static_cast<double>(0.006f));
    ASSERT_EQ(fade, 264);
    for (const Kind kind : {Kind::Stereo, Kind::ITU, Kind::MultiGain})
        for (const Step step : {Step::RecallMute, Step::RecallProcess, Step::NamesDuringFade}) {
            SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(kind) << " step " << static_cast<int>(step));
            const auto m = make(kind);
            ModuleHarness h(*m, 64, 44100);
            h.setConstantInput(0, 1.0, 1 << 13);
            auto before = h.runBlocks(512);
            const std::size_t k = kind == Kind::ITU ? 2 : 0;  // the centre speaker of the ITU mixer
            const double level = before.samples[k].back();
            ASSERT_GT(level, 0.5);
            const bool toMute = step != Step::RecallProcess;
            HarnessOutputs out;
            if (step == Step::NamesDuringFade) {
                m->setProcessingMode(ModeMute, false);
                out = h.runBlocks(64);
                EXPECT_EQ(m->getStripName(0), "Strip 1");
                const auto rest = h.runBlocks(448);
                out.samples[k].insert(out.samples[k].end(), rest.samples[k].begin(), rest.samples[k].end());
            } else {
                m->setProcessingMode(toMute ? ModeMute : ModeProcess, false);
                m->setStripName(1, "Keys");
                m->addPreset(false, true);
                m->setProcessingMode(toMute ? ModeProcess : ModeMute, false);
                m->setStripName(1, "Other");
                h.runBlocks(1024);
                m->recallPreset(0);
                EXPECT_EQ(m->getStripName(1), "Keys");
                out = h.runBlocks(512);
            }
            std::size_t differ = 0;
            for (std::int32_t i = 0; i < 512; ++i) {
                const double in = i < fade - 1 ? std::sin(static_cast<double>(i) / fade * std::numbers::pi / 2.0) : 1.0;
                const double expected = level * (toMute ? 1.0 - in : in);
                differ += static_cast<std::size_t>(
                    !(std::fabs(out.samples[k][static_cast<std::size_t>(i)] - expected) <= 1e-6));
            }
            EXPECT_EQ(differ, 0u);
        }
}

// A mute switched from another thread while blocks run, at times that fall
// in every part of a ramp (its last block included), never jumps: each
// strip gain moves at most one ramp step per sample (1/256 at 44.1 kHz),
// and once the switching stops the output settles on the last state.
TEST(MixerTest, AMuteSwitchedWhileRampsRunNeverJumps) {
    for (const Kind kind : {Kind::Stereo, Kind::MultiGain}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const auto m = make(kind);
        std::optional<ModuleHarness> h;
        {
            test::ScopedFeatures features(ProcessorFeatures{true, true, true, true, true});
            h.emplace(*m, 64, 44100);
        }
        if (kind == Kind::Stereo)
            set(*m, m->panId(0), 0.0);
        const std::size_t n = 1 << 19;
        h->setConstantInput(0, 1.0, n + 2048);
        h->runBlocks(512);
        std::atomic<bool> done{false};
        std::atomic<bool> muted{false};
        std::thread changer([&] {
            Parameter* p = m->getParameter(m->muteId(0));
            for (std::uint32_t i = 0; !done.load(std::memory_order_relaxed); ++i) {
                const bool on = (i & 1u) != 0;
                p->setValue(on);
                m->parameterChanged(m->muteId(0), p);
                muted.store(on, std::memory_order_relaxed);
                // Pauses of many lengths, so changes land all through the ramps.
                for (volatile std::uint32_t spin = 0; spin < (i * 7919u) % 20000u;)
                    spin = spin + 1;
            }
        });
        const auto out = h->runBlocks(n);
        done = true;
        changer.join();
        const auto tail = h->runBlocks(1024);
        double largest = 0.0;
        for (std::size_t i = 1; i < n; ++i)
            largest = std::max(largest, std::fabs(out.samples[0][i] - out.samples[0][i - 1]));
        EXPECT_LE(largest, 1.0 / 256.0 + 1e-9);
        EXPECT_EQ(tail.samples[0].back(), muted ? 0.0 : 1.0);
    }
}

// The whole-block path (blocks of a multiple of 4 with vectors allowed) and
// the per-sample one give the same samples, in both sample widths: the same
// layout played in blocks of 1, 16, 63 or 64, with vectors allowed or not,
// gives one output to the bit, through the fade-in, the settled mix and a
// later ramp that crosses the blocks.
TEST(MixerTest, BlockAndPerSamplePathsRoundAlike) {
    struct Path {
        std::int32_t block;
        bool vectors;
    };
    const Path paths[] = {{1, false}, {16, true}, {63, true}, {64, true}, {64, false}};
    const std::size_t half = 4032;  // a multiple of every block above
    for (const Kind kind : {Kind::Stereo, Kind::ITU}) {
        for (const unsigned channels : {1u, 2u}) {
            if (kind == Kind::ITU && channels == 2)
                continue;
            SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(kind) << " channels " << channels);
            std::vector<std::vector<double>> reference;
            for (const Path& path : paths) {
                SCOPED_TRACE(testing::Message() << "block " << path.block << (path.vectors ? " vectors" : ""));
                std::unique_ptr<Mixer> m;
                if (kind == Kind::Stereo)
                    m = std::make_unique<MixerStereoOut>(6, static_cast<unsigned short>(channels));
                else
                    m = std::make_unique<MixerITUOut>(6);
                std::optional<ModuleHarness> h;
                {
                    test::ScopedFeatures features(ProcessorFeatures{true, true, true, true, path.vectors});
                    h.emplace(*m, path.block, 44100);
                }
                ASSERT_EQ(m->getDSPInfo()->useVectors, path.vectors);
                for (std::uint32_t k = 0; k < 6 * channels; ++k) {
                    std::vector<double> x(2 * half);
                    for (std::size_t i = 0; i < x.size(); ++i)
                        x[i] = (0.3 + 0.1 * k) * std::sin(0.0123 * (k + 1) * static_cast<double>(i) + k);
                    h->setInput(k, x);
                }
                for (std::uint32_t s = 0; s < 6; ++s) {
                    set(*m, m->volumeId(s), 0.37 + 0.29 * s);
                    set(*m, m->panId(s), 0.13 + 0.23 * s);
                }
                set(*m, m->muteId(4), true);
                set(*m, m->masterId(), 0.83);
                auto out = h->runBlocks(half);
                set(*m, m->volumeId(1), 2.9);
                set(*m, m->panId(2), 0.61);
                set(*m, m->masterId(), 1.13);
                const auto later = h->runBlocks(half);
                for (std::size_t k = 0; k < out.samples.size(); ++k)
                    out.samples[k].insert(out.samples[k].end(), later.samples[k].begin(), later.samples[k].end());
                if (reference.empty()) {
                    reference = out.samples;
                    continue;
                }
                ASSERT_EQ(out.samples.size(), reference.size());
                for (std::size_t k = 0; k < reference.size(); ++k) {
                    std::size_t differ = 0;
                    for (std::size_t i = 0; i < reference[k].size(); ++i)
                        differ += static_cast<std::size_t>(out.samples[k][i] != reference[k][i]);
                    EXPECT_EQ(differ, 0u) << "output " << k;
                }
            }
        }
    }
}

} // namespace mixer_test
} // namespace kestro
