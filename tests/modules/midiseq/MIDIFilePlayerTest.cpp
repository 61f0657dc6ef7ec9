// The MIDI file player on files csvmidi writes (480 ticks a quarter note,
// 120 BPM): events on the frames the block window gives at 44.1 kHz and
// blocks of 512, the loop wrap, a followed host loop, the track limit of
// the separate variants, the end of the file, speed, positioning and the
// info text, a choice from the list, the engine's own "Play" while "VMFP" is
// held elsewhere, unusable tempo entries and windows longer than the file.

#include "engine/instance/InstanceEvent.h"
#include "engine/midi/AllNotesOffEvents.h"
#include "engine/sync/prepareSyncInfo.h"
#include "modules/midiseq/MIDIFilePlayer.h"
#include "modules/midiseq/MIDIPoolChoice.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/modules/midiseq/CsvMIDIPool.h"
#include "tests/modules/midiseq/MidiseqRun.h"
#include "tests/modules/midiseq/TempoMapFrames.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <map>
#include <string>
#include <vector>

namespace kestro::test {
namespace midi_file_player_test {

using namespace midiseq;
using P = MIDIFilePlayer;

// A track of note ons (and their offs) at ticks, channel 1.
std::string noteTrack(int track, const std::vector<std::pair<int, int>>& notes, int end) {
    std::string csv = std::to_string(track) + ", 0, Start_track\n";
    std::vector<std::pair<int, std::string>> lines;
    for (const auto& [on, off] : notes) {
        lines.push_back({on, ", Note_on_c, 0, 60, 100\n"});
        if (off >= 0)
            lines.push_back({off, ", Note_off_c, 0, 60, 0\n"});
    }
    std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [tick, text] : lines)
        csv += std::to_string(track) + ", " + std::to_string(tick) + text;
    return csv + std::to_string(track) + ", " + std::to_string(end) + ", End_track\n";
}

std::string fileOf(const std::vector<std::pair<int, int>>& notes, int end) {
    return CsvMIDIPool::header(2) + noteTrack(2, notes, end) + "0, 0, End_of_file\n";
}

// Without the all-notes-off controllers that open playback after a file is
// chosen (the choice puts the position to the start).
std::vector<Sent> withoutAllNotesOff(const std::vector<Sent>& sent) {
    std::vector<Sent> out;
    for (const Sent& s : sent)
        if (!((s.status & 0xF0) == 0xB0 && (s.data1 == 123 || s.data1 == 120)))
            out.push_back(s);
    return out;
}

// A player driven as the engine drives it: the sync tick, then the pull.
struct Player {
    explicit Player(int outputs = 1) : m(outputs) { m.changeContext(kBlock, kRate); }
    ~Player() { m.setSyncSource(nullptr); }

    void choose(const std::string& path) {
        Parameter* p = m.getParameter(P::FileChoiceId);
        m.setParameter(p, MediaPool::instance().getShortcutName(path));
        m.fireParameterUpdate(p, true);
    }
    // Following host (which must outlive the player).
    void follow(SyncTestSource& host) {
        m.setSyncSource(&host);
        host.addListener(&m);
    }
    // "Follow Transport" on, following host.
    void followTransport(SyncTestSource& host) {
        m.set(P::FollowTransportId, 1.0);
        follow(host);
    }
    void loadByName(const std::string& path) {
        m.setParameter(m.getParameter(P::FilePathId), path);
        m.parameterChanged(ParamAllChanged, nullptr);
    }
    // Blocks until frames are covered; what output k sent, at frames.
    std::vector<Sent> until(std::int64_t frames, std::uint32_t output = 0,
                            const std::function<void(std::int64_t)>& before = nullptr) {
        std::vector<Sent> out;
        while (now < frames) {
            if (before)
                before(now / kBlock);
            block();
            for (const MIDIEvent& e : m.out(output))
                out.push_back({e.status, e.data1, e.data2, now + e.offset});
            now += kBlock;
        }
        return out;
    }
    void block() {
        m.connectListeners();
        m.run(std::vector<Msg>{});
    }

    MIDIDriven<P> m;
    std::int64_t now = 0;
};

TEST(MIDIFilePlayerTest, EventsLandOnTheFramesOfTheBlockWindow) {
    CsvMIDIPool pool;
    const std::string path = pool.add("two.mid", fileOf({{240, 2000}, {480, 2000}}, 4000));
    Player r;
    r.choose(path);
    r.m.set(P::PlayId, 1.0);
    const std::vector<Sent> out = withoutAllNotesOff(r.until(30000));
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out[0], (Sent{0x90, 60, 100, 11025}));  // tick 240: half a quarter note
    EXPECT_EQ(out[1], (Sent{0x90, 60, 100, 22050}));  // tick 480
    EXPECT_DOUBLE_EQ(r.m.getSourceSyncInfo().tempo, 120.0);
}

