/*
 * Loads audio, analysis and deliberately broken files through a media pool and checks what the
 * pool then holds, reports or refuses. Most inputs are made by sox in the fixture's folder,
 * sometimes patched or truncated byte by byte, then passed to internalizeIEEE; the result is
 * looked up by path and compared with sox's own decoding or with figures worked out by hand. Two
 * tests work on KxAudioFile directly, for its size limits. The last part installs a recording
 * progress maker before loading and removes it before the pool is torn down, to check chunk
 * reports and cancelling.
 */
#include "engine/media/KxAudioFile.h"
#include "engine/media/LoadProgress.h"
#include "engine/media/MediaPoolUser.h"
#include "engine/media/PVOCFile.h"
#include "engine/media/PVOCWriter.h"
#include "tests/engine/media/MediaTestTools.h"
#include "tests/fixtures/LogCapture.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <future>
#include <vector>

namespace kestro {
namespace media_pool_load_test {

using media_test_tools::PoolFixture;
using media_test_tools::runCommand;
using media_test_tools::soxSamples;

class MediaPoolLoadTest : public PoolFixture {};

TEST_F(MediaPoolLoadTest, FilesMadeBySoxLoadAsSoxDecodesThem) {
    struct Case {
        const char* name;
        const char* options;
        const char* effects;
    };
    // The cases vary sample format, container and channel count. Two lengths matter for the guard
    // checks below: mono.aiff has 5 frames, under the limit of 8, and wide.wav has 9, just over
    // it. The 70 channels of wide.wav also exceed the 64 that are kept.
    const Case cases[] = {
        {"s16.wav", "-r 44100 -b 16 -c 2", "synth 0.01 sine 440 sine 660"},
        {"s24.wav", "-r 48000 -b 24 -c 1", "synth 333s sine 100"},
        {"f32.wav", "-r 22050 -e floating-point -b 32 -c 2", "synth 101s sine 50 sine 70"},
        {"odd.flac", "-r 44100 -b 24 -c 3", "synth 77s sine 300 sine 400 sine 500"},
        {"mono.aiff", "-r 32000 -b 16 -c 1", "synth 5s sine 1000"},
        {"wide.wav", "-r 8000 -b 16 -c 70", "synth 9s sine 300"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = sox(c.name, c.options, c.effects);
        // The capture has to exist before the load, since the message about too many channels is
        // logged while the file is read.
        test::LogCapture log;
        ASSERT_EQ(pool().internalizeIEEE(path), MediaPool::kLoaded);
        const KxAudioFile* file = pool().findAudio(path);
        ASSERT_NE(file, nullptr);
        const long soxFrames = std::atol(runCommand("soxi -s '" + path + "'").c_str());
        ASSERT_EQ(file->getNumFrames(), static_cast<std::uint32_t>(soxFrames));
        const auto expected = soxSamples(path);
        // sox returns one vector per channel in the file, so wide.wav gives 70 here and the
        // expected count is min(70, 64) = 64. The sample loop runs over the loaded channels and so
        // compares the first 64.
        ASSERT_EQ(file->getNumChannels(), std::min<std::size_t>(expected.size(), 64));
        if (expected.size() > 64) {
            EXPECT_TRUE(log.containsError("there is more than 64 channels!"));
            std::vector<MediaInfoRow> rows;
            pool().find(path)->getInfo(rows);
            EXPECT_EQ(rows[4].displayText, "64 channels");
            // The RAM row counts frames times kept channels, without the guard samples: 9 * 64
            // samples, not 9 * 70.
            EXPECT_EQ(rows[8].intValue, static_cast<std::int64_t>(9 * 64 * sizeof(Sample)));
        }
        const long frames = soxFrames;
        for (std::uint32_t k = 0; k < file->getNumChannels(); ++k) {
            const Sample* data = file->getChannelData(k);
            // The tolerance lies between one and two steps of a 24 bit sample (2^-23 is about
            // 1.19e-7), so rounding passes but a value two steps off fails.
            for (long i = 0; i < frames; ++i)
                ASSERT_NEAR(data[i], expected[k][static_cast<std::size_t>(i)], 2e-7) << k << ":" << i;
            // Guards: the last two before, samples 0..38 after (zeros for short files).
            const bool guarded = frames >= 8;
            // For the 9 frames of wide.wav, data[-1] equals data[8], data[9..17] repeat data[0..8]
            // and data[18..47] are zero, because a file shorter than 39 frames is copied once and
            // not repeated. For the 5 frames of mono.aiff the guards on both sides are zero.
            EXPECT_EQ(data[-2], guarded ? data[frames - 2] : 0);
            EXPECT_EQ(data[-1], guarded ? data[frames - 1] : 0);
            for (int i = 0; i < 39; ++i)
                ASSERT_EQ(data[frames + i], guarded && i < frames ? data[i] : 0) << i;
        }
    }
}

// STREAMINFO's 36-bit total samples: the low nibble of byte 21 of the file
// and bytes 22..25.
void setFlacTotalSamples(std::string& bytes, std::uint64_t total) {
    // A failed ASSERT returns from this helper only: the bytes stay as they were and the calling
    // test goes on, already marked as failed.
    ASSERT_EQ(bytes.compare(0, 4, "fLaC"), 0);
    // The high nibble of byte 21 belongs to the bit depth and must survive, or the file would
    // decode differently. A total of 2^36 - 1 sets the low nibble to F and the next four bytes to
    // FF; 10000 (0x2710) gives a zero nibble and 00 00 27 10.
    bytes[21] = static_cast<char>((bytes[21] & 0xF0) | ((total >> 32) & 0x0F));
    for (int i = 0; i < 4; ++i)
        bytes[22 + i] = static_cast<char>(total >> (24 - 8 * i));
}

// A FLAC of unknown length (a stream, or a file still being recorded)
// reports no count, and a damaged one any count: only a count the file's
// size can hold sizes the storage, which otherwise grows as samples arrive
// and ends as long as what was read. The RAM figure is what is held.
TEST_F(MediaPoolLoadTest, FlacCountsUnknownOrBeyondTheFileSizeAreNotBelieved) {
    struct Case {
        const char* name;
        const char* options;
        std::uint64_t claimed;
    };
    // Each file really holds 3000 frames. The claim of 10000 differs from the larger ones: it is
    // well within the 4096 frames per byte that plausibleFrames grants a FLAC, so here storage may
    // be sized by the claim and still has to end at 3000.
    const Case cases[] = {
        {"unknown-mono.flac", "-r 8000 -b 16 -c 1", 0},
        {"unknown-stereo.flac", "-r 8000 -b 24 -c 2", 0},
        {"huge-stereo.flac", "-r 8000 -b 16 -c 2", 300000000},
        {"largest-mono.flac", "-r 8000 -b 16 -c 1", (std::uint64_t{1} << 36) - 1},
        {"longer-claimed.flac", "-r 8000 -b 16 -c 2", 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The untouched file keeps the "made-" prefix and stays beside the patched copy, because
        // sox needs a correct header to supply the reference samples.
        const std::string made = sox(std::string("made-") + c.name, c.options, "synth 3000s sine 300 sine 500");
        std::string bytes = media_test_tools::readBytes(made);
        setFlacTotalSamples(bytes, c.claimed);
        const std::string path = made.substr(0, made.rfind('/') + 1) + c.name;
        media_test_tools::writeBytes(path, bytes);
        ASSERT_EQ(pool().internalizeIEEE(path), MediaPool::kLoaded);
        const KxAudioFile* file = pool().findAudio(path);
        ASSERT_NE(file, nullptr);
        const auto expected = soxSamples(made);
        ASSERT_EQ(file->getNumFrames(), 3000u);
        // getNumFrames alone would not show surplus memory; storageFrames must match it, so that
        // the space taken for a false claim or by growing is given back.
        EXPECT_EQ(file->storageFrames(), 3000);
        ASSERT_EQ(file->getNumChannels(), expected.size());
        for (std::uint32_t k = 0; k < file->getNumChannels(); ++k) {
            const Sample* data = file->getChannelData(k);
            for (long i = 0; i < 3000; ++i)
                ASSERT_NEAR(data[i], expected[k][static_cast<std::size_t>(i)], 2e-7) << k << ":" << i;
            // The guards have to be written once the real length is known. Placed by a claimed
            // 10000 frames they would not surround frame 2999, and looped playback reading past
            // the end would not meet the start again.
            EXPECT_EQ(data[-1], data[2999]);
            EXPECT_EQ(data[3000 + 38], data[38]);
        }
        EXPECT_EQ(file->loopEnd, 2999);
        std::vector<MediaInfoRow> rows;
        pool().find(path)->getInfo(rows);
        EXPECT_EQ(rows[6].intValue, 3000);
        EXPECT_EQ(rows[8].intValue, static_cast<std::int64_t>(3000 * expected.size() * sizeof(Sample)));
    }
}

// Checks the most frames that 4000 bytes could hold. Uncompressed formats divide by the frame
// size: 16 bit stereo takes 4 bytes, so 1000 frames; 24 bit mono takes 3, so 1333 with the
// remainder dropped. FLAC and Vorbis have no fixed frame size and get 4096 frames per byte,
// whatever the channel count.
TEST(KxAudioFileStorage, PlausibleCountsFollowTheStoredSamples) {
    const struct {
        std::int32_t format;
        std::int32_t channels;
        std::int64_t frames;
    } cases[] = {
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 1000},   {SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 1, 1333},
        {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 4, 250},     {SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 1, 500},
        {SF_FORMAT_WAV | SF_FORMAT_ULAW, 1, 4000},     {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 4000 * 4096},
        {SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 4000 * 4096},
    };
    for (const auto& c : cases) {
        AudioFileInfo info;
        info.format = c.format;
        info.channels = c.channels;
        EXPECT_EQ(KxAudioFile::plausibleFrames(info, 4000), c.frames) << std::hex << c.format;
    }
    AudioFileInfo flac;
    flac.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
    // Multiplying the largest size by 4096 in 64 bits would wrap to -4096 once read as signed,
    // which this comparison would catch.
    EXPECT_GT(KxAudioFile::plausibleFrames(flac, UINT64_MAX), 0); // no wrap
}

// Storage sizes are checked before anything is allocated: no count can wrap
// the size computation into a small block.
TEST(KxAudioFileStorage, SizesBeyondTheLimitAreRefusedAndKeepWhatWasThere) {
    test::LogCapture log;
    KxAudioFile file("x.wav");
    file.info.channels = 2;
    ASSERT_TRUE(file.allocateStorage(10));
    // Marks the last frame of the last channel, the sample most easily lost if a refused resize
    // had already released or moved the storage.
    file.channelData[1][9] = 0.5;
    // One value below the range, the first one above it, and the largest possible, to which no
    // guard samples could be added without overflow.
    for (std::int64_t frames : {std::int64_t{-1}, KxAudioFile::kMaxFrames + 1, std::int64_t{INT64_MAX}}) {
        EXPECT_FALSE(file.resizeStorage(frames)) << frames;
        EXPECT_EQ(file.storageFrames(), 10);
        EXPECT_EQ(file.channelData[1][9], 0.5);
    }
    // A refusal must leave the object usable: a permitted resize afterwards still works, keeps the
    // old samples and fills the new frames with zeros.
    ASSERT_TRUE(file.resizeStorage(20));
    EXPECT_EQ(file.channelData[1][9], 0.5);
    EXPECT_EQ(file.channelData[1][19], 0.0);
    KxAudioFile none("y.wav");
    EXPECT_FALSE(none.allocateStorage(10)); // no channels
}

TEST_F(MediaPoolLoadTest, WithoutLoopInformationTheDefaultsHold) {
    const std::string path = sox("plain.wav", "-r 1000 -b 16 -c 1", "synth 3000s sine 10");
    ASSERT_EQ(pool().internalizeIEEE(path), MediaPool::kLoaded);
    const KxAudioFile* file = pool().findAudio(path);
    EXPECT_EQ(file->timeSigNumerator, 4);
    EXPECT_EQ(file->timeSigDenominator, 4);
    EXPECT_DOUBLE_EQ(file->bpm, 120.0);
    EXPECT_DOUBLE_EQ(file->numBeats, 6.0); // 2 beats per second, 3 seconds
    EXPECT_TRUE(file->looping);
    // loopEnd is the index of the last frame, not the count, so 3000 frames give 2999.
    EXPECT_EQ(file->loopEnd, 2999);
}

// A tempo that is infinite or past 999 BPM (any float may stand there)
// keeps the default of 120, as NaN does, and the beats of a chunk without
// them follow from it: 2000 frames at 1000 Hz are 4 beats at 120 BPM.
TEST_F(MediaPoolLoadTest, AnAcidChunkGivesSignatureBeatsTempoAndKey) {
    struct Case {
        float tempo;
        std::uint32_t beats;
        double bpm, numBeats;
    };
    // Tempo and beats are judged separately: an infinite tempo with 6 beats falls back to 120 BPM
    // but keeps the 6. 1e30 is finite and still refused, while 999 is the highest tempo accepted,
    // so the limit is inclusive.
    const Case cases[] = {{90.0f, 6, 90.0, 6.0},      {HUGE_VALF, 6, 120.0, 6.0}, {HUGE_VALF, 0, 120.0, 4.0},
                          {1e30f, 0, 120.0, 4.0},     {std::nanf(""), 0, 120.0, 4.0}, {999.0f, 6, 999.0, 6.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tempo);
        const std::string path = sox("acid.wav", "-r 1000 -b 16 -c 1", "synth 2000s sine 10");
        std::string bytes = media_test_tools::readBytes(path);
        // flags (loop), root note 60, two unknown fields, beats, meter 4 (den) / 3 (num), tempo.
        std::string acid = "acid";
        // Appends the low n bytes of v, lowest first, as RIFF stores numbers: word(60, 2) adds 3C
        // 00.
        const auto word = [&](std::uint32_t v, int n) {
            for (int i = 0; i < n; ++i)
                acid.push_back(static_cast<char>(v >> (8 * i)));
        };
        // The chunk size counts only the fields that follow: 4 + 2 + 2 + 4 + 4 + 2 + 2 + 4 = 24.
        // Adding or resizing a field means changing this number too.
        word(24, 4);
        word(0x01 | 0x02, 4);
        word(60, 2);
        word(0x8000, 2);
        word(0, 4);
        word(c.beats, 4);
        word(4, 2);
        word(3, 2);
        // The tempo is stored as the float's bit pattern, not as a converted integer: 90.0f is
        // 0x42B40000 and ends up as 00 00 B4 42. Copying the bits also carries infinity and NaN
        // over, which a cast to integer could not.
        std::uint32_t tempoBits;
        std::memcpy(&tempoBits, &c.tempo, 4);
        word(tempoBits, 4);
        bytes += acid;
        // The RIFF size leaves out the 8 bytes of the tag and of the size itself, and must grow
        // with the appended chunk for a reader to count the chunk as part of the file. Here 4044
        // bytes plus 32 make 4076, so 4068 is stored.
        const std::uint32_t riffSize = static_cast<std::uint32_t>(bytes.size() - 8);
        std::memcpy(&bytes[4], &riffSize, 4);
        media_test_tools::writeBytes(path, bytes);

        ASSERT_EQ(pool().internalizeIEEE(path), MediaPool::kLoaded);
        const KxAudioFile* file = pool().findAudio(path);
        EXPECT_EQ(file->timeSigNumerator, 3);
        EXPECT_EQ(file->timeSigDenominator, 4);
        EXPECT_DOUBLE_EQ(file->numBeats, c.numBeats);
        EXPECT_DOUBLE_EQ(file->bpm, c.bpm);
        EXPECT_EQ(file->rootKey, 60);
        // The next case writes the same path again, so the entry has to go first for its lookup to
        // find the newly loaded file.
        ASSERT_TRUE(pool().unloadFile(path));
    }
}

TEST_F(MediaPoolLoadTest, BadInputGetsItsResultAndLeavesNothing) {
    const std::string empty = folder_ / "empty.wav";
    media_test_tools::writeBytes(empty, "");
    const std::string magic = folder_ / "magic.wav";
    media_test_tools::writeBytes(magic, "RIFX this is not a wave file at all............");
    const std::string midi = folder_ / "bad.mid";
    // The explicit length of 14 is needed because the header contains zero bytes; without it the
    // string would end after "MThd".
    media_test_tools::writeBytes(midi, std::string("MThd\0\0\0\6\0\0\0\1\0\0", 14)); // division 0
    const std::string whole = sox("whole.wav", "-r 8000 -b 16 -c 2", "synth 1000s sine 100");
    const std::string headerOnly = folder_ / "header.wav";
    // 30 bytes stop inside the format chunk, whose 16 bytes of content begin at byte 20, so the
    // sample format is never complete.
    media_test_tools::writeBytes(headerOnly, media_test_tools::readBytes(whole).substr(0, 30));
    const std::string pvoc = folder_ / "bad.pv";
    media_test_tools::writeBytes(pvoc, std::string(56, 'x'));
    struct Case {
        std::string path;
        int result;
    };
    // The results tell three failures apart: no file at the path, audio that cannot be opened, and
    // a MIDI or analysis file whose content is refused.
    const Case cases[] = {{folder_ / "missing.wav", MediaPool::kMissing},
                          {empty, MediaPool::kUnreadable},
                          {magic, MediaPool::kUnreadable},
                          {headerOnly, MediaPool::kUnreadable},
                          {midi, MediaPool::kBadFormat},
                          {pvoc, MediaPool::kBadFormat}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(pool().internalizeIEEE(c.path), c.result);
        EXPECT_EQ(pool().find(c.path), nullptr);
    }
    // A refused load must leave no trace in the name list, the shortcut map or the snapshot that
    // readers see, not just in find.
    std::vector<std::string> names;
    pool().getFileNames(names);
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(pool().shortcutToPath.empty());
    {
        MediaPoolSnapshots::Reader snapshot(pool().snapshots());
        EXPECT_TRUE(snapshot->audio.empty());
    }
    // A file cut short keeps the frames it delivers: (2000 - 44) / 4.
    const std::string cut = folder_ / "cut.wav";
    // The header still promises the 1000 frames of whole.wav, so the length must come from what
    // was actually read.
    media_test_tools::writeBytes(cut, media_test_tools::readBytes(whole).substr(0, 2000));
    ASSERT_EQ(pool().internalizeIEEE(cut), MediaPool::kLoaded);
    EXPECT_EQ(pool().findAudio(cut)->getNumFrames(), 489u);
}

// An analysis file is read as far as its header's data size: one frame
// before a sparse tebibyte of nothing (either byte order) loads as that
// frame, where reading the whole file first asked for the tebibyte. A
// folder named like one (it reads as endlessly long) and a FIFO (its open
// would wait for a writer) are refused with their line.
TEST_F(MediaPoolLoadTest, AnalysisFilesAreReadAsFarAsTheirHeaderGoes) {
    // Four bins for an FFT size of 8, with frequencies at multiples of 1000 / 8 = 125 Hz. The
    // values are exact in binary, so the loaded floats can be compared for equality.
    const std::vector<float> magnitudes = {0.5f, 0.25f, 0.125f, 1.0f};
    const std::vector<float> frequencies = {0.0f, 125.0f, 250.0f, 375.0f};
    const std::vector<std::uint8_t> frame = encodePVOC(
        {.sampleRate = 1000.0f, .fftSize = 8, .frames = 1, .magnitudes = magnitudes.data(), .frequencies = frequencies.data()});
    ASSERT_EQ(frame.size(), 56u + 40u);
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian);
        std::string bytes(frame.begin(), frame.end());
        // Reversing each 4 byte word turns the file into the other byte order. This works because
        // the file consists of whole words: 96 bytes are 24 of them.
        if (bigEndian)
            for (std::size_t w = 0; w < bytes.size(); w += 4)
                std::reverse(bytes.begin() + static_cast<std::ptrdiff_t>(w), bytes.begin() + static_cast<std::ptrdiff_t>(w) + 4);
        const std::string path = folder_ / (bigEndian ? "huge-be.pv" : "huge.pv");
        media_test_tools::writeBytes(path, bytes);
        // Extending with truncate leaves a hole that takes up no disk space but counts in the file
        // size. Where the file system refuses, the skip ends the whole test, including the folder
        // and FIFO checks below.
        if (::truncate(path.c_str(), off_t{1} << 40) != 0)
            GTEST_SKIP() << "no sparse files of a tebibyte here";
        ASSERT_EQ(pool().internalizeIEEE(path), MediaPool::kLoaded);
        const PVOCFile* file = pool().findPVOC(path);
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(file->numFrames, 1);
        EXPECT_EQ(file->fftSize, 8);
        EXPECT_EQ(file->sampleRate, 1000.0f);
        EXPECT_EQ(std::vector<float>(file->magnitudes[0], file->magnitudes[0] + 4), magnitudes);
        EXPECT_EQ(std::vector<float>(file->frequencies[0], file->frequencies[0] + 4), frequencies);
    }
    const std::string folder = folder_ / "folder.pv";
    const std::string fifo = folder_ / "fifo.pv";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {folder, fifo}) {
        SCOPED_TRACE(path);
        test::LogCapture log;
        EXPECT_EQ(pool().internalizeIEEE(path), MediaPool::kBadFormat);
        EXPECT_EQ(pool().find(path), nullptr);
        EXPECT_TRUE(log.containsError("Unable to load " + path + " (not a regular file)"));
    }
}

