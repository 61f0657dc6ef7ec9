#include "engine/module/MIDINoteRoom.h"

#include "engine/module/Vorbel.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/ModuleWiring.h"
#include "tests/fixtures/TestModules.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace kestro {
namespace midi_note_room_test {

using test::EventSource;
using test::FakeVorbelContext;
using test::linkModules;
using test::PortCounts;
using test::SinkModule;

constexpr std::size_t kRoom = MIDINoteRoom::kPortRoom;
constexpr std::uint64_t kBlock = 512;

MIDIEvent event(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, std::int32_t offset) {
    return MIDIEvent{.status = status, .data1 = data1, .data2 = data2, .offset = offset};
}

// A full block of controllers at offset 0, tagged in their value.
std::vector<MIDIEvent> controllers(std::size_t count, std::uint8_t tag) {
    return std::vector<MIDIEvent>(count, event(0xB0, 7, tag, 0));
}

std::size_t controllersIn(const std::vector<MIDIEvent>& events) {
    std::size_t n = 0;
    for (const MIDIEvent& e : events)
        n += e.status == 0xB0;
    return n;
}

// Note-offs, and note-ons of velocity 0.
std::size_t noteEndsIn(const std::vector<MIDIEvent>& events) {
    std::size_t n = 0;
    for (const MIDIEvent& e : events)
        n += (e.status & 0xF0) == 0x80 || ((e.status & 0xF0) == 0x90 && e.data2 == 0);
    return n;
}

// Two cables into one MIDI input, block after block: what the input holds
// after the last one, and that no block allocated on the way.
TEST(MIDINoteRoomTest, FullCablesIntoOneInputStayWithinItsRoomAndKeepEveryNoteOff) {
    struct Block {
        std::vector<MIDIEvent> first, second;
    };
    struct Case {
        const char* name;
        std::vector<Block> blocks;
        std::size_t controllers;  // how many the input holds at the end
        std::size_t noteEnds;
    };
    const Case cases[] = {
        {"two full cables: the first cable's events", {{controllers(kRoom, 1), controllers(kRoom, 2)}}, kRoom, 0},
        {"a flood leaves room for the note-off of a note that went through",
         {{{}, {event(0x90, 60, 100, 3)}}, {controllers(kRoom, 1), {event(0x80, 60, 0, 5)}}},
         kRoom - 1,
         1},
        {"a note-on of velocity 0 ends a note as a note-off does",
         {{{}, {event(0x91, 61, 90, 3)}}, {controllers(kRoom, 1), {event(0x91, 61, 0, 5)}}},
         kRoom - 1,
         1},
        {"a note-on dropped by a flood leaves no room taken",
         {{controllers(kRoom, 1), {event(0x90, 62, 100, 3)}}, {controllers(kRoom, 1), {event(0x80, 62, 0, 5)}}},
         kRoom,
         0},
    };
    std::uint64_t time = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeVorbelContext context{static_cast<std::int32_t>(kBlock)};
        EventSource x, y;
        SinkModule sink(PortCounts{.midiIn = 1});
        for (Vorbel* m : {static_cast<Vorbel*>(&x), static_cast<Vorbel*>(&y), static_cast<Vorbel*>(&sink)})
            ASSERT_TRUE(m->init(&context, context.getDSPInfo()));
        linkModules(x, 0, sink, 0);
        linkModules(y, 0, sink, 0);
        x.midi.reserve(kRoom);
        y.midi.reserve(kRoom);
        std::size_t allocations = 0;
        for (const Block& b : c.blocks) {
            x.midi = b.first;
            y.midi = b.second;
            const bool counting = test::AllocationCounter::available();
            test::AllocationCounter counter;
            sink.gatherInputs(time, true);
            if (counting)
                allocations += counter.count();
            time += kBlock;
        }
        const std::vector<MIDIEvent>& in = sink.midiInput(0);
        EXPECT_EQ(allocations, 0u);
        EXPECT_LE(in.size(), kRoom);
        EXPECT_EQ(controllersIn(in), c.controllers);
        EXPECT_EQ(noteEndsIn(in), c.noteEnds);
        // Cable order decides at one offset: the second cable's controllers
        // come only after all of the first cable's.
        for (std::size_t i = 0; i < in.size() && in[i].status == 0xB0; ++i)
            ASSERT_EQ(in[i].data2, 1) << i;
    }
}

TEST(MIDINoteRoomTest, AnOpenNoteHoldsItsPlaceUntilItEndsOrIsCleared) {
    MIDINoteRoom room;
    std::vector<MIDIEvent> to;
    to.reserve(kRoom);
    room.add(to, event(0x90, 60, 100, 0));
    room.add(to, event(0x90, 60, 100, 1));  // the same key again: still one place
    EXPECT_EQ(room.openNotes(), 1u);
    to.clear();
    room.append(to, controllers(kRoom, 1));
    EXPECT_EQ(to.size(), kRoom - 1);
    room.add(to, event(0x90, 64, 100, 2));  // no room for it and its end
    room.add(to, event(0x80, 64, 0, 3));    // the end of a note that did not go through
    EXPECT_EQ(to.size(), kRoom - 1);
    room.add(to, event(0x80, 60, 0, 4));
    EXPECT_EQ(to.size(), kRoom);
    EXPECT_EQ(room.openNotes(), 0u);

    room.add(to, event(0x90, 60, 100, 0));
    to.clear();
    room.clear();
    room.append(to, controllers(kRoom, 1));
    EXPECT_EQ(to.size(), kRoom);
}

} // namespace midi_note_room_test
} // namespace kestro
