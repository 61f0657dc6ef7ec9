// The MIDI file looper on files csvmidi writes: the wrap on the frames the
// loop arithmetic gives, what it publishes, a followed stop, file changes
// (position kept or not, pool references dropped on the idle tick),
// unusable tempo entries (logged on the idle tick) and windows longer than
// the file.

#include "engine/media/MediaPool.h"
#include "engine/midi/AllNotesOffEvents.h"
#include "modules/midiseq/MIDIFileLooper.h"
#include "modules/midiseq/MIDIPoolChoice.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/modules/midiseq/CsvMIDIPool.h"
#include "tests/modules/midiseq/MidiseqRun.h"
#include "tests/modules/midiseq/TempoMapFrames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestro::test {
namespace midi_file_looper_test {

using namespace midiseq;
using L = MIDIFileLooper;

// One track with a controller at tick 0 and a note from tick 480 (never
// ended), ending at `endTick`; 480 ticks a quarter note.
std::string loopFile(int endTick, const std::string& extra = "") {
    return CsvMIDIPool::header(2) + "2, 0, Start_track\n2, 0, Control_c, 0, 7, 100\n" +
           "2, 480, Note_on_c, 0, 60, 90\n" + extra + "2, " + std::to_string(endTick) + ", End_track\n" +
           "0, 0, End_of_file\n";
}

struct Looper {
    Looper() { m.changeContext(kBlock, kRate); }
    ~Looper() { m.setSyncSource(nullptr); }
    void choose(const std::string& path) {
        Parameter* p = m.getParameter(L::FileId);
        m.setParameter(p, path.empty() ? std::string(MIDIPoolChoice::kNone)
                                       : MediaPool::instance().getShortcutName(path));
        m.fireParameterUpdate(p, true);
    }
    std::vector<Sent> until(std::int64_t frames, const std::function<void(std::int64_t)>& before = nullptr) {
        std::vector<Sent> out;
        while (now < frames) {
            if (before)
                before(now / kBlock);
            m.connectListeners();
            m.run(std::vector<Msg>{});
            for (const MIDIEvent& e : m.out())
                out.push_back({e.status, e.data1, e.data2, now + e.offset});
            now += kBlock;
        }
        return out;
    }
    MIDIDriven<L> m;
    std::int64_t now = 0;
};

// The 173rd block (172 from 0) holds the end of a 4-quarter-note file: the
// start of the file follows at trunc(512 (4 - P) / Q), 136 frames in.
TEST(MIDIFileLooperTest, WrapsOnTheFrameTheLoopArithmeticGives) {
    CsvMIDIPool pool;
    const std::string path = pool.add("bar.mid", loopFile(1920));
    Looper r;
    r.choose(path);
    const std::vector<Sent> out = r.until(173 * kBlock);
    const std::vector<Sent> expected = {{0xB0, 7, 100, 0},
                                        {0x90, 60, 90, kQuarter},
                                        {0xB0, 7, 100, 172 * kBlock + 136}};
    EXPECT_EQ(out, expected);
    // At the wrap the held note stays held: the file's own loop sends no offs.
    const SyncInfo& record = r.m.getSourceSyncInfo();
    EXPECT_DOUBLE_EQ(record.tempo, 120.0);
    EXPECT_TRUE(record.playing);
    EXPECT_NEAR(record.ppqPos, 172.0 * kBlock / kQuarter, 1e-9);
    EXPECT_EQ(record.samplePos, 172.0 * kBlock);
}

TEST(MIDIFileLooperTest, SpeedScalesThePublishedTempo) {
    CsvMIDIPool pool;
    const std::string path = pool.add("bar.mid", loopFile(1920));
    Looper r;
    r.choose(path);
    r.m.set(L::SpeedId, 2.0);
    r.until(10 * kBlock);
    EXPECT_DOUBLE_EQ(r.m.getSourceSyncInfo().tempo, 240.0);
    EXPECT_NEAR(r.m.position(), 10.0 * 2 * kBlock / kQuarter, 1e-9);
}

// A followed source that stops: 32 controllers and the note offs at 0, and
// the next start plays from the file start.
TEST(MIDIFileLooperTest, AFollowedStopEndsEveryNoteAndRewinds) {
    CsvMIDIPool pool;
    const std::string path = pool.add("bar.mid", loopFile(1920));
    Looper r;
    r.choose(path);
    SyncTestSource host;
    r.m.setSyncSource(&host);
    host.addListener(&r.m);
    bool playing = true;
    const auto publish = [&](std::int64_t k) {
        host.publish(static_cast<double>(k * kBlock) / kQuarter, playing, 120.0, kRate, kBlock);
    };
    r.until(50 * kBlock, publish);  // past the note at 1 quarter note
    playing = false;
    r.until(r.now + kBlock, publish);
    const std::vector<MIDIEvent>& out = r.m.out();
    ASSERT_EQ(out.size(), 33u);
    for (std::size_t i = 0; i < 32; ++i)
        EXPECT_EQ(msgs({out[i]}), msgs({allNotesOffEvents[i]})) << i;
    EXPECT_EQ(msgs({out[32]}), (std::vector<Msg>{{0x90, 60, 0, 0}}));
    EXPECT_EQ(r.m.position(), 0.0);
    r.m.setSyncSource(nullptr);
}

// Starting or ending to follow a source is logged on the idle tick; the
// block that notices it neither logs nor allocates.
TEST(MIDIFileLooperTest, FollowingChangesAreLoggedOnTheIdleTick) {
    CsvMIDIPool pool;
    const std::string path = pool.add("bar.mid", loopFile(1920));
    Looper r;
    r.choose(path);
    r.until(4 * kBlock);
    r.m.onNonGuiIdle();
    SyncTestSource host;
    LogCapture log;
    const std::string line = "MIDIFileLooper slaving changed on: " + r.m.getName();
    for (const bool follow : {true, false}) {
        if (follow) {
            r.m.setSyncSource(&host);
            host.addListener(&r.m);
            host.publish(static_cast<double>(r.now) / kQuarter, true, 120.0, kRate, kBlock);
        } else {
            r.m.setSyncSource(nullptr);
        }
        std::size_t allocations = 0;
        {
            AllocationCounter counter;
            r.m.connectListeners();
            r.m.run(std::vector<Msg>{});
            allocations = counter.count();
        }
        r.now += kBlock;
        if (AllocationCounter::available()) {
            EXPECT_EQ(allocations, 0u) << follow;
        }
        EXPECT_EQ(log.count(line), 0u) << follow;
        r.m.onNonGuiIdle();
        EXPECT_EQ(log.count(line), 1u) << follow;
        r.m.onNonGuiIdle();
        EXPECT_EQ(log.count(line), 1u) << follow;
        log.clear();
    }
}

TEST(MIDIFileLooperTest, FileChangesKeepThePositionOnRequestAndReleaseOnTheIdleTick) {
    CsvMIDIPool pool;
    const std::string eight = pool.add("eight.mid", loopFile(3840));
    const std::string four = pool.add("four.mid", loopFile(1920));
    struct Case {
        bool keep;
        double at;
        double after;
    } cases[] = {{true, 3.0, 3.0}, {true, 6.0, 0.0}, {false, 3.0, 0.0}};
    for (const Case& c : cases) {
        Looper r;
        r.m.set(L::KeepPositionId, c.keep ? 1.0 : 0.0);
        r.choose(eight);
        r.until(static_cast<std::int64_t>(c.at * kQuarter) / kBlock * kBlock);
        const double before = r.m.position();
        EXPECT_NEAR(before, c.at, 0.03);
        r.choose(four);
        r.until(r.now + kBlock);
        const double expected = c.after == 0.0 ? 0.0 : before;
        EXPECT_NEAR(r.m.position(), expected + kBlock / static_cast<double>(kQuarter), 1e-9) << c.keep << c.at;
        // The replaced file is released on the idle tick, not in the block.
        EXPECT_EQ(r.m.releasesWaiting(), 1u);
        EXPECT_EQ(MediaPool::instance().refCount(eight), 1);
        r.m.onNonGuiIdle();
        EXPECT_EQ(r.m.releasesWaiting(), 0u);
        EXPECT_EQ(MediaPool::instance().refCount(eight), 0);
    }
    // Installed by the idle tick (nothing pulled the module since): the old
    // file's held note still ends, at 0 of the engine's next block.
    {
        Looper r;
        r.choose(four);
        r.until(50 * kBlock);
        r.choose(eight);
        r.m.onNonGuiIdle();
        ASSERT_EQ(r.m.releasesWaiting(), 1u);  // the idle tick put "four" aside: it installed
        const std::vector<Sent> out = r.until(r.now + kBlock);
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.front(), (Sent{0x90, 60, 0, 50 * kBlock}));
    }
    // "None": the old file's notes end at 0 of the next block, then silence.
    Looper r;
    r.choose(four);
    r.until(50 * kBlock);
    r.choose("");
    EXPECT_EQ(r.until(r.now + 200 * kBlock), (std::vector<Sent>{{0x90, 60, 0, 50 * kBlock}}));
}

