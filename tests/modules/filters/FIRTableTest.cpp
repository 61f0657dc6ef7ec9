#include "modules/filters/FIRTable.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/parameters/Parameter.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/ModuleWiring.h"
#include "platform/log/MemoryLogSink.h"
#include "tests/fixtures/SoxMediaPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <thread>
#include <numbers>
#include <vector>

namespace kestro {
namespace fir_table_test {

using test::SoxMediaPool;

// sox carries samples as 32-bit integers on their way into a float file.
constexpr double kSoxStep = 1.0 / 2147483648.0 + 1.0 / 16777216.0;
using test::ModuleHarness;

template <class T>
void set(FIRTable& m, std::int32_t id, T v) {
    Parameter* p = m.getParameter(id);
    p->setValue(v);
    m.parameterChanged(id, p);
}

std::vector<double> noise(std::size_t n) {
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = std::sin(0.37 * static_cast<double>(i * i % 101));
    return x;
}

TEST(FIRTableTest, IdentityAndDefaults) {
    FIRTable m;
    EXPECT_EQ(m.getTypeId(), "com.kestro.FIRTable");
    EXPECT_EQ(m.getCapabilities(), 124 | 128);
    EXPECT_EQ(m.getParameter(0)->getName(), "Point 0");
    EXPECT_EQ(m.getParameter(4095)->getName(), "Point 4095");
    EXPECT_EQ(m.getParameter(FIRTable::AudioFileId)->getStringValue(), "        None");
    EXPECT_FALSE(m.getParameter(FIRTable::ShortcutId)->isExported());
    EXPECT_TRUE(m.getParameter(FIRTable::ShortcutId)->getFlagB());
    ModuleHarness h(m, 64, 48000);
    EXPECT_EQ(m.getChannels(DirectionInput)[0].name, "Audio Input");
    EXPECT_EQ(m.getChannels(DirectionOutput)[1].name, "Latency in samples");
    // A unit impulse of 4096 points: the input passes, latency 2048.
    const std::vector<double> x = noise(256);
    h.setInput(0, x);
    const auto out = h.runBlocks(256);
    for (std::size_t i = 0; i < 256; ++i) {
        ASSERT_EQ(out.samples[0][i], static_cast<double>(static_cast<Sample>(x[i])));
        ASSERT_EQ(out.samples[1][i], 2048.0);
    }
}

// "Length" 1 and 3 against the sum written out, in both forms; a stored
// length outside 1..4096 is limited to it.
TEST(FIRTableTest, LengthsAgainstTheSum) {
    const std::vector<double> x = noise(300);
    for (const bool sampleMode : {false, true}) {
        FIRTable m;
        set(m, FIRTable::LengthId, 3);
        set(m, 0, 0.5);
        set(m, 1, 0.25);
        set(m, 2, 0.25);
        set(m, 3, 0.9);  // beyond the length: unused
        ModuleHarness h(m, 32, 48000);
        h.setInput(0, x);
        const auto out = sampleMode ? h.runSamples(300) : h.runBlocks(300);
        for (std::size_t t = 0; t < 300; ++t) {
            const double want = 0.5 * x[t] + (t >= 1 ? 0.25 * x[t - 1] : 0.0) + (t >= 2 ? 0.25 * x[t - 2] : 0.0);
            ASSERT_NEAR(out.samples[0][t], want, 1e-6) << t;
            ASSERT_EQ(out.samples[1][t], 1.0);
        }
    }
    for (const std::int32_t stored : {0, -7, 5000}) {
        FIRTable m;
        set(m, FIRTable::LengthId, stored);
        EXPECT_GE(m.length(), 1);
        EXPECT_LE(m.length(), 4096);
        ModuleHarness h(m, 32, 48000);
        h.setInput(0, x);
        const auto out = h.runBlocks(64);
        EXPECT_EQ(out.samples[1][0], stored > 4096 ? 2048.0 : 0.0);
    }
}

// The tail fade at 48 kHz (288 samples): 1 - sin(pi/2 k / 288) over the
// last points; off restores the drawn values; under the fade length all
// points take the last values of the curve.
TEST(FIRTableTest, FadeOutWeights) {
    FIRTable m;
    ModuleHarness h(m, 64, 48000);
    ASSERT_EQ(h.dspInfo().fadeLength, 288);
    for (std::int32_t i = 3800; i < 4096; ++i)
        set(m, i, 0.5);
    set(m, FIRTable::FadeOutId, true);
    EXPECT_EQ(m.impulse(3807), 0.5);
    for (std::int32_t k = 0; k < 288; ++k)
        ASSERT_NEAR(m.impulse(3808 + k), 0.5 * (1.0 - std::sin(std::numbers::pi / 2 * k / 288)), 1e-12) << k;
    set(m, FIRTable::FadeOutId, false);
    EXPECT_EQ(m.impulse(4095), 0.5);

    FIRTable s;
    ModuleHarness hs(s, 64, 48000);
    set(s, FIRTable::LengthId, 100);
    for (std::int32_t i = 0; i < 100; ++i)
        set(s, i, 1.0);
    set(s, FIRTable::FadeOutId, true);
    for (std::int32_t i = 0; i < 100; ++i)
        ASSERT_NEAR(s.impulse(i), 1.0 - std::sin(std::numbers::pi / 2 * (188 + i) / 288), 1e-12) << i;
}

// A 100-frame file sets "Length" 100 and the points; a 10,000-frame file
// gives 4096; removing the file returns to None and keeps the impulse.
TEST(FIRTableTest, AudioFileFromThePool) {
    SoxMediaPool pool;
    std::vector<double> shortFile(100), longFile(10000);
    for (std::size_t i = 0; i < shortFile.size(); ++i)
        shortFile[i] = 0.01 * static_cast<double>(i) - 0.5;
    for (std::size_t i = 0; i < longFile.size(); ++i)
        longFile[i] = std::sin(0.001 * static_cast<double>(i));
    ASSERT_EQ(pool.add("short.wav", {shortFile}), MediaPool::kLoaded);
    FIRTable m;
    EXPECT_EQ(m.getParameter(FIRTable::AudioFileId)->getChoices().size(), 2u);
    ASSERT_EQ(pool.add("long.wav", {longFile}), MediaPool::kLoaded);
    EXPECT_EQ(m.getParameter(FIRTable::AudioFileId)->getChoices().size(), 3u);
    ModuleHarness h(m, 64, 48000);

    set(m, FIRTable::AudioFileId, std::string("short.wav"));
    EXPECT_EQ(m.length(), 100);
    for (std::int32_t i = 0; i < 100; ++i)
        ASSERT_NEAR(m.impulse(i), shortFile[static_cast<std::size_t>(i)], kSoxStep) << i;
    EXPECT_EQ(m.impulse(100), 0.0);
    h.setInput(0, {1.0});
    auto out = h.runBlocks(64);
    EXPECT_EQ(out.samples[1][0], 50.0);

    set(m, FIRTable::AudioFileId, std::string("long.wav"));
    EXPECT_EQ(m.length(), 4096);
    EXPECT_NEAR(m.impulse(4095), longFile[4095], kSoxStep);

    const double kept = m.impulse(10);
    ASSERT_TRUE(pool.remove("long.wav"));
    EXPECT_EQ(m.getParameter(FIRTable::AudioFileId)->getStringValue(), "        None");
    EXPECT_EQ(m.impulse(10), kept);
    EXPECT_EQ(m.getParameter(FIRTable::AudioFileId)->getChoices().size(), 2u);
}

// A layout loaded with a file chosen takes the file's samples as the pool
// holds them: frames of a 32-bit PCM file need 31 bits, more than single
// precision keeps (the 64-bit build holds them whole). Chosen by hand, the points (read at single precision)
// give the file rounded to float.
TEST(FIRTableTest, LoadedFileKeepsThePoolsSamples) {
    SoxMediaPool pool;
    constexpr std::size_t kFrames = 16;
    const auto frame = [](std::size_t k) { return (1073741825.0 + 2.0 * static_cast<double>(k)) / 2147483648.0; };
    std::vector<double> c(kFrames);
    for (std::size_t k = 0; k < kFrames; ++k)
        c[k] = k % 2 ? -frame(k) : frame(k);
    ASSERT_EQ(pool.add("pcm32.wav", {c}, "-e signed-integer -b 32"), MediaPool::kLoaded);
    {
        // As a layout is loaded: the value first, then initialisation.
        FIRTable m;
        m.getParameter(FIRTable::AudioFileId)->setValue(std::string("pcm32.wav"));
        ModuleHarness h(m, 16, 48000);
        for (std::size_t k = 0; k < kFrames; ++k)
            ASSERT_EQ(m.impulse(static_cast<std::int32_t>(k)), static_cast<double>(static_cast<Sample>(c[k]))) << k;
        EXPECT_EQ(m.impulse(static_cast<std::int32_t>(kFrames)), 0.0);
        // A unit impulse in: the impulse out, as wide as Sample.
        h.setInput(0, {1.0});
        const auto out = h.runBlocks(16);
        for (std::size_t k = 0; k < kFrames; ++k)
            EXPECT_EQ(out.samples[0][k], static_cast<double>(static_cast<Sample>(c[k]))) << k;
    }
    FIRTable m;
    set(m, FIRTable::AudioFileId, std::string("pcm32.wav"));
    for (std::size_t k = 0; k < kFrames; ++k)
        ASSERT_EQ(m.impulse(static_cast<std::int32_t>(k)), static_cast<double>(static_cast<float>(c[k]))) << k;
}

// No pool: the choices hold None only and nothing changes.
TEST(FIRTableTest, WithoutAPool) {
    FIRTable m;
    ModuleHarness h(m, 64, 48000);
    EXPECT_EQ(m.getParameter(FIRTable::AudioFileId)->getChoices().size(), 1u);
    set(m, FIRTable::AudioFileId, std::string("missing.wav"));
    EXPECT_EQ(m.impulse(0), 1.0);
    EXPECT_EQ(m.length(), 4096);
}

// Files chosen on another thread while blocks run: with a constant input
// every block sums one whole impulse (1.0 from the file of 0.25s, 2.0 from
// the file of 0.5s), never a mix of the two.
TEST(FIRTableTest, RenderNeverSeesAHalfWrittenImpulse) {
    SoxMediaPool pool;
    ASSERT_EQ(pool.add("quarter.wav", {std::vector<double>(4, 0.25)}), MediaPool::kLoaded);
    ASSERT_EQ(pool.add("half.wav", {std::vector<double>(4, 0.5)}), MediaPool::kLoaded);
    FIRTable m;
    ModuleHarness h(m, 64, 48000);
    set(m, FIRTable::AudioFileId, std::string("quarter.wav"));
    constexpr std::size_t kBlocks = 20000;
    h.setConstantInput(0, 1.0, 64 * (kBlocks + 2));
    h.runBlocks(64);
    std::atomic<bool> done{false};
    std::thread chooser([&] {
        for (int i = 0; i < 100; ++i)
            set(m, FIRTable::AudioFileId, std::string(i % 2 ? "quarter.wav" : "half.wav"));
        done = true;
    });
    std::size_t blocks = 0;
    while ((!done || blocks < 10) && blocks < kBlocks) {
        const auto out = h.runBlocks(64);
        ++blocks;
        for (double v : out.samples[0])
            ASSERT_TRUE(v == 1.0 || v == 2.0) << v << " in block " << blocks;
    }
    chooser.join();
}

// The latency output cabled back to the input gives the block before: after
// "Length" 1 (latency 0) becomes 3 (latency 1) over points 1 1 1, the next
// block filters the zeros of the old latency, the one after the ones.
TEST(FIRTableTest, TheLatencyCabledToTheInputIsTheBlockBefore) {
    FIRTable m;
    ModuleHarness h(m, 4, 48000);
    set(m, FIRTable::LengthId, 1);
    test::linkModules(m, FIRTable::LatencyOut, m, 0);
    EXPECT_EQ(h.runBlocks(4).samples[0], (std::vector<double>{0, 0, 0, 0}));
    set(m, 1, 1.0);
    set(m, 2, 1.0);
    set(m, FIRTable::LengthId, 3);
    const auto out = h.runBlocks(8);
    EXPECT_EQ(out.samples[0], (std::vector<double>{0, 0, 0, 0, 1, 2, 3, 3}));
    EXPECT_EQ(out.samples[1], (std::vector<double>{1, 1, 1, 1, 1, 1, 1, 1}));
}

// A 32-bit float WAV of the given frames, written byte by byte (sox will
// not write a NaN).
void writeFloatWav(const std::string& path, const std::vector<float>& frames) {
    const auto u32 = [](std::ofstream& o, std::uint32_t v) {
        for (int b = 0; b < 4; ++b)
            o.put(static_cast<char>((v >> (8 * b)) & 0xFF));
    };
    const auto u16 = [](std::ofstream& o, std::uint16_t v) {
        o.put(static_cast<char>(v & 0xFF));
        o.put(static_cast<char>(v >> 8));
    };
    const auto bytes = static_cast<std::uint32_t>(4 * frames.size());
    std::ofstream o(path, std::ios::binary);
    o.write("RIFF", 4);
    u32(o, 36 + bytes);
    o.write("WAVEfmt ", 8);
    u32(o, 16);
    u16(o, 3);  // IEEE float
    u16(o, 1);
    u32(o, 44100);
    u32(o, 44100 * 4);
    u16(o, 4);
    u16(o, 32);
    o.write("data", 4);
    u32(o, bytes);
    for (float f : frames) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &f, 4);
        u32(o, bits);
    }
}