TEST(MIDIFilePlayerTest, LoopWrapsInBlock172AtOffset136) {
    CsvMIDIPool pool;
    // One bar of 4/4: a controller at tick 0 shows where each turn starts.
    const std::string csv = CsvMIDIPool::header(2) + "2, 0, Start_track\n2, 0, Control_c, 0, 7, 100\n" +
                            "2, 1920, End_track\n0, 0, End_of_file\n";
    const std::string path = pool.add("bar.mid", csv);
    Player r;
    r.choose(path);
    r.m.set(P::LoopModeId, 1.0);
    r.m.set(P::PlayId, 1.0);
    const std::vector<Sent> out = withoutAllNotesOff(r.until(173 * kBlock));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].frame, 0);
    EXPECT_EQ(out[1].frame, 172 * kBlock + 136);  // 4 quarter notes, frame 88200
    // The next block starts inside the file again, the sample count anew.
    r.until(r.now + kBlock);
    EXPECT_NEAR(r.m.getSourceSyncInfo().ppqPos, 173.0 * kBlock / kQuarter - 4.0, 1e-9);
    EXPECT_EQ(r.m.getSourceSyncInfo().samplePos, 0.0);
}

// Following a host that loops 0 .. 1.25 (the wrap 27562.5 frames in, in
// block 53, so on 27562): the held note ends at the wrap, also one started
// in that block before it, then the file plays from its start.
TEST(MIDIFilePlayerTest, FollowsAHostLoopAndEndsHeldNotesAtTheWrap) {
    constexpr std::int64_t kWrap = 27562;
    const auto at = [](std::int64_t tick) { return expectedFrame(tick, {{0, 500000}}, 480, kRate); };
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> notes;
        std::vector<Sent> expected;
    };
    const std::vector<Case> cases = {
        {"held from an earlier block", {{0, 1920}}, {{0x90, 60, 100, 0}, {0x90, 60, 0, kWrap}, {0x90, 60, 100, kWrap}}},
        // Tick 595 is 27332.8 frames in, in the wrap's block.
        {"started in the wrap's block",
         {{0, 100}, {595, 1920}},
         {{0x90, 60, 100, 0}, {0x80, 60, 0, at(100)}, {0x90, 60, 100, at(595)}, {0x90, 60, 0, kWrap},
          {0x90, 60, 100, kWrap}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(at(595) / kBlock, kWrap / kBlock);
        CsvMIDIPool pool;
        const std::string path = pool.add("held.mid", fileOf(c.notes, 1920));
        SyncTestSource host;  // outlives the player
        Player r;
        r.choose(path);
        r.m.set(P::PlayId, 1.0);
        r.follow(host);
        const auto publish = [&](std::int64_t k) {
            SyncInfo& info = host.getSourceSyncInfo();
            double ppq = static_cast<double>(k * kBlock) / kQuarter;
            if (ppq >= 1.25)
                ppq -= 1.25;
            info.ppqPos = ppq;
            info.barStartPos = 0.0;
            info.playing = true;
            info.looping = true;
            info.cycleStartPos = 0.0;
            info.cycleEndPos = 1.25;
            info.tempo = 120.0;
            prepareSyncInfo(info, kBlock, "host", kRate);
            host.connectListeners();
        };
        EXPECT_EQ(withoutAllNotesOff(r.until(60 * kBlock, 0, publish)), c.expected);
        r.m.setSyncSource(nullptr);
    }
}

// Following a host loop of a quarter of a quarter note (5512.5 frames) in
// blocks of 16384: a block holds about three wraps, and each one ends the
// note its turn began, on the wrap's frame.
TEST(MIDIFilePlayerTest, AHostLoopShorterThanABlockEndsTheNotesAtEveryWrap) {
    constexpr std::int64_t b = 16384;
    CsvMIDIPool pool;
    const std::string path = pool.add("short.mid", fileOf({{0, 1920}}, 1920));
    SyncTestSource host;  // outlives the player
    Player r;
    r.m.changeContext(static_cast<std::int32_t>(b), kRate);
    r.choose(path);
    r.m.set(P::PlayId, 1.0);
    r.follow(host);
    std::vector<Sent> out;
    for (std::int64_t k = 0; k < 8; ++k) {
        // The host at k b frames: 2 k b / 44100 quarter notes, in its loop.
        SyncInfo& info = host.getSourceSyncInfo();
        info.ppqPos = static_cast<double>((2 * k * b) % 11025) / 44100.0;
        info.barStartPos = 0.0;
        info.playing = true;
        info.looping = true;
        info.cycleStartPos = 0.0;
        info.cycleEndPos = 0.25;
        info.tempo = 120.0;
        prepareSyncInfo(info, static_cast<std::int32_t>(b), "host", kRate);
        host.connectListeners();
        r.block();
        for (const MIDIEvent& e : r.m.out())
            if ((e.status & 0xF0) == 0x90)
                out.push_back({e.status, e.data1, e.data2, k * b + e.offset});
    }
    std::vector<Sent> expected = {{0x90, 60, 100, 0}};
    for (std::int64_t j = 1; 11025 * j < 2 * 8 * b; ++j) {
        const std::int64_t wrap = placed({11025 * j, 2});
        expected.push_back({0x90, 60, 0, wrap});
        expected.push_back({0x90, 60, 100, wrap});
    }
    EXPECT_EQ(out, expected);
    r.m.setSyncSource(nullptr);
}

// Following a source without its transport state: while the source stands
// still its position covers no time, so the note there is not sent again
// every block; once it plays the note comes once.
TEST(MIDIFilePlayerTest, AStoppedSourceRepeatsNothing) {
    CsvMIDIPool pool;
    const std::string path = pool.add("still.mid", fileOf({{0, 100}}, 1920));
    Player r;
    r.choose(path);
    r.m.set(P::PlayId, 1.0);
    SyncTestSource host;
    r.follow(host);
    bool playing = false;
    const auto publish = [&](std::int64_t k) {
        const double ppq = playing ? static_cast<double>((k - 10) * kBlock) / kQuarter : 0.0;
        host.publish(ppq, playing, 120.0, kRate, kBlock);
    };
    EXPECT_EQ(withoutAllNotesOff(r.until(10 * kBlock, 0, publish)), std::vector<Sent>{});
    playing = true;
    const std::int64_t off = 10 * kBlock + expectedFrame(100, {{0, 500000}}, 480, kRate);
    const std::vector<Sent> expected = {{0x90, 60, 100, 10 * kBlock}, {0x80, 60, 0, off}};
    EXPECT_EQ(withoutAllNotesOff(r.until(20 * kBlock, 0, publish)), expected);
    r.m.setSyncSource(nullptr);
}

std::string fortyTracks() {
    std::string csv = "0, 0, Header, 1, 40, 480\n1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n";
    for (int t = 2; t <= 40; ++t)
        csv += std::to_string(t) + ", 0, Start_track\n" + std::to_string(t) + ", 10, Control_c, 0, " +
               std::to_string(t) + ", 1\n" + std::to_string(t) + ", 20, End_track\n";
    return csv + "0, 0, End_of_file\n";
}

TEST(MIDIFilePlayerTest, SeparateVariantRefusesTooManyTracksByNameButPlaysThemFromTheList) {
    CsvMIDIPool pool;
    const std::string path = pool.add("forty.mid", fortyTracks());
    {
        Player r(32);
        r.loadByName(path);
        EXPECT_FALSE(r.m.hasFile());
        auto* context = dynamic_cast<FakeVorbelContext*>(r.m.getContext());
        ASSERT_NE(context, nullptr);
        ASSERT_FALSE(context->events.empty());
        EXPECT_EQ(context->events.back().kind, ErrorMessage);
        EXPECT_STREQ(context->events.back().payload.text,
                     "MIDI file has 40 tracks and this vorbel can only process the first 32 channel(s). Please use "
                     "the Merged tracks vorbel");
        EXPECT_EQ(r.m.getParameter(P::FilePathId)->getStringValue(), "");
    }
    Player r(32);
    r.choose(path);
    r.m.set(P::PlayId, 1.0);
    r.block();
    // Track j on output j + 1: the controller numbered after its track.
    for (std::uint32_t k = 1; k < 32; ++k) {
        ASSERT_EQ(r.m.out(k).size(), 33u) << k;
        EXPECT_EQ(r.m.out(k)[32].data1, k + 1) << k;
    }
    EXPECT_EQ(r.m.out(0).size(), 32u);  // the tempo track has no channel events
}

TEST(MIDIFilePlayerTest, TheEndSendsAllNotesOffAndStops) {
    CsvMIDIPool pool;
    const std::string path = pool.add("end.mid", fileOf({{0, -1}}, 1920));  // a note never ended
    for (bool reset : {false, true}) {
        Player r;
        r.choose(path);
        r.m.set(P::ResetAtEndId, reset ? 1.0 : 0.0);
        r.m.set(P::PlayId, 1.0);
        // One bar (4 quarter notes, 88200 frames) is the file's length.
        r.until(88200);
        r.block();
        const std::vector<MIDIEvent>& out = r.m.out();
        ASSERT_EQ(out.size(), 33u);
        for (std::size_t i = 0; i < 32; ++i)
            EXPECT_EQ(msgs({out[i]}), msgs({allNotesOffEvents[i]})) << i;
        EXPECT_EQ(msgs({out[32]}), (std::vector<Msg>{{0x90, 60, 0, 0}}));
        EXPECT_EQ(r.m.get(P::PlayId), 0.0);
        EXPECT_FALSE(r.m.getSourceSyncInfo().playing);
        EXPECT_TRUE(r.m.getSourceSyncInfo().transportChanged);
        EXPECT_DOUBLE_EQ(r.m.position(), reset ? 0.0 : 4.0);
        EXPECT_EQ(r.m.panelFlags().reset.load(), reset);
    }
}

TEST(MIDIFilePlayerTest, SpeedTwoPublishes240AndZeroSpeedIsKeptInRange) {
    CsvMIDIPool pool;
    const std::string path = pool.add("speed.mid", fileOf({{960, 1000}}, 1920));
    Player r;
    r.choose(path);
    r.m.set(P::SpeedId, 2.0);
    r.m.set(P::PlayId, 1.0);
    const std::vector<Sent> out = withoutAllNotesOff(r.until(30000));
    EXPECT_DOUBLE_EQ(r.m.getSourceSyncInfo().tempo, 240.0);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0].frame, kQuarter);  // 2 quarter notes at twice the speed
    Parameter* speed = r.m.getParameter(P::SpeedId);
    speed->setValue(0.0);
    r.m.parameterChanged(P::SpeedId, speed);
    r.block();
    EXPECT_DOUBLE_EQ(r.m.getSourceSyncInfo().tempo, 120.0 * P::kMinSpeed);
}

