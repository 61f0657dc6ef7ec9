#include "modules/control/MIDIMessageCreator.h"
#include "modules/control/MIDIMessageExtractor.h"
#include "modules/control/MIDISysExMessageCreator.h"
#include "engine/module/MIDINoteRoom.h"
#include "tests/fixtures/MIDIModuleDriver.h"

#include <limits>

namespace kestro {
namespace midi_message_creator_test {

using test::MIDIDriven;
using test::Msg;

std::vector<double> at(std::vector<std::pair<int, double>> samples, double rest = 0.0) {
    std::vector<double> v(64, rest);
    for (auto [i, x] : samples)
        v[static_cast<std::size_t>(i)] = x;
    return v;
}

TEST(MIDIMessageCreatorTest, BytesAreClampedAndTriggersRunFromOneUpToTwo) {
    MIDIDriven<MIDIMessageCreator> m;
    m.set(MIDIMessageCreator::AutoDetectId, 0);
    m.changeContext(512, 44100);  // room for 13 messages a block
    m.setAudio(0, at({{1, 300}, {2, -5}, {3, std::numeric_limits<double>::quiet_NaN()}}, 144));
    m.setAudio(1, 127.9);
    m.setAudio(2, 1e300);
    m.setAudio(3, at({{0, 1.5}, {1, 1.0}, {2, 1.99}, {3, 1.0}, {4, 0.99}, {5, 2.0}}));
    m.run(std::vector<Msg>{});
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{144, 127, 127, 0}, {255, 127, 127, 1}, {0, 127, 127, 2}, {0, 127, 127, 3}}));
}

TEST(MIDIMessageCreatorTest, AutoDetectSendsChangesOnlyAndTheLimitFollowsTheContext) {
    MIDIDriven<MIDIMessageCreator> m;
    m.setAudio(0, 144);
    m.setAudio(1, 60);
    m.setAudio(2, at({{20, 90}}, 100));
    m.run(std::vector<Msg>{});
    // The change back at 21 is a third message: beyond the limit of two.
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{144, 60, 100, 0}, {144, 60, 90, 20}}));
    m.setAudio(2, 100);
    m.run(std::vector<Msg>{});
    EXPECT_TRUE(m.out().empty());

    // 48 kHz and 64-sample blocks: two messages a block.
    EXPECT_EQ(m.messageLimit(), 2);
    m.setAudio(3, 1.0);
    m.run(std::vector<Msg>{});
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{144, 60, 100, 0}, {144, 60, 100, 1}}));
    for (auto [block, rate, limit] : {std::tuple{512, 44100, 13}, {32, 96000, 1}, {64, 48000, 2}}) {
        m.changeContext(block, rate);
        EXPECT_EQ(m.messageLimit(), limit) << block << " " << rate;
    }
}

// The limit is taken from the context's block, also when the context is
// taken while a short block's frames are set (as a rate adapter's inside
// keeps them): 13 for blocks of 512 at 44.1 kHz, not the 2 of 64 frames.
TEST(MIDIMessageCreatorTest, TheLimitIsTheContextsBlocksInAShortBlock) {
    MIDIDriven<MIDIMessageCreator> m;
    m.changeContext(512, 44100);
    m.setBlockFrames(64);
    m.dspInfoChanged();
    EXPECT_EQ(m.messageLimit(), 13);
}