TEST_F(MediaPoolLoadTest, InfoRowsDescribeTheFile) {
    const std::string path = sox("rows.wav", "-r 44100 -b 16 -c 2", "synth 100000s sine 440");
    ASSERT_EQ(pool().internalizeIEEE(path), MediaPool::kLoaded);
    std::vector<MediaInfoRow> rows;
    ASSERT_TRUE(pool().find(path)->getInfo(rows));
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(rows[1].displayText, "rows.wav");
    EXPECT_EQ(rows[4].displayText, "stereo");
    EXPECT_EQ(rows[5].displayText, "Signed 16 bit PCM");
    EXPECT_EQ(rows[6].intValue, 100000);
    // 100000 frames of 4 bytes plus a 44 byte header. The text divides by 1024 and drops the
    // fraction: 390.67 becomes 390.
    EXPECT_EQ(rows[7].intValue, 400044);
    EXPECT_EQ(rows[7].displayText, "390 kilobytes");
    EXPECT_EQ(rows[8].intValue, static_cast<std::int64_t>(100000 * 2 * sizeof(Sample)));
    EXPECT_EQ(rows[10].intValue, 32);
    EXPECT_EQ(rows[10].displayText, "4/4");
    // The size row is read from the path whenever getInfo runs, not remembered from loading, so
    // removing the file empties it while the entry stays in the pool.
    std::remove(path.c_str());
    rows.clear();
    pool().find(path)->getInfo(rows);
    EXPECT_EQ(rows[7].intValue, 0);
    EXPECT_EQ(rows[7].displayText, "");
}

