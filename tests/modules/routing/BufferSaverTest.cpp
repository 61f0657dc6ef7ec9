#include "modules/routing/BasicAudioBuffer2.h"
#include "modules/routing/BufferSaver.h"

#include "engine/idle/MainDispatchQueue.h"
#include "engine/media/KxAudioFile.h"
#include "engine/parameters/Parameter.h"
#include "tests/engine/media/MediaTestTools.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/ModuleTestTools.h"
#include "tests/fixtures/SoxMediaPool.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/persistence/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace kestro {
namespace buffer_saver_test {

using media_test_tools::runCommand;
using media_test_tools::soxSamples;
using test::changeParameter;
using test::ModuleHarness;

std::string trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

// Records frame k of channel c as (k + 1) * (c ? -1 : 1) / 512, exact in
// 32-bit floats, at record positions 0 .. n - 1 of an extended buffer.
void recordRamps(ModuleHarness& h, std::uint32_t channels, std::size_t n) {
    const std::size_t from = h.time();
    const auto signal = [&](auto value) {
        std::vector<double> v(from + n, 0.0);
        for (std::size_t i = 0; i < n; ++i)
            v[from + i] = value(i);
        return v;
    };
    for (std::uint32_t c = 0; c < channels; ++c)
        h.setInput(c, signal([c](std::size_t i) { return (c ? -1.0 : 1.0) * static_cast<double>(i + 1) / 512.0; }));
    h.setInput(channels + 2, signal([](std::size_t) { return 1.0; }));                        // record gate
    h.setInput(channels + 3, signal([](std::size_t i) { return static_cast<double>(i); }));  // record position
    h.runBlocks(n);
}

double expected(std::uint32_t channel, std::int64_t frame) {
    return (channel ? -1.0 : 1.0) * static_cast<double>(frame + 1) / 512.0;
}

void setFile(BasicAudioBuffer2& m, const std::string& file) {
    Parameter* p = m.getParameter(BasicAudioBuffer2::FileId);
    p->setValue(file);
    m.parameterChanged(BasicAudioBuffer2::FileId, p);
}

void save(BasicAudioBuffer2& m) {
    changeParameter(m, BasicAudioBuffer2::SaveId, 1.0);
    m.onNonGuiIdle();
}

// The loop range as files that sox reads back: one two-channel file, then
// one mono file per channel; 32-bit float at the buffer's rate; the counter
// runs per save; equal loop points save two frames.
TEST(BufferSaverTest, SavesTheLoopAsSoxReadsIt) {
    test::SoxMediaPool backEnds;
    test::TempFolder folder;
    BasicAudioBuffer2 m(2, true);
    changeParameter(m, BasicAudioBuffer2::SizeMsId, 10.0);
    ModuleHarness h(m, 16, 48000);
    m.onNonGuiIdle();  // the new size
    recordRamps(h, 2, 400);
    setFile(m, folder / "take.wav");
    changeParameter(m, BasicAudioBuffer2::InPointId, 310);
    changeParameter(m, BasicAudioBuffer2::OutPointId, 10);
    save(m);
    const std::string one = folder / "take_0000.wav";
    EXPECT_EQ(trim(runCommand("soxi -c '" + one + "'")), "2");
    EXPECT_EQ(trim(runCommand("soxi -r '" + one + "'")), "48000");
    EXPECT_EQ(trim(runCommand("soxi -s '" + one + "'")), "301");
    EXPECT_EQ(trim(runCommand("soxi -e '" + one + "'")), "Floating Point PCM");
    const auto both = soxSamples(one);
    ASSERT_EQ(both.size(), 2u);
    ASSERT_EQ(both[0].size(), 301u);
    for (std::uint32_t c = 0; c < 2; ++c)
        for (std::int64_t k = 0; k < 301; ++k)
            ASSERT_NEAR(both[c][static_cast<std::size_t>(k)], expected(c, 10 + k), 1e-9) << c << " " << k;

    changeParameter(m, BasicAudioBuffer2::MonoFilesId, 1.0);
    changeParameter(m, BasicAudioBuffer2::InPointId, 5);
    changeParameter(m, BasicAudioBuffer2::OutPointId, 5);
    save(m);
    for (std::uint32_t c = 0; c < 2; ++c) {
        const auto mono = soxSamples(folder / ("take_0001_" + std::to_string(c) + ".wav"));
        ASSERT_EQ(mono.size(), 1u) << c;
        EXPECT_EQ(mono[0], (std::vector<double>{expected(c, 5), expected(c, 6)})) << c;
    }
}

// Names: no extension means wav, the last dot counts; a taken name with
// "Never overwrite files" gets a time stamp, and two saves meeting on the
// same stamp still get two files.
TEST(BufferSaverTest, NamesStayFree) {
    EXPECT_EQ(BufferSaver::pathFor("/tmp/take", 0, -1, ""), "/tmp/take_0000.wav");
    EXPECT_EQ(BufferSaver::pathFor("/tmp/a.b/take", 12, 3, ""), "/tmp/a_0012_3.b/take");
    EXPECT_EQ(BufferSaver::pathFor("/tmp/take.aif", 10000, -1, "S"), "/tmp/take_10000_S.aif");

    test::SoxMediaPool backEnds;
    test::TempFolder folder;
    std::ofstream(folder / "take_0000.wav") << "kept";
    BufferSaver::Request r{.file = folder / "take.wav", .channels = 1, .start = 0, .end = 9, .neverOverwrite = true};
    const auto read = [](std::int64_t, std::int64_t count, std::uint32_t, std::uint32_t, float* out) {
        std::fill_n(out, count, 0.5f);
        return true;
    };
    const auto first = BufferSaver::save(r, read);
    const auto second = BufferSaver::save(r, read);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(first[0], second[0]);
    EXPECT_EQ(first[0].rfind(folder / "take_0000_", 0), 0u) << first[0];
    EXPECT_EQ(media_test_tools::readBytes(folder / "take_0000.wav"), "kept");
    for (const auto& path : {first[0], second[0]})
        EXPECT_EQ(trim(runCommand("soxi -s '" + path + "'")), "10") << path;
}

// Samples that go away during a save (the buffer released or resized)
// end the file: it is removed, logged and not reported as written. Loop
// lengths are counted in 64 bits.
TEST(BufferSaverTest, ABufferThatGoesAwayDropsTheFile) {
    test::SoxMediaPool backEnds;
    test::TempFolder folder;
    test::LogCapture log;
    const BufferSaver::Request r{.file = folder / "take.wav", .channels = 2, .start = 0, .end = 40000};
    std::int64_t calls = 0;
    const auto written = BufferSaver::save(r, [&](std::int64_t start, std::int64_t count, std::uint32_t,
                                                  std::uint32_t k, float* out) {
        ++calls;
        std::fill_n(out, count * k, 0.25f);
        return start == 0;
    });
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(written.empty());
    EXPECT_FALSE(std::filesystem::exists(folder / "take_0000.wav"));
    EXPECT_TRUE(log.containsError("BufferSaver: the buffer changed while saving " + folder / "take_0000.wav" +
                                  "; the file is dropped"));
}

// A save over an earlier file on a disk that fills keeps the earlier file
// whole, leaves nothing else in its folder and reports no file written; a
// FLAC file too, whose encoder writes the 2000 frames it holds at the close.
TEST(BufferSaverTest, ASaveThatFailsKeepsTheFileBefore) {
    struct Case {
        const char* name;
        rlim_t limit;
    };
    const Case cases[] = {{"take.wav", 200}, {"take.flac", 3000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::SoxMediaPool backEnds;
        test::TempFolder folder;
        const std::string old(300, 'x');
        const std::string saved = BufferSaver::pathFor(folder / c.name, 0, -1, "");
        std::ofstream(saved, std::ios::binary) << old;
        const BufferSaver::Request r{.file = folder / c.name, .channels = 2, .start = 0, .end = 1999};
        std::vector<std::string> written;
        {
            test::FileSizeLimit full(c.limit);
            // Noise, which the encoder cannot shrink below the limit.
            written = BufferSaver::save(r, [seed = 12345u](std::int64_t, std::int64_t count, std::uint32_t,
                                                           std::uint32_t k, float* out) mutable {
                for (std::int64_t i = 0; i < count * k; ++i) {
                    seed = seed * 1664525u + 1013904223u;
                    out[i] = static_cast<float>(static_cast<std::int32_t>(seed >> 16) - 32768) / 32768.0f;
                }
                return true;
            });
        }
        EXPECT_TRUE(written.empty());
        EXPECT_EQ(media_test_tools::readBytes(saved), old);
        EXPECT_EQ(
            std::distance(std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator()), 1);
    }
}

// A file that cannot be created is logged and not handed to the pool; a
// saved one reaches the pool on the GUI tick; an empty "File" or loading a
// layout saves nothing.
TEST(BufferSaverTest, OnlyWrittenFilesReachThePool) {
    test::SoxMediaPool pool;
    test::TempFolder folder;
    BasicAudioBuffer2 m(1, true);
    changeParameter(m, BasicAudioBuffer2::SizeMsId, 10.0);
    ModuleHarness h(m, 16, 44100);
    m.onNonGuiIdle();  // the new size
    recordRamps(h, 1, 64);

    save(m);  // no file name
    m.parameterChanged(ParamAllChanged, nullptr);
    m.onNonGuiIdle();
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    changeParameter(m, BasicAudioBuffer2::InPointId, 0);
    changeParameter(m, BasicAudioBuffer2::OutPointId, 63);

    test::LogCapture log;
    setFile(m, folder / "missing/take.wav");
    save(m);
    EXPECT_TRUE(log.containsError("BufferSaver: cannot create " + folder / "missing/take_0000.wav" +
                                  "; nothing saved there"));
    setFile(m, folder / "take.wav");
    save(m);
    MainDispatchQueue::instance().OnIdle(0.0);
    EXPECT_EQ(MediaPool::instance().audioFileNames, (std::vector<std::string>{folder / "take_0001.wav"}));
    const KxAudioFile* file = MediaPool::instance().findAudio("take_0001.wav");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->getNumFrames(), 64u);
    for (std::int64_t k = 0; k < 64; ++k)
        ASSERT_EQ(file->getChannelData(0)[k], expected(0, k)) << k;
    MainDispatchQueue::release();
}

// A save over a file the pool holds (a layout loaded again saves its first
// take under the name of the one saved before): the pool's copy becomes
// the new take.
TEST(BufferSaverTest, ASaveOverAPooledFileReplacesThePoolsCopy) {
    test::SoxMediaPool pool;
    ASSERT_EQ(pool.add("take_0000.wav", {{0.5, 0.5, 0.5}}), MediaPool::kLoaded);
    BasicAudioBuffer2 m(1, true);
    changeParameter(m, BasicAudioBuffer2::SizeMsId, 10.0);
    ModuleHarness h(m, 16, 44100);
    m.onNonGuiIdle();  // the new size
    recordRamps(h, 1, 64);
    changeParameter(m, BasicAudioBuffer2::InPointId, 0);
    changeParameter(m, BasicAudioBuffer2::OutPointId, 63);
    setFile(m, pool.path("take.wav"));
    save(m);
    MainDispatchQueue::instance().OnIdle(0.0);
    MainDispatchQueue::release();
    EXPECT_EQ(MediaPool::instance().audioFileNames, std::vector<std::string>{pool.path("take_0000.wav")});
    const KxAudioFile* file = MediaPool::instance().findAudio("take_0000.wav");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->getNumFrames(), 64u);
    for (std::int64_t k = 0; k < 64; ++k)
        ASSERT_EQ(file->getChannelData(0)[k], expected(0, k)) << k;
}

