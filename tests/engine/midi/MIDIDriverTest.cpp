/*
 * Runs the MIDI driver against a virtual backend, so that packets, endpoints and times are chosen
 * by the test and no hardware is needed. For input, a peer emits packets into a source, the driver
 * splits them into short records and system exclusive bytes, and the helpers drain both for
 * comparison. For output, queued sends reach a listening peer once they are flushed. The remaining
 * cases follow the device table and the driver's own ports through init, close and endpoint
 * changes. Driver, backend and preferences are shared state, so set-up and tear-down reset them
 * around each case.
 */
#include "engine/device/DeviceManager.h"
#include "engine/midi/MIDIDriver.h"
#include "platform/midi/MIDIPacketReceiver.h"
#include "platform/midi/MIDISystem.h"
#include "platform/midi/VirtualMIDIBackend.h"
#include "platform/prefs/Preferences.h"
#include "tests/fixtures/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kestro::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// What a peer listening to a destination receives.
class PeerListener : public MIDIPacketReceiver {
public:
    struct Packet {
        Bytes bytes;
        std::uint64_t stamp;
    };
    void receivePacket(std::int32_t, const std::uint8_t* bytes, std::size_t count, std::uint64_t stamp) override {
        // The bytes are copied so that a packet can still be compared after the flush that
        // delivered it has returned.
        packets.push_back({Bytes(bytes, bytes + count), stamp});
    }
    std::vector<Packet> packets;
};

class MIDIDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Preferences are cleared before the driver is configured. The 4 asks for four input and
        // four output ports, the eight that init adds to the device table.
        Preferences::resetForTests();
        ::kestro::MIDIDriver::configure(MIDIDriverConfig::standard("", 4));
    }
    void TearDown() override {
        // Order matters here: the opened driver goes first, while the MIDI system it was opened on
        // still exists, and that system is released only after the driver has closed. The empty
        // configuration keeps the four ports of this fixture from reaching a later test.
        opened.reset();
        DeviceManager::release();
        ::kestro::MIDIDriver::close();
        ::kestro::MIDIDriver::configure({});
        MIDISystem::release();
        Preferences::resetForTests();
    }
    static VirtualMIDIBackend& midi() { return MIDISystem::virtualBackend(); }

    // An active input driver on a source a peer emits into.
    ::kestro::MIDIDriver& input() {
        // The id is kept in the fixture because emit() sends to it, so this must run before the
        // first emit(). Call it once per test: a second call would replace the opened driver and
        // leave the earlier reference dangling.
        source = midi().createEndpoint("Keys", true, false, "usb");
        ::kestro::MIDIDriver::init();
        opened = ::kestro::MIDIDriver::openEndpoint(source);
        EXPECT_NE(opened, nullptr);
        opened->setActive(true);
        return *opened;
    }
    void emit(const Bytes& packet, std::uint64_t stamp = 1000) {
        midi().emit(source, packet.data(), packet.size(), stamp);
    }
    // Drains the waiting records, so a second call returns only what has arrived since. A record
    // has four bytes, with zeros behind a short message: a clock byte reads F8 0 0 0. The times
    // are appended to the fixture's list, which a caller that reads several batches has to clear
    // itself.
    std::vector<Bytes> records(::kestro::MIDIDriver& driver) {
        std::vector<Bytes> out;
        MIDIInputRecord r;
        while (driver.nextRecord(r)) {
            out.push_back(Bytes(r.bytes, r.bytes + 4));
            times.push_back(r.time);
        }
        return out;
    }
    Bytes sysex(::kestro::MIDIDriver& driver) {
        // The buffer starts at full capacity and is then cut to the count that was taken. Taking
        // also empties the driver's store, which lets one driver serve several cases.
        Bytes out(::kestro::MIDIDriver::kSysexCapacity);
        out.resize(driver.takeSysex(out.data(), out.size()));
        return out;
    }

    LogCapture log;
    std::int32_t source = -1;
    std::unique_ptr<::kestro::MIDIDriver> opened;
    std::vector<std::uint64_t> times;
};

