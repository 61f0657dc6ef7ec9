#include "modules/spatial/MultitapDelay.h"

#include "engine/parameters/Parameter.h"
#include "platform/log/MemoryLogSink.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/ModuleHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace kestro {
namespace multitap_delay_test {

using test::ModuleHarness;

template <class T>
void set(Vorbel& m, std::int32_t id, T v) {
    Parameter* p = m.getParameter(id);
    p->setValue(v);
    m.parameterChanged(id, p);
}

std::vector<double> signal(std::size_t n) {
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = std::sin(0.3 * static_cast<double>(i)) + 0.01 * static_cast<double>(i % 7);
    return x;
}

// x[t], 0 outside the signal (the newer points of a short delay lie past its end).
double past(const std::vector<double>& x, std::ptrdiff_t t) {
    return t < 0 || t >= static_cast<std::ptrdiff_t>(x.size()) ? 0.0 : x[static_cast<std::size_t>(t)];
}

TEST(MultitapDelayTest, IdentityAndBufferLength) {
    MultitapDelay m;
    EXPECT_EQ(m.getTypeId(), "com.kestro.MultitapDelay");
    EXPECT_EQ(m.getTypeName(), "Multi-tap Delay");
    EXPECT_EQ(m.getCapabilities(), (124 & ~16) | 128);
    EXPECT_EQ(m.getParameter(MultitapDelay::InterpolationId)->getChoices().size(), 6u);
    ModuleHarness h(m, 64, 44100);
    EXPECT_EQ(m.getChannels(DirectionInput)[5].name, "Clear Contents Trigger");
    EXPECT_EQ(m.getChannels(DirectionOutput)[3].name, "Tap 4 Output");
    EXPECT_EQ(m.bufferLength(), 262144u);
    set(m, MultitapDelay::SizeId, 500.0);
    EXPECT_EQ(m.bufferLength(), 262144u);  // waits for the idle tick
    m.onNonGuiIdle();
    EXPECT_EQ(m.bufferLength(), 32768u);
    ASSERT_EQ(h.context().nonGuiIdle.size(), 1u);
}

// Each interpolation mode against its formula at fractional delays, with
// y(j) the sample j steps older than the integer delay.
TEST(MultitapDelayTest, InterpolationModes) {
    const std::vector<double> x = signal(600);
    const double delays[4] = {0.0, 10.9, 30.25, 101.5};
    for (std::int32_t mode = 0; mode < 6; ++mode)
        for (const bool sampleMode : {false, true}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << (sampleMode ? " samples" : " blocks"));
            MultitapDelay m;
            set(m, MultitapDelay::InterpolationId, static_cast<double>(mode));
            set(m, MultitapDelay::SizeId, 100.0);
            ModuleHarness h(m, 64, 44100);
            h.setInput(MultitapDelay::AudioIn, x);
            for (std::uint32_t k = 0; k < 4; ++k)
                h.setConstantInput(MultitapDelay::Tap1In + k, delays[k], x.size());
            if (sampleMode)
                m.beginSampleMode();
            const auto out = sampleMode ? h.runSamples(x.size()) : h.runBlocks(x.size());
            if (sampleMode)
                m.endSampleMode();
            for (std::size_t t = 200; t < x.size(); ++t)
                for (std::size_t k = 0; k < 4; ++k) {
                    const double d = delays[k];
                    const auto n = static_cast<std::ptrdiff_t>(d);
                    const double f = d - static_cast<double>(n);
                    const auto T = static_cast<std::ptrdiff_t>(t);
                    auto y = [&](std::ptrdiff_t j) { return past(x, T - n - j); };
                    double want = y(0);
                    if (mode == 2)
                        want = (1 - f) * y(0) + f * y(1);
                    else if (mode == 3)
                        want = y(0) + 0.5 * f * ((y(1) - y(-1)) + f * ((y(-1) - 2 * y(0) + y(1)) + f * (3 * (y(-1) - y(2)) + 9 * (y(1) - y(0)) + f * (5 * (y(2) - y(-1)) + 15 * (y(0) - y(1)) + f * (2 * (y(-1) - y(2)) + 6 * (y(1) - y(0)))))));
                    else if (mode == 4)
                        want = y(0) + f * (0.5 * (y(1) - y(-1)) + f * ((y(-1) - 2.5 * y(0) + 2 * y(1) - 0.5 * y(2)) + f * (0.5 * (y(2) - y(-1)) + 1.5 * (y(0) - y(1)))));
                    else if (mode == 5) {
                        const double q = static_cast<double>(1.0f / 24.0f);
                        want = y(0) + q * f * (2 * (y(-2) - y(2)) + 16 * (y(1) - y(-1)) + f * (16 * (y(1) + y(-1)) - 30 * y(0) - y(-2) - y(2) + f * (-9 * y(-2) + 39 * y(-1) - 70 * y(0) + 66 * y(1) - 33 * y(2) + 7 * y(3) + f * (13 * y(-2) - 64 * y(-1) + 126 * y(0) - 124 * y(1) + 61 * y(2) - 12 * y(3) + f * (5 * (y(3) - y(-2)) + 25 * (y(-1) - y(2)) + 50 * (y(1) - y(0)))))));
                    }
                    // Delays below the points a mode needs read newer slots
                    // (the buffer's oldest): skip those.
                    if (d < 2.0 && mode >= 3)
                        continue;
                    ASSERT_NEAR(out.samples[k][t], want, 1e-6) << t << " tap " << k;
                }
        }
}

