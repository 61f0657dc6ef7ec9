#include "modules/routing/MIDISplitter.h"

#include "engine/module/MIDINoteRoom.h"

#include "tests/fixtures/MIDIModuleDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace kestro {
namespace midi_splitter_test {

using test::MIDIDriven;
using test::Msg;

// What each of the 16 outputs holds, as (output, message) pairs in output order.
using Routed = std::vector<std::pair<std::uint32_t, Msg>>;

Routed routed(MIDIDriven<MIDISplitter>& m) {
    Routed r;
    for (std::uint32_t k = 0; k < 16; ++k)
        for (const Msg& msg : m.outMsgs(k))
            r.emplace_back(k, msg);
    return r;
}

TEST(MIDISplitterTest, TypeAndParameters) {
    MIDIDriven<MIDISplitter> m;
    EXPECT_EQ(m.getTypeId(), "com.kestro.MidiSplitter");
    EXPECT_EQ(m.getTypeName(), "MIDI Splitter");
    EXPECT_EQ(m.getChannels(DirectionOutput).size(), 16u);
    EXPECT_EQ(m.getParameter(0)->getName(), "Split By");
    EXPECT_EQ(m.get(1), 1.0);
    EXPECT_EQ(m.get(2), 0.0);
}

TEST(MIDISplitterTest, SplitsOneBlock) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::int32_t, double>> settings;
        std::vector<std::vector<Msg>> blocks;  // the last block's output is checked
        Routed expected;
    };
    const std::vector<Case> cases = {
        {"channel", {}, {{{0x9F, 60, 1, 0}, {0xF8, 0, 0, 1}, {0xF2, 1, 2, 2}}},
         {{2, {0xF2, 1, 2, 2}}, {8, {0xF8, 0, 0, 1}}, {15, {0x9F, 60, 1, 0}}}},
        {"program change selects", {{0, 1}}, {{{0xC5, 3, 0, 0}, {0x90, 60, 1, 4}, {0xC0, 20, 0, 6}}},
         {{0, {0xB5, 123, 0, 0}}, {0, {0xB5, 120, 0, 0}}, {3, {0x90, 60, 1, 4}}, {3, {0xC0, 20, 0, 6}}}},
        {"closing notes and controllers", {{0, 1}},
         {{{0xC0, 1, 0, 0}, {0x90, 60, 1, 1}, {0x92, 50, 1, 2}}, {{0xC3, 2, 0, 9}, {0xC3, 5, 0, 10}}},
         {{1, {0xB3, 123, 0, 9}}, {1, {0xB3, 120, 0, 9}}, {1, {0x90, 60, 0, 9}}, {1, {0x92, 50, 0, 9}},
          {2, {0xB3, 123, 0, 10}}, {2, {0xB3, 120, 0, 10}}}},
        {"closing the pedal", {{0, 1}, {1, 0}, {2, 1}},
         {{{0xB0, 64, 127, 0}, {0xB2, 64, 64, 1}, {0xB1, 64, 10, 2}}, {{0xC0, 7, 0, 3}}},
         {{0, {0xB0, 64, 0, 3}}, {0, {0xB2, 64, 0, 3}}}},
        {"note mode", {{0, 2}},
         {{{0x90, 60, 100, 0}, {0x91, 60, 90, 1}, {0x90, 62, 100, 2}, {0x80, 60, 0, 3}, {0xE4, 0, 64, 4},
           {0xFE, 0, 0, 5}, {0x90, 64, 1, 6}}},
         {{0, {0x90, 60, 100, 0}}, {0, {0x90, 60, 90, 1}}, {0, {0x80, 60, 0, 3}}, {0, {0xE0, 0, 64, 4}},
          {0, {0x90, 64, 1, 6}}, {1, {0x91, 62, 100, 2}}, {1, {0xE1, 0, 64, 4}}, {2, {0xE2, 0, 64, 4}},
          {3, {0xE3, 0, 64, 4}}, {4, {0xE4, 0, 64, 4}}, {5, {0xE5, 0, 64, 4}}, {6, {0xE6, 0, 64, 4}},
          {7, {0xE7, 0, 64, 4}}, {8, {0xE8, 0, 64, 4}}, {9, {0xE9, 0, 64, 4}}, {10, {0xEA, 0, 64, 4}},
          {11, {0xEB, 0, 64, 4}}, {12, {0xEC, 0, 64, 4}}, {13, {0xED, 0, 64, 4}}, {14, {0xEE, 0, 64, 4}},
          {15, {0xEF, 0, 64, 4}}}},
        {"unknown mode routes nothing", {{0, 7}}, {{{0x90, 60, 1, 0}}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MIDIDriven<MIDISplitter> m;
        for (const auto& [id, v] : c.settings)
            m.set(id, v);
        for (const auto& block : c.blocks)
            m.run(block);
        EXPECT_EQ(routed(m), c.expected);
    }
}

TEST(MIDISplitterTest, SeventeenthNoteIsDropped) {
    MIDIDriven<MIDISplitter> m;
    m.set(0, 2);
    std::vector<Msg> notes;
    for (std::uint8_t n = 0; n < 17; ++n)
        notes.push_back({0x90, static_cast<std::uint8_t>(40 + n), 100, n});
    m.run(notes);
    EXPECT_TRUE(m.out(15).size() == 1);
    m.run(std::vector<Msg>{{0x80, 56, 0, 0}, {0x80, 45, 0, 1}, {0x90, 70, 1, 2}});
    EXPECT_TRUE(m.out(15).empty());  // the dropped note's Note Off is dropped too
    EXPECT_EQ(m.outMsgs(5), (std::vector<Msg>{{0x85, 45, 0, 1}, {0x95, 70, 1, 2}}));
}

// After a start the Note Offs of the allocated notes go out, and the
// block's own input is routed behind them.
TEST(MIDISplitterTest, StartClosesAllocatedNotesAndKeepsTheBlock) {
    MIDIDriven<MIDISplitter> m;
    m.set(0, 2);
    m.run(std::vector<Msg>{{0x90, 60, 1, 0}, {0x90, 61, 1, 0}, {0x90, 62, 1, 0}});
    m.start();
    m.run(std::vector<Msg>{{0x90, 70, 1, 5}});
    EXPECT_EQ(m.outMsgs(0), (std::vector<Msg>{{0x80, 60, 0, 0}, {0x90, 70, 1, 5}}));
    EXPECT_EQ(m.outMsgs(1), (std::vector<Msg>{{0x81, 61, 0, 0}}));
    EXPECT_EQ(m.outMsgs(2), (std::vector<Msg>{{0x82, 62, 0, 0}}));
}

// Leaving program-change mode ends the notes it sent and forgets them: the
// next program change closes no note.
TEST(MIDISplitterTest, LeavingProgramChangeModeEndsAndForgetsNotes) {
    MIDIDriven<MIDISplitter> m;
    m.set(0, 1);
    m.run(std::vector<Msg>{{0x90, 60, 1, 0}});
    m.set(0, 0);
    m.run(std::vector<Msg>{});
    EXPECT_EQ(routed(m), (Routed{{0, {0x80, 60, 0, 0}}}));
    m.set(0, 1);
    m.run(std::vector<Msg>{{0xC0, 2, 0, 0}});
    EXPECT_EQ(m.outMsgs(0), (std::vector<Msg>{{0xB0, 123, 0, 0}, {0xB0, 120, 0, 0}}));
}

// A change of "Split By" sends a held note's note-off elsewhere, or drops
// it: the first block of the new mode ends, at offset 0 and on the output
// that carries it, every note the old mode left sounding, then routes its
// own input. Note mode's outputs are free again afterwards: back in note
// mode, note 45 takes the lowest output the last block left free.
TEST(MIDISplitterTest, ChangingSplitByEndsTheNotesLeftSounding) {
    struct Case {
        const char* what;
        double from, to;
        std::vector<Msg> before, after;
        Routed expected, inNoteMode;
    };
    const Routed first = {{0, {0x90, 45, 100, 9}}};
    const std::vector<Case> cases = {
        {"program change to channel", 1, 0, {{0xC0, 5, 0, 0}, {0x90, 60, 100, 1}, {0x91, 61, 100, 2}},
         {{0x80, 60, 0, 7}},
         {{0, {0x80, 60, 0, 7}}, {5, {0x80, 60, 0, 0}}, {5, {0x81, 61, 0, 0}}}, first},
        {"note to channel", 2, 0, {{0x90, 60, 100, 0}, {0x90, 62, 100, 1}, {0x80, 62, 0, 2}, {0x93, 64, 100, 3}},
         {{0x80, 60, 0, 4}},
         {{0, {0x80, 60, 0, 0}}, {0, {0x80, 60, 0, 4}}, {1, {0x81, 64, 0, 0}}}, first},
        {"channel to note", 0, 2, {{0x93, 60, 100, 0}, {0x9F, 70, 100, 1}},
         {{0x83, 60, 0, 5}, {0x90, 40, 100, 6}},
         {{0, {0x90, 40, 100, 6}}, {3, {0x83, 60, 0, 0}}, {15, {0x8F, 70, 0, 0}}},
         {{1, {0x91, 45, 100, 9}}}},
        {"channel to program change", 0, 1, {{0x92, 50, 100, 0}}, {{0x82, 50, 0, 3}},
         {{0, {0x82, 50, 0, 3}}, {2, {0x82, 50, 0, 0}}}, first},
        {"note to an unknown mode", 2, 7, {{0x90, 60, 100, 0}}, {}, {{0, {0x80, 60, 0, 0}}}, first},
        {"the same mode again", 0, 0, {{0x90, 60, 100, 0}}, {}, {},
         {{0, {0x80, 60, 0, 0}}, {0, {0x90, 45, 100, 9}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MIDIDriven<MIDISplitter> m;
        m.set(0, c.from);
        m.run(c.before);
        m.set(0, c.to);
        m.run(c.after);
        EXPECT_EQ(routed(m), c.expected);
        m.set(0, 2);
        m.run(std::vector<Msg>{{0x90, 45, 100, 9}});
        EXPECT_EQ(routed(m), c.inNoteMode) << "back in note mode";
    }
}

// Program-change mode with every key of every channel struck on one output,
// 1024 note-ons a block: no block of any output holds more than a port's
// room, and the block that closes them (a program change, or a change to
// channel mode whose input fills output 0 with aftertouch) ends each note
// the output let through exactly once.
TEST(MIDISplitterTest, AnOutputNeverPassesThePortRoom) {
    struct Case {
        const char* what;
        double lastMode;
        std::vector<Msg> last;
    };
    std::vector<Msg> pressure;
    for (std::size_t k = 0; k < MIDINoteRoom::kPortRoom; ++k)
        pressure.push_back({0xA0, static_cast<std::uint8_t>(k % 128), 1, static_cast<std::int32_t>(k % 64)});
    const Case cases[] = {{"a program change closes them", 1, {{0xC0, 1, 0, 5}}},
                          {"a change to channel mode ends them", 0, pressure}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MIDIDriven<MIDISplitter> m;
        m.set(0, 1);
        std::vector<int> struck(16 * 128, 0);
        for (int half = 0; half < 2; ++half) {
            std::vector<Msg> notes;
            for (int key = half * 1024; key < (half + 1) * 1024; ++key)
                notes.push_back({static_cast<std::uint8_t>(0x90 | key / 128), static_cast<std::uint8_t>(key % 128), 100,
                                 static_cast<std::int32_t>(key % 64)});
            m.run(notes);
            for (std::uint32_t k = 0; k < 16; ++k)
                ASSERT_LE(m.out(k).size(), MIDINoteRoom::kPortRoom) << "output " << k;
            for (const Msg& msg : m.outMsgs(0))
                ++struck[static_cast<std::size_t>((msg.status & 0x0F) * 128 + msg.data1)];
        }
        m.set(0, c.lastMode);
        m.run(c.last);
        for (std::uint32_t k = 0; k < 16; ++k)
            ASSERT_LE(m.out(k).size(), MIDINoteRoom::kPortRoom) << "output " << k;
        std::vector<int> ended(16 * 128, 0);
        for (const Msg& msg : m.outMsgs(0))
            if ((msg.status & 0xF0) == 0x80 || ((msg.status & 0xF0) == 0x90 && msg.data2 == 0))
                ++ended[static_cast<std::size_t>((msg.status & 0x0F) * 128 + msg.data1)];
        EXPECT_EQ(ended, struck);
        EXPECT_GT(std::count(struck.begin(), struck.end(), 1), 1000);
    }
}

} // namespace midi_splitter_test
} // namespace kestro
