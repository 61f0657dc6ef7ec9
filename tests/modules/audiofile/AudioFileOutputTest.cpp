#include "modules/audiofile/AudioFileOutput.h"
#include "modules/audiofile/AudioFileStreamer.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/files/StandardFolders.h"
#include "engine/osc/OSCCallback.h"
#include "engine/instance/InstanceEvent.h"
#include "engine/media/Streamer.h"
#include "engine/parameters/Parameter.h"
#include "tests/engine/media/MediaTestTools.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/persistence/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kestro {
namespace audio_file_output_test {

using media_test_tools::runCommand;
using media_test_tools::soxSamples;

class AudioFileOutputTest : public media_test_tools::PoolFixture {
protected:
    void SetUp() override {
        PoolFixture::SetUp();
        Streamer::instance();
    }
    void TearDown() override {
        if (Streamer* streamer = Streamer::get()) {
            EXPECT_TRUE(streamer->die(10000));
            Streamer::forgetInstance();
        }
        PoolFixture::TearDown();
    }
    // Sets a parameter as a window would, then runs the commands it posted.
    static void change(AudioFileOutput& recorder, test::ModuleHarness& harness, std::int32_t id,
                       const std::string& text) {
        Parameter* p = recorder.getParameter(id);
        recorder.setParameter(p, text);
        recorder.parameterChanged(id, p);
        harness.runModuleCommands();
    }
    // blocks of 64 frames of the harness inputs into the recorder.
    static void record(AudioFileOutput& recorder, std::uint64_t& time, int blocks) {
        for (int b = 0; b < blocks; ++b, time += 64)
            recorder.clockTick(time, false);
    }

    using Files = std::map<std::string, std::vector<std::vector<double>>>;
    // The samples of every file in dir, by name.
    static Files filesIn(const std::filesystem::path& dir) {
        Files files;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            if (entry.is_regular_file())
                files[entry.path().filename().string()] = soxSamples(entry.path().string());
        return files;
    }
    static std::vector<std::string> namesOf(const Files& files) {
        std::vector<std::string> list;
        for (const auto& [name, samples] : files)
            list.push_back(name);
        return list;
    }