TEST(MIDIFilePlayerTest, PositioningRefusesPlacesOutsideTheFile) {
    CsvMIDIPool pool;
    const std::string path = pool.add("long.mid", fileOf({{0, 100}}, 480 * 64));  // 64 quarter notes
    Player r;
    r.choose(path);
    EXPECT_DOUBLE_EQ(r.m.fileLength(), 64.0);
    const auto oscSeek = [&](float x) {
        OSCArgument a;
        a.type = OSCArgument::Float;
        a.floatValue = x;
        r.m.handleOSCMessage("/v/p/midifile_seek", {a});
        return static_cast<double>(r.m.position());
    };
    const auto oscSet = [&](OSCArgument a) {
        r.m.handleOSCMessage("/v/p/position_set", {a});
        return static_cast<double>(r.m.position());
    };
    EXPECT_DOUBLE_EQ(oscSeek(0.5f), 32.0);
    EXPECT_DOUBLE_EQ(oscSeek(-0.1f), 32.0);
    EXPECT_DOUBLE_EQ(oscSeek(1.0f), 32.0);
    EXPECT_DOUBLE_EQ(oscSeek(std::nanf("")), 32.0);
    OSCArgument text;
    text.type = OSCArgument::String;
    text.stringValue = "3.2.60";
    EXPECT_DOUBLE_EQ(oscSet(text), 9.5);
    text.stringValue = "0.1.000";  // before the start
    EXPECT_DOUBLE_EQ(oscSet(text), 9.5);
    text.stringValue = "nonsense";
    EXPECT_DOUBLE_EQ(oscSet(text), 9.5);
    OSCArgument number;
    number.type = OSCArgument::Float;
    number.floatValue = 12.5f;
    EXPECT_DOUBLE_EQ(oscSet(number), 12.5);
    for (float bad : {64.0f, -1.0f, std::nanf("")}) {
        number.floatValue = bad;
        EXPECT_DOUBLE_EQ(oscSet(number), 12.5) << bad;
    }
    EXPECT_EQ(r.m.getInfoText(), "trks:2 bpm:120.00 4/4 ppq:12.50/64.00");
    r.choose(MIDIPoolChoice::kNone);
    EXPECT_EQ(r.m.getInfoText(), "no info yet");
}