// A file holding 300 notes at once (channels 1 to 3, notes 0 to 99, never
// ended) put aside for "None": every one of them ends once at 0 of the next
// block, not the first 256 alone.
TEST(MIDIFileLooperTest, EveryHeldNoteOfAFilePutAsideEnds) {
    std::string extra;
    std::vector<Sent> expected;
    for (int channel = 0; channel < 3; ++channel)
        for (int note = 0; note < 100; ++note) {
            extra += "2, 0, Note_on_c, " + std::to_string(channel) + ", " + std::to_string(note) + ", 100\n";
            expected.push_back({static_cast<std::uint8_t>(0x90 | channel), static_cast<std::uint8_t>(note), 0,
                                50 * kBlock});
        }
    CsvMIDIPool pool;
    const std::string crowd = pool.add("crowd.mid", CsvMIDIPool::header(2) + "2, 0, Start_track\n" + extra +
                                                        "2, 1920, End_track\n0, 0, End_of_file\n");
    Looper r;
    r.choose(crowd);
    r.until(50 * kBlock);
    r.choose("");
    EXPECT_EQ(r.until(r.now + 5 * kBlock), expected);
}

// Going on from a kept position or from where a followed source left it,
// the looper plays the map's tempo there: 60 past quarter note 4 of a file
// at 120 before it.
TEST(MIDIFileLooperTest, GoingOnMidFilePlaysTheTempoOfThatPlace) {
    CsvMIDIPool pool;
    const std::string steady = pool.add("steady.mid", loopFile(3840));
    const std::string slower = pool.add("slower.mid", csvOf({{0, 500000}, {1920, 1000000}}, {}, 3840, 480));
    {
        Looper r;
        r.m.set(L::KeepPositionId, 1.0);
        r.choose(steady);
        r.until(230 * kBlock);  // 5.34 quarter notes
        r.choose(slower);
        r.until(r.now + kBlock);
        EXPECT_DOUBLE_EQ(r.m.tempo(), 60.0);
        EXPECT_DOUBLE_EQ(r.m.getSourceSyncInfo().tempo, 60.0);
    }
    SyncTestSource host;  // outlives the looper
    Looper r;
    r.choose(slower);
    r.m.setSyncSource(&host);
    host.addListener(&r.m);
    r.until(300 * kBlock, [&](std::int64_t) { host.publish(0.0, true, 90.0, kRate, kBlock); });  // 5.22
    ASSERT_GT(r.m.position(), 4.0);
    r.m.setSyncSource(nullptr);
    r.until(r.now + kBlock);
    EXPECT_DOUBLE_EQ(r.m.tempo(), 60.0);
    EXPECT_DOUBLE_EQ(r.m.getSourceSyncInfo().tempo, 60.0);
}