TEST_F(MIDIDriverTest, PacketsBecomeRecordsAndSystemExclusiveChunks) {
    struct Case {
        const char* what;
        std::vector<Bytes> packets;
        std::vector<Bytes> records;
        Bytes sysex;
    };
    // The expected system exclusive bytes are one run, joined across packets and messages with no
    // mark between them. In the case over three packets, F0 01, then 02 03, then 04 F7 make one
    // message of six bytes, and C1 05 behind the F7 becomes a record of its own. A message cut
    // short is kept as it stands, without an F7 being added.
    const std::vector<Case> cases = {
        {"two messages share the packet's time", {{0x90, 0x3C, 0x64, 0x80, 0x3C, 0x00}},
         {{0x90, 0x3C, 0x64, 0}, {0x80, 0x3C, 0x00, 0}}, {}},
        {"a closed message, then a clock byte", {{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7, 0xF8}},
         {{0xF8, 0, 0, 0}}, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}},
        {"a message over three packets", {{0xF0, 0x01}, {0x02, 0x03}, {0x04, 0xF7, 0xC1, 0x05}},
         {{0xC1, 0x05, 0, 0}}, {0xF0, 0x01, 0x02, 0x03, 0x04, 0xF7}},
        {"a packet of F7 alone closes", {{0xF0, 0x11}, {0xF7}, {0xB0, 0x07, 0x40}},
         {{0xB0, 0x07, 0x40, 0}}, {0xF0, 0x11, 0xF7}},
        {"a status byte behind a closed message pushes no empty one", {{0xF0, 0xF7, 0x90, 0x40, 0x10}},
         {{0x90, 0x40, 0x10, 0}}, {0xF0, 0xF7}},
        {"data bytes beyond the fourth are dropped", {{0xA0, 1, 2, 3, 4, 5}}, {{0xA0, 1, 2, 3}}, {}},
        {"data bytes without a status byte make nothing", {{0x10, 0x20, 0x90, 0x30, 0x40}},
         {{0x90, 0x30, 0x40, 0}}, {}},
        {"a status byte in the next packet ends a message cut short", {{0xF0, 0x43, 0x10}, {0x90, 0x3C, 0x64}},
         {{0x90, 0x3C, 0x64, 0}}, {0xF0, 0x43, 0x10}},
        {"a status byte in the same packet ends it too", {{0xF0, 0x43, 0x10, 0x80, 0x3C, 0x00}},
         {{0x80, 0x3C, 0x00, 0}}, {0xF0, 0x43, 0x10}},
        {"an F0 ends the open message and starts the next", {{0xF0, 0x01}, {0xF0, 0x02, 0xF7, 0xC2, 0x03}},
         {{0xC2, 0x03, 0, 0}}, {0xF0, 0x01, 0xF0, 0x02, 0xF7}},
        {"a clock byte inside a message is its own and the message goes on",
         {{0xF0, 0x01, 0xF8, 0x02}, {0xFE}, {0x03, 0xF7}},
         {{0xF8, 0, 0, 0}, {0xFE, 0, 0, 0}}, {0xF0, 0x01, 0x02, 0x03, 0xF7}},
    };
    ::kestro::MIDIDriver& driver = input();
    // All cases run through the same driver, so each has to leave no message open. Otherwise the
    // stray data bytes 10 20 of a later case would be taken as part of that message instead of
    // being dropped.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        times.clear();
        for (const Bytes& p : c.packets)
            emit(p, 777);
        EXPECT_EQ(records(driver), c.records);
        EXPECT_EQ(sysex(driver), c.sysex);
        for (std::uint64_t t : times)
            EXPECT_EQ(t, 777u);
    }
}

TEST_F(MIDIDriverTest, AnInactiveDriverKeepsNothing) {
    ::kestro::MIDIDriver& driver = input();
    // The helper hands the driver over active, so it is switched off before anything is emitted.
    // Short messages and system exclusive bytes are stored apart, hence one packet and one check
    // for each.
    driver.setActive(false);
    emit({0x90, 0x3C, 0x64, 0x80, 0x3C, 0x00});
    emit({0xF0, 0x01, 0xF7});
    EXPECT_TRUE(records(driver).empty());
    EXPECT_TRUE(sysex(driver).empty());
}

TEST_F(MIDIDriverTest, APacketWithoutTimeIsStampedOnArrival) {
    ::kestro::MIDIDriver& driver = input();
    // A stamp of 0 means that the packet brought no time. The arrival time is not known in
    // advance, so the test asks only that it is no longer 0.
    emit({0xF8}, 0);
    ASSERT_EQ(records(driver).size(), 1u);
    EXPECT_NE(times[0], 0u);
}

// A full lap must not read as empty: the 4096th waiting record is dropped.
TEST_F(MIDIDriverTest, TheRingKeepsAtMost4095RecordsAndCountsTheRest) {
    ::kestro::MIDIDriver& driver = input();
    // One record is sent for each of the 4096 slots. The counter is split over two data bytes to
    // keep both below 0x80, where they would read as status bytes: record 4094 carries 126 and 31.
    for (int i = 0; i < MIDIInputRing::kSlots; ++i)
        emit({0xB0, static_cast<std::uint8_t>(i % 128), static_cast<std::uint8_t>((i / 128) % 128)});
    EXPECT_EQ(driver.droppedRecords(), 1u);
    const std::vector<Bytes> got = records(driver);
    ASSERT_EQ(got.size(), 4095u);
    // The values run in order from 0, so the record lost was the newest. Had the oldest been
    // overwritten, the first value here would be 1.
    for (int i = 0; i < 4095; ++i)
        ASSERT_EQ(got[static_cast<std::size_t>(i)][1], i % 128) << i;
    // Draining makes room again, so a full ring does not stop later input.
    emit({0xF8});
    EXPECT_EQ(records(driver).size(), 1u);
}