// Following the host's transport: its start sets "Play", its stop clears
// it and that block ends every note.
TEST(MIDIFilePlayerTest, FollowsTheHostTransportState) {
    CsvMIDIPool pool;
    const std::string path = pool.add("follow.mid", fileOf({{0, -1}}, 1920 * 4));
    SyncTestSource host;  // outlives the player, which lets it go on the way out
    Player r;
    r.choose(path);
    r.followTransport(host);
    bool playing = true;
    const auto publish = [&](std::int64_t k) {
        host.publish(static_cast<double>(k * kBlock) / kQuarter, playing, 120.0, kRate, kBlock);
    };
    std::vector<Sent> out = withoutAllNotesOff(r.until(4 * kBlock, 0, publish));
    EXPECT_EQ(r.m.get(P::PlayId), 1.0);
    EXPECT_EQ(out, (std::vector<Sent>{{0x90, 60, 100, 0}}));
    playing = false;
    r.until(r.now + kBlock, 0, publish);
    EXPECT_EQ(r.m.get(P::PlayId), 0.0);
    ASSERT_EQ(r.m.out().size(), 33u);
    EXPECT_EQ(msgs({r.m.out()[32]}), (std::vector<Msg>{{0x90, 60, 0, 0}}));
    r.m.setSyncSource(nullptr);
}