    // A recorder of one file per channel at dir/split.wav, fed 0.25, 0.75
    // and -0.5 from frames 0, 640 and 1280 on (the inputs are read at the
    // block's time).
    struct SplitTakes {
        explicit SplitTakes(const std::filesystem::path& dir, const char* newFilePerTake = nullptr) {
            harness.dspInfo().offline.store(1);
            if (newFilePerTake)
                set(AudioFileOutput::NewFilePerTakeId, newFilePerTake);
            set(AudioFileOutput::FileId, (dir / "split.wav").string());
            std::vector<double> input(1920, 0.25);
            std::fill_n(input.begin() + 640, 640, 0.75);
            std::fill_n(input.begin() + 1280, 640, -0.5);
            harness.setInput(0, input);
            harness.setInput(1, input);
        }
        void set(std::int32_t id, const std::string& text) { change(recorder, harness, id, text); }
        // Records the 640 frames from frame at; answers whether the take
        // started.
        bool take(std::uint64_t at) {
            set(AudioFileOutput::RecordingId, "1");
            const bool recording = recorder.isRecording();
            record(recorder, at, 10);
            set(AudioFileOutput::RecordingId, "0");
            return recording;
        }
        AudioFileOutput recorder{2, true};
        test::ModuleHarness harness{recorder, 64, 48000};
    };
};

TEST_F(AudioFileOutputTest, NamesFollowTheOptions) {
    struct Case {
        const char* path;
        bool newFilePerTake;
        std::int32_t index;
        const char* name;
        const char* lastName;
    };
    const Case cases[] = {
        {"/tmp/rec.wav", false, -1, "/tmp/rec.wav", "/tmp/rec.wav"},
        {"/tmp/take.wav", true, -1, "/tmp/take_0001.wav", "/tmp/take.wav"},
        {"/tmp/rec.wav", false, 2, "/tmp/rec_2.wav", "/tmp/rec.wav"},
        {"/tmp/rec.wav", true, 0, "/tmp/rec_0001_0.wav", "/tmp/rec.wav"},
        {"/tmp/REC.WAV", false, -1, "/tmp/REC.WAV", "/tmp/REC.WAV"},
        {"rec", false, -1, "rec.aiff", "rec.aiff"},
        // The extension is looked for in the last component only.
        {"/a/my.dir/rec", false, -1, "/a/my.dir/rec.aiff", "/a/my.dir/rec.aiff"},
    };
    AudioFileOutput recorder(2);
    for (const Case& c : cases) {
        std::string last;
        EXPECT_EQ(recorder.makeFileName(c.path, c.newFilePerTake, c.index, false, last), c.name) << c.path;
        EXPECT_EQ(last, c.lastName) << c.path;
    }
}

// Two takes within one second must not share a time-stamped name.
TEST_F(AudioFileOutputTest, NeverOverwriteCountsOnWithinOneSecond) {
    AudioFileOutput recorder(1);
    test::ModuleHarness harness(recorder, 64, 48000);
    Parameter* never = recorder.getParameter(AudioFileOutput::NeverOverwriteId);
    recorder.setParameter(never, true);
    recorder.parameterChanged(AudioFileOutput::NeverOverwriteId, never);
    const std::string path = folder_ / "rec.wav";
    runCommand("touch '" + path + "'");
    std::string last;
    const std::string first = recorder.makeFileName(path, false, -1, true, last);
    EXPECT_NE(first, path);
    EXPECT_EQ(first.rfind(std::string(folder_ / "rec_"), 0), 0u) << first;
    runCommand("touch '" + first + "'");
    const std::string second = recorder.makeFileName(path, false, -1, true, last);
    EXPECT_NE(second, first);
    EXPECT_NE(second, path);
}

// A take continues the previous one's file; with "Never append" it replaces it.
TEST_F(AudioFileOutputTest, ASecondTakeAppends) {
    for (const bool neverAppend : {false, true}) {
        SCOPED_TRACE(neverAppend);
        AudioFileOutput recorder(2);
        test::ModuleHarness harness(recorder, 64, 48000);
        harness.dspInfo().offline.store(1);
        std::vector<double> left(4096), right(4096);
        for (std::size_t k = 0; k < left.size(); ++k) {
            left[k] = static_cast<double>(k % 200) / 256.0 - 0.4;
            right[k] = -left[k];
        }
        harness.setInput(0, left);
        harness.setInput(1, right);
        const std::string path = folder_ / (neverAppend ? "replace.wav" : "append.wav");
        change(recorder, harness, AudioFileOutput::NeverAppendId, neverAppend ? "1" : "0");
        change(recorder, harness, AudioFileOutput::FileId, path);
        std::uint64_t time = 0;
        for (int take = 0; take < 2; ++take) {
            change(recorder, harness, AudioFileOutput::RecordingId, "1");
            EXPECT_TRUE(recorder.isRecording());
            record(recorder, time, 10);
            change(recorder, harness, AudioFileOutput::RecordingId, "0");
            EXPECT_FALSE(recorder.isRecording());
        }
        EXPECT_TRUE(harness.eventTexts(ErrorMessage).empty());
        const auto got = soxSamples(path);
        ASSERT_EQ(got.size(), 2u);
        const std::size_t first = neverAppend ? 640 : 0;
        ASSERT_EQ(got[0].size(), neverAppend ? 640u : 1280u);
        for (std::size_t k = 0; k < got[0].size(); ++k) {
            const double want = media_test_tools::storedInteger(left[first + k], 16);
            ASSERT_NEAR(got[0][k], want, 1e-9) << k;
            ASSERT_NEAR(got[1][k], media_test_tools::storedInteger(right[first + k], 16), 1e-9) << k;
        }
    }
}

// A take that would continue a file of another sample rate (the context
// changed between takes) or channel count (another "Channels per file") is
// refused with an error: the file keeps the first take as it was.
TEST_F(AudioFileOutputTest, ATakeThatCannotContinueItsFileIsRefused) {
    enum class Change { Rate, ChannelsPerFile };
    for (const Change what : {Change::Rate, Change::ChannelsPerFile}) {
        const bool rate = what == Change::Rate;
        SCOPED_TRACE(rate ? "rate" : "channels per file");
        AudioFileOutput recorder(2);
        test::ModuleHarness harness(recorder, 64, 44100);
        harness.dspInfo().offline.store(1);
        harness.setInput(0, std::vector<double>(640, 0.25));
        harness.setInput(1, std::vector<double>(640, -0.25));
        const std::string stem = folder_ / (rate ? "rate" : "split");
        if (!rate) {
            change(recorder, harness, AudioFileOutput::MultipleFilesId, "1");
            change(recorder, harness, AudioFileOutput::ChannelsPerFileId, "1");
        }
        change(recorder, harness, AudioFileOutput::FileId, stem + ".wav");
        const std::string written = rate ? stem + ".wav" : stem + "_0.wav";
        std::uint64_t time = 0;
        change(recorder, harness, AudioFileOutput::RecordingId, "1");
        record(recorder, time, 10);
        change(recorder, harness, AudioFileOutput::RecordingId, "0");
        if (rate) {
            harness.changeContext(64, 48000);
            harness.dspInfo().offline.store(1);
        } else {
            change(recorder, harness, AudioFileOutput::ChannelsPerFileId, "0");
        }
        change(recorder, harness, AudioFileOutput::RecordingId, "1");
        EXPECT_FALSE(recorder.isRecording());
        bool on = true;
        recorder.getParameter(AudioFileOutput::RecordingId)->getValue(on);
        EXPECT_FALSE(on);
        record(recorder, time, 10);
        const std::vector<std::string> shown = harness.eventTexts(ErrorMessage);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].find(written), std::string::npos) << shown[0];
        const std::string header = media_test_tools::runCommand("soxi '" + written + "'");
        EXPECT_NE(header.find("Sample Rate    : 44100"), std::string::npos) << header;
        const auto got = soxSamples(written);
        ASSERT_EQ(got.size(), 2u);
        ASSERT_EQ(got[0].size(), 640u);
        for (std::size_t k = 0; k < 640; ++k) {
            ASSERT_NEAR(got[0][k], 0.25, 1e-4) << k;
            ASSERT_NEAR(got[1][k], -0.25, 1e-4) << k;
        }
    }
}

