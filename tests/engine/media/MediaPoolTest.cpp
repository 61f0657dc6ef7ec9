/*
 * Exercises the shared media pool through its public calls: loading, shortcuts, reference counts,
 * snapshots, missing entries and lookups by kind. Test files are small loops made by sox in
 * separate folders under one base name, so they compete for the same shortcut. The load order
 * matters throughout, because it decides both the suffixes and the place of an entry within its
 * kind. The pool is a singleton that the fixture releases after each test, so a local user has to
 * be taken out before its test ends.
 */
#include "engine/media/KxAudioFile.h"
#include "engine/media/MediaPoolUser.h"
#include "engine/media/PVOCFile.h"
#include "tests/engine/media/MediaTestTools.h"
#include "tests/fixtures/LogCapture.h"

#include <cstring>
#include <filesystem>

namespace kestro {
namespace media_pool_test {

using media_test_tools::PoolFixture;

// Writes each notice as one line, such as "+PATH loop.wav 0", so a single vector comparison checks
// order, content and number of notices. It does not override mediaFileFilled, so filling a missing
// entry adds no line here.
struct RecordingUser : MediaPoolUser {
    std::vector<std::string> lines;
    void mediaFileAdded(const std::string& path, const std::string& shortcut, int kind) override {
        lines.push_back("+" + path + " " + shortcut + " " + std::to_string(kind));
    }
    void mediaFileRemoved(const std::string& path, const std::string& shortcut, int kind) override {
        lines.push_back("-" + path + " " + shortcut + " " + std::to_string(kind));
    }
};

class MediaPoolTest : public PoolFixture {
protected:
    // Makes a 16-frame mono file called loop.wav in its own folder and returns its path. The
    // folder is created first because sox does not create one for its output.
    std::string loopIn(const std::string& folder) {
        std::filesystem::create_directories(folder_ / folder);
        return sox(folder + "/loop.wav", "-r 8000 -b 16 -c 1", "synth 16s sine 100");
    }
};

TEST_F(MediaPoolTest, ShortcutsTakeTheFirstFreeSuffix) {
    const std::string a = loopIn("a"), b = loopIn("b"), c = loopIn("c");
    // The first load takes the plain name, and each later one gets the lowest number still free.
    for (const std::string& path : {a, b, c})
        ASSERT_EQ(pool().internalizeIEEE(path), MediaPool::kLoaded);
    EXPECT_EQ(pool().getShortcutName(a), "loop.wav");
    EXPECT_EQ(pool().getShortcutName(b), "loop.wav_1");
    EXPECT_EQ(pool().getShortcutName(c), "loop.wav_2");
    ASSERT_TRUE(pool().unloadFile(c));
    // The second file keeps its shortcut when the third goes.
    EXPECT_EQ(pool().shortcutToPath.at("loop.wav_1"), b);
    // A shortcut and a full path lead to the same object, so comparing pointers is enough.
    EXPECT_EQ(pool().findAudio("loop.wav_1"), pool().findAudio(b));
    EXPECT_EQ(pool().internalizeIEEE(a), MediaPool::kAlreadyInPool);
}

// A layout from elsewhere may name files longer than a shortcut holds: the
// suffix takes the end of the name, and each entry still gets its own.
TEST_F(MediaPoolTest, LongNamesSharingTheirStartGetShortcutsOfTheirOwn) {
    const std::string name = std::string(600, 'x') + ".wav";
    std::vector<std::string> shortcuts;
    for (const char* folder : {"/a/", "/b/", "/c/", "/d/"}) {
        // keepMissing needs no file on disk, which allows a 604-character name that common file
        // systems would refuse to create.
        ASSERT_TRUE(pool().keepMissing(folder + name));
        shortcuts.push_back(pool().getShortcutName(folder + name));
    }
    EXPECT_EQ(shortcuts[0], name);
    for (std::size_t k = 1; k < shortcuts.size(); ++k) {
        const std::string suffix = "_" + std::to_string(k);
        // A suffixed shortcut is cut to 511 characters in total. For k = 1 the suffix "_1" takes
        // 2, leaving the first 509 of the name, so ".wav" is lost. The first shortcut needs no
        // suffix and stays at its full 604.
        EXPECT_EQ(shortcuts[k], name.substr(0, 511 - suffix.size()) + suffix);
        EXPECT_EQ(pool().shortcutToPath.at(shortcuts[k]), std::string(k == 1 ? "/b/" : k == 2 ? "/c/" : "/d/") + name);
    }
}

// A file of the same name removed and loaded again comes after the other
// one: a layout read in pool order would swap their shortcuts, so the
// shortcuts to keep are those, and reserving them before loading gives
// each file its own again.
TEST_F(MediaPoolTest, ShortcutsAReaderWouldSwapAreKeptAndReservedBack) {
    const std::string a = loopIn("a"), b = loopIn("b"), c = loopIn("c");
    for (const std::string& path : {a, b, c})
        ASSERT_EQ(pool().internalizeIEEE(path), MediaPool::kLoaded);
    // Unloading frees "loop.wav" and loading again takes it back, but the entry now stands last:
    // the order is b, c, a while the shortcuts stay as they were.
    ASSERT_TRUE(pool().unloadFile(a));
    ASSERT_EQ(pool().internalizeIEEE(a), MediaPool::kLoaded);
    std::vector<std::string> order;
    pool().getFileNames(order);
    ASSERT_EQ(order, (std::vector<std::string>{b, c, a}));
    std::vector<std::string> kept;
    pool().getShortcutsToKeep(order, kept);
    // Read in this order without reservations, b would get "loop.wav" and c "loop.wav_1", so both
    // need keeping. Once those two are reserved, a gets the plain name by itself and its slot
    // stays empty.
    EXPECT_EQ(kept, (std::vector<std::string>{"loop.wav_1", "loop.wav_2", ""}));

    MediaPool::release();
    // SetUp built the filters for the pool just released, so the new one needs them built again
    // before it loads anything.
    pool().buildFileFilters();
    EXPECT_FALSE(pool().reserveShortcut(b, ""));
    for (std::size_t k = 0; k < order.size(); ++k) {
        // The reservation has to come before the load, since loading is what settles the shortcut.
        if (!kept[k].empty())
            EXPECT_TRUE(pool().reserveShortcut(order[k], kept[k]));
        ASSERT_EQ(pool().internalizeIEEE(order[k]), MediaPool::kLoaded);
    }
    EXPECT_EQ(pool().getShortcutName(a), "loop.wav");
    EXPECT_EQ(pool().getShortcutName(b), "loop.wav_1");
    EXPECT_EQ(pool().getShortcutName(c), "loop.wav_2");
    // Taken, or for a path that has one: refused.
    EXPECT_FALSE(pool().reserveShortcut(folder_ / "d/loop.wav", "loop.wav"));
    EXPECT_FALSE(pool().reserveShortcut(a, "other.wav"));
    // One that never entered the pool gives its shortcut back.
    EXPECT_TRUE(pool().reserveShortcut(folder_ / "e/loop.wav", "late.wav"));
    pool().dropUnusedShortcut(folder_ / "e/loop.wav");
    // For a path that is in the pool the call changes nothing, as the last check of this test
    // shows.
    pool().dropUnusedShortcut(a);
    EXPECT_EQ(pool().shortcutToPath.count("late.wav"), 0u);
    EXPECT_EQ(pool().getShortcutName(a), "loop.wav");
}

TEST_F(MediaPoolTest, ReferencedFilesStayAndUsersHearOnce) {
    RecordingUser user;
    pool().addUser(&user, kMediaAudio);
    // Adding the same user twice must not double its notices: the lines compared below hold one
    // for the load and one for the unload.
    pool().addUser(&user, kMediaAudio);
    const std::string a = loopIn("a");
    ASSERT_EQ(pool().internalizeIEEE(a), MediaPool::kLoaded);
    pool().addRef(a);
    EXPECT_FALSE(pool().unloadFile(a));
    EXPECT_NE(pool().findAudio(a), nullptr);
    pool().removeRef(a);
    // One removal too many takes the count to -1 instead of stopping at 0, and a count other than
    // 0 in either direction blocks the unload.
    pool().removeRef(a);
    EXPECT_EQ(pool().refCount(a), -1);
    EXPECT_FALSE(pool().unloadFile(a));
    // The render thread's lock-free counter is the same count.
    std::atomic<std::int32_t>* counter = pool().refCounter(a);
    ASSERT_NE(counter, nullptr);
    // From -1, adding 2 gives 1, which still blocks the unload; taking 1 off gives 0, which allows
    // it.
    counter->fetch_add(2);
    EXPECT_FALSE(pool().unloadFile(a));
    counter->fetch_sub(1);
    EXPECT_EQ(pool().refCount(a), 0);
    EXPECT_TRUE(pool().unloadFile(a));
    EXPECT_FALSE(pool().unloadFile(a));
    EXPECT_EQ(user.lines, (std::vector<std::string>{"+" + a + " loop.wav 0", "-" + a + " loop.wav 0"}));
    // With the entry gone there is no count left to lower, so the call only logs an error.
    test::LogCapture log;
    pool().removeRef(a);
    EXPECT_TRUE(log.containsError("MediaPool::removeRef - can't find ref for: " + a));
    pool().removeUser(&user, kMediaAudio);
}

TEST_F(MediaPoolTest, TheSnapshotFollowsLoadsAndUnloads) {
    const std::string a = loopIn("a"), b = loopIn("b");
    pool().internalizeIEEE(a);
    pool().internalizeIEEE(b);
    {
        MediaPoolSnapshots::Reader reader(pool().snapshots());
        ASSERT_EQ(reader->audio.size(), 2u);
        EXPECT_EQ(reader->audio[1].path, b);
        EXPECT_EQ(reader->audio[1].file, pool().findAudio(b));
        // Unloading while a reader holds the old snapshot keeps what it sees alive.
        ASSERT_TRUE(pool().unloadFile(a));
        EXPECT_EQ(reader->audio[0].file->getNumFrames(), 16u);
        EXPECT_GT(pool().snapshots().retiredCount(), 0u);
    }
    // The inner reader has left its scope by now, so nothing holds the old snapshot and the
    // retired list can empty completely.
    pool().reclaim();
    EXPECT_EQ(pool().snapshots().retiredCount(), 0u);
    // A reader keeps the snapshot it was opened on, so a new one is needed to see the pool after
    // the unload.
    MediaPoolSnapshots::Reader reader(pool().snapshots());
    ASSERT_EQ(reader->audio.size(), 1u);
    EXPECT_EQ(reader->audio[0].path, b);
}

// A layout's file that is not there stays as an entry without data: in its
// place and under its shortcut, so choices and saves keep it, until loading
// its path fills it in place.
TEST_F(MediaPoolTest, AMissingEntryKeepsItsPlaceUntilItsFileIsLoaded) {
    RecordingUser user;
    pool().addUser(&user, kMediaAudio);
    const std::string gone = folder_ / "gone/loop.wav";
    const std::string song = folder_ / "gone/song.mid";
    const std::string a = loopIn("a");
    ASSERT_TRUE(pool().keepMissing(gone));
    ASSERT_TRUE(pool().keepMissing(song));
    ASSERT_EQ(pool().internalizeIEEE(a), MediaPool::kLoaded);
    // A path already in the pool is refused, whether its entry is missing or loaded.
    EXPECT_FALSE(pool().keepMissing(gone));
    EXPECT_FALSE(pool().keepMissing(a));
    EXPECT_EQ(pool().internalizeIEEE(gone), MediaPool::kMissing);

    std::vector<std::string> names;
    pool().getFileNames(names);
    // The song was added before a but is listed after it, because audio entries come before MIDI
    // ones.
    EXPECT_EQ(names, (std::vector<std::string>{gone, a, song}));
    EXPECT_EQ(pool().getShortcutName(gone), "loop.wav");
    EXPECT_EQ(pool().getShortcutName(a), "loop.wav_1");
    EXPECT_TRUE(pool().isMissing(gone));
    EXPECT_FALSE(pool().isMissing(a));
    // The typed lookups give null for an entry without data, while find still returns an object
    // that knows its kind.
    EXPECT_EQ(pool().findAudio("loop.wav"), nullptr);
    EXPECT_EQ(pool().findMIDI(song), nullptr);
    ASSERT_NE(pool().find(song), nullptr);
    EXPECT_EQ(pool().find(song)->getKind(), kMediaMIDI);
    {
        MediaPoolSnapshots::Reader reader(pool().snapshots());
        ASSERT_EQ(reader->audio.size(), 2u);
        EXPECT_EQ(reader->audio[0].path, gone);
        // The entry keeps its index in the snapshot with a null file, so code walking the list has
        // to check for null.
        EXPECT_EQ(reader->audio[0].file, nullptr);
        EXPECT_EQ(reader->audio[1].file, pool().findAudio(a));
    }

    std::filesystem::create_directories(folder_ / "gone");
    // 24 frames instead of the 16 in a tell the two files apart when the shortcut is looked up
    // below.
    sox("gone/loop.wav", "-r 8000 -b 16 -c 1", "synth 24s sine 100");
    ASSERT_EQ(pool().internalizeIEEE(gone), MediaPool::kLoaded);
    EXPECT_EQ(pool().internalizeIEEE(gone), MediaPool::kAlreadyInPool);
    EXPECT_FALSE(pool().isMissing(gone));
    names.clear();
    pool().getFileNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{gone, a, song}));
    const KxAudioFile* back = pool().findAudio("loop.wav");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getNumFrames(), 24u);
    {
        MediaPoolSnapshots::Reader reader(pool().snapshots());
        ASSERT_EQ(reader->audio.size(), 2u);
        EXPECT_EQ(reader->audio[0].file, back);
    }
    // The choices listed the entry already: nobody hears of it twice.
    EXPECT_EQ(user.lines, (std::vector<std::string>{"+" + gone + " loop.wav 0", "+" + a + " loop.wav_1 0"}));

    // A missing entry nobody holds can be taken out like a file.
    ASSERT_TRUE(pool().unloadFile(song));
    EXPECT_EQ(pool().find(song), nullptr);
    EXPECT_TRUE(pool().midiFileNames.empty());
    // The pool was given the address of a local object, so it is taken out before that object goes
    // away.
    pool().removeUser(&user, kMediaAudio);
}