// The limit is that of the context's block, ceil(1042 / (44100 / 512)) = 13,
// and a host's short blocks, aligned to the context's blocks or not, spend
// what is left of it: bytes that change on every sample go out as in whole
// blocks, on the first 13 samples of each.
TEST(MIDIMessageCreatorTest, ShortHostBlocksShareTheLimitOfTheContextsBlock) {
    constexpr std::int32_t kBlock = 512, kLength = 4 * kBlock;
    const auto render = [](const std::vector<std::int32_t>& frames) {
        MIDIDriven<MIDIMessageCreator> m;
        m.changeContext(kBlock, 44100);
        return test::runHostBlocks(m, frames, kLength,
                                   {[](std::int32_t) { return 144.0; }, [](std::int32_t) { return 60.0; },
                                    [](std::int32_t t) { return t % 2 ? 90.0 : 100.0; }});
    };
    const std::vector<Msg> whole = render({kBlock});
    ASSERT_EQ(whole.size(), 4u * 13u);
    for (std::size_t k = 0; k < whole.size(); ++k)
        ASSERT_EQ(whole[k].offset, static_cast<std::int32_t>(k / 13 * kBlock + k % 13)) << k;
    for (const std::vector<std::int32_t>& frames : {std::vector<std::int32_t>{64}, {100, 512, 512, 300}})
        EXPECT_EQ(render(frames), whole) << frames.size();
}

#if VORBEL_HAS_DISCRETE
using test::valueEvent;

TEST(MIDIMessageCreatorTest, DiscreteVariantWaitsForEveryByteAndKeepsTheLowBits) {
    MIDIDriven<MIDIMessageCreator> m(1);
    EXPECT_EQ(m.getTypeId(), "com.kestro.discrete.MIDIMessageCreator");
    m.discreteInput(0) = {valueEvent(0, 300)};
    m.discreteInput(1) = {valueEvent(2, -1)};
    m.run(std::vector<Msg>{});
    EXPECT_TRUE(m.out().empty());
    m.discreteInput(0).clear();
    m.discreteInput(1).clear();
    m.discreteInput(2) = {valueEvent(5, 60), valueEvent(9, 60)};
    m.discreteInput(3) = {valueEvent(9, 1.0)};
    m.run(std::vector<Msg>{});
    // 300 goes out as 44 and -1 as 255; at 9 the trigger sends the same bytes.
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{44, 255, 60, 5}, {44, 255, 60, 9}}));
}

// A block of 4096 samples with a new message on each: note-ons of notes 0
// to 127, controllers from sample 128, note-offs of notes 32 to 127 from
// sample 4000. The port takes its room of 2048 and no more, with a place
// kept for each note that went out: 128 note-ons, 1792 controllers (2048 -
// 2 * 128), every note-off.
TEST(MIDIMessageCreatorTest, DiscreteVariantStaysWithinThePortsRoomAndEndsItsNotes) {
    MIDIDriven<MIDIMessageCreator> m(1);
    m.changeContext(4096);
    m.discreteInput(0) = {valueEvent(0, 0x90), valueEvent(128, 0xB0), valueEvent(4000, 0x80)};
    for (std::uint32_t s = 0; s < 4096; ++s)
        m.discreteInput(1).push_back(valueEvent(s, s % 128));
    m.discreteInput(2) = {valueEvent(0, 100)};
    const std::size_t room = m.out().capacity();
    ASSERT_EQ(room, MIDINoteRoom::kPortRoom);
    m.run(std::vector<Msg>{});
    EXPECT_EQ(m.out().capacity(), room);
    ASSERT_EQ(m.out().size(), 128u + 1792u + 96u);
    const std::vector<Msg> out = m.outMsgs();
    EXPECT_EQ(out[127], (Msg{0x90, 127, 100, 127}));
    EXPECT_EQ(out[128 + 1791], (Msg{0xB0, (128 + 1791) % 128, 100, 128 + 1791}));
    for (std::size_t k = 0; k < 96; ++k)
        ASSERT_EQ(out[1920 + k], (Msg{0x80, static_cast<std::uint8_t>(32 + k), 100, static_cast<std::int32_t>(4000 + k)}));
}
#endif

