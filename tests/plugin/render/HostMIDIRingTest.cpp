/*
 * Checks the ring that carries host MIDI records from a producing thread to a consuming one.
 * push() adds a record or refuses it when the ring is full, and drainInto() hands everything
 * waiting to a list in order. clear() empties the ring at once, while requestClear() only marks a
 * place, and the next drain drops what lies before it except records that end a note or a hold.
 * The records carry their sequence number as offset, which is how the tests see loss and order.
 */
#include "plugin/render/HostMIDIRing.h"
#include "tests/fixtures/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iterator>
#include <thread>

namespace kestro {
namespace host_midi_ring_test {

// The offset identifies the record; channel and key just vary with n, so note(1) has status 0x91.
// The velocity is 1 and not 0, because a note-on with velocity 0 ends a note and would survive a
// clear request.
HostMIDIRecord note(std::int32_t n) {
    return HostMIDIRecord::fromHost(0x90, static_cast<std::uint8_t>(n % 16), static_cast<std::uint8_t>(n % 128), 1,
                                    n);
}

TEST(HostMIDIRing, HoldsAtMost1023AndDropsTheRestWithOneLineEach) {
    test::LogCapture log;
    HostMIDIRing ring;
    HostMIDIList out;
    out.reserve(2048);
    // Filled on another thread, as the host's MIDI delivery does.
    std::atomic<int> accepted{0};
    std::thread producer([&] {
        for (int n = 0; n < 1023; ++n)
            accepted += ring.push(note(n)) ? 1 : 0;
    });
    // After the join nothing is being pushed any more, so the size and the log can be compared
    // exactly.
    producer.join();
    EXPECT_EQ(accepted.load(), 1023);
    EXPECT_EQ(ring.size(), 1023u);
    EXPECT_TRUE(log.entries().empty());

    // The ring is full with 1023 records; the next one is refused, logged once, and leaves the
    // waiting ones untouched.
    EXPECT_FALSE(ring.push(note(1023)));
    EXPECT_EQ(log.count("MIDI QUEUE ERROR"), 1u);
    EXPECT_TRUE(log.containsError("MIDI QUEUE ERROR"));

    EXPECT_EQ(ring.drainInto(out), 1023u);
    ASSERT_EQ(out.size(), 1023u);
    for (int n = 0; n < 1023; ++n)
        ASSERT_EQ(out[static_cast<std::size_t>(n)].offset, n) << "order";
    EXPECT_EQ(out[1].status, 0x91);

    // Room again after draining, across the wrap of the indices.
    EXPECT_TRUE(ring.push(note(5000)));
    out.clear();
    EXPECT_EQ(ring.drainInto(out), 1u);
    EXPECT_EQ(out[0].offset, 5000);
    EXPECT_EQ(ring.drainInto(out), 0u);
}

TEST(HostMIDIRing, ProducerAndConsumerRunTogether) {
    HostMIDIRing ring;
    constexpr int kEvents = 100000;
    bool pushedAll = true;
    std::thread producer([&] {
        // Waits for room instead of dropping: only the consumer makes room.
        for (int n = 0; n < kEvents; ++n) {
            // Only this thread adds records, so the size can only shrink between this check and
            // the push, and the push must succeed.
            while (ring.size() >= HostMIDIRing::kSlots - 1)
                std::this_thread::yield();
            // The push stands first so that it runs in every pass; the other way round, one
            // failure would skip all later pushes and the consumer would wait for them forever.
            pushedAll = ring.push(note(n)) && pushedAll;
        }
    });
    HostMIDIList out;
    out.reserve(4096);
    int expected = 0;
    bool inOrder = true;
    while (expected < kEvents) {
        out.clear();
        ring.drainInto(out);
        for (const HostMIDIRecord& r : out)
            inOrder = inOrder && r.offset == expected++;
        if (out.empty())
            std::this_thread::yield();
    }
    // The join also makes pushedAll, a plain bool written by the producer, readable here.
    producer.join();
    EXPECT_TRUE(pushedAll);
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(expected, kEvents);
}

TEST(HostMIDIRing, ClearEmptiesIt) {
    HostMIDIRing ring;
    for (int n = 0; n < 10; ++n)
        ring.push(note(n));
    ring.clear();
    HostMIDIList out;
    EXPECT_EQ(ring.drainInto(out), 0u);
    EXPECT_EQ(ring.size(), 0u);
}

// A reset on a third thread asks the consumer to drop what came before it.
TEST(HostMIDIRing, AClearRequestDropsOnlyWhatCameBeforeIt) {
    struct Case {
        const char* name;
        int before;  // pushed and drained first, to move the counts
        int dropped;
        int kept;
    };
    // In the third row 1000 records have already passed through, so the 40 dropped ones run from
    // count 1000 to 1039 and cross the end of the slots.
    const Case cases[] = {
        {"empty", 0, 0, 3},
        {"some before", 0, 5, 2},
        {"across the slot wrap", 1000, 40, 30},
        {"nothing after", 10, 7, 0},
    };
    for (const Case& c : cases) {
        HostMIDIRing ring;
        HostMIDIList out;
        out.reserve(2048);
        for (int n = 0; n < c.before; ++n)
            ring.push(note(n));
        ring.drainInto(out);
        out.clear();
        // Offsets from 100 are to be dropped and those from 2000 kept, so a wrong survivor shows
        // by its number.
        for (int n = 0; n < c.dropped; ++n)
            ring.push(note(100 + n));
        // Nothing is removed yet: the consumer applies the request in its next drain, so records
        // pushed in between are kept.
        ring.requestClear();
        for (int n = 0; n < c.kept; ++n)
            ring.push(note(2000 + n));
        EXPECT_EQ(ring.drainInto(out), static_cast<std::size_t>(c.kept)) << c.name;
        for (int n = 0; n < static_cast<int>(out.size()); ++n)
            EXPECT_EQ(out[static_cast<std::size_t>(n)].offset, 2000 + n) << c.name;
        EXPECT_EQ(ring.size(), 0u) << c.name;
        // Taken once: the next records stay.
        ring.push(note(4000));
        out.clear();
        EXPECT_EQ(ring.drainInto(out), 1u) << c.name;
    }
}

// What a reset drops keeps the records that end a note or a hold, in
// their order, before what came after the reset.
TEST(HostMIDIRing, AClearRequestKeepsTheEndsOfNotes) {
    HostMIDIRing ring;
    HostMIDIList out;
    out.reserve(64);
    // Across the slot wrap.
    for (int n = 0; n < 1020; ++n)
        ring.push(note(n));
    ring.drainInto(out);
    out.clear();
    struct Sent {
        std::uint8_t status, data1, data2;
        bool ends;
    };
    // What counts as an end: a note-off, a note-on with velocity 0, a pedal (64 or 66) below 64,
    // and controllers 120, 121 and 123. The pedal at 63 tests the edge of that range; a pressed
    // pedal, volume, pressure and bend are dropped.
    const Sent before[] = {
        {0x90, 60, 100, false}, {0x80, 60, 0, true},    {0x93, 61, 0, true},     {0xB0, 64, 0, true},
        {0xB0, 64, 127, false}, {0xB1, 66, 63, true},    {0xB0, 7, 90, false},    {0xB2, 120, 0, true},
        {0xB0, 121, 0, true},   {0xBF, 123, 0, true},    {0xA0, 60, 5, false},    {0xE0, 0, 64, false},
    };
    for (std::size_t k = 0; k < std::size(before); ++k) {
        const Sent& e = before[k];
        // The table index becomes the offset, so the comparison below also proves the order and
        // that the drain leaves offsets alone.
        ring.push(HostMIDIRecord::fromHost(e.status & 0xF0, e.status & 0x0F, e.data1, e.data2,
                                           static_cast<std::int32_t>(k)));
    }
    ring.requestClear();
    ring.push(note(500));
    HostMIDIList expected;
    for (std::size_t k = 0; k < std::size(before); ++k)
        if (before[k].ends)
            expected.push_back(HostMIDIRecord::fromHost(before[k].status & 0xF0, before[k].status & 0x0F,
                                                        before[k].data1, before[k].data2,
                                                        static_cast<std::int32_t>(k)));
    expected.push_back(note(500));
    // Seven ends from the table and the one note pushed after the request make eight.
    EXPECT_EQ(ring.drainInto(out), expected.size());
    ASSERT_EQ(out.size(), expected.size());
    for (std::size_t k = 0; k < out.size(); ++k) {
        EXPECT_EQ(out[k].status, expected[k].status) << k;
        EXPECT_EQ(out[k].data1, expected[k].data1) << k;
        EXPECT_EQ(out[k].data2, expected[k].data2) << k;
        EXPECT_EQ(out[k].offset, expected[k].offset) << k;
    }
    EXPECT_EQ(ring.size(), 0u);
}

// An initialisation after a reset starts from an empty ring that keeps
// what comes next.
TEST(HostMIDIRing, ClearForgetsAClearRequest) {
    HostMIDIRing ring;
    HostMIDIList out;
    for (int n = 0; n < 4; ++n)
        ring.push(note(n));
    ring.requestClear();
    // The request has to go together with the records, or it would still be pending when the next
    // two arrive.
    ring.clear();
    for (int n = 0; n < 2; ++n)
        ring.push(note(10 + n));
    ASSERT_EQ(ring.drainInto(out), 2u);
    EXPECT_EQ(out[0].offset, 10);
    EXPECT_EQ(out[1].offset, 11);
    EXPECT_EQ(ring.size(), 0u);
}

} // namespace host_midi_ring_test
} // namespace kestro