// A point that is not a finite number, from a file, a setter or the
// layout, filters as 0, where one such tap made every output sample NaN
// for as long as it stayed, silence in or not. An error line counts the
// file's bad samples or the layout's bad points.
TEST(FIRTableTest, PointsThatAreNotFiniteFilterAsZero) {
    SoxMediaPool pool;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    writeFloatWav(pool.path("bad.wav"), {0.5f, nan, 0.25f, -inf});
    ASSERT_EQ(MediaPool::instance().internalizeIEEE(pool.path("bad.wav")), MediaPool::kLoaded);
    const std::vector<double> x = noise(64);
    const auto want = [&](std::size_t t) { return 0.5 * x[t] + (t >= 2 ? 0.25 * x[t - 2] : 0.0); };
    enum How { Chosen, Loaded, Points, StoredPoints };
    constexpr const char* kHow[] = {"chosen", "loaded with the layout", "points set", "points loaded"};
    for (const How how : {Chosen, Loaded, Points, StoredPoints}) {
        SCOPED_TRACE(kHow[how]);
        MemoryLogSink log;
        TraceLog::setSink(&log);
        FIRTable m;
        if (how == Loaded)
            m.getParameter(FIRTable::AudioFileId)->setValue(std::string("bad.wav"));
        if (how == StoredPoints) {
            m.getParameter(FIRTable::LengthId)->setValue(4);
            m.getParameter(0)->setValue(0.5);
            m.getParameter(1)->setValue(static_cast<double>(nan));
            m.getParameter(2)->setValue(0.25);
            m.getParameter(3)->setValue(1e39);
        }
        ModuleHarness h(m, 16, 48000);
        if (how == Chosen)
            set(m, FIRTable::AudioFileId, std::string("bad.wav"));
        if (how == Points) {
            set(m, FIRTable::LengthId, 4);
            set(m, 0, 0.5);
            set(m, 1, static_cast<double>(nan));
            set(m, 2, 0.25);
            set(m, 3, 1e39);  // beyond single precision
        }
        TraceLog::setSink(nullptr);
        if (how == Chosen || how == Loaded)
            EXPECT_TRUE(log.contains("FIR Table: 2 of the first 4 samples of \"bad.wav\" are not finite numbers and read as 0"))
                << testing::PrintToString(log.messages());
        if (how == StoredPoints)
            EXPECT_TRUE(log.contains(m.getName() + ": 2 points are not finite numbers at single precision and read as 0"))
                << testing::PrintToString(log.messages());
        EXPECT_EQ(m.length(), how == Loaded ? 4096 : 4);
        h.setInput(0, x);
        const auto out = h.runBlocks(x.size());
        for (std::size_t t = 0; t < x.size(); ++t)
            ASSERT_NEAR(out.samples[0][t], want(t), 1e-6) << t;
    }
}

TEST(FIRTableTest, NoAllocationAfterFirstBlock) {
    FIRTable m;
    ModuleHarness h(m, 64, 48000);
    h.pullBlock();
    set(m, 1, 0.5);
    test::AllocationCounter counter;
    h.pullBlock();
    if (test::AllocationCounter::available()) {
        EXPECT_EQ(counter.count(), 0u);
    }
}

} // namespace fir_table_test
} // namespace kestro
