// The MIDI file looper against its tempo map: each event's frame worked out
// with whole numbers (TempoMapFrames.h), on the first pass through a file
// and over many turns of a short one, and following a source's tempo.

#include "modules/midiseq/MIDIFileLooper.h"
#include "tests/modules/midiseq/CsvMIDIPool.h"
#include "tests/modules/midiseq/MidiseqRun.h"
#include "tests/modules/midiseq/TempoMapFrames.h"
#include "tests/modules/sync/SyncTestSource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestro::test {
namespace midi_file_looper_timing_test {

using namespace midiseq;
using L = MIDIFileLooper;

struct LooperRun {
    LooperRun(std::int32_t block, std::int32_t rate) : b(block) { m.changeContext(block, rate); }
    void choose(const std::string& path) {
        Parameter* p = m.getParameter(L::FileId);
        m.setParameter(p, MediaPool::instance().getShortcutName(path));
        m.fireParameterUpdate(p, true);
    }
    // Note ons at frames, until frames are covered.
    std::vector<std::int64_t> until(std::int64_t frames) {
        std::vector<std::int64_t> out;
        while (now < frames) {
            m.connectListeners();
            m.run(std::vector<Msg>{});
            for (const MIDIEvent& e : m.out())
                if ((e.status & 0xF0) == 0x90 && e.data2 > 0)
                    out.push_back(now + e.offset);
            now += b;
        }
        return out;
    }
    MIDIDriven<L> m;
    std::int64_t b;
    std::int64_t now = 0;
};

TEST(MIDIFileLooperTimingTest, TheFirstPassPlaysOnTheFramesOfTheTempoMap) {
    struct Case {
        const char* name;
        std::int64_t division;
        std::vector<TempoAt> map;
        std::vector<std::int64_t> ticks;  // note ons
        std::vector<TempoAt> played = {};  // the map as it plays, when the file's starts later
        const std::vector<TempoAt>& heard() const { return played.empty() ? map : played; }
    };
    const std::vector<Case> cases = {
        {"steady 480", 480, {{0, 500000}}, {1, 480, 1000, 7777}},
        // Before its first tempo a file plays at 120.
        {"first tempo later", 480, {{700, 1000000}}, {1, 480, 1000, 3000}, {{0, 500000}, {700, 1000000}}},
        {"no tempo", 96, {}, {1, 96, 500}, {{0, 500000}}},
        {"a change inside a block", 480, {{0, 500000}, {500, 1000000}}, {480, 960, 1440, 4000}},
        {"changes at 96", 96, {{0, 600000}, {97, 400000}, {301, 750000}}, {96, 200, 400, 1000}},
        {"long, on block edges", 480, {{0, 500000}}, {1920, 1920 * 100, 1920 * 600}},
    };
    for (std::int32_t rate : {44100, 96000})
        for (std::int32_t b : {64, 512, 4096})
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.name) + " rate " + std::to_string(rate) + " block " + std::to_string(b));
                CsvMIDIPool pool;
                std::vector<Note> notes;
                for (std::int64_t t : c.ticks)
                    notes.push_back({t, 0x90});
                // The file ends well after its last note: the first pass only.
                const std::int64_t end = c.ticks.back() + 100 * c.division;
                const std::string path = pool.add("t.mid", csvOf(c.map, notes, end, c.division));
                LooperRun r(b, rate);
                r.choose(path);
                std::vector<std::int64_t> expected;
                for (std::int64_t t : c.ticks)
                    expected.push_back(expectedFrame(t, c.heard(), c.division, rate));
                EXPECT_EQ(r.until(expected.back() + b), expected);
            }
}

