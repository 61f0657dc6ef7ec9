// The MIDI file player against its tempo map: each event's frame worked
// out with whole numbers (TempoMapFrames.h), played on the frame it falls
// on at every block size.

#include "engine/midi/AllNotesOffEvents.h"
#include "modules/midiseq/MIDIFilePlayer.h"
#include "tests/modules/midiseq/CsvMIDIPool.h"
#include "tests/modules/midiseq/MidiseqRun.h"
#include "tests/modules/midiseq/TempoMapFrames.h"
#include "tests/modules/sync/SyncTestSource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestro::test {
namespace midi_file_player_timing_test {

using namespace midiseq;
using P = MIDIFilePlayer;

struct PlayerRun {
    PlayerRun(std::int32_t block, std::int32_t rate) : b(block) { m.changeContext(block, rate); }
    void choose(const std::string& path) {
        Parameter* p = m.getParameter(P::FileChoiceId);
        m.setParameter(p, MediaPool::instance().getShortcutName(path));
        m.fireParameterUpdate(p, true);
    }
    void choose(const std::string& path, bool loop) {
        m.set(P::LoopModeId, loop ? 1.0 : 0.0);
        choose(path);
    }
    // Note events (no controllers) at frames, until frames are covered.
    std::vector<Sent> until(std::int64_t frames) {
        std::vector<Sent> out;
        while (now < frames) {
            m.connectListeners();
            m.run(std::vector<Msg>{});
            for (const MIDIEvent& e : m.out())
                if ((e.status & 0xE0) == 0x80)
                    out.push_back({e.status, e.data1, e.data2, now + e.offset});
            now += b;
        }
        return out;
    }
    MIDIDriven<P> m;
    std::int64_t b;
    std::int64_t now = 0;
};

struct Case {
    const char* name;
    std::int64_t division;
    std::vector<TempoAt> map;
    std::vector<std::int64_t> ticks;  // note ons
    std::vector<TempoAt> played = {};  // the map as it plays, when the file's starts later
    const std::vector<TempoAt>& heard() const { return played.empty() ? map : played; }
};

TEST(MIDIFilePlayerTimingTest, EventsLandOnTheFramesOfTheirTempoMap) {
    const std::vector<Case> cases = {
        {"steady 480", 480, {{0, 500000}}, {1, 480, 1000, 7777}},
        {"odd division", 7, {{0, 500000}}, {1, 3, 7, 50}},
        {"a change inside a block", 480, {{0, 500000}, {500, 1000000}}, {480, 960, 1440, 4000}},
        {"changes at 96", 96, {{0, 600000}, {97, 400000}, {301, 750000}}, {96, 200, 400, 1000}},
        {"960, slow then fast", 960, {{0, 2000000}, {1001, 250000}}, {960, 2000, 9000}},
        // Before its first tempo a file plays at 120.
        {"first tempo later", 480, {{700, 1000000}}, {1, 480, 1000, 3000}, {{0, 500000}, {700, 1000000}}},
        {"first tempo later, fast", 96, {{100, 250000}, {300, 750000}}, {50, 99, 100, 250, 400},
         {{0, 500000}, {100, 250000}, {300, 750000}}},
        {"no tempo", 480, {}, {1, 480, 1000, 7777}, {{0, 500000}}},
    };
    for (std::int32_t rate : {44100, 96000})
        for (std::int32_t b : {1, 64, 512, 4096})
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.name) + " rate " + std::to_string(rate) + " block " + std::to_string(b));
                CsvMIDIPool pool;
                std::vector<Note> notes;
                for (std::int64_t t : c.ticks)
                    notes.push_back({t, 0x90});
                const std::int64_t end = c.ticks.back() + 1;
                const std::string path = pool.add("t.mid", csvOf(c.map, notes, end, c.division));
                PlayerRun r(b, rate);
                r.choose(path);
                r.m.set(P::PlayId, 1.0);
                const std::int64_t last = expectedFrame(c.ticks.back(), c.heard(), c.division, rate);
                const std::vector<Sent> out = r.until(last + 2 * b);
                std::vector<std::int64_t> frames, expected;
                for (const Sent& s : out)
                    frames.push_back(s.frame);
                for (std::int64_t t : c.ticks)
                    expected.push_back(expectedFrame(t, c.heard(), c.division, rate));
                EXPECT_EQ(frames, expected);
            }
}