// Files of integer samples get every input sample within [-1, 1] and NaN
// as silence; a FLAC take, which an encoder would give up on over one NaN,
// keeps all its frames. Within two steps of the bit depth, as the library
// scales and rounds in single precision.
TEST_F(AudioFileOutputTest, IntegerFilesTakeNaNAsSilence) {
    struct Case {
        const char* extension;
        double depthChoice;
        double step;
    };
    const Case cases[] = {{"wav", 0, 0x1p-15}, {"wav", 1, 0x1p-23}, {"aiff", 0, 0x1p-15},
                          {"flac", 0, 0x1p-15}, {"flac", 1, 0x1p-23}};
    std::vector<double> input(640);
    for (std::size_t k = 0; k < input.size(); ++k)
        input[k] = static_cast<double>(k % 200) / 128.0 - 0.8;
    input[5] = std::nan("");
    input[70] = -HUGE_VAL;
    for (const Case& c : cases) {
        const std::string name = std::string("nan") + std::to_string(static_cast<int>(c.depthChoice)) + "." + c.extension;
        SCOPED_TRACE(name);
        AudioFileOutput recorder(1);
        test::ModuleHarness harness(recorder, 64, 48000);
        harness.dspInfo().offline.store(1);
        harness.setInput(0, input);
        const std::string path = folder_ / name;
        change(recorder, harness, AudioFileOutput::BitDepthId, std::to_string(c.depthChoice));
        change(recorder, harness, AudioFileOutput::FileId, path);
        change(recorder, harness, AudioFileOutput::RecordingId, "1");
        std::uint64_t time = 0;
        record(recorder, time, 10);
        change(recorder, harness, AudioFileOutput::RecordingId, "0");
        const auto got = soxSamples(path);
        ASSERT_EQ(got.size(), 1u);
        ASSERT_EQ(got[0].size(), input.size());
        for (std::size_t k = 0; k < input.size(); ++k) {
            const double want = std::isnan(input[k]) ? 0.0 : std::clamp(input[k], -1.0, 1.0);
            ASSERT_NEAR(got[0][k], want, 2.0 * c.step) << k;
        }
    }
}

// A block longer than the writer's buffers of two seconds (a low rate, a
// long block) is handed over in pieces: streamed in real time, every frame
// reaches the file, and no failure is shown.
TEST_F(AudioFileOutputTest, BlocksLongerThanTwoSecondsAreRecordedWhole) {
    struct Case {
        int rate;
        int block;
        unsigned channels;
    };
    const Case cases[] = {{400, 1024, 1}, {400, 2048, 2}, {3000, 8192, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.block) + " frames");
        if (!Streamer::get())
            Streamer::instance();
        AudioFileOutput recorder(c.channels);
        test::ModuleHarness harness(recorder, c.block, c.rate);
        const std::size_t frames = 3 * static_cast<std::size_t>(c.block);
        std::vector<std::vector<double>> inputs(c.channels, std::vector<double>(frames));
        for (unsigned ch = 0; ch < c.channels; ++ch) {
            for (std::size_t k = 0; k < frames; ++k)
                inputs[ch][k] = static_cast<double>((k + 37 * ch) % 256) / 256.0 - 0.5;
            harness.setInput(ch, inputs[ch]);
        }
        const std::string path = folder_ / ("long" + std::to_string(c.rate) + "_" + std::to_string(c.block) + ".wav");
        change(recorder, harness, AudioFileOutput::FileId, path);
        change(recorder, harness, AudioFileOutput::RecordingId, "1");
        ASSERT_TRUE(recorder.isRecording());
        for (std::uint64_t time = 0; time < frames; time += static_cast<std::uint64_t>(c.block))
            recorder.clockTick(time, false);
        change(recorder, harness, AudioFileOutput::RecordingId, "0");
        // Runs every queued write and the close.
        EXPECT_TRUE(Streamer::instance().die(10000));
        Streamer::forgetInstance();
        recorder.onNonGuiIdle();
        EXPECT_TRUE(harness.eventTexts(ErrorMessage).empty());
        const auto got = soxSamples(path);
        ASSERT_EQ(got.size(), c.channels);
        for (unsigned ch = 0; ch < c.channels; ++ch) {
            ASSERT_EQ(got[ch].size(), frames);
            for (std::size_t k = 0; k < frames; ++k)
                ASSERT_NEAR(got[ch][k], inputs[ch][k], 0x1p-14) << ch << " " << k;
        }
    }
}