// Delays beyond the buffer, of -1 or less, and NaN give 0.
TEST(MultitapDelayTest, OutOfRangeAndNaNTaps) {
    MultitapDelay m;
    set(m, MultitapDelay::SizeId, 10.0);  // 441 samples -> 512
    ModuleHarness h(m, 64, 44100);
    ASSERT_EQ(m.bufferLength(), 512u);
    h.setConstantInput(MultitapDelay::AudioIn, 1.0, 1024);
    h.setConstantInput(MultitapDelay::Tap1In, 514.0, 1024);  // L + e + 1 for linear
    h.setConstantInput(MultitapDelay::Tap2In, -1.0, 1024);
    h.setConstantInput(MultitapDelay::Tap3In, std::numeric_limits<double>::quiet_NaN(), 1024);
    h.setConstantInput(MultitapDelay::Tap4In, 1e12, 1024);
    const auto out = h.runBlocks(1024);
    for (std::size_t k = 0; k < 4; ++k)
        for (double v : out.samples[k])
            ASSERT_EQ(v, 0.0) << k;
}

// 500 ms at 44.1 kHz is 32768 slots: a delay of 30000 still reads the
// input; a delay of exactly L (truncation) reads the slot just written;
// a new sample rate resizes and empties the line.
TEST(MultitapDelayTest, LongDelaysAndANewRate) {
    MultitapDelay m;
    set(m, MultitapDelay::SizeId, 500.0);
    set(m, MultitapDelay::InterpolationId, 0.0);
    ModuleHarness h(m, 512, 44100);
    ASSERT_EQ(m.bufferLength(), 32768u);
    std::vector<double> x(31232, 0.0);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<double>(i % 1000) / 1000.0 + 0.001;
    h.setInput(MultitapDelay::AudioIn, x);
    h.setConstantInput(MultitapDelay::Tap1In, 30000.0, x.size() + 512);
    h.setConstantInput(MultitapDelay::Tap2In, 32768.0, x.size());
    const auto out = h.runBlocks(x.size());
    for (std::size_t t = 30000; t < x.size(); ++t) {
        ASSERT_EQ(out.samples[0][t], static_cast<double>(static_cast<Sample>(x[t - 30000]))) << t;
        ASSERT_EQ(out.samples[1][t], static_cast<double>(static_cast<Sample>(x[t]))) << t;
    }
    h.changeContext(512, 48000);
    EXPECT_EQ(m.bufferLength(), 32768u);  // 24000 samples
    h.setInput(MultitapDelay::AudioIn, {});
    const auto after = h.runBlocks(512);
    for (double v : after.samples[0])
        ASSERT_EQ(v, 0.0);
}