// An hour at 96 kHz: notes every 4 quarter notes (192000 frames, a whole
// number of blocks of 512) stay on their frames to the end.
TEST(MIDIFilePlayerTimingTest, AnHourOfBlocksDoesNotDrift) {
    const std::vector<TempoAt> map = {{0, 500000}};
    std::vector<Note> notes;
    std::vector<std::int64_t> ticks;
    for (std::int64_t t = 1920; t <= 1920 * 1800; t += 1920) {
        notes.push_back({t, 0x90});
        ticks.push_back(t);
    }
    for (std::int32_t b : {512, 4096}) {
        SCOPED_TRACE("block " + std::to_string(b));
        CsvMIDIPool pool;
        const std::string path = pool.add("hour.mid", csvOf(map, notes, ticks.back() + 1, 480));
        PlayerRun r(b, 96000);
        r.choose(path);
        r.m.set(P::PlayId, 1.0);
        std::vector<std::int64_t> frames, expected;
        for (const Sent& s : r.until(expectedFrame(ticks.back(), map, 480, 96000) + b))
            frames.push_back(s.frame);
        for (std::int64_t t : ticks)
            expected.push_back(expectedFrame(t, map, 480, 96000));
        EXPECT_EQ(frames, expected);
    }
}

// A loop whose end falls inside blocks: each turn's notes land on the
// turn's frames, and the note off at the file's very last tick is not lost
// at the wrap, so no note is left on. Each turn starts at the tempo the
// first one started at, also where the file's first tempo comes later.
TEST(MIDIFilePlayerTimingTest, LoopTurnsKeepTheirFramesAndTheLastTick) {
    struct Loop {
        const char* name;
        std::vector<TempoAt> file, played;
    };
    const std::vector<Loop> loops = {
        {"tempo at 0", {{0, 500000}}, {{0, 500000}}},
        {"first tempo later", {{200, 500000}, {600, 1000000}}, {{0, 500000}, {600, 1000000}}},
        {"first tempo later, not 120", {{200, 1000000}, {600, 250000}}, {{0, 500000}, {200, 1000000}, {600, 250000}}},
    };
    // Note 60 on at 0 and off at 20, on at 333 and off at the end, 1000
    // ticks: 45937.5 frames at 120 and 44.1 kHz, 100000 at 96 kHz.
    const std::vector<Note> notes = {{0, 0x90}, {20, 0x80}, {333, 0x90}, {1000, 0x80}};
    for (const Loop& loop : loops)
        for (std::int32_t rate : {44100, 96000})
            for (std::int32_t b : {1, 64, 512, 4096}) {
                SCOPED_TRACE(std::string(loop.name) + " rate " + std::to_string(rate) + " block " +
                             std::to_string(b));
                CsvMIDIPool pool;
                const std::string path = pool.add("loop.mid", csvOf(loop.file, notes, 1000, 480));
                PlayerRun r(b, rate);
                r.choose(path, true);
                r.m.set(P::PlayId, 1.0);
                const Frame turn = exactFrame(1000, loop.played, 480, rate);
                constexpr int kTurns = 40;
                const std::vector<Sent> out = r.until(placed({turn.numerator * kTurns, turn.denominator}) - b);
                std::vector<Sent> expected;
                for (int n = 0; n < kTurns; ++n) {
                    const Frame start{turn.numerator * n, turn.denominator};
                    for (const Note& note : notes) {
                        const Frame at{start.numerator + exactFrame(note.tick, loop.played, 480, rate).numerator,
                                       turn.denominator};
                        // The last tick's note off ends this turn, on the frame the next one starts.
                        expected.push_back({note.status, 60, static_cast<std::uint8_t>(note.status == 0x90 ? 100 : 0),
                                            placed(at)});
                    }
                }
                while (!expected.empty() && expected.back().frame >= r.now)
                    expected.pop_back();
                EXPECT_EQ(out, expected);
            }
}

