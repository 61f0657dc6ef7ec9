#include "plugin/render/HostMIDIRing.h"
#include "tests/fixtures/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kestro {
namespace host_midi_ring_test {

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
    producer.join();
    EXPECT_EQ(accepted.load(), 1023);
    EXPECT_EQ(ring.size(), 1023u);
    EXPECT_TRUE(log.entries().empty());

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
            while (ring.size() >= HostMIDIRing::kSlots - 1)
                std::this_thread::yield();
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
        for (int n = 0; n < c.dropped; ++n)
            ring.push(note(100 + n));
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

// An initialisation after a reset starts from an empty ring that keeps
// what comes next.
TEST(HostMIDIRing, ClearForgetsAClearRequest) {
    HostMIDIRing ring;
    HostMIDIList out;
    for (int n = 0; n < 4; ++n)
        ring.push(note(n));
    ring.requestClear();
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
