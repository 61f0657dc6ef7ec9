/*
 * Checks the record of held notes that lets a module end them later. Events go in through
 * monitorEvent or monitorNote, and closeNotes writes one ending event for each key still held on a
 * channel and forgets it. A key is made of channel, note and cents deviation. The last tests cover
 * NaN deviations and the fixed room for keys.
 */
#include "engine/module/MIDINoteMonitor.h"

#include "tests/fixtures/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

namespace kestro {
namespace midi_note_monitor_test {

MIDIEvent event(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, float cents = 0.0f) {
    MIDIEvent e;
    e.status = status;
    e.data1 = data1;
    e.data2 = data2;
    e.cents = cents;
    return e;
}

using Closed = std::tuple<int, int, int, int, float>;  // status, note, velocity, offset, cents

// Closes a channel and flattens the events into tuples that can be compared. The default offset 7
// is unlike the events' other values, so the results show that it is passed through.
std::vector<Closed> close(MIDINoteMonitor& m, std::uint32_t channel, std::int32_t offset = 7) {
    std::vector<MIDIEvent> out;
    m.closeNotes(out, offset, channel);
    std::vector<Closed> result;
    for (const MIDIEvent& e : out)
        result.emplace_back(e.status, e.data1, e.data2, e.offset, e.cents);
    return result;
}

// Each case feeds its events to a new monitor and closes one channel. Ends are note-ons of
// velocity 0, sorted by note and then by cents: 60 at 0 cents comes before 60 at 50 cents.
// Repeated note-ons of one key are ended by a single note-off.
TEST(MIDINoteMonitorTest, HeldNotesAndTheirClosing) {
    struct Case {
        const char* what;
        std::vector<MIDIEvent> events;
        std::uint32_t channel;
        std::vector<Closed> closed;
    };
    const std::vector<Case> cases = {
        {"two note ons, one note off", {event(0x90, 60, 100), event(0x90, 60, 90), event(0x80, 60, 0)}, 0, {}},
        {"cents apart", {event(0x90, 60, 100, 50.0f), event(0x90, 60, 100)}, 0,
         {{0x90, 60, 0, 7, 0.0f}, {0x90, 60, 0, 7, 50.0f}}},
        {"key order", {event(0x90, 64, 1), event(0x90, 60, 1), event(0x90, 67, 1)}, 0,
         {{0x90, 60, 0, 7, 0.0f}, {0x90, 64, 0, 7, 0.0f}, {0x90, 67, 0, 7, 0.0f}}},
        {"other cents keeps it", {event(0x90, 60, 1), event(0x80, 60, 0, 1.0f)}, 0, {{0x90, 60, 0, 7, 0.0f}}},
        {"velocity 0 and 128 end notes", {event(0x90, 60, 1), event(0x90, 61, 1), event(0x90, 60, 0), event(0x90, 61, 128)}, 0, {}},
        {"channels apart", {event(0x90, 60, 1), event(0x81, 60, 0)}, 0, {{0x90, 60, 0, 7, 0.0f}}},
        {"on channel 2", {event(0x91, 62, 1)}, 1, {{0x91, 62, 0, 7, 0.0f}}},
        {"non-note events", {event(0xB0, 60, 1), event(0xE0, 1, 2), event(0xA0, 60, 3), event(0xF8, 0, 0), event(0x70, 60, 5)}, 0, {}},
        {"channel 16 does nothing", {event(0x90, 60, 1)}, 16, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MIDINoteMonitor m;
        for (const MIDIEvent& e : c.events)
            m.monitorEvent(e);
        EXPECT_EQ(close(m, c.channel), c.closed);
        // Closing also forgets, so a second call has nothing left to end.
        EXPECT_TRUE(close(m, c.channel).empty());
    }
}

TEST(MIDINoteMonitorTest, LooseNotes) {
    MIDINoteMonitor m;
    // The channel comes from the fourth argument, and the status must be a plain 0x90: 0x91 on
    // channel 0 is ignored, while 0x90 on channel 3 is held there.
    m.monitorNote(0x91, 60, 100, 0, 0.0f);
    EXPECT_EQ(m.heldCount(), 0u);
    m.monitorNote(0x90, 60, 100, 3, 0.0f);
    EXPECT_EQ(m.heldCount(3), 1u);
    m.monitorNote(0x90, 60, 0, 3, 0.0f);
    EXPECT_EQ(m.heldCount(), 0u);
}

// Every NaN deviation is one key: its note off finds it, however many notes
// come and go, and it closes after the keys of other deviations.
TEST(MIDINoteMonitorTest, NaNCentsAreOneKey) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    MIDINoteMonitor m(16, 8);
    // The monitor has room for 8 keys, so if the note-offs failed to find their NaN key, 300
    // rounds would leave keys held or notes dropped.
    for (int k = 0; k < 300; ++k) {
        m.monitorEvent(event(0x90, 60, 100, nan));
        m.monitorEvent(event(0x80, 60, 0, -nan));
    }
    EXPECT_EQ(m.heldCount(), 0u);
    EXPECT_EQ(m.dropped(), 0u);

    // Four note-ons make three keys, because nan and -nan share one.
    m.monitorEvent(event(0x90, 60, 100, nan));
    m.monitorEvent(event(0x90, 60, 100, 5.0f));
    m.monitorEvent(event(0x90, 60, 100, -nan));
    m.monitorEvent(event(0x90, 60, 100, -5.0f));
    std::vector<MIDIEvent> out;
    m.closeNotes(out, 0, 0);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].cents, -5.0f);
    EXPECT_EQ(out[1].cents, 5.0f);
    EXPECT_TRUE(std::isnan(out[2].cents));
}

// The room is fixed: a full monitor forgets nothing it holds, drops the new
// note and never allocates.
TEST(MIDINoteMonitorTest, FixedRoomWithoutAllocation) {
    MIDINoteMonitor m(16, 8);
    // Allocations are compared only where the counter works in this build.
    const bool counting = test::AllocationCounter::available();
    test::AllocationCounter counter;
    for (int note = 0; note < 20; ++note)
        m.monitorEvent(event(0x90, static_cast<std::uint8_t>(note), 1));
    EXPECT_EQ(m.heldCount(), 8u);
    // Of 20 different notes the first 8 are held and the other 12 are counted as dropped.
    EXPECT_EQ(m.dropped(), 12u);
    m.monitorEvent(event(0x80, 3, 0));
    m.forgetAll();
    if (counting) {
        EXPECT_EQ(counter.count(), 0u);
    }
}

} // namespace midi_note_monitor_test
} // namespace kestro
