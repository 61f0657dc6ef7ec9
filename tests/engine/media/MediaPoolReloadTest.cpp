#include "engine/media/KxAudioFile.h"
#include "engine/media/MIDIFile.h"
#include "engine/media/MediaPoolUser.h"
#include "engine/media/PVOCFile.h"
#include "engine/media/PVOCWriter.h"
#include "tests/engine/media/MediaTestTools.h"

#include <functional>
#include <string>
#include <vector>

namespace kestro {
namespace media_pool_reload_test {

using media_test_tools::PoolFixture;
using media_test_tools::runCommand;
using media_test_tools::writeBytes;

struct NoticeUser : MediaPoolUser {
    std::vector<std::string> lines;
    void mediaFileAdded(const std::string& path, const std::string&, int) override { lines.push_back("+" + path); }
    void mediaFileRemoved(const std::string& path, const std::string&, int) override { lines.push_back("-" + path); }
    void mediaFileFilled(const std::string& path, const std::string& shortcut, int) override {
        lines.push_back("=" + path + " " + shortcut);
    }
};

// Each kind written in two versions that read back differently: a value
// taken from the file's data tells which version an object holds.
struct Kind {
    const char* name;
    int kind;
    std::function<void(const std::string& path, int version)> write;
    std::function<double(const MediaFile&)> value;
};

class MediaPoolReloadTest : public PoolFixture {
protected:
    std::vector<Kind> kinds() {
        return {
            {"take.wav", kMediaAudio,
             [](const std::string& path, int version) {
                 // A constant 0.25 or 0.75 over 16 or 24 frames, as floats.
                 const std::vector<double> samples(static_cast<std::size_t>(8 + 8 * version),
                                                   version == 1 ? 0.25 : 0.75);
                 writeBytes(path + ".f64", std::string(reinterpret_cast<const char*>(samples.data()),
                                                       samples.size() * sizeof(double)));
                 int status = 0;
                 runCommand("sox -t f64 -r 8000 -c 1 '" + path + ".f64' -e floating-point -b 32 '" + path + "' 2>&1",
                            &status);
                 EXPECT_EQ(status, 0);
             },
             [](const MediaFile& f) {
                 const auto& audio = dynamic_cast<const KxAudioFile&>(f);
                 return static_cast<double>(audio.getNumFrames()) +
                        static_cast<double>(audio.getChannelData(0)[0]);
             }},
            {"take.pv", kMediaPVOC,
             [](const std::string& path, int version) {
                 std::vector<float> magnitudes(256 * static_cast<std::size_t>(version), 0.125f * version);
                 std::vector<float> frequencies(magnitudes.size(), 1000.0f);
                 EXPECT_TRUE(writePVOCFile(path, {.sampleRate = 44100.0f, .fftSize = 512, .frames = version,
                                                  .magnitudes = magnitudes.data(),
                                                  .frequencies = frequencies.data()}));
             },
             [](const MediaFile& f) {
                 const auto& pvoc = dynamic_cast<const PVOCFile&>(f);
                 return pvoc.numFrames + static_cast<double>(pvoc.magnitudes[pvoc.numFrames - 1][3]);
             }},
            {"take.mid", kMediaMIDI,
             [this](const std::string& path, int version) {
                 // Division 96: a track ending at 2 or 5 quarter notes.
                 writeBytes(path + ".csv", "0, 0, Header, 0, 1, 96\n1, 0, Start_track\n1, " +
                                               std::to_string(version == 1 ? 192 : 480) +
                                               ", End_track\n0, 0, End_of_file\n");
                 int status = 0;
                 runCommand("csvmidi '" + path + ".csv' '" + path + "' 2>&1", &status);
                 EXPECT_EQ(status, 0);
             },
             [](const MediaFile& f) { return dynamic_cast<const MIDIFile&>(f).length; }},
        };
    }
};

// What each version of a kind reads as.
const std::vector<std::pair<double, double>> kValues = {{16.25, 24.75}, {1.125, 2.25}, {2.0, 5.0}};

// A file written again over a path the pool holds: an ordinary load still
// finds it in the pool and changes nothing; the writer's reload puts the
// new contents in the entry's place (same position, shortcut and snapshot
// entry) and tells the users; a holder of the old copy still reads it until
// it lets go of the path, and only then is the copy retired.
TEST_F(MediaPoolReloadTest, AWrittenFileReplacesThePoolsCopyAndTheOldOneLastsWhileHeld) {
    const std::vector<Kind> table = kinds();
    for (std::size_t k = 0; k < table.size(); ++k) {
        const Kind& c = table[k];
        SCOPED_TRACE(c.name);
        NoticeUser user;
        pool().addUser(&user, c.kind);
        const std::string path = folder_ / c.name;
        const std::string other = folder_ / (std::string("other_") + c.name);
        c.write(path, 1);
        c.write(other, 1);
        ASSERT_EQ(pool().internalizeIEEE(other), MediaPool::kLoaded);
        ASSERT_EQ(pool().internalizeIEEE(path), MediaPool::kLoaded);
        const MediaFile* old = pool().find(path);
        ASSERT_NE(old, nullptr);
        EXPECT_EQ(c.value(*old), kValues[k].first);
        std::uint64_t entry = 0;
        {
            MediaPoolSnapshots::Reader reader(pool().snapshots());
            for (const auto& e : reader->audio)
                if (e.path == path)
                    entry = e.entry;
        }
        pool().addRef(path);

        c.write(path, 2);
        EXPECT_EQ(pool().internalizeIEEE(path), MediaPool::kAlreadyInPool);
        EXPECT_EQ(pool().find(path), old);
        {
            // A render-thread reader in the old snapshot while the copy goes.
            MediaPoolSnapshots::Reader inside(pool().snapshots());
            ASSERT_EQ(pool().reloadWritten(path), MediaPool::kLoaded);
            const MediaFile* fresh = pool().find(path);
            ASSERT_NE(fresh, nullptr);
            EXPECT_NE(fresh, old);
            EXPECT_EQ(c.value(*fresh), kValues[k].second);
            EXPECT_EQ(pool().find(c.name), fresh);
            std::vector<std::string> names;
            pool().getFileNames(names);
            EXPECT_EQ(names, (std::vector<std::string>{other, path}));
            EXPECT_EQ(user.lines, (std::vector<std::string>{"+" + other, "+" + path, "=" + path + " " + c.name}));
            if (c.kind == kMediaAudio) {
                MediaPoolSnapshots::Reader reader(pool().snapshots());
                ASSERT_EQ(reader->audio.size(), 2u);
                EXPECT_EQ(reader->audio[1].file, fresh);
                EXPECT_EQ(reader->audio[1].entry, entry);
            }

            // Held: the idle tick keeps the old copy.
            const std::size_t retired = pool().snapshots().retiredCount();
            pool().reclaim();
            EXPECT_EQ(pool().snapshots().retiredCount(), retired);
            EXPECT_EQ(c.value(*old), kValues[k].first);
            // Let go: the next tick retires it, kept while the reader is in.
            pool().removeRef(path);
            pool().reclaim();
            EXPECT_EQ(pool().snapshots().retiredCount(), retired + 1);
            EXPECT_EQ(c.value(*old), kValues[k].first);
        }
        pool().reclaim();
        EXPECT_EQ(pool().snapshots().retiredCount(), 0u);
        EXPECT_EQ(pool().refCount(path), 0);
        EXPECT_TRUE(pool().unloadFile(path));
        EXPECT_TRUE(pool().unloadFile(other));
        pool().removeUser(&user, c.kind);
    }
}

// A path the pool lacks (or holds as missing) is loaded as by an ordinary
// load; a written file that cannot be read leaves the pool's copy as it
// was, and a reload nobody holds retires the old copy at once.
TEST_F(MediaPoolReloadTest, ReloadsOfNewMissingAndBrokenFiles) {
    const std::vector<Kind> table = kinds();
    for (std::size_t k = 0; k < table.size(); ++k) {
        const Kind& c = table[k];
        SCOPED_TRACE(c.name);
        NoticeUser user;
        pool().addUser(&user, c.kind);
        const std::string path = folder_ / c.name;
        const std::string missing = folder_ / (std::string("missing_") + c.name);
        c.write(path, 1);
        ASSERT_EQ(pool().reloadWritten(path), MediaPool::kLoaded);
        ASSERT_TRUE(pool().keepMissing(missing));
        c.write(missing, 2);
        ASSERT_EQ(pool().reloadWritten(missing), MediaPool::kLoaded);
        EXPECT_FALSE(pool().isMissing(missing));
        EXPECT_EQ(c.value(*pool().find(missing)), kValues[k].second);
        EXPECT_EQ(user.lines, (std::vector<std::string>{"+" + path, "+" + missing,
                                                        "=" + missing + " " + pool().getShortcutName(missing)}));

        const MediaFile* kept = pool().find(path);
        writeBytes(path, "not a media file");
        EXPECT_NE(pool().reloadWritten(path), MediaPool::kLoaded);
        EXPECT_EQ(pool().find(path), kept);
        EXPECT_EQ(c.value(*kept), kValues[k].first);

        c.write(path, 2);
        {
            MediaPoolSnapshots::Reader inside(pool().snapshots());
            const std::size_t retired = pool().snapshots().retiredCount();
            ASSERT_EQ(pool().reloadWritten(path), MediaPool::kLoaded);
            EXPECT_EQ(pool().snapshots().retiredCount(), retired + (c.kind == kMediaAudio ? 2u : 1u));
        }
        EXPECT_EQ(c.value(*pool().find(path)), kValues[k].second);
        pool().reclaim();
        EXPECT_EQ(pool().snapshots().retiredCount(), 0u);
        EXPECT_TRUE(pool().unloadFile(path));
        EXPECT_TRUE(pool().unloadFile(missing));
        pool().removeUser(&user, c.kind);
    }
}

// References that name their copy: a copy replaced by a reload goes once
// the references naming it are given back, while others still hold the
// path; one still named, or a reference by path alone, keeps it.
TEST_F(MediaPoolReloadTest, ACopyNamedByItsReferencesGoesWhenTheyAreGivenBack) {
    const std::vector<Kind> table = kinds();
    for (std::size_t k = 0; k < table.size(); ++k) {
        const Kind& c = table[k];
        SCOPED_TRACE(c.name);
        const std::string path = folder_ / c.name;
        c.write(path, 1);
        ASSERT_EQ(pool().internalizeIEEE(path), MediaPool::kLoaded);
        const MediaFile* first = pool().find(path);
        pool().addRef(path, first);
        c.write(path, 2);
        ASSERT_EQ(pool().reloadWritten(path), MediaPool::kLoaded);
        const MediaFile* second = pool().find(path);
        pool().addRef(path, second);
        EXPECT_EQ(pool().refCount(path), 2);
        MediaPoolSnapshots::Reader inside(pool().snapshots());
        const std::size_t retired = pool().snapshots().retiredCount();
        pool().reclaim();
        EXPECT_EQ(pool().snapshots().retiredCount(), retired) << "the first copy is still named";
        pool().removeRef(path, first);
        pool().reclaim();
        EXPECT_EQ(pool().snapshots().retiredCount(), retired + 1) << "the first copy goes";
        EXPECT_EQ(c.value(*first), kValues[k].first) << "kept while a reader is in";

        // A reference by path alone keeps the copies of its path.
        pool().addRef(path);
        c.write(path, 1);
        ASSERT_EQ(pool().reloadWritten(path), MediaPool::kLoaded);
        pool().removeRef(path, second);
        pool().reclaim();
        EXPECT_EQ(pool().snapshots().retiredCount(), retired + 1 + (c.kind == kMediaAudio ? 1u : 0u));
        EXPECT_EQ(c.value(*second), kValues[k].second);
        pool().removeRef(path);
        pool().reclaim();
        EXPECT_EQ(pool().snapshots().retiredCount(), retired + 2 + (c.kind == kMediaAudio ? 1u : 0u));
        EXPECT_EQ(pool().refCount(path), 0);
    }
    pool().reclaim();
    EXPECT_EQ(pool().snapshots().retiredCount(), 0u);
}

} // namespace media_pool_reload_test
} // namespace kestro
