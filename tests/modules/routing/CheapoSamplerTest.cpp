#include "modules/routing/CheapoSampler.h"

#include "engine/media/MediaPool.h"
#include "engine/parameters/Parameter.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/MIDIModuleDriver.h"
#include "tests/fixtures/SoxMediaPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace kestro {
namespace cheapo_sampler_test {

using test::MIDIDriven;
using test::Msg;
using test::SoxMediaPool;

// Frame k of a ramp holds k / 1024 (exact in a float file): linear
// interpolation at position p gives p / 1024, so an output names the
// position read. The files are 44.1 kHz, the engine runs at 48 kHz.
constexpr double kUnit = 1024.0;
constexpr double kStep = 44100.0 / 48000.0;

std::vector<std::vector<double>> ramp(std::size_t frames, bool stereo = false) {
    std::vector<std::vector<double>> c(stereo ? 2 : 1, std::vector<double>(frames));
    for (std::size_t k = 0; k < frames; ++k) {
        c[0][k] = static_cast<double>(k) / kUnit;
        if (stereo)
            c[1][k] = -0.5;
    }
    return c;
}

void choose(CheapoSampler& m, std::int32_t pitchClass, const std::string& name) {
    Parameter* p = m.getParameter(pitchClass);
    p->setValue(name);
    m.parameterChanged(pitchClass, p);
}

class CheapoSamplerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(pool_.add("c.wav", ramp(1000)), MediaPool::kLoaded);
        ASSERT_EQ(pool_.add("cs.wav", ramp(1000, true)), MediaPool::kLoaded);
        ASSERT_EQ(pool_.add("short.wav", ramp(40)), MediaPool::kLoaded);
    }
    SoxMediaPool pool_;
};

// Choices follow the pool; a chosen file holds a reference while pending
// or current; one let go by the render side is released on the idle tick.
TEST_F(CheapoSamplerTest, ChoicesAndReferences) {
    MIDIDriven<CheapoSampler> m;
    MediaPool& pool = MediaPool::instance();
    EXPECT_EQ(m.getTypeId(), "com.kestro.QuisterSampler");
    EXPECT_EQ(m.getParameter(1)->getName(), "File for C#");
    EXPECT_EQ(m.getParameter(CheapoSampler::MasterVolumeId)->getName(), "Master Volume");
    EXPECT_FALSE(m.getParameter(CheapoSampler::ShortcutId)->isExported());
    EXPECT_EQ(m.getChannels(DirectionOutput).size(), 12u);
    EXPECT_EQ(m.getParameter(11)->getChoices().size(), 4u);
    ASSERT_EQ(pool_.add("d.wav", ramp(10)), MediaPool::kLoaded);
    EXPECT_EQ(m.getParameter(11)->getChoices().size(), 5u);

    const std::string c = pool_.path("c.wav"), d = pool_.path("d.wav");
    choose(m, 0, "c.wav");
    EXPECT_EQ(pool.refCount(c), 1);
    EXPECT_FALSE(pool.unloadFile(c));
    choose(m, 0, "        None");  // replaces the pending choice
    EXPECT_EQ(pool.refCount(c), 0);
    choose(m, 0, "c.wav");
    m.run(std::vector<Msg>{});
    choose(m, 0, "d.wav");
    m.run(std::vector<Msg>{});
    EXPECT_EQ(pool.refCount(c), 1);  // parked, not released on the render thread
    EXPECT_EQ(pool.refCount(d), 1);
    m.onNonGuiIdle();
    EXPECT_EQ(pool.refCount(c), 0);
    EXPECT_TRUE(pool.unloadFile(c));
    EXPECT_EQ(m.getParameter(0)->getChoices().size(), 4u);
    EXPECT_FALSE(pool.unloadFile(d));
}