// A source followed or let go: the block only notes it (no log line, no
// parameter set, nothing allocated) and stops looping at once; the idle
// tick logs it and turns "Loop Mode" off, editable only while free.
TEST(MIDIFilePlayerTest, FollowingChangesReachLoopModeOnTheIdleTick) {
    CsvMIDIPool pool;
    const std::string path = pool.add("loop.mid", fileOf({{0, 240}}, 1920));
    Player r;
    r.choose(path);
    r.m.set(P::LoopModeId, 1.0);
    r.m.set(P::PlayId, 1.0);
    r.until(4 * kBlock);
    SyncTestSource host;
    const auto publish = [&](std::int64_t k) {
        host.publish(static_cast<double>(k * kBlock) / kQuarter, true, 120.0, kRate, kBlock);
    };
    LogCapture log;
    Parameter* loop = r.m.getParameter(P::LoopModeId);
    for (const bool follow : {true, false}) {
        if (follow) {
            r.follow(host);
            publish(r.now / kBlock);
        } else {
            r.m.setSyncSource(nullptr);
        }
        std::size_t allocations = 0;
        {
            AllocationCounter counter;
            r.block();
            allocations = counter.count();
        }
        if (AllocationCounter::available()) {
            EXPECT_EQ(allocations, 0u) << follow;
        }
        r.now += kBlock;
        EXPECT_TRUE(log.messages().empty()) << follow;
        if (follow) {
            EXPECT_EQ(r.m.get(P::LoopModeId), 1.0);  // not yet: the render thread sets no parameter
        }
        r.m.onNonGuiIdle();
        EXPECT_EQ(r.m.get(P::LoopModeId), 0.0) << follow;
        EXPECT_EQ(loop->isEditable(), !follow);
        EXPECT_TRUE(log.contains("MIDIFilePlayer slaving changed on: " + r.m.getName())) << follow;
        EXPECT_TRUE(log.contains(follow ? "Now slaved" : "Now free running"));
        // Nothing more waits for the next tick.
        log.clear();
        r.m.onNonGuiIdle();
        EXPECT_TRUE(log.messages().empty()) << follow;
    }
    // Free again with the loop left off: the file plays to its end and stops.
    r.until(r.now + 200 * kBlock);
    EXPECT_EQ(r.m.get(P::PlayId), 0.0);
}

// A new file chosen from the list plays on when "Play" is on and waits
// when it is off, whatever the file before it did.
TEST(MIDIFilePlayerTest, AChoiceFromTheListPlaysAsPlayIsSet) {
    CsvMIDIPool pool;
    const std::string first = pool.add("first.mid", fileOf({{0, 240}}, 1920 * 2));
    const std::string second = pool.add("second.mid", fileOf({{240, 480}}, 1920));
    for (const bool play : {true, false}) {
        Player r;
        r.m.set(P::PlayId, 1.0);
        r.choose(first);
        r.until(10 * kBlock);
        ASSERT_TRUE(r.m.isPlaying());
        if (!play)
            r.m.set(P::PlayId, 0.0);
        r.choose(second);
        EXPECT_EQ(r.m.isPlaying(), play) << play;
        const std::int64_t from = r.now;
        const std::vector<Sent> out = withoutAllNotesOff(r.until(from + 60 * kBlock));
        // The first file's held note ends at 0 of the next block either way;
        // the second plays from its start (tick 240 is half a quarter note in).
        std::vector<Sent> expected = {{0x90, 60, 0, from}};
        if (play) {
            expected.push_back({0x90, 60, 100, from + kQuarter / 2});
            expected.push_back({0x80, 60, 0, from + kQuarter});
        }
        EXPECT_EQ(out, expected) << play;
        EXPECT_EQ(r.m.get(P::PlayId), play ? 1.0 : 0.0);
    }
}

