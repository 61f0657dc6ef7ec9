// The example layouts under examples/, read through the layout reader into
// a real engine instance with the host device, rendered block by block as
// the plug-in shell does, and compared with values worked out here from the
// modules' published behaviour. The end-to-end run through the plug-in
// bundle checks the same files with tests/e2e/reference.py.

#include "tests/fixtures/TestPaths.h"
#include "engine/core/Sample.h"
#include "engine/parameters/ParameterPool.h"
#include "modules/registerModuleMakers.h"
#include "persistence/XMLSerializer.h"
#include "tests/fixtures/FactoryFixture.h"
#include "tests/fixtures/PluginDeviceFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace kestro::test {
namespace example_layouts_test {

constexpr std::int32_t kRate = 44100;
constexpr std::int32_t kBlock = 64;

// Inputs exactly representable in single precision, so both host widths
// carry the same values.
double inputLeft(std::size_t n) { return static_cast<double>(static_cast<int>((n * 37) % 101) - 50) / 64.0; }
double inputRight(std::size_t n) { return static_cast<double>(static_cast<int>((n * 53) % 97) - 48) / 32.0; }

std::string example(const std::string& name) { return vorbel::test::besideTestProgram(VORBEL_EXAMPLES_DIR) + "/" + name; }

// Host buffers of either width with their pointer table.
template <class T>
struct Planar {
    Planar(std::size_t channels, std::size_t frames) : data(channels, std::vector<T>(frames)) {
        for (auto& c : data)
            pointers.push_back(c.data());
    }
    std::vector<std::vector<T>> data;
    std::vector<T*> pointers;
};

struct Rendered {
    std::vector<double> left, right;
};

class ExampleLayoutsTest : public PluginDeviceFixture {
protected:
    void SetUp() override {
        releaseFactoryState();
        PluginDeviceFixture::SetUp();
        ASSERT_TRUE(registerModuleMakers());
    }
    void TearDown() override {
        if (instance)
            DeviceManager::instance().setPlaying(instance.get(), false);
        loaded = nullptr;
        PluginDeviceFixture::TearDown();
        ParameterPool::release();
        releaseFactoryState();
    }

    // Reads the example into the instance's layout; no damaged part, no
    // error line, and the host device inside it.
    void load(const std::string& name) {
        makeInstance(kRate, kBlock);
        log.clear();
        XMLSerializer serializer;
        std::unique_ptr<VorbelGroup> top(serializer.load(example(name), instance.get(), nullptr));
        ASSERT_NE(top, nullptr) << name;
        top->finishLoad();
        EXPECT_EQ(serializer.readProblems, 0u) << name;
        for (const auto& entry : log.entries())
            EXPECT_NE(entry.level, LogLevel::Error) << name << ": " << entry.message;
        for (const auto& [uid, module] : top->getChildren()) {
            EXPECT_NE(module->getTypeId(), "com.kestro.UnknownVorbel") << name << " " << uid;
            if (auto* d = dynamic_cast<PluginDevice*>(module.get()))
                device = d;
        }
        ASSERT_NE(device, nullptr) << name;
        loaded = top.get();
        services.lastDocument->group()->children.push_back(std::move(top));
        play();
    }

    // Renders `frames` samples (whole blocks) of the two input signals.
    template <class HostSample>
    Rendered render(std::size_t frames) {
        Rendered r;
        Planar<HostSample> in(2, kBlock), out(2, kBlock);
        HostMIDIList midiIn, midiOut;
        for (std::size_t start = 0; start < frames; start += kBlock) {
            for (std::size_t i = 0; i < kBlock; ++i) {
                in.data[0][i] = static_cast<HostSample>(inputLeft(start + i));
                in.data[1][i] = static_cast<HostSample>(inputRight(start + i));
            }
            if constexpr (std::is_same_v<HostSample, double>)
                device->processInternalBlock64(in.pointers.data(), out.pointers.data(), kBlock, midiIn, midiOut, {});
            else
                device->processInternalBlock(in.pointers.data(), out.pointers.data(), kBlock, midiIn, midiOut, {});
            r.left.insert(r.left.end(), out.data[0].begin(), out.data[0].end());
            r.right.insert(r.right.end(), out.data[1].begin(), out.data[1].end());
        }
        return r;
    }