// A take of 65 seconds at 48000 Hz shows 00:01:05, and a size.
TEST_F(AudioFileOutputTest, ElapsedTimeAndSize) {
    AudioFileOutput recorder(1);
    test::ModuleHarness harness(recorder, 4096, 48000);
    harness.dspInfo().offline.store(1);
    ASSERT_EQ(harness.context().nonGuiIdle.size(), 1u);
    change(recorder, harness, AudioFileOutput::FileId, folder_ / "long.wav");
    change(recorder, harness, AudioFileOutput::RecordingId, "1");
    ASSERT_TRUE(recorder.isRecording());
    std::uint64_t time = 0;
    for (int b = 0; b < 762; ++b, time += 4096)
        recorder.clockTick(time, false);
    recorder.onNonGuiIdle();
    EXPECT_EQ(recorder.getParameter(AudioFileOutput::ElapsedTimeId)->getStringValue(), "00:01:05");
    EXPECT_NE(recorder.getParameter(AudioFileOutput::SizeOnDiskId)->getStringValue().find(" MB"), std::string::npos);
    change(recorder, harness, AudioFileOutput::RecordingId, "0");
}

// The idle tick measures the file while blocks are recorded: a block that
// lands during the measurement is recorded, not lost.
TEST_F(AudioFileOutputTest, ABlockDuringTheSizeProbeIsRecorded) {
    AudioFileOutput recorder(1);
    test::ModuleHarness harness(recorder, 64, 48000);
    harness.dspInfo().offline.store(1);
    std::vector<double> ramp(5 * 64);
    for (std::size_t k = 0; k < ramp.size(); ++k)
        ramp[k] = static_cast<double>(k) / 512.0 - 0.3;
    harness.setInput(0, ramp);
    const std::string path = folder_ / "probe.wav";
    change(recorder, harness, AudioFileOutput::FileId, path);
    change(recorder, harness, AudioFileOutput::RecordingId, "1");
    ASSERT_TRUE(recorder.isRecording());
    static std::uint64_t time;
    static int probes;
    time = 0;
    probes = 0;
    record(recorder, time, 2);
    AudioFileOutput::duringSizeProbeForTests = [](AudioFileOutput& r) {
        ++probes;
        record(r, time, 1);
    };
    recorder.onNonGuiIdle();
    AudioFileOutput::duringSizeProbeForTests = nullptr;
    EXPECT_EQ(probes, 1);
    record(recorder, time, 2);
    change(recorder, harness, AudioFileOutput::RecordingId, "0");
    const auto got = soxSamples(path);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].size(), ramp.size());
    for (std::size_t k = 0; k < ramp.size(); ++k)
        ASSERT_NEAR(got[0][k], media_test_tools::storedInteger(ramp[k], 16), 1e-9) << k;
}

// The disk fills during the last buffers of a streamed take: they are
// written by the disk thread after the take stopped, and the recorder shows
// the failure, once, on its idle tick. A take with room shows nothing.
TEST_F(AudioFileOutputTest, ATakeCutShortByAFullDiskShowsAsFailed) {
    for (const bool full : {true, false}) {
        SCOPED_TRACE(full);
        if (!Streamer::get())
            Streamer::instance();
        AudioFileOutput recorder(1);
        test::ModuleHarness harness(recorder, 64, 8000);
        harness.setInput(0, std::vector<double>(64, 0.25));
        const std::string path = folder_ / (full ? "full.wav" : "room.wav");
        change(recorder, harness, AudioFileOutput::FileId, path);
        {
            // The first buffer of two seconds (32000 bytes) fits, the second does not.
            std::optional<test::FileSizeLimit> limit;
            if (full)
                limit.emplace(40000);
            change(recorder, harness, AudioFileOutput::RecordingId, "1");
            ASSERT_TRUE(recorder.isRecording());
            std::uint64_t time = 0;
            record(recorder, time, 3 * 8000 / 64);
            change(recorder, harness, AudioFileOutput::RecordingId, "0");
            ASSERT_FALSE(recorder.isRecording());
            // Runs every queued write and the close.
            EXPECT_TRUE(Streamer::instance().die(10000));
            Streamer::forgetInstance();
        }
        recorder.onNonGuiIdle();
        recorder.onNonGuiIdle();
        const std::vector<std::string> shown = harness.eventTexts(ErrorMessage);
        if (full)
            EXPECT_EQ(shown, std::vector<std::string>{"Recording failed, the file is incomplete: " + path});
        else
            EXPECT_TRUE(shown.empty());
    }
}