TEST(MIDIMessageExtractorTest, HoldsTheLatestMessageOverBlocks) {
    MIDIDriven<MIDIMessageExtractor> m;
    EXPECT_EQ(m.getGuiState(), 2);
    m.run(std::vector<Msg>{{0x91, 60, 100, 10}});
    for (auto [k, byte] : {std::pair{0u, 145.0}, {1u, 60.0}, {2u, 100.0}}) {
        const std::vector<double> out = m.audioOut(k);
        EXPECT_EQ(out[9], 0.0);
        EXPECT_EQ(out[10], byte);
        EXPECT_EQ(out[63], byte);
    }
    m.run(std::vector<Msg>{{0xB0, 7, 1, 30}, {0xC0, 9, 0, 30}});
    EXPECT_EQ(m.audioOut(0)[0], 145.0);
    EXPECT_EQ(m.audioOut(0)[30], 192.0);
    EXPECT_EQ(m.audioOut(1)[30], 9.0);
}

#if VORBEL_HAS_DISCRETE
TEST(MIDIMessageExtractorTest, DiscreteVariantSendsOneEventPerByte) {
    MIDIDriven<MIDIMessageExtractor> m(1);
    m.run(std::vector<Msg>{{0x90, 60, 100, 3}, {0x80, 60, 0, 40}});
    for (std::uint32_t k = 0; k < 3; ++k)
        ASSERT_EQ(m.discreteOutput(k).size(), 2u);
    EXPECT_EQ(m.discreteOutput(0)[1].offset, 40u);
    EXPECT_EQ(m.discreteOutput(0)[1].value, 128.0);
    EXPECT_EQ(m.discreteOutput(2)[0].value, 100.0);
}
#endif

std::vector<std::vector<int>> records(const MIDISysExMessageCreator& m) {
    std::vector<std::vector<int>> out;
    for (const SysexRecord& r : m.sysExList())
        out.emplace_back(r.bytes, r.bytes + r.count());
    return out;
}

TEST(MIDISysExMessageCreatorTest, ConnectedBytesBetweenF0AndF7) {
    MIDIDriven<MIDISysExMessageCreator> m(8);
    EXPECT_EQ(m.getChannels(0)[0].name, "SysEx byte 01");
    EXPECT_EQ(m.getChannels(0)[8].name, "Trigger");
    m.set(MIDISysExMessageCreator::AutoDetectId, 0);
    m.setAudio(8, at({{5, 1.0}, {6, 1.5}}));
    m.run(std::vector<Msg>{});
    EXPECT_EQ(records(m), (std::vector<std::vector<int>>{{0xF0, 0xF7}}));
    for (std::uint32_t k : {0u, 2u, 4u})
        m.connectionStateChanged(DirectionInput, k, 0);
    m.setAudio(0, 1);
    m.setAudio(1, 99);  // not connected: not read
    m.setAudio(2, 200);
    m.setAudio(4, -3);
    m.run(std::vector<Msg>{});
    EXPECT_EQ(records(m), (std::vector<std::vector<int>>{{0xF0, 1, 127, 0, 0xF7}}));
    EXPECT_EQ(m.sysExList()[0].bytes[63], 5);
}

TEST(MIDISysExMessageCreatorTest, AutoDetectRecordsEveryChangeOfTheBlock) {
    MIDIDriven<MIDISysExMessageCreator> m(16);
    EXPECT_EQ(m.getTypeId(), "com.kestro.MIDISysExMessageCreator_16");
    m.connectionStateChanged(DirectionInput, 3, 0);
    std::vector<double> ramp(64);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<double>(i) / 4.0;
    m.setAudio(3, ramp);
    m.run(std::vector<Msg>{});
    const auto got = records(m);
    ASSERT_EQ(got.size(), 15u);  // 1 .. 15
    EXPECT_EQ(got.front(), (std::vector<int>{0xF0, 1, 0xF7}));
    EXPECT_EQ(got.back(), (std::vector<int>{0xF0, 15, 0xF7}));
    m.run(std::vector<Msg>{});
    EXPECT_EQ(records(m).size(), 16u);  // from 15 back to 0, then up again
    m.setAudio(3, 15.5);
    m.run(std::vector<Msg>{});
    EXPECT_TRUE(records(m).empty());
}

} // namespace midi_message_creator_test
} // namespace kestro