// A save of a long loop while the buffer plays: every block rendered while
// the idle thread copies the loop into the file still plays, and the file
// holds the buffer as sox reads it (220500 frames, the recorded ramp first).
TEST(BufferSaverTest, BlocksRenderedDuringASavePlayOn) {
    test::SoxMediaPool backEnds;
    test::TempFolder folder;
    BasicAudioBuffer2 m(1, true);
    changeParameter(m, BasicAudioBuffer2::SizeMsId, 5000.0);
    constexpr std::int32_t block = 64;
    ModuleHarness h(m, block, 44100);
    m.onNonGuiIdle();  // the new size
    ASSERT_EQ(m.sampleCount(), 220500u);
    recordRamps(h, 1, 64);
    changeParameter(m, BasicAudioBuffer2::InPointId, 0);
    changeParameter(m, BasicAudioBuffer2::OutPointId, 220499);
    setFile(m, folder / "take.wav");

    // The play gate open at position 0 (no cable) until well past the save.
    constexpr std::size_t maxBlocks = 40000;
    const std::size_t from = h.time();
    std::vector<double> gate(from + maxBlocks * block, 1.0);
    std::fill_n(gate.begin(), from, 0.0);
    h.setInput(1, std::move(gate));

    changeParameter(m, BasicAudioBuffer2::SaveId, 1.0);
    std::atomic<bool> saving{true};
    std::thread idle([&] {
        m.onNonGuiIdle();
        saving.store(false, std::memory_order_release);
    });
    std::size_t blocks = 0, silent = 0;
    // On a loaded machine the save may outlast the gate's blocks: those
    // rendered meanwhile are what counts, the rest of the save is waited for.
    while (saving.load(std::memory_order_acquire) && blocks < maxBlocks) {
        const auto out = h.runBlocks(block);
        ++blocks;
        silent += out.samples[0][0] == 0.0 ? 1 : 0;
        std::this_thread::yield();
    }
    idle.join();
    EXPECT_EQ(silent, 0u) << "of " << blocks << " blocks";

    const std::string file = folder / "take_0000.wav";
    EXPECT_EQ(trim(runCommand("soxi -s '" + file + "'")), "220500");
    const auto saved = soxSamples(file);
    ASSERT_EQ(saved.size(), 1u);
    ASSERT_EQ(saved[0].size(), 220500u);
    for (std::int64_t k = 0; k < 64; ++k)
        ASSERT_EQ(saved[0][static_cast<std::size_t>(k)], expected(0, k)) << k;
    EXPECT_EQ(std::count(saved[0].begin() + 64, saved[0].end(), 0.0), 220500 - 64);
}

} // namespace buffer_saver_test
} // namespace kestro