// A trigger of 1 clears: immediately with the option on, otherwise the
// taps are silent until the idle tick has cleared the buffer.
TEST(MultitapDelayTest, Clearing) {
    for (const bool immediate : {true, false}) {
        SCOPED_TRACE(immediate);
        MultitapDelay m;
        set(m, MultitapDelay::ImmediateClearId, immediate);
        set(m, MultitapDelay::SizeId, 10.0);
        ModuleHarness h(m, 64, 44100);
        h.setConstantInput(MultitapDelay::AudioIn, 1.0, 128);
        h.setConstantInput(MultitapDelay::Tap1In, 100.0, 4096);
        std::vector<double> trigger(256, 0.0);
        trigger[200] = 1.0;
        h.setInput(MultitapDelay::ClearIn, trigger);
        auto out = h.runBlocks(256);
        EXPECT_EQ(out.samples[0][199], 1.0);
        EXPECT_EQ(out.samples[0][200], 0.0);
        EXPECT_EQ(m.clearPending(), !immediate);
        // The size set before initialisation still asks for one resize:
        // one tick does one of the two.
        m.onNonGuiIdle();
        m.onNonGuiIdle();
        EXPECT_FALSE(m.clearPending());
        out = h.runBlocks(64);
        for (double v : out.samples[0])
            EXPECT_EQ(v, 0.0);
    }
}

// delay_size_set sets the size for the next tick; delay_clear clears;
// a refused size returns to the applied one.
TEST(MultitapDelayTest, OSCMethods) {
    MultitapDelay m;
    ModuleHarness h(m, 64, 44100);
    std::vector<std::string> methods;
    m.getOSCMethods(methods);
    ASSERT_GE(methods.size(), 2u);
    EXPECT_EQ(methods[methods.size() - 2], "delay_size_set");
    EXPECT_EQ(methods.back(), "delay_clear");
    OSCArgument size;
    size.intValue = 250;
    m.handleOSCMessage("/vorbel/delay/delay_size_set", {size});
    EXPECT_EQ(m.getParameter(MultitapDelay::SizeId)->getStringValue().empty(), true);
    double stored = 0;
    m.getParameter(MultitapDelay::SizeId)->getValue(stored);
    EXPECT_EQ(stored, 250.0);
    m.onNonGuiIdle();
    EXPECT_EQ(m.bufferLength(), 16384u);
    size.intValue = 200000;
    m.handleOSCMessage("/vorbel/delay/delay_size_set", {size});
    m.onNonGuiIdle();
    m.getParameter(MultitapDelay::SizeId)->getValue(stored);
    EXPECT_EQ(stored, 250.0);
    EXPECT_EQ(m.bufferLength(), 16384u);
    m.handleOSCMessage("/vorbel/delay/delay_clear", {});
    EXPECT_TRUE(m.clearPending());
}

// A stored size out of range before any buffer existed falls back to the
// default once, with one error line.
TEST(MultitapDelayTest, NoBufferFallsBackToTheDefaultOnce) {
    MemoryLogSink log;
    TraceLog::setSink(&log);
    MultitapDelay m;
    m.getParameter(MultitapDelay::SizeId)->setValue(0.0);
    ModuleHarness h(m, 64, 44100);
    EXPECT_EQ(m.bufferLength(), 262144u);
    m.onNonGuiIdle();
    m.onNonGuiIdle();
    std::size_t errors = 0;
    for (const auto& e : log.entries())
        errors += e.level == LogLevel::Error;
    EXPECT_EQ(errors, 1u);
    TraceLog::setSink(nullptr);
}

TEST(MultitapDelayTest, NoAllocationAfterFirstBlock) {
    MultitapDelay m;
    ModuleHarness h(m, 64, 44100);
    h.setConstantInput(MultitapDelay::Tap1In, 3.5, 256);
    h.pullBlock();
    test::AllocationCounter counter;
    h.pullBlock();
    if (test::AllocationCounter::available()) {
        EXPECT_EQ(counter.count(), 0u);
    }
}

} // namespace multitap_delay_test
} // namespace kestro
