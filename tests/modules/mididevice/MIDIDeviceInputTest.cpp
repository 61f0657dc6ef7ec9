/*
 * Feeds MIDI bytes to input modules and checks what a block hands on. A test makes a module with
 * input or make, queues records with emit under an arrival time, then calls inputBlock with the
 * present time, which drains the queue and answers the events. Offsets, controller parameters and
 * system-exclusive bytes are read after that drain. The configuration is written before the module
 * is made, and the order of emits and blocks decides the results, since a drain also starts the
 * window for the next one.
 */
#include "tests/modules/mididevice/MIDIDeviceFixture.h"

#include "tests/fixtures/AllocationCounter.h"

namespace kestro::test {
namespace {

using MIDIDeviceInputTest = MIDIDeviceFixture;

// Keeps the order of the events, so one comparison checks both their placing and their sequence.
std::vector<std::int32_t> offsets(const std::vector<MIDIEvent>& events) {
    std::vector<std::int32_t> out;
    for (const MIDIEvent& e : events)
        out.push_back(e.offset);
    return out;
}

// 64 is the floor: 512 samples at 48000 and 64 at 44100 both give it. Longer blocks grow with
// their duration, a little over one record a millisecond: 4096 samples at 44100 last about 93 ms
// and take 97, 8192 at 8000 last 1024 ms and take 1068.
TEST(MIDIDeviceRules, TheMostRecordsABlockTakes) {
    struct Case {
        double rate;
        std::int32_t block;
        std::int32_t most;
    };
    for (const Case& c : {Case{48000, 512, 64}, Case{44100, 4096, 97}, Case{44100, 64, 64}, Case{8000, 8192, 1068}})
        EXPECT_EQ(MIDIDevice::maxEventsFor(c.rate, c.block), c.most) << c.rate << " " << c.block;
}

// With the setting at 0, 1024 samples spread and 512 do not; the setting matters for the shorter
// block, where 1 turns spreading on.
TEST_F(MIDIDeviceInputTest, LongBlocksSpreadRecordsWhateverTheSettingSays) {
    struct Case {
        std::int32_t block;
        std::int32_t rate;
        std::int32_t setting;
        bool spreads;
    };
    for (const Case& c : {Case{1024, 44100, 0, true}, Case{512, 44100, 0, false}, Case{512, 44100, 1, true}}) {
        writeConfigInt(kCfgMIDIReduceJitter, c.setting);
        // The context stays in the fixture's list after its module is cleared, so a module never
        // outlives the context it was made with.
        contexts.push_back(std::make_unique<FakeVorbelContext>(c.block, c.rate));
        MIDIDevice& m = make("MidiInput_0", keys, true, *contexts.back());
        EXPECT_EQ(m.reducesJitter(), c.spreads) << c.block << " " << c.setting;
        modules.clear();
    }
}

// Jitter reduction is off here, so the shared arrival time of 1000 plays no part and records take
// offsets 0, 1, 2 and so on. Of 70 records the first block takes 64 and leaves 6 for the next.
TEST_F(MIDIDeviceInputTest, RecordsTakeOffsetsInArrivalOrderAndTheRestWait) {
    struct Case {
        std::int32_t block;
        std::vector<std::int32_t> first;
        std::size_t left;
    };
    std::vector<std::int32_t> upTo63;
    for (std::int32_t i = 0; i < 64; ++i)
        upTo63.push_back(i);
    std::vector<std::int32_t> clamped(upTo63.begin(), upTo63.begin() + 32);
    // A block of 32 samples still takes 64 records: the first 32 get offsets 0 to 31 and the other
    // 32 share the last sample, 31.
    clamped.insert(clamped.end(), 32, 31);
    for (const Case& c : {Case{64, upTo63, 6}, Case{32, clamped, 6}}) {
        MIDIDevice& m = input(c.block);
        ASSERT_EQ(m.getMaxEventsPerBlock(), 64);
        // The note number is the record's index, which lets the checks below tell which record
        // came out where.
        for (int i = 0; i < 70; ++i)
            emit({0x90, static_cast<std::uint8_t>(i), 0x40}, 1000);
        const std::vector<MIDIEvent> first = inputBlock(m, 2'000'000);
        EXPECT_EQ(offsets(first), c.first) << c.block;
        EXPECT_EQ(first[5].data1, 5);
        const std::vector<MIDIEvent> second = inputBlock(m, 3'000'000);
        ASSERT_EQ(second.size(), c.left);
        // Record 64 is the first one left over, and counting starts at offset 0 again in its new
        // block.
        EXPECT_EQ(second.front().data1, 64);
        EXPECT_EQ(second.front().offset, 0);
        modules.clear();
    }
}

// Between the previous drain (t0) and now (t1): halfway lands at half the
// block, older at 0, later than now at the last sample.
TEST_F(MIDIDeviceInputTest, JitterReductionPlacesRecordsByTheirArrival) {
    writeConfigInt(kCfgMIDIReduceJitter, 1);
    MIDIDevice& m = input(64);
    const std::uint64_t t0 = 10'000'000, t1 = 11'000'000;
    // This drain finds nothing; it is run to set the start of the window to t0.
    inputBlock(m, t0);
    emit({0x90, 1, 1}, t0 + (t1 - t0) / 2);
    emit({0x90, 2, 2}, t0 - 5);
    emit({0x90, 3, 3}, t1 + 5);
    emit({0x90, 4, 4}, t0 + (t1 - t0) / 4);
    const std::vector<MIDIEvent> events = inputBlock(m, t1);
    // A quarter of the window gives 64 / 4 = 16. The events stay in arrival order even though
    // their offsets then run backwards, so a reader of this list can't count on ascending offsets.
    EXPECT_EQ(offsets(events), (std::vector<std::int32_t>{32, 0, 63, 16}));
    // Placing a record does not alter its arrival time.
    EXPECT_EQ(events[0].timeStamp, t0 + (t1 - t0) / 2);
    // No time since the last drain: offset 0, not a division by zero.
    emit({0x90, 5, 5}, t1 + 100);
    EXPECT_EQ(offsets(inputBlock(m, t1)), std::vector<std::int32_t>{0});
}

// There is no earlier drain to measure from, so the window runs from 0 to 2'000'000 and a record
// at 1'000'000 lands halfway, at 32 of 64.
TEST_F(MIDIDeviceInputTest, TheFirstBlockAfterAStartSpreadsFromTimeZero) {
    writeConfigInt(kCfgMIDIReduceJitter, 1);
    MIDIDevice& m = input(64);
    emit({0x90, 1, 1}, 1'000'000);
    EXPECT_EQ(offsets(inputBlock(m, 2'000'000)), std::vector<std::int32_t>{32});
}

// Waiting notes and system-exclusive bytes are both discarded by the offline block, so going back
// online does not play stale input.
TEST_F(MIDIDeviceInputTest, OfflineAnInputProducesNothingAndDropsWhatWaits) {
    MIDIDevice& m = input(64);
    emit({0x90, 1, 1}, 1000);
    emit({0xF0, 0x01, 0xF7}, 1000);
    contexts.back()->getDSPInfo()->offline.store(1);
    EXPECT_TRUE(inputBlock(m, 2'000'000).empty());
    // Starts at 1 so that the 0 below shows the call wrote it.
    std::size_t size = 1;
    EXPECT_EQ(m.getDeviceEvents(size), nullptr);
    EXPECT_EQ(size, 0u);
    contexts.back()->getDSPInfo()->offline.store(0);
    EXPECT_TRUE(inputBlock(m, 3'000'000).empty());
}

// Parameter ids are channel times 128 plus controller. Status 0xB1 is the second channel, so
// controller 7 is id 135, and data 127 becomes the top of the range, 1.0. The value moves when the
// block drains the record.
TEST_F(MIDIDeviceInputTest, ControlChangesMoveTheControllerParameters) {
    MIDIDevice& m = input(64);
    emit({0xB1, 7, 127}, 1000);
    inputBlock(m, 2'000'000);
    double v = 0;
    ASSERT_TRUE(m.getParameter(128 + 7)->getValue(v));
    EXPECT_DOUBLE_EQ(v, 1.0);
}

// A message may arrive in pieces: the two emits come out as one run of five bytes. They last for a
// single block, and the next one answers null.
TEST_F(MIDIDeviceInputTest, SystemExclusiveBytesAreHandedOnForTheBlock) {
    MIDIDevice& m = input(64);
    emit({0xF0, 0x43, 0x10}, 1000);
    emit({0x4C, 0xF7}, 1000);
    inputBlock(m, 2'000'000);
    std::size_t size = 0;
    const std::uint8_t* bytes = m.getDeviceEvents(size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + size), (std::vector<std::uint8_t>{0xF0, 0x43, 0x10, 0x4C, 0xF7}));
    inputBlock(m, 3'000'000);
    EXPECT_EQ(m.getDeviceEvents(size), nullptr);
}

TEST_F(MIDIDeviceInputTest, NothingArrivesWhileStoppedOrInMute) {
    MIDIDevice& m = input(64);
    m.stop();
    emit({0x90, 1, 1}, 1000);
    EXPECT_TRUE(inputBlock(m, 2'000'000).empty());
    m.start();
    m.setProcessingMode(ModeMute, false);
    emit({0x90, 2, 2}, 1000);
    EXPECT_TRUE(inputBlock(m, 3'000'000).empty());
}

// Several modules may stand for one own port; one reads its ring.
TEST_F(MIDIDeviceInputTest, AnOwnPortIsReadByOneModuleAtATime) {
    // A negative index would mean that the port was not found.
    const std::int32_t port = ownPort(1, true);
    ASSERT_GE(port, 0);
    MIDIDevice& first = make("MidiVirtual_0", port, true, contextFor(64));
    MIDIDevice& second = make("MidiVirtual_0", port, true, contextFor(64));
    EXPECT_TRUE(log.containsError("MIDIDevice: Vorbel AU  1: its port is used by another module; this one stays silent"));
    const std::uint8_t note[] = {0x90, 0x40, 0x40};
    midi().emit(port, note, 3, 1000);
    // The silent module runs first on purpose: had it read the ring, the first module would find
    // nothing in the next check.
    EXPECT_TRUE(inputBlock(second, 2'000'000).empty());
    EXPECT_EQ(inputBlock(first, 3'000'000).size(), 1u);
}

TEST_F(MIDIDeviceInputTest, AReleasedModuleGivesItsOwnPortUp) {
    const std::int32_t port = ownPort(2, true);
    MIDIDevice& first = make("MidiVirtual_1", port, true, contextFor(64));
    // The released module still exists in the fixture's list, so it is release, not destruction,
    // that frees the port for the second one.
    first.release();
    MIDIDevice& second = make("MidiVirtual_1", port, true, contextFor(64));
    EXPECT_FALSE(log.containsError("MIDIDevice: Vorbel AU  2: its port is used by another module; this one stays silent"));
    const std::uint8_t note[] = {0x90, 0x40, 0x40};
    midi().emit(port, note, 3, 1000);
    EXPECT_EQ(inputBlock(second, 2'000'000).size(), 1u);
}

TEST_F(MIDIDeviceInputTest, DrainingAllocatesNothingAfterTheFirstBlock) {
    if (!AllocationCounter::available())
        GTEST_SKIP() << "no allocation counting in this build";
    MIDIDevice& m = input(64);
    for (int i = 0; i < 10; ++i)
        emit({0xB0, 7, static_cast<std::uint8_t>(i)}, 1000);
    // A warm-up with 10 records; the counted block then takes 60, under the limit of 64, so
    // handling more records than before must not allocate either.
    inputBlock(m, 2'000'000);
    for (int i = 0; i < 60; ++i)
        emit({0xB0, 7, static_cast<std::uint8_t>(i)}, 1000);
    now.store(3'000'000);
    AllocationCounter counter;
    // Ticks the module directly, because inputBlock answers a vector and its allocation would be
    // counted.
    m.clockTick(blockTime, true);
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace
} // namespace kestro::test
