/*
 * Checks the byte layout and the limits of packet lists built through MIDIPackets. init gives the
 * first write position, and each add takes the position returned by the previous one; a null
 * return means the packet was refused and the list is unchanged.
 */
#include "platform/au/MIDIPackets.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestro::au {
namespace midi_packets_test {

TEST(MIDIPackets, PacketsFollowOneAnotherWithoutPadding) {
    alignas(8) unsigned char storage[64];
    auto* list = reinterpret_cast<MIDIPacketList*>(storage);
    MIDIPacket* p = MIDIPackets::init(list);
    const UInt8 note[] = {0x90, 60, 100};
    const UInt8 clock[] = {0xF8};
    p = MIDIPackets::add(list, sizeof storage, p, 17, 3, note);
    ASSERT_NE(p, nullptr);
    p = MIDIPackets::add(list, sizeof storage, p, 40, 1, clock);
    ASSERT_NE(p, nullptr);
    // Four bytes of count, ten of time stamp and length, then three of data: the second packet
    // starts at byte 17, unaligned. add returns the packet it just wrote, not the place after it.
    EXPECT_EQ(reinterpret_cast<unsigned char*>(p) - storage, 4 + 10 + 3);
    ASSERT_EQ(list->numPackets, 2u);

    const MIDIPacket* first = list->packet;
    EXPECT_EQ(MIDIPackets::timeStamp(first), 17u);
    EXPECT_EQ(MIDIPackets::length(first), 3u);
    EXPECT_EQ(MIDIPackets::data(first)[1], 60);
    const MIDIPacket* second = MIDIPackets::next(first);
    EXPECT_EQ(MIDIPackets::timeStamp(second), 40u);
    EXPECT_EQ(MIDIPackets::data(second)[0], 0xF8);

    const std::vector<UInt8> big(40, 0x10);
    // The list ends at 17 + 10 + 1 = 28 bytes; another 10 + 40 would make 78, over the 64
    // available.
    EXPECT_EQ(MIDIPackets::add(list, sizeof storage, p, 50, big.size(), big.data()), nullptr) << "no room";
    EXPECT_EQ(MIDIPackets::add(list, sizeof storage, p, 50, 0, clock), nullptr);
    EXPECT_EQ(list->numPackets, 2u);
}

TEST(MIDIPackets, AFullPacketFitsTheStandardList) {
    MIDIPacketList list;
    MIDIPacket* p = MIDIPackets::init(&list);
    const std::vector<UInt8> bytes(256, 0x7F);
    EXPECT_NE(MIDIPackets::add(&list, sizeof list, p, 0, bytes.size(), bytes.data()), nullptr);
    const std::vector<UInt8> tooMany(257, 0x7F);
    MIDIPacket* q = MIDIPackets::init(&list);
    // The stated size is large enough, so only the limit of 256 data bytes can cause the refusal.
    EXPECT_EQ(MIDIPackets::add(&list, 100000, q, 0, tooMany.size(), tooMany.data()), nullptr);
}

} // namespace midi_packets_test
} // namespace kestro::au
