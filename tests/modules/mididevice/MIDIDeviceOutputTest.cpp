/*
 * Drives output modules and compares the bytes and time stamps that reach the peer. An EventSource
 * wired to the module supplies a block's events, set changes controller parameters, and
 * outputBlock runs the block and answers what was sent. Within a block, system-exclusive messages
 * of wired modules go first, and changed controllers follow the last event. Modules that a test
 * creates as locals are initialised and unlinked by hand, because they go before the fixture's own
 * modules do.
 */
#include "tests/modules/mididevice/MIDIDeviceFixture.h"

#include "engine/midi/SysexRecordSource.h"
#include "modules/control/MIDISysExMessageCreator.h"
#include "tests/fixtures/AllocationCounter.h"

#include <cmath>

namespace kestro::test {
namespace {

using MIDIDeviceOutputTest = MIDIDeviceFixture;
using Bytes = std::vector<std::uint8_t>;

// Keeps system-exclusive records, as the message creator does.
class SysexKeeper : public ProbeModule, public SysexRecordSource {
public:
    // One MIDI output is enough to be wired to the device; the records travel through the
    // interface, not as events on that port.
    SysexKeeper() : ProbeModule(PortCounts{.midiOut = 1}) {}
    std::span<const SysexRecord> getSysexRecords() const override { return records; }
    std::vector<SysexRecord> records;
};

// The last byte of a record holds the message's length, so the message must be shorter than kSize.
// Nothing here checks that.
SysexRecord record(const Bytes& bytes) {
    SysexRecord r;
    std::copy(bytes.begin(), bytes.end(), r.bytes);
    r.bytes[SysexRecord::kSize - 1] = static_cast<std::uint8_t>(bytes.size());
    return r;
}

// Stores the value and then announces it, as the module acts on the update. A failed assertion
// leaves only this helper, not the test that called it.
void set(MIDIDevice& m, std::int32_t id, double value) {
    Parameter* p = m.getParameter(id);
    ASSERT_NE(p, nullptr);
    m.setParameter(p, value);
    m.fireParameterUpdate(p, true);
}

// The message length follows the status byte: three bytes for a note, two for a program change
// (0xC3) and one for a clock (0xF8), whatever the event's unused data fields hold.
TEST_F(MIDIDeviceOutputTest, EventsGoOutAtTheirOffsets) {
    MIDIDevice& m = output(64);
    EventSource& s = sourceInto(m);
    s.midi = {makeMIDIEvent(0x90, 60, 100, 0), makeMIDIEvent(0xC3, 5, 0, 10), makeMIDIEvent(0xF8, 0, 0, 63)};
    EXPECT_EQ(outputBlock(m), (std::vector<SentMessage>{
                                  {{0x90, 60, 100}, 0}, {{0xC3, 5}, at(10)}, {{0xF8}, at(63)}}));
}

TEST_F(MIDIDeviceOutputTest, ControllerParametersAreNamedPerChannel) {
    MIDIDevice& m = output(64);
    EXPECT_EQ(m.getParameter(7)->getName(), "CC_007 Channel Volume Channel  1");
    // Ids count from channel 0, so 9 * 128 + 7 is controller 7 on the tenth channel. With 16
    // channels the last id is 2047, which is why 2048 below gives null.
    EXPECT_EQ(m.getParameter(9 * 128 + 7)->getName(), "CC_007 Channel Volume Channel 10");
    EXPECT_FALSE(m.getParameter(7)->isSaveable());
    EXPECT_FALSE(m.getParameter(7)->isExported());
    EXPECT_EQ(m.getParameter(2048), nullptr);
}

// Each case: the controller changes of one block, after events ending at
// lastEvent (none: -1), and what goes out behind them.
TEST_F(MIDIDeviceOutputTest, ChangedControllersFollowTheBlocksLastEvent) {
    struct Change {
        std::int32_t id;
        double value;
    };
    struct Case {
        const char* what;
        std::int32_t lastEvent;
        // Pairs of parameter id and controller type, applied before the changes. Type 4 sends a
        // 14-bit pair.
        std::vector<std::pair<std::int32_t, std::int32_t>> types;
        std::vector<Change> changes;
        std::vector<SentMessage> sent;
    };
    // 0.5 of 127 is 63.5 and goes out as 0x40. The first change sits one sample behind the last
    // event, so 20 gives 21; without events it sits at 1, not 0. Id 300 is 2 * 128 + 44, hence
    // status 0xB2 and controller 44. A 14-bit pair uses two messages and two samples, the second
    // on the controller 32 higher. Changes to one id merge, so only its latest value is sent.
    const std::vector<Case> cases = {
        {"0.5 on controller 7 behind an event", 20, {}, {{7, 0.5}}, {{{0xB0, 7, 0x40}, at(21)}}},
        {"0.5 on controller 7 alone", -1, {}, {{7, 0.5}}, {{{0xB0, 7, 0x40}, at(1)}}},
        {"a 14-bit pair", -1, {{0, 4}}, {{0, 1.0}}, {{{0xB0, 0, 0x7F}, at(1)}, {{0xB0, 32, 0x7F}, at(2)}}},
        {"the last id is channel 16's controller 127", -1, {}, {{2047, 1.0}}, {{{0xBF, 127, 127}, at(1)}}},
        {"ten changes of one id send the last", -1, {},
         {{5, 0.1}, {5, 0.2}, {5, 0.3}, {5, 0.4}, {5, 0.5}, {5, 0.6}, {5, 0.7}, {5, 0.8}, {5, 0.9}, {5, 0.0}},
         {{{0xB0, 5, 0}, at(1)}}},
        {"ascending ids whatever the order", -1, {}, {{300, 1.0}, {3, 0.0}}, {{{0xB0, 3, 0}, at(1)}, {{0xB2, 44, 127}, at(2)}}},
        {"no partner above controller 95", -1, {{100, 4}}, {{100, 1.0}}, {{{0xB0, 100, 0x7F}, at(1)}}},
        {"NaN sends 0", -1, {}, {{7, std::nan("")}}, {{{0xB0, 7, 0}, at(1)}}},
        {"NaN in a 14-bit pair sends 0 twice", -1, {{0, 4}}, {{0, std::nan("")}}, {{{0xB0, 0, 0}, at(1)}, {{0xB0, 32, 0}, at(2)}}},
        {"infinities send the ends", -1, {{0, 4}}, {{0, INFINITY}, {7, -INFINITY}}, {{{0xB0, 0, 0x7F}, at(1)}, {{0xB0, 32, 0x7F}, at(2)}, {{0xB0, 7, 0}, at(3)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MIDIDevice& m = output(64);
        EventSource& s = sourceInto(m);
        if (c.lastEvent >= 0)
            s.midi = {makeMIDIEvent(0x80, 1, 0, c.lastEvent)};
        for (const auto& [id, type] : c.types)
            m.setControllerType(id, type);
        for (const Change& change : c.changes)
            set(m, change.id, change.value);
        std::vector<SentMessage> sent = outputBlock(m);
        // Events go out ahead of the controllers, so the first message is the note off put in
        // above and is not part of the expected list.
        if (c.lastEvent >= 0)
            sent.erase(sent.begin());
        EXPECT_EQ(sent, c.sent);
        // A fresh module per case keeps controller types and unsent values from reaching the next
        // one.
        modules.clear();
        sources.clear();
    }
}

// Stamps climb from 1 to 63 and then stay there: the first 62 messages have a sample each and the
// remaining 138 share the last one. None is dropped or pushed past the block's end.
TEST_F(MIDIDeviceOutputTest, ManyChangesShareTheBlocksLastSample) {
    MIDIDevice& m = output(64);
    sourceInto(m);
    for (std::int32_t id = 0; id < 200; ++id)
        set(m, id, 1.0);
    const std::vector<SentMessage> sent = outputBlock(m);
    ASSERT_EQ(sent.size(), 200u);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].stamp, at(static_cast<std::int32_t>(std::min<std::size_t>(i + 1, 63)))) << i;
        // Starts at 1 to skip the status byte, which has its top bit set.
        for (std::size_t b = 1; b < sent[i].bytes.size(); ++b)
            EXPECT_LE(sent[i].bytes[b], 127);
    }
}

// Events and parameter values differ under mute: the note is lost, while the changed controller is
// kept and goes out in the first block that processes again.
TEST_F(MIDIDeviceOutputTest, MuteSendsNothingAndTheValuesWait) {
    MIDIDevice& m = output(64);
    EventSource& s = sourceInto(m);
    s.midi = {makeMIDIEvent(0x90, 60, 100, 0)};
    m.setProcessingMode(ModeMute, false);
    set(m, 7, 1.0);
    EXPECT_TRUE(outputBlock(m).empty());
    m.setProcessingMode(ModeProcess, false);
    // Leaves the block without events, so whatever is sent must have waited from before.
    s.midi.clear();
    EXPECT_EQ(outputBlock(m), (std::vector<SentMessage>{{{0xB0, 7, 127}, at(1)}}));
}

// Unlike mute, an offline block uses up the pending controller values, so nothing is sent late
// once the module is back online.
TEST_F(MIDIDeviceOutputTest, OfflineSendsNothingAndDropsTheValues) {
    MIDIDevice& m = output(64);
    EventSource& s = sourceInto(m);
    s.midi = {makeMIDIEvent(0x90, 60, 100, 0)};
    set(m, 7, 1.0);
    contexts.back()->getDSPInfo()->offline.store(1);
    EXPECT_TRUE(outputBlock(m).empty());
    contexts.back()->getDSPInfo()->offline.store(0);
    s.midi.clear();
    EXPECT_TRUE(outputBlock(m).empty());
}

TEST_F(MIDIDeviceOutputTest, MalformedEventsAreNotSent) {
    MIDIDevice& m = output(64);
    EventSource& s = sourceInto(m);
    // 0x40 is no status byte, so that event is skipped. The second keeps its place with data cut
    // to seven bits, 0xC0 to 0x40 and 0xFF to 0x7F. The third lies beyond the block and is held to
    // its last sample, 63.
    s.midi = {makeMIDIEvent(0x40, 1, 2, 0), makeMIDIEvent(0x90, 0xC0, 0xFF, 3), makeMIDIEvent(0x80, 1, 2, 900)};
    EXPECT_EQ(outputBlock(m), (std::vector<SentMessage>{{{0x90, 0x40, 0x7F}, at(3)}, {{0x80, 1, 2}, at(63)}}));
}

TEST_F(MIDIDeviceOutputTest, SystemExclusiveOfTheWiredModulesGoesFirst) {
    MIDIDevice& in = input(64);
    MIDIDevice& out = make("MidiOutput_0", synth, false, *contexts.back());
    SysexKeeper keeper;
    ASSERT_TRUE(keeper.init(contexts.back().get(), contexts.back()->getDSPInfo()));
    // The empty record in the middle has length 0 and must be passed over without ending the list.
    keeper.records = {record({0xF0, 0x01, 0xF7}), SysexRecord{}, record({0xF0, 0x02, 0x03, 0xF7})};
    // Link order decides the sending order: the input's message comes before the keeper's two.
    linkModules(in, 0, out, 0);
    linkModules(keeper, 0, out, 0);
    emit({0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, 1000);
    inputBlock(in, 2'000'000);
    // Steps back to the time at which the input has just run. Its bytes last for one block only,
    // so an output running a block later would find none.
    blockTime -= 64;
    const std::vector<SentMessage> sent = outputBlock(out, 2'000'000);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].bytes, (Bytes{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}));
    EXPECT_EQ(sent[1].bytes, (Bytes{0xF0, 0x01, 0xF7}));
    EXPECT_EQ(sent[2].bytes, (Bytes{0xF0, 0x02, 0x03, 0xF7}));
    // The keeper is a local and is destroyed before the output, which must not stay linked to it.
    unlinkModules(keeper, 0, out, 0);
}

TEST_F(MIDIDeviceOutputTest, SendingAllocatesNothingAfterTheFirstBlock) {
    if (!AllocationCounter::available())
        GTEST_SKIP() << "no allocation counting in this build";
    MIDIDevice& m = output(64);
    EventSource& s = sourceInto(m);
    for (int i = 0; i < 32; ++i)
        s.midi.push_back(makeMIDIEvent(0x90, static_cast<std::uint8_t>(i), 100, i));
    outputBlock(m);
    set(m, 7, 0.5);
    // Sets the time and ticks by hand, since outputBlock answers a vector that would be counted.
    // The block sends 32 events plus one changed controller.
    now.store(6'000'000'000ull);
    AllocationCounter counter;
    m.clockTick(blockTime, false);
    EXPECT_EQ(counter.count(), 0u);
    // Called after the count is read, so it adds nothing to it, and no message is left queued when
    // the test ends.
    MIDIDriver::flushSends();
}

} // namespace
// The SysEx Message Creator wired to an output device: what it builds in a
// block goes out with the block.
class TriggerSource : public ProbeModule {
public:
    // Output 0 carries the data byte and output 1 the trigger.
    TriggerSource() : ProbeModule(PortCounts{.sampleOut = 2}) {}
    void render() override {
        std::fill(out(0), out(0) + block(), Sample(5));  // the data byte
        std::fill(out(1), out(1) + block(), Sample(0));
        // One raised sample among zeros, so a block asks for exactly one message.
        out(1)[10] = Sample(1);  // one trigger
    }
};

TEST_F(MIDIDeviceOutputTest, TheSysExCreatorsMessagesGoOut) {
    MIDIDevice& out = output(64);
    FakeVorbelContext& context = *contexts.back();
    // With eight data inputs, numbered 0 to 7, the trigger input is number 8, as the second link
    // below uses.
    MIDISysExMessageCreator creator(8);
    TriggerSource source;
    ASSERT_TRUE(creator.init(&context, context.getDSPInfo()));
    ASSERT_TRUE(source.init(&context, context.getDSPInfo()));
    Parameter* autoDetect = creator.getParameter(MIDISysExMessageCreator::AutoDetectId);
    // Auto-detect is off so that the single expected message is the trigger's.
    creator.setParameter(autoDetect, false);
    creator.fireParameterUpdate(autoDetect, true);
    linkModules(source, 0, creator, 0);
    linkModules(source, 1, creator, 8);
    linkModules(creator, 0, out, 0);
    const std::vector<SentMessage> sent = outputBlock(out);
    ASSERT_EQ(sent.size(), 1u);
    // Only data input 0 is linked, and the seven others add no bytes: the message is the start
    // byte, the 5 and the end byte.
    EXPECT_EQ(sent[0].bytes, (Bytes{0xF0, 0x05, 0xF7}));
    // Undone from the output backwards while both locals still exist.
    unlinkModules(creator, 0, out, 0);
    unlinkModules(source, 1, creator, 8);
    unlinkModules(source, 0, creator, 0);
}

} // namespace kestro::test