// A loaded file whose path a folder or a FIFO takes meanwhile shows no
// size, as a removed one does: the folder read as 2^63 - 1 bytes, and the
// FIFO held the pool window until something wrote to it.
TEST_F(MediaPoolLoadTest, InfoRowsShowNoSizeForAFolderOrAFifoInTheFilesPlace) {
    const std::string path = sox("taken.wav", "-r 8000 -b 16 -c 1", "synth 100s sine 440");
    ASSERT_EQ(pool().internalizeIEEE(path), MediaPool::kLoaded);
    MediaFile* file = pool().find(path);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::remove(path.c_str()), 0);
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    std::vector<MediaInfoRow> rows;
    ASSERT_TRUE(file->getInfo(rows));
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(rows[7].intValue, 0);
    EXPECT_EQ(rows[7].displayText, "");
    ASSERT_EQ(::rmdir(path.c_str()), 0);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // getInfo runs on its own thread with its own vector, so that an open stuck on the FIFO shows
    // up as a timeout instead of hanging the test run.
    auto info = std::async(std::launch::async, [file] {
        std::vector<MediaInfoRow> got;
        file->getInfo(got);
        return got;
    });
    // The stuck call has to be released even though the test has failed, because the future
    // returned by std::async waits for its thread when destroyed. O_NONBLOCK keeps this open from
    // waiting itself; it fails if no reader is there, hence the check before closing. The writer
    // stays open until the call has finished.
    if (info.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // A writer lets the waiting open through.
        const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        ADD_FAILURE() << "the info rows wait on the FIFO";
        info.wait();
        if (writer >= 0)
            ::close(writer);
    }
    rows = info.get();
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(rows[7].intValue, 0);
    EXPECT_EQ(rows[7].displayText, "");
    std::remove(path.c_str());
}

} // namespace media_pool_load_test
} // namespace kestro