// A file put in place of the one playing, by name (a layout or preset
// load) or as "None" from the list, while "Play" stays on: the notes the
// old file left sounding end at 0 of the next block.
TEST(MIDIFilePlayerTest, ANewFileEndsTheNotesOfTheOneBefore) {
    CsvMIDIPool pool;
    const std::string first = pool.add("first.mid", fileOf({{0, -1}}, 1920 * 2));
    const std::string second = pool.add("second.mid", fileOf({{240, 480}}, 1920));
    struct Case {
        const char* name;
        std::function<void(Player&)> change;
        std::vector<Sent> then;  // after the note off, frames from the change
    };
    const std::vector<Case> cases = {
        {"by name",
         [&](Player& r) { r.loadByName(second); },
         {{0x90, 60, 100, kQuarter / 2}, {0x80, 60, 0, kQuarter}}},
        {"the same by name", [&](Player& r) { r.loadByName(first); }, {{0x90, 60, 100, 0}}},
        {"none from the list", [&](Player& r) { r.choose(MIDIPoolChoice::kNone); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Player r;
        r.m.set(P::PlayId, 1.0);
        r.choose(first);
        r.until(10 * kBlock);
        c.change(r);
        ASSERT_TRUE(r.m.isPlaying());
        const std::int64_t from = r.now;
        std::vector<Sent> expected = {{0x90, 60, 0, from}};
        for (Sent s : c.then) {
            s.frame += from;
            expected.push_back(s);
        }
        EXPECT_EQ(withoutAllNotesOff(r.until(from + 60 * kBlock)), expected);
    }
}

// A file holding 300 notes at once (channels 1 to 3, notes 0 to 99, never
// ended): a stop, a file put in its place and a followed host's loop wrap
// end every one of them once, not the first 256 alone.
TEST(MIDIFilePlayerTest, EveryHeldNoteEndsBeyondTwoHundredAndFiftySix) {
    std::string csv = CsvMIDIPool::header(2) + "2, 0, Start_track\n";
    std::map<std::pair<int, int>, int> every;
    for (int channel = 0; channel < 3; ++channel)
        for (int note = 0; note < 100; ++note) {
            csv += "2, 0, Note_on_c, " + std::to_string(channel) + ", " + std::to_string(note) + ", 100\n";
            every[{channel, note}] = 1;
        }
    csv += "2, 3840, End_track\n0, 0, End_of_file\n";
    const auto ends = [](const std::vector<Sent>& sent) {
        std::map<std::pair<int, int>, int> count;
        for (const Sent& s : sent)
            if ((s.status & 0xF0) == 0x80 || ((s.status & 0xF0) == 0x90 && s.data2 == 0))
                ++count[{s.status & 0x0F, s.data1}];
        return count;
    };
    // Looping 0 .. 1.25 quarter notes: one wrap in 60 blocks.
    const auto loopingHost = [](SyncTestSource& host) {
        return [&host](std::int64_t k) {
            SyncInfo& info = host.getSourceSyncInfo();
            const double ppq = static_cast<double>(k * kBlock) / kQuarter;
            info.ppqPos = ppq >= 1.25 ? ppq - 1.25 : ppq;
            info.barStartPos = 0.0;
            info.playing = info.looping = true;
            info.cycleStartPos = 0.0;
            info.cycleEndPos = 1.25;
            info.tempo = 120.0;
            prepareSyncInfo(info, kBlock, "host", kRate);
            host.connectListeners();
        };
    };
    CsvMIDIPool pool;
    const std::string path = pool.add("crowd.mid", csv);
    for (const char* name : {"stop", "none from the list", "a followed host's loop wrap"}) {
        SCOPED_TRACE(name);
        SyncTestSource host;  // outlives the player
        Player r;
        r.choose(path);
        r.m.set(P::PlayId, 1.0);
        const std::string what(name);
        if (what == "a followed host's loop wrap") {
            r.follow(host);
            EXPECT_EQ(ends(r.until(60 * kBlock, 0, loopingHost(host))), every);
            r.m.setSyncSource(nullptr);
            continue;
        }
        r.until(10 * kBlock);
        if (what == "stop")
            r.m.set(P::PlayId, 0.0);
        else
            r.choose(MIDIPoolChoice::kNone);
        EXPECT_EQ(ends(r.until(r.now + 5 * kBlock)), every);
    }
}

// Every key of every channel in the file: the notes let through leave room
// for the stop's controllers and their own ends, so the stop ends each of
// them once and allocates nothing.
TEST(MIDIFilePlayerTest, AStopWithEveryKeyHeldEndsThemWithinTheRoom) {
    std::string csv = CsvMIDIPool::header(2) + "2, 0, Start_track\n";
    for (int channel = 0; channel < 16; ++channel)
        for (int note = 0; note < 128; ++note)
            csv += "2, 0, Note_on_c, " + std::to_string(channel) + ", " + std::to_string(note) + ", 100\n";
    csv += "2, 3840, End_track\n0, 0, End_of_file\n";
    CsvMIDIPool pool;
    Player r;
    r.choose(pool.add("every.mid", csv));
    r.m.set(P::PlayId, 1.0);
    std::map<std::pair<int, int>, int> ons;
    for (const Sent& s : r.until(4 * kBlock))
        if ((s.status & 0xF0) == 0x90 && s.data2 > 0)
            ++ons[{s.status & 0x0F, s.data1}];
    r.m.set(P::PlayId, 0.0);
    std::size_t allocations = 0;
    std::map<std::pair<int, int>, int> ends;
    std::size_t sent = 0;
    for (int k = 0; k < 3; ++k) {
        {
            AllocationCounter counter;
            r.block();
            allocations += counter.count();
        }
        r.now += kBlock;
        for (const MIDIEvent& e : r.m.out(0)) {
            ++sent;
            if ((e.status & 0xF0) == 0x80 || ((e.status & 0xF0) == 0x90 && e.data2 == 0))
                ++ends[{e.status & 0x0F, e.data1}];
        }
    }
    if (AllocationCounter::available()) {
        EXPECT_EQ(allocations, 0u);
    }
    EXPECT_EQ(ends, ons);
    EXPECT_GE(ons.size(), P::kEventRoom - allNotesOffEvents.size());
    EXPECT_LE(sent, P::kEventRoom);
}

// The engine sets "Play" itself when the followed source starts or stops.
// Its parameterChanged must not wait for "VMFP": with the lock held on
// another thread the block still ends (a busy block, but "Play" follows).
TEST(MIDIFilePlayerTest, TheEngineSetsPlayWithoutWaitingForTheFileLock) {
    CsvMIDIPool pool;
    const std::string path = pool.add("follow.mid", fileOf({{0, -1}}, 1920 * 4));
    SyncTestSource host;  // outlives the player, which lets it go on the way out
    Player r;
    r.choose(path);
    r.followTransport(host);
    for (const bool playing : {true, false}) {
        host.publish(static_cast<double>(r.now) / kQuarter, playing, 120.0, kRate, kBlock);
        ASSERT_TRUE(r.m.fileMutex().lock());
        std::future<void> block = std::async(std::launch::async, [&] { r.block(); });
        const bool ended = block.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        r.m.fileMutex().unlock();
        block.wait();
        r.now += kBlock;
        ASSERT_TRUE(ended) << "the block waited for the lock, playing " << playing;
        EXPECT_EQ(r.m.get(P::PlayId), playing ? 1.0 : 0.0);
        EXPECT_EQ(r.m.isPlaying(), playing);
    }
    r.m.setSyncSource(nullptr);
}

// A file's tempo of 0 microseconds a quarter note is passed over. Unusable
// entries in the map are passed over too and logged once, when the file is
// installed. A window longer than the whole looping file goes round it as
// often as it covers, its offsets inside the block.
TEST(MIDIFilePlayerTest, UnusableTemposAndWindowsLongerThanTheFile) {
    CsvMIDIPool pool;
    const std::string csv = CsvMIDIPool::header(2) + "2, 0, Start_track\n2, 0, Control_c, 0, 7, 100\n" +
                            "2, 480, Note_on_c, 0, 60, 90\n2, 960, Tempo, 0\n2, 1920, End_track\n" +
                            "0, 0, End_of_file\n";
    const std::string zero = pool.add("zero.mid", csv);
    const std::string spoilt = pool.add("spoilt.mid", csv);
    CsvMIDIPool::spoilTempos(spoilt);
    for (const std::string& path : {zero, spoilt}) {
        LogCapture log;
        Player r;
        r.choose(path);
        const std::string line = r.m.getName() + ": 4 tempo entries of " + path + " are not above 0 and are ignored";
        const std::size_t lines = path == spoilt ? 1 : 0;
        EXPECT_EQ(log.count(line), lines) << path;
        r.m.set(P::PlayId, 1.0);
        r.until(170 * kBlock);  // 3.95 quarter notes: past every entry
        EXPECT_DOUBLE_EQ(r.m.tempo(), 120.0) << path;
        EXPECT_NEAR(r.m.position(), 170.0 * kBlock / kQuarter, 1e-9) << path;
        EXPECT_EQ(log.count(line), lines) << "logged once, not by the blocks";
    }
    Player r;
    constexpr std::int32_t b = 16384;
    r.m.changeContext(b, kRate);
    r.m.set(P::SpeedId, 32.0);
    r.m.set(P::LoopModeId, 1.0);
    r.choose(spoilt);
    r.m.set(P::PlayId, 1.0);
    // A block covers 16384 / 44100 s x 2 x 32 = 23.78 quarter notes, about
    // six turns of the 4-quarter-note file; five blocks reach 118.9, so the
    // controller at 0 mod 4 and the note at 1 mod 4 each come 30 times.
    int controllers = 0, notes = 0;
    for (int k = 0; k < 5; ++k) {
        r.block();
        for (const MIDIEvent& e : r.m.out()) {
            EXPECT_GE(e.offset, 0);
            EXPECT_LT(e.offset, b);
            controllers += e.status == 0xB0 && e.data1 == 7;
            notes += e.status == 0x90 && e.data2 > 0;
        }
        EXPECT_GE(r.m.position(), 0.0);
        EXPECT_LT(r.m.position(), 4.0);
        EXPECT_DOUBLE_EQ(r.m.tempo(), 120.0);
    }
    EXPECT_EQ(controllers, 30);
    EXPECT_EQ(notes, 30);
    EXPECT_NEAR(r.m.position(), 5 * 16384.0 / 44100.0 * 64.0 - 29 * 4.0, 1e-6);
}

TEST(MIDIFilePlayerTest, SixtyFourTracksPlayWithoutAllocating) {
    if (!AllocationCounter::available())
        GTEST_SKIP() << "allocation counting unavailable under a sanitizer";
    CsvMIDIPool pool;
    std::string csv = "0, 0, Header, 1, 64, 480\n";
    for (int t = 1; t <= 64; ++t) {
        csv += std::to_string(t) + ", 0, Start_track\n";
        for (int tick = 0; tick < 1920; tick += 2)
            csv += std::to_string(t) + ", " + std::to_string(tick) + ", Note_on_c, " + std::to_string(t % 16) +
                   ", " + std::to_string(tick % 128) + ", " + std::to_string(tick % 4 ? 0 : 90) + "\n";
        csv += std::to_string(t) + ", 1920, End_track\n";
    }
    const std::string path = pool.add("dense.mid", csv + "0, 0, End_of_file\n");
    Player r(64);
    r.choose(path);
    r.m.set(P::LoopModeId, 1.0);
    r.m.set(P::PlayId, 1.0);
    r.block();
    AllocationCounter counter;
    for (int k = 0; k < 400; ++k)
        r.block();
    EXPECT_EQ(counter.count(), 0u);
}

// A followed host that moves while a note sounds (a relocation, or a loop
// it does not publish): the note ends at the start of the block of the move
// when the move passed over its note off or will start it again, and sounds
// on when the move stays inside it. Note 60 from 1.0 to 2.0 quarter notes;
// the host moves by `quarters` quarter notes at block 65 (1.51 quarter notes).
TEST(MIDIFilePlayerTest, AHostMoveEndsTheNotesItCutOff) {
    constexpr std::int64_t kMove = 65;
    // The frame at which the host, moved by q4 / 4 quarter notes, reaches quarter note n.
    const auto reaches = [](std::int64_t n, std::int64_t q4) { return placed({(4 * n - q4) * kQuarter, 4}); };
    const std::int64_t on = reaches(1, 0), moved = kMove * kBlock;
    const struct {
        const char* what;
        std::int64_t q4;  // quarter notes x 4
        std::vector<Sent> expected;
        int crowd = 0;  // controllers at tick 800
    } cases[] = {
        {"forward past the note off", 24, {{0x90, 60, 100, on}, {0x90, 60, 0, moved}}},
        {"back before the note on",
         -6,
         {{0x90, 60, 100, on}, {0x90, 60, 0, moved}, {0x90, 60, 100, reaches(1, -6)}, {0x80, 60, 0, reaches(2, -6)}}},
        {"forward inside the note", 1, {{0x90, 60, 100, on}, {0x80, 60, 0, reaches(2, 1)}}},
        {"back inside the note", -1, {{0x90, 60, 100, on}, {0x80, 60, 0, reaches(2, -1)}}},
        // 5000 controllers before the note off: the note ends all the same.
        {"forward past more events than are looked at", 24, {{0x90, 60, 100, on}, {0x90, 60, 0, moved}}, 5000},
    };
    for (const auto& c : cases) {
        CsvMIDIPool pool;
        std::string csv = fileOf({{480, 960}}, 1920 * 4);
        std::string crowd;
        for (int i = 0; i < c.crowd; ++i)
            crowd += "2, 800, Control_c, 1, 7, " + std::to_string(i % 128) + "\n";
        csv.insert(csv.find("2, 960,"), crowd);
        const std::string path = pool.add("jump.mid", csv);
        SyncTestSource host;  // outlives the player
        Player r;
        r.choose(path);
        r.m.set(P::PlayId, 1.0);
        r.follow(host);
        const auto publish = [&](std::int64_t k) {
            const double shift = k < kMove ? 0.0 : static_cast<double>(c.q4) / 4.0;
            host.publish(static_cast<double>(k * kBlock) / kQuarter + shift, true, 120.0, kRate, kBlock);
        };
        EXPECT_EQ(withoutAllNotesOff(r.until(200 * kBlock, 0, publish)), c.expected) << c.what;
        r.m.setSyncSource(nullptr);
    }
}

} // namespace midi_file_player_test
} // namespace kestro::test