// A host that knows its tempo map exactly and publishes, each block, its
// position and its tempo at the block's start. At frame f past the tempo
// entry at tick t of m microseconds a quarter note, it stands at
// t + (f D 10^6 - F) / (m rate) ticks, F / (D 10^6) being the entry's
// frame: a position num / (m rate).
struct HostAt {
    __int128 num;
    std::int64_t micros;
};

HostAt hostAt(std::int64_t frame, const std::vector<TempoAt>& map, std::int64_t division, std::int64_t rate) {
    std::size_t i = 0;
    for (std::size_t j = 1; j < map.size(); ++j) {
        const Frame f = exactFrame(map[j].tick, map, division, rate);
        if (f.numerator <= static_cast<__int128>(frame) * f.denominator)
            i = j;
    }
    const Frame start = exactFrame(map[i].tick, map, division, rate);
    return {static_cast<__int128>(map[i].tick) * map[i].micros * rate +
                static_cast<__int128>(frame) * division * 1000000 - start.numerator,
            map[i].micros};
}

// Following, an event at tick q plays in the first block whose window
// reaches it: q lies x = (q m rate - num) / (D 10^6) frames from the block's
// start at its tempo, and the window holds x < b. It plays at
// floor(x), at 0 when the host passed it by before the block.
std::vector<std::int64_t> followedFrames(const std::vector<std::int64_t>& ticks, const std::vector<TempoAt>& map,
                                         std::int64_t division, std::int64_t rate, std::int64_t b) {
    std::vector<std::int64_t> frames;
    const __int128 d = static_cast<__int128>(division) * 1000000;
    std::size_t i = 0;
    for (std::int64_t k = 0; i < ticks.size(); ++k) {
        const HostAt h = hostAt(k * b, map, division, rate);
        for (; i < ticks.size(); ++i) {
            const __int128 x = static_cast<__int128>(ticks[i]) * h.micros * rate - h.num;  // frames times d
            if (x >= b * d)
                break;
            frames.push_back(k * b + (x <= 0 ? 0 : static_cast<std::int64_t>(x / d)));
        }
    }
    return frames;
}

// The player following a host whose tempo changes inside blocks: every
// event plays once, on the frame the host's position and tempo at its
// block's start give, those on a block edge at the next block's start.
TEST(MIDIFilePlayerTimingTest, AFollowedHostPlacesEventsByItsBlockStarts) {
    struct Followed {
        const char* name;
        std::int64_t division;
        std::vector<TempoAt> host;
        std::int64_t last;  // a note on at every tick up to it
    };
    const std::vector<Followed> cases = {
        {"steady 480", 480, {{0, 500000}}, 2100},
        {"480, slower inside a block", 480, {{0, 500000}, {500, 1000000}}, 1100},
        {"96, faster then slower", 96, {{0, 600000}, {97, 400000}, {301, 750000}}, 500},
        {"7, faster", 7, {{0, 500000}, {5, 250000}}, 60},
    };
    for (std::int32_t rate : {44100, 96000})
        for (std::int32_t b : {1, 64, 4096})
            for (const Followed& c : cases) {
                SCOPED_TRACE(std::string(c.name) + " rate " + std::to_string(rate) + " block " + std::to_string(b));
                std::vector<Note> notes;
                std::vector<std::int64_t> ticks;
                for (std::int64_t t = 0; t <= c.last; ++t) {
                    notes.push_back({t, 0x90});
                    ticks.push_back(t);
                }
                CsvMIDIPool pool;
                const std::string path = pool.add("f.mid", csvOf({{0, 500000}}, notes, c.last + 1, c.division));
                SyncTestSource host;  // outlives the player
                PlayerRun r(b, rate);
                r.choose(path);
                r.m.set(P::PlayId, 1.0);
                r.m.setSyncSource(&host);
                host.addListener(&r.m);
                const std::vector<std::int64_t> expected = followedFrames(ticks, c.host, c.division, rate, b);
                std::vector<std::int64_t> frames;
                while (r.now <= expected.back()) {
                    const HostAt h = hostAt(r.now, c.host, c.division, rate);
                    const double ppq = static_cast<double>(h.num) /
                                       static_cast<double>(static_cast<__int128>(h.micros) * rate * c.division);
                    host.publish(ppq, true, 60000000.0 / static_cast<double>(h.micros), rate, b);
                    for (const Sent& s : r.until(r.now + b))
                        if (s.status == 0x90)
                            frames.push_back(s.frame);
                }
                EXPECT_EQ(frames, expected);
                r.m.setSyncSource(nullptr);
            }
}

