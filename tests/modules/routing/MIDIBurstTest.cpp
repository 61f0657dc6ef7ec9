// A thousand MIDI events in one block through the routing family's MIDI
// modules: once the output lists have grown to the burst, the next bursts
// allocate nothing (held notes, note maps and tracking live in fixed room).

#include "modules/routing/MIDIDummy.h"
#include "modules/routing/MIDIInputSelector.h"
#include "modules/routing/MIDIMatrix2.h"
#include "modules/routing/MIDIOutputSelector.h"
#include "modules/routing/MIDISplitter.h"
#include "modules/routing/MIDISwitcher2.h"

#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/MIDIModuleDriver.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kestro {
namespace midi_burst_test {

std::vector<MIDIEvent> burst(std::uint8_t salt) {
    std::vector<MIDIEvent> events;
    for (int k = 0; k < 1000; ++k) {
        const auto channel = static_cast<std::uint8_t>(k % 16);
        const auto note = static_cast<std::uint8_t>((k * 7 + salt) % 128);
        const std::uint8_t kinds[] = {0x90, 0x80, 0xB0, 0xC0, 0x90};
        MIDIEvent e = test::midiEvent(static_cast<std::uint8_t>(kinds[k % 5] | channel), note,
                                      static_cast<std::uint8_t>(k % 3 ? 100 : 64), k % 64);
        e.cents = static_cast<float>(k % 4);
        events.push_back(e);
    }
    return events;
}

template <class M, class... Args>
std::size_t allocationsOfSecondBurst(Args... args) {
    test::MIDIDriven<M> m(args...);
    m.setAllAudio(std::vector<double>(static_cast<std::size_t>(m.blockSize()), 1.0));  // selectors: the first port
    for (std::int32_t id : {0, 1, 2})
        if (id < 2 && m.getParameter(id))
            m.set(id, 1);
    m.input() = burst(0);
    m.runHeld();
    m.input() = burst(0);
    m.runHeld();
    m.input() = burst(0);
    test::AllocationCounter counter;
    m.runHeld();
    return counter.count();
}

TEST(MIDIBurstTest, ThousandEventsAllocateNothingOnceWarm) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocation counting unavailable";
    EXPECT_EQ(allocationsOfSecondBurst<MIDIMatrix2>(16), 0u);
    EXPECT_EQ(allocationsOfSecondBurst<MIDISplitter>(), 0u);
    EXPECT_EQ(allocationsOfSecondBurst<MIDISwitcher2>(16), 0u);
    EXPECT_EQ(allocationsOfSecondBurst<MIDIDummy>(false), 0u);
    EXPECT_EQ(allocationsOfSecondBurst<MIDIOutputSelector>(8u), 0u);
    EXPECT_EQ(allocationsOfSecondBurst<MIDIInputSelector>(8u), 0u);
}

} // namespace midi_burst_test
} // namespace kestro
