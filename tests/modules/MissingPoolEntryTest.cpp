// Every module that plays a pool file, choosing an entry whose file was
// missing when the layout loaded, takes the file once the user loads it
// later in the session: it then holds the pool reference that a module
// choosing the file after the load holds, with its choice untouched.

#include "engine/media/MediaPool.h"
#include "engine/media/PVOCWriter.h"
#include "engine/parameters/Parameter.h"
#include "modules/audiofile/AudioFileLooper.h"
#include "modules/audiofile/AudioFileLooper2.h"
#include "modules/audiofile/BasicAudioFilePlayer.h"
#include "modules/midiseq/MIDIFileLooper.h"
#include "modules/midiseq/MIDIFilePlayer.h"
#include "modules/routing/CheapoSampler.h"
#include "modules/spectral/SpectralFileLooper.h"
#include "tests/fixtures/SoxMediaPool.h"
#include "tests/fixtures/TempFolder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace kestro {
namespace missing_pool_entry_test {

struct Case {
    const char* name;
    const char* file;  // its extension gives the kind
    std::function<std::unique_ptr<Vorbel>()> make;
    std::int32_t choiceId;
};

template <class M, class... Args>
std::function<std::unique_ptr<Vorbel>()> maker(Args... args) {
    return [=] { return std::make_unique<M>(args...); };
}

const Case kCases[] = {
    {"basic player", "late.wav", maker<BasicAudioFilePlayer>(0, 2u), BasicAudioFilePlayer::AudioFileId},
    {"looper", "late.wav", maker<AudioFileLooper>(), AudioFileLooper::AudioFileId},
    {"looper 2", "late.wav", maker<AudioFileLooper2>(), AudioFileLooper2::AudioFileId},
    {"sampler, last pitch class", "late.wav", maker<CheapoSampler>(), 11},
    {"MIDI file player", "late.mid", maker<MIDIFilePlayer>(1), MIDIFilePlayer::FileChoiceId},
    {"MIDI file looper", "late.mid", maker<MIDIFileLooper>(1), MIDIFileLooper::FileId},
    {"spectral file looper", "late.pv", maker<SpectralFileLooper>(), SpectralFileLooper::FileId},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class PoolEntryRig : public ::testing::Test {
protected:
    // A file of the kind path's extension names: 64 frames of audio, one
    // note of MIDI, or two frames of an analysis.
    void write(const std::string& path) {
        const std::string extension = path.substr(path.rfind('.') + 1);
        std::string command;
        if (extension == "wav") {
            command = "sox -R -r 44100 -n -b 16 -c 1 '" + path + "' synth 64s sine 300";
        } else if (extension == "mid") {
            const std::string csv = path + ".csv";
            std::ofstream(csv) << "0, 0, Header, 1, 1, 480\n1, 0, Start_track\n1, 0, Tempo, 500000\n"
                                  "1, 0, Note_on_c, 0, 60, 90\n1, 960, Note_off_c, 0, 60, 0\n1, 1920, End_track\n"
                                  "0, 0, End_of_file\n";
            command = "csvmidi '" + csv + "' '" + path + "'";
        } else {
            std::vector<float> magnitudes(8, 0.5f), frequencies(8, 100.0f);
            ASSERT_TRUE(writePVOCFile(path, {.sampleRate = 44100.0f, .fftSize = 8, .frames = 2,
                                             .magnitudes = magnitudes.data(),
                                             .frequencies = frequencies.data()}));
            return;
        }
        ASSERT_EQ(std::system((command + " 2>/dev/null").c_str()), 0) << command;
    }
    static void choose(Vorbel& m, std::int32_t id, const std::string& name) {
        Parameter* p = m.getParameter(id);
        ASSERT_NE(p, nullptr);
        m.setParameter(p, name);
        m.parameterChanged(id, p);
    }

    test::SoxMediaPool media;
    test::TempFolder folder;
};

class MissingPoolEntryTest : public PoolEntryRig, public ::testing::WithParamInterface<Case> {};

TEST_P(MissingPoolEntryTest, TakesTheFileLoadedLater) {
    const Case& c = GetParam();
    MediaPool& pool = MediaPool::instance();
    const std::string path = folder / c.file;
    ASSERT_TRUE(pool.keepMissing(path));
    const std::string shortcut = pool.getShortcutName(path);
    std::unique_ptr<Vorbel> waiting = c.make();
    choose(*waiting, c.choiceId, shortcut);
    EXPECT_EQ(pool.refCount(path), 0);

    write(path);
    ASSERT_EQ(pool.internalizeIEEE(path), MediaPool::kLoaded);
    EXPECT_EQ(waiting->getParameter(c.choiceId)->getStringValue(), shortcut);
    const std::int32_t held = pool.refCount(path);
    std::unique_ptr<Vorbel> later = c.make();
    choose(*later, c.choiceId, shortcut);
    EXPECT_GT(held, 0);
    EXPECT_EQ(pool.refCount(path) - held, held);
}

// The MIDI file player whose list names a missing entry, loading it by
// path, fills the entry itself under its own lock: it takes the file once.
TEST_F(PoolEntryRig, TheMIDIFilePlayerLoadingAMissingEntryByPathTakesIt) {
    MediaPool& pool = MediaPool::instance();
    const std::string path = folder / "late.mid";
    ASSERT_TRUE(pool.keepMissing(path));
    MIDIFilePlayer player(1);
    choose(player, MIDIFilePlayer::FileChoiceId, pool.getShortcutName(path));
    write(path);
    player.setParameter(player.getParameter(MIDIFilePlayer::FilePathId), path);
    player.parameterChanged(ParamAllChanged, nullptr);
    EXPECT_FALSE(pool.isMissing(path));
    EXPECT_EQ(pool.refCount(path), 1);
    EXPECT_EQ(player.getParameter(MIDIFilePlayer::FileChoiceId)->getStringValue(), pool.getShortcutName(path));
}

INSTANTIATE_TEST_SUITE_P(EveryPlayer, MissingPoolEntryTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

} // namespace missing_pool_entry_test
} // namespace kestro