// Following a host at 120 that loops from tick 480 to 576 of 480, an end
// on a block edge at 96 kHz and 64 frames: each turn's notes land where
// the host's frames put them, on the frames they fall on (a wrap on
// an edge at the next block's start), and the note on the loop end never
// plays.
TEST(MIDIFilePlayerTimingTest, AFollowedHostLoopKeepsItsTurnsOnTheirFrames) {
    const std::vector<std::int64_t> ticks = {0, 100, 479, 480, 481, 500, 575, 576};
    for (std::int64_t rate : {44100, 96000})
        for (std::int32_t b : {1, 64, 4096}) {
            SCOPED_TRACE("rate " + std::to_string(rate) + " block " + std::to_string(b));
            std::vector<Note> notes;
            for (std::int64_t t : ticks)
                notes.push_back({t, 0x90});
            CsvMIDIPool pool;
            const std::string path = pool.add("l.mid", csvOf({{0, 500000}}, notes, 1920, 480));
            SyncTestSource host;  // outlives the player
            PlayerRun r(b, static_cast<std::int32_t>(rate));
            r.choose(path);
            r.m.set(P::PlayId, 1.0);
            r.m.setSyncSource(&host);
            host.addListener(&r.m);
            // Frames are numerators over 960: tick q unlooped at q rate / 960.
            const __int128 end = 576 * static_cast<__int128>(rate), turn = 96 * static_cast<__int128>(rate);
            constexpr int kTurns = 5;
            std::vector<std::int64_t> frames;
            while (r.now < static_cast<std::int64_t>((end + kTurns * turn) / 960)) {
                const __int128 u = static_cast<__int128>(r.now) * 960;  // ticks times rate
                const __int128 at = u < end ? u : 480 * static_cast<__int128>(rate) + (u - end) % turn;
                SyncInfo& info = host.getSourceSyncInfo();
                info.looping = true;
                info.cycleStartPos = 1.0;
                info.cycleEndPos = 1.2;
                host.publish(static_cast<double>(at) / static_cast<double>(480 * rate), true, 120.0,
                             static_cast<double>(rate), b);
                for (const Sent& s : r.until(r.now + b))
                    if (s.status == 0x90 && s.data2 > 0)
                        frames.push_back(s.frame);
            }
            std::vector<std::int64_t> expected;
            for (std::int64_t q : ticks)
                if (q < 576)
                    expected.push_back(placed({q * rate, 960}));
            for (int n = 0; n <= kTurns; ++n) {
                const Frame wrap{end + n * turn, 960};
                for (std::int64_t q : ticks)
                    if (q >= 480 && q < 576)
                        expected.push_back(placed({wrap.numerator + (q - 480) * rate, 960}));
            }
            while (!expected.empty() && expected.back() >= r.now)
                expected.pop_back();
            EXPECT_EQ(frames, expected);
            r.m.setSyncSource(nullptr);
        }
}