// A file's tempo of 0 microseconds a quarter note is passed over. Unusable
// entries in the map are passed over too and logged once, on the idle tick
// after the block that installed the file. A window longer than the whole
// file goes round it as often as needed, its offsets inside the block.
TEST(MIDIFileLooperTest, UnusableTemposAndWindowsLongerThanTheFile) {
    CsvMIDIPool pool;
    const std::string zero = pool.add("zero.mid", loopFile(1920, "2, 960, Tempo, 0\n"));
    {
        Looper r;
        r.choose(zero);
        r.until(100 * kBlock);
        EXPECT_DOUBLE_EQ(r.m.tempo(), 120.0);
        EXPECT_NEAR(r.m.position(), 100.0 * kBlock / kQuarter, 1e-9);
    }
    const std::string spoilt = pool.add("spoilt.mid", loopFile(1920));
    CsvMIDIPool::spoilTempos(spoilt);
    {
        LogCapture log;
        Looper r;
        r.choose(spoilt);
        r.until(170 * kBlock);  // 3.95 quarter notes: past every entry
        EXPECT_DOUBLE_EQ(r.m.tempo(), 120.0);
        EXPECT_NEAR(r.m.position(), 170.0 * kBlock / kQuarter, 1e-9);
        const std::string line = r.m.getName() + ": 4 tempo entries of " + spoilt + " are not above 0 and are ignored";
        EXPECT_EQ(log.count(line), 0u) << "not from the render thread";
        r.m.onNonGuiIdle();
        EXPECT_TRUE(log.containsError(line));
        r.until(r.now + 100 * kBlock);
        r.m.onNonGuiIdle();
        EXPECT_EQ(log.count(line), 1u) << "once for the file";
    }
    Looper r;
    r.m.changeContext(16384, kRate);
    r.m.set(L::SpeedId, 32.0);  // 23.8 quarter notes a block: about six turns of two events
    r.choose(spoilt);
    for (int k = 0; k < 5; ++k) {
        r.m.connectListeners();
        r.m.run(std::vector<Msg>{});
        EXPECT_GE(r.m.out().size(), 12u);
        for (const MIDIEvent& e : r.m.out()) {
            EXPECT_GE(e.offset, 0);
            EXPECT_LT(e.offset, 16384);
        }
        EXPECT_GE(r.m.position(), 0.0);
        EXPECT_LT(r.m.position(), 4.0);
        EXPECT_DOUBLE_EQ(r.m.tempo(), 120.0);
    }
}

} // namespace midi_file_looper_test
} // namespace kestro::test
