// The MIDI device modules with their other threads running at the same
// time: a peer emitting while the render thread drains, and controller
// changes from another thread while blocks send and the send thread hands
// the messages to the backend. Meant for the thread build too.

#include "tests/modules/mididevice/MIDIDeviceFixture.h"

#include <thread>

namespace kestro::test {
namespace {

using MIDIDeviceStressTest = MIDIDeviceFixture;

TEST_F(MIDIDeviceStressTest, RecordsArriveWhileTheRingIsDrained) {
    MIDIDevice& m = input(64);
    constexpr int kPackets = 20000;
    std::atomic<bool> done{false};
    std::thread peer([&] {
        for (int i = 0; i < kPackets; ++i) {
            const std::uint8_t note[] = {0x90, static_cast<std::uint8_t>(i % 128), 0x40};
            midi().emit(keys, note, sizeof note, 1000);
            if (i % 1000 == 0) {
                const std::uint8_t sysex[] = {0xF0, 0x01, 0x02, 0xF7};
                midi().emit(keys, sysex, sizeof sysex, 1000);
            }
        }
        done = true;
    });
    std::size_t drained = 0, sysexBytes = 0;
    for (std::uint64_t t = 0; !done || m.getDriver()->hasRecords(); t += 64) {
        m.clockTick(t, true);
        std::vector<MIDIEvent> events;
        m.getMIDIOutput(&m.getChannels(DirectionOutput)[0], t, events);
        drained += events.size();
        std::size_t size = 0;
        m.getDeviceEvents(size);
        sysexBytes += size;
    }
    peer.join();
    EXPECT_EQ(drained + m.getDriver()->droppedRecords(), static_cast<std::size_t>(kPackets));
    EXPECT_GT(drained, 0u);
    EXPECT_EQ(sysexBytes % 4, 0u);
}

TEST_F(MIDIDeviceStressTest, ControllerChangesFromAnotherThreadWhileBlocksSend) {
    MIDIDevice& m = output(64);
    sourceInto(m).midi = {makeMIDIEvent(0x90, 60, 100, 0)};
    std::atomic<bool> done{false};
    std::thread changer([&] {
        for (int round = 0; round < 2000; ++round)
            for (std::int32_t id = 0; id < 16; ++id) {
                Parameter* p = m.getParameter(id * 128 + 7);
                m.setParameter(p, (round % 128) / 127.0);
                m.parameterChanged(id * 128 + 7, p);
            }
        done = true;
    });
    std::uint64_t t = 0;
    while (!done) {
        now.store(1'000'000'000ull + t);
        m.clockTick(t, false);
        t += 64;
        // Blocks come far faster than the sample rate here: the send thread
        // catches up after each, as it does between real blocks, so no
        // message finds the queue full.
        MIDIDriver::flushSends();
    }
    changer.join();
    // What is left is sent by the next block.
    m.clockTick(t, false);
    MIDIDriver::flushSends();
    bool sawLast = false;
    for (const SentMessage& s : peer.got) {
        for (std::size_t b = 1; b < s.bytes.size(); ++b)
            ASSERT_LE(s.bytes[b], 127);
        sawLast = sawLast || (s.bytes.size() == 3 && s.bytes[0] == 0xBF && s.bytes[1] == 7 && s.bytes[2] == 1999 % 128);
    }
    EXPECT_EQ(m.getDriver()->droppedSends(), 0u);
    EXPECT_TRUE(sawLast);
}

} // namespace
} // namespace kestro::test