    // Renders through the widest host path of the build and compares both
    // channels sample by sample.
    void check(std::size_t frames, const std::function<double(std::size_t)>& left,
               const std::function<double(std::size_t)>& right) {
#if VORBEL_HAS_DISCRETE
        const Rendered r = render<double>(frames);
        const double tolerance = 1e-12;
#else
        const Rendered r = render<float>(frames);
        const double tolerance = 1e-6;
#endif
        ASSERT_EQ(r.left.size(), frames);
        int reported = 0;
        for (std::size_t n = 0; n < frames && reported < 5; ++n) {
            const double l = left(n), rr = right(n);
            const bool bad = std::abs(r.left[n] - l) > tolerance * std::max(1.0, std::abs(l)) ||
                             std::abs(r.right[n] - rr) > tolerance * std::max(1.0, std::abs(rr));
            if (bad) {
                ADD_FAILURE() << "sample " << n << ": left " << r.left[n] << " expected " << l << ", right "
                              << r.right[n] << " expected " << rr;
                ++reported;
            }
        }
    }

    VorbelGroup* loaded = nullptr;
};

TEST_F(ExampleLayoutsTest, GainAndOffsetScaleBothChannelsByHalfAndAddAQuarter) {
    load("gain-offset.vorbel");
    check(
        8 * kBlock, [](std::size_t n) { return inputLeft(n) * 0.5 + 0.25; },
        [](std::size_t n) { return inputRight(n) * 0.5 + 0.25; });
}

// The counter (min 0, max 1, period 8192) gates the envelope: 0 for the
// first 8191 samples, then on and off for 8192 samples each.
double gate(std::size_t n) {
    constexpr std::size_t period = 8192;
    return n + 1 < period ? 0.0 : static_cast<double>(((n + 1 - period) / period + 1) % 2);
}

// The envelope of Attack 10 ms, Decay 50 ms, Sustain 50 %, Release 40 ms
// from its stage lengths: each gate starts at rest, rises in A equal steps
// to 1 (k / A on its k-th sample), falls in D equal steps to the sustain
// level s and holds it; when the gate ends it falls by s / R per sample and
// is 0 from the R-th sample on (the gates here outlast A + D, and the
// release ends before the next gate).
std::vector<double> envelope(std::size_t frames, double rate) {
    const double perMs = rate * 0.001;
    const auto attack = static_cast<std::int64_t>(10.0 * perMs);
    const auto decay = static_cast<std::int64_t>(50.0 * perMs);
    const auto release = static_cast<std::int64_t>(40.0 * perMs);
    const double sustain = 50.0 * 0.01;
    std::vector<double> out(frames, 0.0);
    std::int64_t onAt = -1, offAt = -1;
    for (std::size_t n = 0; n < frames; ++n) {
        const bool on = gate(n) == 1.0;
        if (on && onAt < 0)
            onAt = static_cast<std::int64_t>(n), offAt = -1;
        if (!on && onAt >= 0)
            offAt = static_cast<std::int64_t>(n), onAt = -1;
        if (on) {
            const std::int64_t i = static_cast<std::int64_t>(n) - onAt;
            out[n] = i < attack           ? static_cast<double>(i + 1) / static_cast<double>(attack)
                     : i < attack + decay ? 1.0 + static_cast<double>(i - attack + 1) * ((sustain - 1.0) / decay)
                                          : sustain;
        } else if (offAt >= 0) {
            const std::int64_t m = static_cast<std::int64_t>(n) - offAt;
            out[n] = std::max(sustain - static_cast<double>(m + 1) * (sustain / release), 0.0);
        }
    }
    return out;
}

TEST_F(ExampleLayoutsTest, GatedEnvelopeOnTheLeftShapesTheRightInput) {
    load("adsr-gate.vorbel");
    const std::size_t frames = 3 * 8192 + 2048;
    const std::vector<double> env = envelope(frames, kRate);
    // The shape starts with the gate, reaches 1 and settles at the sustain
    // level inside the first gate, and is back at 0 before the second.
    ASSERT_EQ(env[8190], 0.0);
    ASSERT_GT(env[8191], 0.0);
    ASSERT_EQ(*std::max_element(env.begin() + 8191, env.begin() + 8191 + 450), 1.0);
    ASSERT_EQ(env[2 * 8192 - 2], 0.5);
    ASSERT_EQ(env[3 * 8192 - 2], 0.0);
    check(
        frames, [&](std::size_t n) { return env[n]; }, [&](std::size_t n) { return inputRight(n) * env[n]; });
}

// One allpass section per channel: the comb form with a 2 ms delay and
// coefficient 0.5 on the left, the interpolated delay of 10.25 samples with
// its first-order allpass on the right.
TEST_F(ExampleLayoutsTest, AllpassPairFiltersEachChannel) {
    load("allpass.vorbel");
    const std::size_t frames = 16 * kBlock;
    const auto delay = static_cast<std::size_t>(2.0 * (kRate * 0.001));  // 88 samples
    std::vector<double> buffer(delay, 0.0), left;
    for (std::size_t n = 0, w = 0; n < frames; ++n, w = (w + 1) % delay) {
        const double d = buffer[w], x = inputLeft(n);
        buffer[w] = d * 0.5 + x;
        left.push_back(d - x);
    }
    // Right: the input of 10.25 samples ago through the Catmull-Rom spline
    // (its basis matrix over the inputs of 9 to 12 samples ago, a quarter
    // of the way from the 10th to the 11th), then the allpass
    // (h + z^-1) / (1 + h z^-1) with T = 1.25, h = (1 - T) / (1 + T), as its
    // impulse response h, 1 - h^2, -h (1 - h^2), ... (|h| = 1/9: 24 terms
    // reach far below the tolerance).
    const auto in = [](std::ptrdiff_t n) { return n < 0 ? 0.0 : inputRight(static_cast<std::size_t>(n)); };
    const double t = 0.25, T = 1.25, h = (1.0 - T) / (1.0 + T);
    std::vector<double> u;
    for (std::ptrdiff_t n = 0; n < static_cast<std::ptrdiff_t>(frames); ++n) {
        const double p0 = in(n - 9), p1 = in(n - 10), p2 = in(n - 11), p3 = in(n - 12);
        u.push_back(0.5 * (2.0 * p1 + (p2 - p0) * t + (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3) * t * t +
                           (3.0 * p1 - p0 - 3.0 * p2 + p3) * t * t * t));
    }
    std::vector<double> taps{h};
    for (double term = 1.0 - h * h; taps.size() < 24; term *= -h)
        taps.push_back(term);
    std::vector<double> right(frames, 0.0);
    for (std::size_t n = 0; n < frames; ++n)
        for (std::size_t k = 0; k < taps.size() && k <= n; ++k)
            right[n] += taps[k] * u[n - k];
    check(
        frames, [&](std::size_t n) { return left[n]; }, [&](std::size_t n) { return right[n]; });
}

// A 16-bit register shifting right every 4 samples, taps 0, 2, 3 and 5: bit
// 0 of the register after each shift, less 0.5, on both channels.
TEST_F(ExampleLayoutsTest, ShiftRegisterNoiseIsBitZeroCentredOnBothChannels) {
    load("lfsr-noise.vorbel");
    const std::size_t frames = 64 * kBlock;
    std::uint32_t reg = 1u << 15;
    double bit0 = 0.0;
    std::vector<double> out;
    for (std::size_t n = 0; n < frames; ++n) {
        out.push_back(bit0 - 0.5);
        if (n % 4 == 3) {
            const std::uint32_t feedback = ((reg >> 0) ^ (reg >> 2) ^ (reg >> 3) ^ (reg >> 5)) & 1u;
            reg >>= 1;
            bit0 = reg & 1u ? 1.0 : 0.0;
            if (feedback)
                reg |= 1u << 15;
        }
    }
    // The start bit reaches bit 0 with the 15th shift, on sample 59.
    ASSERT_EQ(out[59], -0.5);
    ASSERT_EQ(out[60], 0.5);
    check(
        frames, [&](std::size_t n) { return out[n]; }, [&](std::size_t n) { return out[n]; });
}

// The band-limited saw at 689.0625 Hz reads its tables at whole points
// (1/64 cycle a sample): harmonics 1 to 32 of 1/(2r), times the blend gain
// 1.0705491917353602, on the right. On the left the low-passed saw is
// silent until the counter's gate opens the envelope.
TEST_F(ExampleLayoutsTest, SynthVoiceSawOnTheRightShapedOnTheLeft) {
    load("synth-voice.vorbel");
    const std::size_t frames = 8192 + 4 * kBlock;
    std::vector<double> saw(frames);
    for (std::size_t n = 0; n < frames; ++n) {
        double sum = 0.0;
        for (int r = 1; r <= 32; ++r)
            sum += std::sin(6.283185307179586 * r * static_cast<double>(n % 64) / 64.0) / (2.0 * r);
        saw[n] = 1.0705491917353602 * sum;
    }
#if VORBEL_HAS_DISCRETE
    const Rendered r = render<double>(frames);
#else
    const Rendered r = render<float>(frames);
#endif
    for (std::size_t n = 0; n < frames; ++n)
        ASSERT_NEAR(r.right[n], saw[n], 1e-6) << n;
    for (std::size_t n = 0; n + 1 < 8192; ++n)
        ASSERT_EQ(r.left[n], 0.0) << n;
    EXPECT_GT(std::abs(r.left[8192 + 100]), 0.0);
}

// The impulse trains at 441 Hz and level 0.5: every 50 samples an impulse
// summing to 0.5 on the left, -0.5 and +0.5 by turns on the right.
TEST_F(ExampleLayoutsTest, ImpulseTrainsEveryFiftySamples) {
    load("blit-train.vorbel");
#if VORBEL_HAS_DISCRETE
    const Rendered r = render<double>(16 * kBlock);
#else
    const Rendered r = render<float>(16 * kBlock);
#endif
    for (std::size_t k = 0; k + 50 <= r.left.size(); k += 50) {
        double left = 0.0, right = 0.0;
        for (std::size_t n = k; n < k + 50; ++n) {
            left += r.left[n];
            right += r.right[n];
        }
        EXPECT_NEAR(left, 0.5, 1e-6) << k;
        EXPECT_NEAR(right, (k / 50) % 2 == 0 ? -0.5 : 0.5, 1e-6) << k;
    }
}
// Left: x*y+z of the two inputs and the constant 0.25, in the blocks of 64
// through the library's array form, so rounded to float. Right: the
// recursive 0.5*x+0.5*prevR(1) of the right input (in float), in double
// precision, from a previous result of 0. Both from the first sample: the
// formulas compile when the layout is read.
TEST_F(ExampleLayoutsTest, FormulasComputeFromTheFirstSample) {
    load("function.vorbel");
    const std::size_t frames = 8 * kBlock;
    std::vector<double> left, right;
    double previous = 0.0;
    for (std::size_t n = 0; n < frames; ++n) {
        const double x = static_cast<float>(inputLeft(n)), y = static_cast<float>(inputRight(n));
        left.push_back(static_cast<float>(x * y + 0.25));
        previous = 0.5 * y + 0.5 * previous;
        right.push_back(previous);
    }
    check(
        frames, [&](std::size_t n) { return left[n]; }, [&](std::size_t n) { return right[n]; });
}

#if VORBEL_HAS_DISCRETE
// Left: the input as events at each change, times 16383 (normalised to
// 14-bit MIDI), delayed by 100 samples and held as audio. Right: to events
// and straight back.
TEST_F(ExampleLayoutsTest, DiscreteChainConvertsDelaysAndHoldsTheLeftInput) {
    load("discrete/discrete-chain.vorbel");
    check(
        8 * kBlock, [](std::size_t n) { return n < 100 ? 0.0 : inputLeft(n - 100) * 16383.0; },
        [](std::size_t n) { return inputRight(n); });
}
#endif

} // namespace example_layouts_test
} // namespace kestro::test