TEST_F(MediaPoolTest, KindsNamesAndFilters) {
    // The extension is matched without regard to case, and an unknown one such as .txt counts as
    // audio.
    EXPECT_EQ(pool().getFileKind("/x/SONG.MID"), kMediaMIDI);
    EXPECT_EQ(pool().getFileKind("/x/a.pv"), kMediaPVOC);
    EXPECT_EQ(pool().getFileKind("/x/notes.txt"), kMediaAudio);
    std::string filter;
    pool().getMIDIFileFilter(filter, true);
    EXPECT_EQ(filter, "All Files|*.*|MIDI files (*.mid)|*.mid|MIDI files (*.midi)|*.midi");
    pool().getAudioFileFilter(filter, false);
    EXPECT_NE(filter.find("(*.wav)|*.wav"), std::string::npos);
    EXPECT_NE(filter.find("(*.aif)|*.aif"), std::string::npos);
    EXPECT_NE(filter.find("|"), 0u);
    // Audio before MIDI, whatever the load order; a case twin is a second file.
    const std::string mid = folder_ / "t.mid";
    // The length is given because the bytes contain zeros, at which a plain C string would end: 14
    // bytes of header and 12 of track make 26.
    media_test_tools::writeBytes(mid, std::string("MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\4\0\xFF\x2F\0", 26));
    const std::string a = loopIn("a");
    // This needs a file system that tells case apart; elsewhere both names mean one file and the
    // copy fails.
    std::filesystem::copy_file(a, folder_ / "a/LOOP.wav");
    ASSERT_EQ(pool().internalizeIEEE(mid), MediaPool::kLoaded);
    ASSERT_EQ(pool().internalizeIEEE(a), MediaPool::kLoaded);
    ASSERT_EQ(pool().internalizeIEEE(folder_ / "a/LOOP.wav"), MediaPool::kLoaded);
    std::vector<std::string> names;
    pool().getFileNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{a, folder_ / "a/LOOP.wav", mid}));
}

TEST_F(MediaPoolTest, ModulesReadFramesByName) {
    const std::string a = loopIn("a");
    ASSERT_EQ(pool().internalizeIEEE(a), MediaPool::kLoaded);
    const KxAudioFile* file = pool().findAudio("loop.wav");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->getNumChannels(), 1u);
    EXPECT_EQ(file->sampleRate(), 8000.0);
    float out[20];
    // Asks for frames -2 to 17 of a file that has 0 to 15. Frame 0 lands in out[2], and the places
    // before and after the file must be written as silence, since the array starts uninitialised.
    file->copyFrames(0, -2, 20, out);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[2], static_cast<float>(file->getChannelData(0)[0]));
    EXPECT_EQ(out[19], 0.0f);
    // A shortcut of another kind is not found, even though the pool holds it.
    EXPECT_EQ(pool().findMIDI("loop.wav"), nullptr);
}

} // namespace media_pool_test
} // namespace kestro