// One block per case: outputs from the note's start (offset rounded down to
// 4) hold position / 1024 x velocity / 127 x master; the rest is silent.
TEST_F(CheapoSamplerTest, NotesPlayTheirPitchClass) {
    struct Case {
        const char* what;
        std::vector<Msg> events;
        std::uint32_t output;  // 12: all silent
        std::int32_t start;
        double gain;
        double master = 1.0;
    };
    const float v64 = 64.0f * 0.007874016f;
    const std::vector<Case> cases = {
        {"middle C", {{0x90, 60, 127, 0}}, 0, 0, 1.0},
        {"octaves share a class, offset 5 starts at 4", {{0x93, 48, 64, 5}}, 0, 4, v64},
        {"high C with master", {{0x90, 72, 127, 8}}, 0, 8, 1.0, 0.5},
        {"C sharp plays its first channel", {{0x90, 61, 127, 0}}, 1, 0, 1.0},
        {"no file for D", {{0x90, 62, 127, 0}}, 12, 0, 0.0},
        {"velocity 0 is a note off", {{0x90, 60, 0, 0}}, 12, 0, 0.0},
        {"an offset past the block plays nothing here", {{0x90, 60, 127, 1000}}, 12, 0, 0.0},
        {"a negative offset starts the block", {{0x90, 60, 127, -7}}, 0, 0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MIDIDriven<CheapoSampler> m;
        choose(m, 0, "c.wav");
        choose(m, 1, "cs.wav");
        m.set(CheapoSampler::MasterVolumeId, c.master);
        m.run(c.events);
        for (std::uint32_t k = 0; k < 12; ++k) {
            const auto out = m.audioOut(k);
            for (std::int32_t n = 0; n < 64; ++n) {
                double expected = 0.0;
                if (k == c.output && n >= c.start)
                    expected = (n - c.start) * kStep / kUnit * c.gain * c.master;
                ASSERT_NEAR(out[static_cast<std::size_t>(n)], expected, 1e-6) << k << " " << n;
            }
        }
    }
}

// A note off or controllers 120/123 on any channel stop at once; a file's
// end silences the voice; another choice stops it at the next block.
TEST_F(CheapoSamplerTest, VoicesStop) {
    struct Case {
        const char* what;
        std::vector<Msg> events;
        std::int32_t silentFrom;
    };
    // The 40-frame file: a group at p plays while p + 4 e <= 40.
    std::int32_t end = 0;
    while ((end + 4) * kStep <= 40.0)
        end += 4;
    const std::vector<Case> cases = {
        {"note off", {{0x90, 60, 127, 0}, {0x80, 48, 0, 32}}, 32},
        {"all notes off", {{0x90, 60, 127, 0}, {0xB5, 123, 0, 17}}, 16},
        {"all sound off", {{0x90, 60, 127, 0}, {0xBF, 120, 0, 40}}, 40},
        {"end of file", {{0x90, 60, 127, 0}}, end},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MIDIDriven<CheapoSampler> m;
        choose(m, 0, "short.wav");
        m.run(c.events);
        const auto out = m.audioOut(0);
        EXPECT_GT(out[static_cast<std::size_t>(c.silentFrom) - 1], 0.0);
        for (std::int32_t n = c.silentFrom; n < 64; ++n)
            ASSERT_EQ(out[static_cast<std::size_t>(n)], 0.0) << n;
    }
    MIDIDriven<CheapoSampler> m;
    choose(m, 0, "c.wav");
    m.run(std::vector<Msg>{{0x90, 60, 127, 0}});
    choose(m, 0, "cs.wav");
    m.run(std::vector<Msg>{});
    for (double v : m.audioOut(0))
        ASSERT_EQ(v, 0.0);
}

// An 8-bit mono WAV at 48 kHz whose every frame holds 0.5 (byte 0xC0).
void writeHalfWav(const std::string& path, std::uint32_t frames) {
    std::ofstream o(path, std::ios::binary);
    const auto u32 = [&o](std::uint32_t v) {
        for (int b = 0; b < 4; ++b)
            o.put(static_cast<char>((v >> (8 * b)) & 0xFF));
    };
    const auto u16 = [&o](std::uint16_t v) {
        o.put(static_cast<char>(v & 0xFF));
        o.put(static_cast<char>(v >> 8));
    };
    const std::uint32_t padded = frames + (frames & 1u);
    o.write("RIFF", 4);
    u32(36 + padded);
    o.write("WAVEfmt ", 8);
    u32(16);
    u16(1);  // PCM
    u16(1);
    u32(48000);
    u32(48000);
    u16(1);
    u16(8);
    o.write("data", 4);
    u32(frames);
    const std::vector<char> data(padded, static_cast<char>(0xC0));
    o.write(data.data(), static_cast<std::streamsize>(padded));
}

// 2^24 + 3 frames, one more than a float holds near there (it rounds the
// count up to 2^24 + 4). Played at its own rate, the group at 2^24 would
// pass the file's end: it stays silent and reads nothing beyond it, and
// the group before plays to frame 2^24 - 1.
TEST_F(CheapoSamplerTest, AFileBeyondTwoToThe24FramesEndsAtItsLastFrame) {
    constexpr std::uint32_t kFrames = (1u << 24) + 3;
    constexpr std::int32_t kLongBlock = 8192;
    writeHalfWav(pool_.path("long.wav"), kFrames);
    ASSERT_EQ(MediaPool::instance().internalizeIEEE(pool_.path("long.wav")), MediaPool::kLoaded);
    MIDIDriven<CheapoSampler> m;
    m.changeContext(kLongBlock, 48000);
    choose(m, 0, "long.wav");
    m.run(std::vector<Msg>{{0x90, 60, 127, 0}});
    constexpr std::uint32_t kBlocksBefore = (1u << 24) / kLongBlock;
    for (std::uint32_t b = 1; b < kBlocksBefore; ++b)
        m.run(std::vector<Msg>{});
    const Sample* out = m.audioOutPointer(0);
    EXPECT_NEAR(out[kLongBlock - 1], 0.5, 1e-6);
    m.run(std::vector<Msg>{});
    for (std::int32_t n = 0; n < 8; ++n)
        ASSERT_EQ(out[n], Sample(0)) << "frame " << (1u << 24) + static_cast<std::uint32_t>(n);
}

TEST_F(CheapoSamplerTest, NoAllocationWhileRendering) {
    MIDIDriven<CheapoSampler> m;
    for (std::int32_t i = 0; i < 12; ++i)
        choose(m, i, "c.wav");
    m.run(std::vector<Msg>{});
    std::vector<MIDIEvent> burst;
    for (int i = 0; i < 1000; ++i)
        burst.push_back(test::midiEvent(i % 2 ? 0x80 : 0x90, static_cast<std::uint8_t>(i % 128), 100, i % 64));
    m.input() = burst;
    test::AllocationCounter counter;
    m.runHeld();
    if (test::AllocationCounter::available()) {
        EXPECT_EQ(counter.count(), 0u);
    }
}

} // namespace cheapo_sampler_test
} // namespace kestro