TEST_F(MIDIDriverTest, ASystemExclusiveAppendThatWouldOverflowIsRefusedWhole) {
    ::kestro::MIDIDriver& driver = input();
    // The message is left open at 65530 bytes. Six more would make 65536 and are refused without
    // keeping even the part that fits. The refusal does not close the message: the next five
    // bytes, which have no F0 of their own, still join it and fill the store to exactly 65535.
    Bytes big(65530, 0x01);
    big.front() = 0xF0;
    emit(big);
    emit({0x02, 0x03, 0x04, 0x05, 0x06, 0x07});  // 65536 in all: refused
    EXPECT_TRUE(log.contains("Major error not enough space in sysex temporary buffer!"));
    emit({0x02, 0x03, 0x04, 0x05, 0xF7});  // 65535: taken
    const Bytes held = sysex(driver);
    ASSERT_EQ(held.size(), 65535u);
    EXPECT_EQ(held[65530], 0x02);
    EXPECT_EQ(held.back(), 0xF7);
}

TEST_F(MIDIDriverTest, MessageLengthsFollowTheStatusByte) {
    // The length counts the status byte itself. Program change and channel pressure (C and D) have
    // one data byte, the other channel messages two. F0 counts as 1, since its real length depends
    // on where the message ends, and 0x10, which is no status byte, falls to 3.
    const std::vector<std::pair<std::uint8_t, std::size_t>> cases = {
        {0xC5, 2}, {0xD0, 2}, {0xF1, 2}, {0xF3, 2}, {0xF8, 1}, {0xF0, 1}, {0xF4, 1}, {0xFF, 1},
        {0xE0, 3}, {0x90, 3}, {0xB3, 3}, {0xF2, 3}, {0x10, 3},
    };
    for (const auto& [status, length] : cases)
        EXPECT_EQ(::kestro::MIDIDriver::messageLength(status), length) << std::hex << int(status);
}