// A refused take uses no take number: with "Create new files for each
// record" the next take written gets the next number, whether the first or
// a later take was refused, because a player streams one of its files or
// because one cannot be made (a folder has its name); and a refused first
// take leaves the next one a new file to write, not one to continue. Three
// takes each, one of them refused, the refusal gone by the next.
TEST_F(AudioFileOutputTest, ARefusedTakeUsesNoNumber) {
    enum class Refusal { Streamed, Unmade };
    struct Case {
        const char* what;
        const char* file;
        bool newFilePerTake;
        bool multipleFiles;
        int refused;  // which take
        Refusal how;
        const char* blocked;               // the refused take's file that refuses it
        std::vector<const char*> earlier;  // files there before the first take
        // Every file at the end, with the inputs of the takes it holds.
        std::map<std::string, std::vector<double>> written;
    };
    const std::map<std::string, std::vector<double>> numbered = {{"take_0001.wav", {0.25}},
                                                                 {"take_0002.wav", {-0.5}}};
    const std::map<std::string, std::vector<double>> numberedSplit = {{"take_0001_0.wav", {0.25}},
                                                                      {"take_0001_1.wav", {0.25}},
                                                                      {"take_0002_0.wav", {-0.5}},
                                                                      {"take_0002_1.wav", {-0.5}}};
    const Case cases[] = {
        {"streamed, first take", "take.wav", true, true, 0, Refusal::Streamed, "take_0001_1.wav",
         {"take_0001_1.wav"}, numberedSplit},
        {"streamed, later take", "take.wav", true, false, 1, Refusal::Streamed, "take_0002.wav", {"take_0002.wav"},
         numbered},
        {"unmade, first take", "take.wav", true, false, 0, Refusal::Unmade, "take_0001.wav", {}, numbered},
        {"unmade second file, later take", "take.wav", true, true, 1, Refusal::Unmade, "take_0002_1.wav", {},
         numberedSplit},
        {"streamed, first take, continued files", "rec.wav", false, true, 0, Refusal::Streamed, "rec_1.wav",
         {"rec_0.wav", "rec_1.wav"}, {{"rec_0.wav", {0.25, -0.5}}, {"rec_1.wav", {0.25, -0.5}}}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string dir = "case" + std::to_string(i);
        std::filesystem::create_directory(folder_ / dir);
        for (const char* name : c.earlier)
            sox(dir + "/" + name, "-r 48000 -c 1 -b 16", "synth 100s sine 300");
        const std::string blocked = folder_ / (dir + "/" + c.blocked);
        const unsigned channels = c.multipleFiles ? 2 : 1;
        AudioFileOutput recorder(channels, c.multipleFiles);
        test::ModuleHarness harness(recorder, 64, 48000);
        harness.dspInfo().offline.store(1);
        change(recorder, harness, AudioFileOutput::NewFilePerTakeId, c.newFilePerTake ? "1" : "0");
        change(recorder, harness, AudioFileOutput::FileId, folder_ / (dir + "/" + c.file));
        const double inputs[] = {0.25, -0.5};
        std::size_t takesWritten = 0;
        std::uint64_t time = 0;
        for (int take = 0; take < 3; ++take) {
            const bool refused = take == c.refused;
            std::optional<AudioFileStreamer> player;
            std::optional<test::ModuleHarness> playerHarness;
            if (refused && c.how == Refusal::Streamed) {
                player.emplace(1);
                playerHarness.emplace(*player, 64, 48000);
                ASSERT_TRUE(player->openFile(blocked));
            } else if (refused) {
                std::filesystem::create_directory(blocked);
            }
            // The inputs are read at the block's time: take t records frames 640 t on.
            std::vector<double> input(1920, 0.0);
            std::fill_n(input.begin() + 640 * take, 640, refused ? 0.75 : inputs[takesWritten]);
            for (unsigned k = 0; k < channels; ++k)
                harness.setInput(k, input);
            change(recorder, harness, AudioFileOutput::RecordingId, "1");
            EXPECT_EQ(recorder.isRecording(), !refused) << take;
            record(recorder, time, 10);
            change(recorder, harness, AudioFileOutput::RecordingId, "0");
            takesWritten += refused ? 0 : 1;
            if (!refused)
                continue;
            if (player) {
                playerHarness.reset();
                player.reset();
                // The disk thread closes the player's file, which takes it off the read list.
                EXPECT_TRUE(Streamer::instance().die(10000));
                Streamer::forgetInstance();
                Streamer::instance();
            } else {
                std::filesystem::remove(blocked);
            }
        }
        EXPECT_EQ(harness.eventTexts(ErrorMessage).size(), 1u);
        std::map<std::string, std::vector<std::vector<double>>> got;
        for (const auto& entry : std::filesystem::directory_iterator(folder_ / dir))
            got[entry.path().filename().string()] = soxSamples(entry.path().string());
        std::vector<std::string> names, wanted;
        for (const auto& [name, samples] : got)
            names.push_back(name);
        for (const auto& [name, takes] : c.written)
            wanted.push_back(name);
        EXPECT_EQ(names, wanted);
        for (const auto& [name, takes] : c.written) {
            SCOPED_TRACE(name);
            const auto file = got.find(name);
            if (file == got.end())
                continue;
            std::vector<double> want;
            for (const double input : takes)
                want.insert(want.end(), 640, media_test_tools::storedInteger(input, 16));
            const std::vector<double> samples = file->second.size() == 1 ? file->second[0] : std::vector<double>{};
            EXPECT_EQ(samples.size(), want.size());
            std::size_t differ = 0;
            for (std::size_t f = 0; f < std::min(samples.size(), want.size()); ++f)
                differ += std::abs(samples[f] - want[f]) > 1e-9;
            EXPECT_EQ(differ, 0u);
        }
    }
}

// The reservation lists: a recorder refuses a name a player streams, and a
// player refuses a name a recorder reserved.
TEST_F(AudioFileOutputTest, StreamedNamesAreRefused) {
    const std::string streamed = sox("streamed.wav", "-r 48000 -c 1 -b 16", "synth 100s whitenoise");
    AudioFileStreamer player(1);
    test::ModuleHarness playerHarness(player, 64, 48000);
    ASSERT_TRUE(player.openFile(streamed));

    AudioFileOutput recorder(1);
    test::ModuleHarness harness(recorder, 64, 48000);
    change(recorder, harness, AudioFileOutput::FileId, streamed);
    ASSERT_EQ(harness.eventTexts(ErrorMessage), std::vector<std::string>{"File is already opened for reading"});
    EXPECT_EQ(recorder.getParameter(AudioFileOutput::FileId)->getStringValue(), "No Selection");

    const std::string reserved = sox("reserved.wav", "-r 48000 -c 1 -b 16", "synth 100s whitenoise");
    change(recorder, harness, AudioFileOutput::FileId, reserved);
    EXPECT_EQ(harness.eventTexts(ErrorMessage).size(), 1u);
    EXPECT_FALSE(player.openFile(reserved));
}

// A later take one of whose names a player streams meanwhile (taken up
// after the last take stopped) is refused before it opens any file: every
// file on disk, whether it would be replaced ("Never append"), continued,
// is the next take's number already there, or another file of the take,
// stays as it was.
TEST_F(AudioFileOutputTest, ALaterTakeLeavesAStreamedFileAlone) {
    struct Case {
        const char* name;
        bool neverAppend;
        bool newFilePerTake;
        bool multipleFiles;
        const char* streamed; // a file of the second take
    };
    const Case cases[] = {{"replace.wav", true, false, false, "replace.wav"},
                          {"append.wav", false, false, false, "append.wav"},
                          {"take.wav", true, true, false, "take_0002.wav"},
                          {"split.wav", true, false, true, "split_1.wav"}};
    const auto filesOnDisk = [this] {
        std::map<std::string, std::vector<std::vector<double>>> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
            files[entry.path().string()] = soxSamples(entry.path().string());
        return files;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string streamed = folder_ / c.streamed;
        if (c.newFilePerTake)
            sox(c.streamed, "-r 48000 -c 1 -b 16", "synth 4800s sine 300");
        const unsigned channels = c.multipleFiles ? 2 : 1;
        AudioFileOutput recorder(channels, c.multipleFiles);
        test::ModuleHarness harness(recorder, 64, 48000);
        harness.dspInfo().offline.store(1);
        for (unsigned k = 0; k < channels; ++k)
            harness.setInput(k, std::vector<double>(640, 0.25));
        change(recorder, harness, AudioFileOutput::NeverAppendId, c.neverAppend ? "1" : "0");
        change(recorder, harness, AudioFileOutput::NewFilePerTakeId, c.newFilePerTake ? "1" : "0");
        change(recorder, harness, AudioFileOutput::FileId, folder_ / c.name);
        std::uint64_t time = 0;
        change(recorder, harness, AudioFileOutput::RecordingId, "1");
        record(recorder, time, 10);
        change(recorder, harness, AudioFileOutput::RecordingId, "0");

        const auto before = filesOnDisk();
        ASSERT_TRUE(before.count(streamed));
        AudioFileStreamer player(1);
        test::ModuleHarness playerHarness(player, 64, 48000);
        ASSERT_TRUE(player.openFile(streamed));

        for (unsigned k = 0; k < channels; ++k)
            harness.setInput(k, std::vector<double>(640, -0.5));
        change(recorder, harness, AudioFileOutput::RecordingId, "1");
        EXPECT_FALSE(recorder.isRecording());
        record(recorder, time, 10);
        change(recorder, harness, AudioFileOutput::RecordingId, "0");
        const auto after = filesOnDisk();
        for (const auto& [path, samples] : before) {
            SCOPED_TRACE(path);
            const auto now = after.find(path);
            if (now == after.end()) {
                ADD_FAILURE() << "gone";
                continue;
            }
            EXPECT_EQ(now->second.size(), samples.size());
            for (std::size_t k = 0; k < std::min(samples.size(), now->second.size()); ++k) {
                EXPECT_EQ(now->second[k].size(), samples[k].size()) << "frames of channel " << k;
                std::size_t changed = 0;
                for (std::size_t f = 0; f < std::min(samples[k].size(), now->second[k].size()); ++f)
                    changed += now->second[k][f] != samples[k][f];
                EXPECT_EQ(changed, 0u) << "samples changed in channel " << k;
            }
        }
        EXPECT_EQ(harness.eventTexts(ErrorMessage),
                  std::vector<std::string>{"File is already opened for reading: " + streamed});
        for (const auto& [path, samples] : before)
            std::filesystem::remove(path);
    }
}

// Paths from the network ("audiofile_set", "filename_set") are used only
// inside the product's folders.
TEST_F(AudioFileOutputTest, NetworkPathsStayInTheProductFolders) {
    std::string base;
    ASSERT_TRUE(getStandardFolder(kApplicationSupportFolder, kUserFolderDomain, base));
    const std::string folder = base + "/Kestro/Vorbel/audio";
    std::filesystem::create_directories(folder);
    const std::string inside = folder + "/take.wav";
    // A link planted in the folder that points outside it, at nothing yet:
    // recording through it would create the file beside the folder.
    const std::string planted = folder + "/planted.wav";
    std::filesystem::remove(planted);
    std::filesystem::create_symlink(base + "/outside.wav", planted);
    struct Case {
        std::string path;
        bool accepted;
    };
    const Case cases[] = {{"/etc/passwd", false},
                          {base + "/Kestro/Vorbel/../../x.wav", false},
                          {"take.wav", false},
                          {planted, false},
                          {inside, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        OSCArgument text;
        text.type = OSCArgument::String;
        text.stringValue = c.path;

        AudioFileOutput recorder(1);
        test::ModuleHarness harness(recorder, 64, 48000);
        recorder.handleOSCMessage("/Recorder/filename_set", {text});
        harness.runModuleCommands();
        EXPECT_EQ(recorder.getParameter(AudioFileOutput::FileId)->getStringValue(), c.accepted ? c.path : "");

        AudioFileStreamer player(1);
        test::ModuleHarness playerHarness(player, 64, 48000);
        player.handleOSCMessage("/Player/audiofile_set", {text});
        EXPECT_EQ(player.getParameter(AudioFileStreamer::AudioFileId)->getStringValue(), c.accepted ? c.path : "");
    }
}

} // namespace audio_file_output_test
} // namespace kestro