namespace kestro {
namespace media_pool_progress_test {

// Records the updates of each load; refuses from update number stopAt on.
class RecordingProgressMaker : public LoadProgressMaker {
public:
    struct Made {
        std::string path;
        std::int64_t frames;
        std::vector<std::int64_t> updates;
    };
    // Holds a reference to its record inside the maker's vector, so the record must not move while
    // a load is running.
    class Progress : public LoadProgress {
    public:
        Progress(Made& made, int stopAt) : made_(made), stopAt_(stopAt) {}
        bool update(std::int64_t framesRead) override {
            made_.updates.push_back(framesRead);
            // The count includes the update just recorded. With stopAt 3 the first two calls
            // return true and the third false, leaving three entries in the list.
            return static_cast<int>(made_.updates.size()) < stopAt_;
        }

    private:
        Made& made_;
        int stopAt_;
    };
    std::unique_ptr<LoadProgress> make(const std::string& path, std::int64_t frames) override {
        made.push_back({path, frames, {}});
        // stopAt is copied here, so changing it affects only loads that begin afterwards.
        return std::make_unique<Progress>(made.back(), stopAt);
    }
    std::vector<Made> made;
    int stopAt = 1 << 30;
};

class MediaPoolProgressTest : public media_test_tools::PoolFixture {
protected:
    void SetUp() override {
        PoolFixture::SetUp();
        // Keeps the records in place: growing the vector would move them and leave a live Progress
        // with a dangling reference. Up to 8 reported loads per test fit.
        made.made.reserve(8);
        setLoadProgressMaker(&made);
    }
    void TearDown() override {
        // The maker is registered by address and belongs to this fixture, so it is withdrawn
        // before the base class tears down and before the member is destroyed.
        setLoadProgressMaker(nullptr);
        PoolFixture::TearDown();
    }
    RecordingProgressMaker made;
};

TEST_F(MediaPoolProgressTest, LoadsFromTheThresholdOnReportEachChunkAndStopWhenRefused) {
    // 196607 is one frame short of six chunks of 32768 and loads without asking for a progress
    // object.
    const std::string shorter = sox("shorter.wav", "-r 44100 -b 16 -c 1", "synth 196607s sine 100");
    const std::string longer = sox("longer.wav", "-r 44100 -b 16 -c 2", "synth 200000s sine 100");
    EXPECT_EQ(pool().internalizeIEEE(shorter), MediaPool::kLoaded);
    EXPECT_TRUE(made.made.empty());
    EXPECT_EQ(pool().internalizeIEEE(longer), MediaPool::kLoaded);
    ASSERT_EQ(made.made.size(), 1u);
    EXPECT_EQ(made.made[0].path, longer);
    EXPECT_EQ(made.made[0].frames, 200000);
    // Each update gives the running total, not the size of the chunk. The last step is the
    // remainder, 200000 - 196608 = 3392 frames.
    const std::vector<std::int64_t> chunks{32768, 65536, 98304, 131072, 163840, 196608, 200000};
    EXPECT_EQ(made.made[0].updates, chunks);

    const std::string stopped = sox("stopped.wav", "-r 44100 -b 16 -c 1", "synth 300000s sine 100");
    // The third update, at 98304 of 300000 frames, is refused. The load then ends without a
    // further update, and the part already read does not enter the pool.
    made.stopAt = 3;
    EXPECT_EQ(pool().internalizeIEEE(stopped), MediaPool::kNotLoaded);
    ASSERT_EQ(made.made.size(), 2u);
    EXPECT_EQ(made.made[1].updates.size(), 3u);
    EXPECT_EQ(pool().find(stopped), nullptr);
}

} // namespace media_pool_progress_test
} // namespace kestro