// A seek back before a tempo change goes on at the tempo the map gives
// there, not at the one the player had reached: before a file's first
// tempo, 120.
TEST(MIDIFilePlayerTimingTest, ASeekTakesTheTempoOfItsPlace) {
    // 120, then 60 from quarter note 8.
    const std::vector<TempoAt> maps[] = {{{0, 500000}, {3840, 1000000}}, {{3840, 1000000}}};
    for (const std::vector<TempoAt>& map : maps)
        for (std::int32_t b : {64, 512}) {
            SCOPED_TRACE("block " + std::to_string(b) + " first tempo at " + std::to_string(map[0].tick));
            CsvMIDIPool pool;
            const std::string path = pool.add("seek.mid", csvOf(map, {{1920, 0x90}, {2400, 0x80}}, 7680, 480));
            PlayerRun r(b, 44100);
            r.choose(path);
            r.m.set(P::PlayId, 1.0);
            r.until(10 * 22050);  // past the change at 4 s
            EXPECT_DOUBLE_EQ(r.m.tempo(), 60.0);
            ASSERT_TRUE(r.m.setPosition(2.0));
            const std::int64_t from = r.now;
            const std::vector<Sent> out = r.until(from + 3 * 22050);
            // Quarter notes 4 and 5 at 120: one and one and a half seconds on.
            const std::vector<Sent> expected = {{0x90, 60, 100, from + placed({44100, 1})},
                                                {0x80, 60, 0, from + placed({66150, 1})}};
            EXPECT_EQ(out, expected);
        }
}

// Loop off, the file ending on a block edge: the window before stops a
// hair short of the last tick, so its controller and program change come
// in the block that finds the end, before the notes-off, which close the
// note still held.
TEST(MIDIFilePlayerTimingTest, TheLastTickPlaysBeforeTheNotesOffOnABlockEdge) {
    struct Edge {
        std::int32_t rate, b;
        std::int64_t end;  // whole bars at 480, 120 BPM, a whole number of blocks long
    };
    const std::vector<TempoAt> map = {{0, 500000}};
    for (const Edge& edge : {Edge{44100, 1, 1920}, Edge{44100, 64, 8 * 1920}, Edge{96000, 64, 1920},
                             Edge{96000, 4096, 8 * 1920}}) {
        SCOPED_TRACE("rate " + std::to_string(edge.rate) + " block " + std::to_string(edge.b));
        const Frame f = exactFrame(edge.end, map, 480, edge.rate);
        ASSERT_EQ(f.numerator % (f.denominator * edge.b), 0);
        const std::int64_t endFrame = static_cast<std::int64_t>(f.numerator / f.denominator);
        const std::string t = std::to_string(edge.end);
        const std::string csv = "0, 0, Header, 1, 2, 480\n1, 0, Start_track\n1, 0, Tempo, 500000\n"
                                "1, 0, Time_signature, 4, 2, 24, 8\n1, " + t + ", End_track\n"
                                "2, 0, Start_track\n2, 0, Note_on_c, 0, 60, 100\n2, " + t +
                                ", Control_c, 0, 7, 90\n2, " + t + ", Program_c, 0, 5\n2, " + t +
                                ", End_track\n0, 0, End_of_file\n";
        CsvMIDIPool pool;
        const std::string path = pool.add("edge.mid", csv);
        PlayerRun r(edge.b, edge.rate);
        r.choose(path);
        r.m.set(P::PlayId, 1.0);
        r.until(endFrame);
        EXPECT_EQ(r.m.get(P::PlayId), 1.0);
        r.m.connectListeners();
        r.m.run(std::vector<Msg>{});
        std::vector<Msg> expected = {{0xB0, 7, 90, 0}, {0xC0, 5, 0, 0}};
        for (const MIDIEvent& e : allNotesOffEvents)
            expected.push_back({e.status, e.data1, e.data2, 0});
        expected.push_back({0x90, 60, 0, 0});
        EXPECT_EQ(msgs(r.m.out()), expected);
        EXPECT_EQ(r.m.get(P::PlayId), 0.0);
    }
}

} // namespace midi_file_player_timing_test
} // namespace kestro::test