TEST_F(MIDIDriverTest, SendsArriveStampedAtTheirOffsetOnceFlushed) {
    const std::int32_t synth = midi().createEndpoint("Synth", false, true, "usb");
    PeerListener peer;
    midi().listenToDestination(synth, &peer);
    ::kestro::MIDIDriver::init();
    auto driver = ::kestro::MIDIDriver::openEndpoint(synth);
    ASSERT_NE(driver, nullptr);
    // A stamp is the block's start plus offset × (1 / block size) × block length in seconds.
    // Offset 480 gives 480 / 512 × 512 / 48000 = 0.01 s, which is 10,000,000 ns after the start.
    const double blockSeconds = 512.0 / 48000.0;
    // The third byte, 0x99, must not arrive: a C5 message is two bytes long, so only C5 10 is
    // sent.
    driver->send(0xC5, 0x10, 0x99, 0, 5'000'000'000ull, 1.0 / 512, blockSeconds);
    driver->send(0xF8, 0, 0, 24, 5'000'000'000ull, 1.0 / 512, blockSeconds);
    driver->send(0xE0, 0x00, 0x40, 480, 5'000'000'000ull, 1.0 / 512, blockSeconds);
    ::kestro::MIDIDriver::flushSends();
    ASSERT_EQ(peer.packets.size(), 3u);
    EXPECT_EQ(peer.packets[0].bytes, (Bytes{0xC5, 0x10}));
    EXPECT_EQ(peer.packets[0].stamp, 5'000'000'000ull);
    EXPECT_EQ(peer.packets[1].bytes, (Bytes{0xF8}));
    EXPECT_EQ(peer.packets[1].stamp, 5'000'500'000ull);  // 24 / 48000 s
    EXPECT_EQ(peer.packets[2].bytes, (Bytes{0xE0, 0x00, 0x40}));
    EXPECT_EQ(peer.packets[2].stamp, 5'010'000'000ull);
    // The backend was given a pointer to a listener on this function's stack, so it has to be
    // withdrawn before the function returns.
    midi().stopListening(synth, &peer);
}

TEST_F(MIDIDriverTest, InitMakesTheOwnPortsNumberedFromTheBase) {
    const std::int32_t keys = midi().createEndpoint("Keys", true, false, "usb");
    ::kestro::MIDIDriver::init();
    const std::vector<MIDIDeviceInfo> devices = ::kestro::MIDIDriver::devices();
    // One endpoint that was there already, then four own inputs and four own outputs, in that
    // order.
    ASSERT_EQ(devices.size(), 9u);
    EXPECT_EQ(devices[0].id, keys);
    EXPECT_EQ(devices[0].name, "Keys");
    EXPECT_EQ(devices[0].isInput, 1u);
    const std::int32_t base = MIDIDriverConfig::kBaseUniqueId;
    for (int i = 0; i < 8; ++i) {
        const MIDIDeviceInfo& d = devices[static_cast<std::size_t>(i + 1)];
        SCOPED_TRACE(i);
        EXPECT_EQ(d.interfaceName, "virtual");
        // The number in the name starts again with the outputs, while the unique id keeps
        // counting. For i = 5 the port is an output whose name ends in 2 and whose id is base + 5.
        EXPECT_EQ(d.name, "Vorbel AU  " + std::to_string(i % 4 + 1));
        EXPECT_EQ(d.isInput, i < 4 ? 1u : 0u);
        EXPECT_TRUE(d.hasUniqueId);
        EXPECT_EQ(d.uniqueId, base + i);
        EXPECT_NE(::kestro::MIDIDriver::findVirtualDriver(d.id), nullptr);
    }
    // Only the driver's own ports have a virtual driver; an endpoint made by someone else is in
    // the table but gives null here.
    EXPECT_EQ(::kestro::MIDIDriver::findVirtualDriver(keys), nullptr);
    EXPECT_TRUE(log.contains("using MIDI Client name: Kestro Vorbel AU"));
    EXPECT_EQ(midi().getClientName(), "Kestro Vorbel AU");
    // Closing takes the ports away again.
    ::kestro::MIDIDriver::close();
    std::vector<MIDIEndpointInfo> left;
    midi().getEndpoints(left);
    EXPECT_EQ(left.size(), 1u);
}

TEST_F(MIDIDriverTest, ATakenUniqueIdRaisesTheBaseForThatPortAndTheLaterOnes) {
    const std::int32_t other = midi().createEndpoint("Other", true, false, "usb");
    const std::int32_t base = MIDIDriverConfig::kBaseUniqueId;
    // The third port would get this id. Ports 0 and 1 are numbered by then and keep base and base
    // + 1; port 2 finds its id taken, the base rises by 32, and it gets base + 34. The later ports
    // count on from the raised base, which also stays the current one afterwards.
    ASSERT_EQ(midi().setUniqueId(other, base + 2), MIDIBackend::UniqueIdAnswer::Set);
    ::kestro::MIDIDriver::init();
    std::vector<std::int32_t> ids;
    for (const MIDIDeviceInfo& d : ::kestro::MIDIDriver::devices())
        if (d.interfaceName == "virtual")
            ids.push_back(d.uniqueId);
    const std::vector<std::int32_t> expected = {base,          base + 1,      base + 32 + 2, base + 32 + 3,
                                                base + 32 + 4, base + 32 + 5, base + 32 + 6, base + 32 + 7};
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(::kestro::MIDIDriver::currentBaseUniqueId(), base + 32);
}

TEST_F(MIDIDriverTest, SetUpReportsChangeTheTableButNotForTheOwnPorts) {
    ::kestro::MIDIDriver::init();
    const std::size_t own = ::kestro::MIDIDriver::devices().size();
    // The endpoint appears after init, so the table can hold it only because the driver acts on
    // the backend's report. No instance or idle call is involved, unlike the way to the device
    // manager.
    const std::int32_t added = midi().createEndpoint("Late", false, true, "usb");
    MIDIDeviceInfo info;
    ASSERT_TRUE(::kestro::MIDIDriver::findDevice(added, info));
    EXPECT_EQ(info.isOutput, 1u);
    EXPECT_TRUE(log.contains("Late (3) added"));
    midi().removeEndpoint(added);
    EXPECT_FALSE(::kestro::MIDIDriver::findDevice(added, info));
    EXPECT_TRUE(log.contains("Late (3) removed"));
    EXPECT_EQ(::kestro::MIDIDriver::devices().size(), own);
}

TEST_F(MIDIDriverTest, AnOwnPortsNewNameReachesTheEndpoint) {
    ::kestro::MIDIDriver::init();
    // No other endpoint was created, so the first device in the table is one of the driver's own
    // ports.
    const MIDIDeviceInfo first = ::kestro::MIDIDriver::devices().front();
    ::kestro::MIDIDriver* driver = ::kestro::MIDIDriver::findVirtualDriver(first.id);
    ASSERT_NE(driver, nullptr);
    driver->setPortName("Lead");
    MIDIEndpointInfo endpoint;
    // The name is read from the backend and not from the driver's table, to show that the change
    // got as far as the endpoint other programs see.
    ASSERT_TRUE(midi().getEndpoint(first.id, endpoint));
    EXPECT_EQ(endpoint.name, "Lead");
}

} // namespace
} // namespace kestro::test