namespace kestro {
namespace audio_file_output_test {

// A take started again at once, in real time, while the disk thread still
// has the last one's buffers: the file holds both takes in order, whether
// the second continues it or (with "Never append") replaces it.
TEST_F(AudioFileOutputTest, ATakeStartedAgainAtOnceKeepsTheLastOnesFrames) {
    for (const bool neverAppend : {false, true}) {
        SCOPED_TRACE(neverAppend);
        AudioFileOutput recorder(1);
        test::ModuleHarness harness(recorder, 64, 8000);
        std::vector<double> input(1280);
        for (std::size_t k = 0; k < input.size(); ++k)
            input[k] = static_cast<double>(k % 250) / 256.0 - 0.5;
        harness.setInput(0, input);
        const std::string path = folder_ / (neverAppend ? "again_replaced.wav" : "again.wav");
        change(recorder, harness, AudioFileOutput::NeverAppendId, neverAppend ? "1" : "0");
        change(recorder, harness, AudioFileOutput::FileId, path);
        Streamer& streamer = Streamer::instance();
        // The disk thread is held up for a while: the first take's buffers
        // wait in its queue when the second take starts.
        std::atomic<bool> gate{false};
        streamer.post([&gate] {
            while (!gate.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        std::thread opener([&gate] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            gate = true;
        });
        std::uint64_t time = 0;
        for (int take = 0; take < 2; ++take) {
            change(recorder, harness, AudioFileOutput::RecordingId, "1");
            EXPECT_TRUE(recorder.isRecording());
            record(recorder, time, 10);
            change(recorder, harness, AudioFileOutput::RecordingId, "0");
        }
        opener.join();
        EXPECT_TRUE(streamer.die(10000));
        Streamer::forgetInstance();
        EXPECT_TRUE(harness.eventTexts(ErrorMessage).empty());
        const auto got = soxSamples(path);
        ASSERT_EQ(got.size(), 1u);
        const std::size_t first = neverAppend ? 640 : 0;
        ASSERT_EQ(got[0].size(), neverAppend ? 640u : 1280u);
        for (std::size_t k = 0; k < got[0].size(); ++k)
            ASSERT_NEAR(got[0][k], media_test_tools::storedInteger(input[first + k], 16), 1e-9) << k;
        Streamer::instance();
    }
}

// A take of one file per channel whose second file cannot be made (a
// folder has its name): the error is shown, and the first file, made
// already, is closed with it, so a player can open it instead of being
// told it is being written until the next take.
TEST_F(AudioFileOutputTest, ATakeRefusedMidwayClosesTheFilesItOpened) {
    AudioFileOutput recorder(2, true);
    test::ModuleHarness harness(recorder, 64, 8000);
    const std::string stem = folder_ / "split";
    std::filesystem::create_directory(stem + "_1.wav");
    change(recorder, harness, AudioFileOutput::FileId, stem + ".wav");
    change(recorder, harness, AudioFileOutput::RecordingId, "1");
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_EQ(harness.eventTexts(ErrorMessage).size(), 1u);
    EXPECT_FALSE(Streamer::instance().isFileOpenedInWrite(stem + "_0.wav"));
    AudioFileStreamer player(1);
    test::ModuleHarness playerHarness(player, 64, 8000);
    media_test_tools::runCommand("sox -R -r 8000 -n -b 16 -c 1 '" + stem + "_0.wav' synth 100s sine 300");
    EXPECT_TRUE(player.openFile(stem + "_0.wav"));
}

} // namespace audio_file_output_test
} // namespace kestro

namespace kestro {
namespace audio_file_output_test {

// A take of one file per channel refused at its second file (a folder has
// its name) takes the files it made away again: the folder holds what it
// held before the take. A file the take continued was there before and
// keeps the earlier take, and so does a file it would have overwritten
// ("Never append to files"), which was emptied. With "Never overwrite files"
// the next take then writes the plain names, where the empty first file left
// in the way gave that file a time stamp.
TEST_F(AudioFileOutputTest, ATakeRefusedMidwayRemovesTheFilesItMade) {
    struct Case {
        const char* what;
        bool newFilePerTake;
        bool earlierTake;
        bool neverAppend;
        const char* blocked;
        std::vector<const char*> next;  // the next take's files; none: no next take
    };
    const Case cases[] = {
        {"first take", false, false, false, "split_1.wav", {"split_0.wav", "split_1.wav"}},
        {"numbered, later take", true, true, false, "split_0002_1.wav", {"split_0002_0.wav", "split_0002_1.wav"}},
        {"continued files", false, true, false, "split_1.wav", {}},
        {"overwritten files", false, true, true, "split_1.wav", {}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::filesystem::path dir = folder_ / ("refused" + std::to_string(i));
        std::filesystem::create_directory(dir);
        SplitTakes split(dir, c.newFilePerTake ? "1" : "0");
        if (c.earlierTake) {
            ASSERT_TRUE(split.take(0));
        }
        if (c.neverAppend)
            split.set(AudioFileOutput::NeverAppendId, "1");
        std::filesystem::remove(dir / c.blocked);
        std::filesystem::create_directory(dir / c.blocked);
        const Files before = filesIn(dir);

        EXPECT_FALSE(split.take(640));
        EXPECT_EQ(split.harness.eventTexts(ErrorMessage).size(), 1u);
        const Files after = filesIn(dir);
        EXPECT_EQ(namesOf(after), namesOf(before));
        EXPECT_TRUE(after == before);
        if (c.next.empty())
            continue;

        std::filesystem::remove(dir / c.blocked);
        split.set(AudioFileOutput::NeverOverwriteId, "1");
        EXPECT_TRUE(split.take(1280));
        Files wanted = before;
        for (const char* name : c.next)
            wanted[name] = {std::vector<double>(640, media_test_tools::storedInteger(-0.5, 16))};
        const Files last = filesIn(dir);
        EXPECT_EQ(namesOf(last), namesOf(wanted));
        EXPECT_TRUE(last == wanted);
    }
}

// With "Never overwrite files" and "Never append to files", a take of one
// file per channel gives its first file a time stamp (the plain name is
// taken) and is refused at its second (a link into a missing folder has its
// name). Once "Never append to files" is off again, the next take continues
// the files, as it does where the refused take was never tried, instead of
// writing time-stamped ones.
TEST_F(AudioFileOutputTest, ARefusedTakeLeavesTheTimeStampAsItFoundIt) {
    const auto run = [this](const std::string& label, bool refusedTake) {
        SCOPED_TRACE(label);
        const std::filesystem::path dir = folder_ / label;
        std::filesystem::create_directory(dir);
        SplitTakes split(dir);
        EXPECT_TRUE(split.take(0));
        split.set(AudioFileOutput::NeverOverwriteId, "1");
        split.set(AudioFileOutput::NeverAppendId, "1");
        const std::filesystem::path second = dir / "split_1.wav";
        const std::filesystem::path aside = folder_ / (label + "_1.wav");
        std::filesystem::rename(second, aside);
        std::filesystem::create_symlink(dir / "missing" / "split_1.wav", second);
        if (refusedTake) {
            EXPECT_FALSE(split.take(640));
        }
        std::filesystem::remove(second);
        std::filesystem::rename(aside, second);
        split.set(AudioFileOutput::NeverAppendId, "0");
        EXPECT_TRUE(split.take(1280));
        EXPECT_EQ(split.harness.eventTexts(ErrorMessage).size(), refusedTake ? 1u : 0u);
        return filesIn(dir);
    };
    const Files tried = run("tried", true);
    const Files untried = run("untried", false);
    std::vector<double> continued(640, media_test_tools::storedInteger(0.25, 16));
    continued.insert(continued.end(), 640, media_test_tools::storedInteger(-0.5, 16));
    const Files wanted = {{"split_0.wav", {continued}}, {"split_1.wav", {continued}}};
    EXPECT_EQ(namesOf(untried), namesOf(wanted));
    EXPECT_TRUE(untried == wanted);
    EXPECT_EQ(namesOf(tried), namesOf(untried));
    EXPECT_TRUE(tried == untried);
}

} // namespace audio_file_output_test
} // namespace kestro