// A 1000-tick file, 45937.5 frames at 44.1 kHz and 100000 at 96 kHz at
// 120, with notes at 0 and 333 turn after turn. Each turn starts at 120
// again where the file's first tempo comes later.
TEST(MIDIFileLooperTimingTest, TurnsKeepTheirFrames) {
    struct Loop {
        const char* name;
        std::vector<TempoAt> file, played;
    };
    const std::vector<Loop> loops = {
        {"tempo at 0", {{0, 500000}}, {{0, 500000}}},
        {"first tempo later", {{200, 1000000}}, {{0, 500000}, {200, 1000000}}},
    };
    for (const Loop& loop : loops)
        for (std::int32_t rate : {44100, 96000})
            for (std::int32_t b : {64, 512, 4096}) {
                SCOPED_TRACE(std::string(loop.name) + " rate " + std::to_string(rate) + " block " + std::to_string(b));
                CsvMIDIPool pool;
                const std::string path = pool.add("loop.mid", csvOf(loop.file, {{0, 0x90}, {333, 0x90}}, 1000, 480));
                LooperRun r(b, rate);
                r.choose(path);
                const Frame turn = exactFrame(1000, loop.played, 480, rate);
                const Frame inside = exactFrame(333, loop.played, 480, rate);
                constexpr int kTurns = 60;
                std::vector<std::int64_t> expected;
                for (int n = 0; n < kTurns; ++n) {
                    const Frame start{turn.numerator * n, turn.denominator};
                    expected.push_back(placed(start));
                    expected.push_back(placed({start.numerator + inside.numerator, turn.denominator}));
                }
                EXPECT_EQ(r.until(expected.back() + 1), expected);
            }
}

// Following a host whose tempo (120, 90, then 150) changes from a block on:
// the looper goes through its file at the tempo of each block's start.
// Before block k it has covered S_k = sum of b T_j / (60 rate) quarter
// notes; tick q of D lies x = (60 rate q / D - 60 rate S_k) / T_k frames into
// block k, which holds it when x < b, on floor(x).
TEST(MIDIFileLooperTimingTest, AFollowedTempoPlaysOnTheFramesOfItsBlocks) {
    const auto tempoAt = [](std::int64_t frame) -> std::int64_t {
        return frame < 40000 ? 120 : frame < 90000 ? 90 : 150;
    };
    struct Case {
        std::int64_t division, last;  // a note on at every tick up to last
    };
    for (const Case& c : {Case{480, 4000}, Case{96, 800}, Case{7, 60}})
        for (std::int64_t rate : {44100, 96000})
            for (std::int32_t b : {1, 64, 4096}) {
                SCOPED_TRACE("division " + std::to_string(c.division) + " rate " + std::to_string(rate) +
                             " block " + std::to_string(b));
                std::vector<Note> notes;
                for (std::int64_t t = 0; t <= c.last; ++t)
                    notes.push_back({t, 0x90});
                CsvMIDIPool pool;
                const std::string path =
                    pool.add("f.mid", csvOf({{0, 500000}}, notes, c.last + 100 * c.division, c.division));
                std::vector<std::int64_t> expected;
                __int128 covered = 0;  // 60 rate S_k, times D
                std::int64_t q = 0;
                for (std::int64_t k = 0; q <= c.last; ++k) {
                    const std::int64_t t = tempoAt(k * b);
                    for (; q <= c.last; ++q) {
                        const __int128 x = static_cast<__int128>(q) * 60 * rate - covered;  // frames times D T
                        if (x >= static_cast<__int128>(b) * c.division * t)
                            break;
                        expected.push_back(k * b + static_cast<std::int64_t>(x / (c.division * t)));
                    }
                    covered += static_cast<__int128>(b) * t * c.division;
                }
                SyncTestSource host;  // outlives the looper
                LooperRun r(b, static_cast<std::int32_t>(rate));
                r.choose(path);
                r.m.setSyncSource(&host);
                host.addListener(&r.m);
                std::vector<std::int64_t> frames;
                while (r.now <= expected.back()) {
                    host.publish(0.0, true, static_cast<double>(tempoAt(r.now)), static_cast<double>(rate), b);
                    for (std::int64_t f : r.until(r.now + b))
                        frames.push_back(f);
                }
                EXPECT_EQ(frames, expected);
                r.m.setSyncSource(nullptr);
            }
}

} // namespace midi_file_looper_timing_test
} // namespace kestro::test
