// A MIDI device's notes when it stops passing them on. An input muted,
// bypassed, its cable removed or its endpoint gone: each note it let
// through and that is still held ends once downstream, with a note-off
// (velocity 0) at offset 0 of the next block. An output muted or bypassed:
// each note it sent and has not ended is ended at the device, at the start
// of the block.

#include "tests/modules/mididevice/MIDIDeviceFixture.h"

#include "engine/group/VorbelGroup.h"
#include "tests/fixtures/FakeEngineContext.h"
#include "tests/fixtures/GroupBuilding.h"

#include <array>

namespace kestro::test {
namespace midi_device_held_note_test {

struct Heard {
    std::int32_t block;
    std::uint8_t status, key, velocity;
    std::int32_t offset;
    bool operator==(const Heard&) const = default;
    friend void PrintTo(const Heard& h, std::ostream* os) {
        *os << "{block " << h.block << std::hex << " " << int(h.status) << " " << int(h.key) << " "
            << int(h.velocity) << std::dec << " @" << h.offset << "}";
    }
};

class MIDIDeviceHeldNoteTest : public MIDIDeviceFixture {
protected:
    void SetUp() override {
        MIDIDeviceFixture::SetUp();
        device = &input(64);
        FakeVorbelContext& context = *contexts.back();
        sink = std::make_unique<SinkModule>(PortCounts{.midiIn = 1});
        ASSERT_TRUE(sink->init(&context, context.getDSPInfo()));
        linkModules(*device, 0, *sink, 0);
    }
    void TearDown() override {
        sink.reset();
        MIDIDeviceFixture::TearDown();
    }

    // One block of the device, then the module it feeds.
    void block() {
        now.store(now.load() + 1'000'000);
        device->clockTick(blockTime, true);
        sink->gatherInputs(blockTime, true);
        for (const MIDIEvent& e : sink->midiInput(0))
            heard.push_back({blocks, e.status, e.data1, e.data2, e.offset});
        blockTime += 64;
        ++blocks;
    }

    MIDIDevice* device = nullptr;
    std::unique_ptr<SinkModule> sink;
    std::vector<Heard> heard;
    std::int32_t blocks = 0;
};

enum class Cut { Mute, Bypass, CableRemoved };

class MIDIDeviceCutTest : public MIDIDeviceHeldNoteTest, public ::testing::WithParamInterface<Cut> {};

TEST_P(MIDIDeviceCutTest, HeldNotesEndOnceWhenTheDeviceStopsFeedingItsCable) {
    // Keys 60 and 62 on channel 2 go down, 62 comes up again.
    emit({0x91, 60, 100}, 1000);
    emit({0x91, 62, 90}, 1000);
    block();
    emit({0x81, 62, 0}, 1000);
    block();
    switch (GetParam()) {
    case Cut::Mute:
        device->setProcessingMode(ModeMute, false);
        break;
    case Cut::Bypass:
        device->setProcessingMode(ModeBypass, false);
        break;
    case Cut::CableRemoved:
        unlinkModules(*device, 0, *sink, 0);
        break;
    }
    block();
    block();
    const std::vector<Heard> expected = {
        {0, 0x91, 60, 100, 0}, {0, 0x91, 62, 90, 1}, {1, 0x81, 62, 0, 0}, {2, 0x81, 60, 0, 0}};
    EXPECT_EQ(heard, expected);
}

std::string cutName(const ::testing::TestParamInfo<Cut>& info) {
    switch (info.param) {
    case Cut::Mute:
        return "Mute";
    case Cut::Bypass:
        return "Bypass";
    case Cut::CableRemoved:
        return "CableRemoved";
    }
    return "";
}

INSTANTIATE_TEST_SUITE_P(Cuts, MIDIDeviceCutTest,
                         ::testing::Values(Cut::Mute, Cut::Bypass, Cut::CableRemoved), cutName);

// A note that ended before the device was muted is not ended again, and
// notes played after the device comes back are its own.
TEST_F(MIDIDeviceHeldNoteTest, OnlyNotesStillHeldAreEnded) {
    emit({0x90, 40, 64}, 1000);
    emit({0x80, 40, 0}, 1000);
    block();
    device->setProcessingMode(ModeMute, false);
    block();
    device->setProcessingMode(ModeProcess, false);
    emit({0x90, 41, 64}, 1000);
    block();
    const std::vector<Heard> expected = {{0, 0x90, 40, 64, 0}, {0, 0x80, 40, 0, 1}, {2, 0x90, 41, 64, 0}};
    EXPECT_EQ(heard, expected);
}

// The device in a group as the factory made it, feeding two modules, with
// a source of its own into the first.
class MIDIDeviceGoneTest : public MIDIDeviceFixture {
protected:
    void SetUp() override {
        MIDIDeviceFixture::SetUp();
        top = makeGroup(context, nullptr);
        auto made = std::unique_ptr<Vorbel>(MIDIDevice::make("MidiInput_0", keys, 1, 0, 0));
        device = static_cast<MIDIDevice*>(made.get());
        ASSERT_TRUE(device->init(&context, context.getDSPInfo()));
        device->start();
        device->acquire();
        DeviceManager::instance().setMIDIDevice(keys, device);
        ASSERT_TRUE(top->addChild(std::move(made)));
        for (SinkModule*& sink : sinks) {
            sink = addModule<SinkModule>(*top, context, PortCounts{.midiIn = 1});
            ASSERT_NE(sink, nullptr);
            ASSERT_TRUE(top->linkVorbels({device->getUID(), 0, sink->getUID(), 0}, true));
        }
        other = addModule<EventSource>(*top, context);
        ASSERT_NE(other, nullptr);
        ASSERT_TRUE(top->linkVorbels({other->getUID(), 0, sinks[0]->getUID(), 0}, true));
    }
    void TearDown() override {
        top.reset();
        MIDIDeviceFixture::TearDown();
    }

    // What each sink heard, by block; the device ticks first, as the clock runs it.
    void block() {
        now.store(now.load() + 1'000'000);
        ASSERT_TRUE(context.renderBlock([&] {
            device->clockTick(blockTime, true);
            for (std::size_t s = 0; s < sinks.size(); ++s) {
                sinks[s]->gatherInputs(blockTime, true);
                for (const MIDIEvent& e : sinks[s]->midiInput(0))
                    heard[s].push_back({blocks, e.status, e.data1, e.data2, e.offset});
            }
        }));
        other->midi.clear();
        blockTime += 64;
        ++blocks;
    }

    FakeEngineContext context{64, kRate};
    std::unique_ptr<VorbelGroup> top;
    MIDIDevice* device = nullptr;
    std::array<SinkModule*, 2> sinks{};
    EventSource* other = nullptr;
    std::array<std::vector<Heard>, 2> heard;
    std::int32_t blocks = 0;
};

// Keys 60 and 64 held, 62 played and let go, when the endpoint goes; the
// other source holds 64 into the first module. The replacement that comes
// with the endpoint's return takes the old cables away.
TEST_F(MIDIDeviceGoneTest, HeldNotesEndOnceDownstreamWhenTheEndpointGoesAndNotAgainWhenItComesBack) {
    emit({0x91, 60, 100}, 1000);
    emit({0x91, 64, 80}, 1000);
    emit({0x91, 62, 90}, 1000);
    other->midi = {makeMIDIEvent(0x91, 64, 70, 5)};
    block();
    emit({0x81, 62, 0}, 1000);
    block();
    const int locks = context.lockCalls;
    ASSERT_TRUE(midi().removeEndpoint(keys));
    ASSERT_TRUE(DeviceManager::instance().removeMIDIDevice(keys));
    EXPECT_EQ(context.lockCalls, locks + 1);
    EXPECT_FALSE(context.held.load());
    EXPECT_FALSE(device->isActive());
    block();
    block();

    const std::int32_t back = midi().createEndpoint("Keys", true, false, "usb");
    DeviceManager::instance().addMIDIDevice(back);
    for (SinkModule* sink : sinks)
        top->unlinkVorbels({device->getUID(), 0, sink->getUID(), 0}, true);
    block();

    const std::vector<Heard> first = {{0, 0x91, 60, 100, 0}, {0, 0x91, 64, 80, 1}, {0, 0x91, 62, 90, 2},
                                      {0, 0x91, 64, 70, 5}, {1, 0x81, 62, 0, 0},   {2, 0x81, 60, 0, 0}};
    const std::vector<Heard> second = {{0, 0x91, 60, 100, 0}, {0, 0x91, 64, 80, 1}, {0, 0x91, 62, 90, 2},
                                       {1, 0x81, 62, 0, 0},   {2, 0x81, 60, 0, 0},  {2, 0x81, 64, 0, 0}};
    EXPECT_EQ(heard[0], first);
    EXPECT_EQ(heard[1], second);
}

using MIDIDeviceSentNoteTest = MIDIDeviceFixture;

TEST_F(MIDIDeviceSentNoteTest, AMutedOrBypassedOutputEndsTheNotesStillSoundingAtTheDevice) {
    for (const std::int32_t mode : {ModeMute, ModeBypass}) {
        SCOPED_TRACE(mode);
        MIDIDevice& m = output(64);
        EventSource& s = sourceInto(m);
        s.midi = {makeMIDIEvent(0x92, 60, 100, 0), makeMIDIEvent(0x92, 64, 100, 3), makeMIDIEvent(0x92, 64, 0, 9),
                  makeMIDIEvent(0x90, 10, 1, 12)};
        EXPECT_EQ(outputBlock(m).size(), 4u);
        m.setProcessingMode(mode, false);
        // The note-off from upstream arrives while nothing goes out.
        s.midi = {makeMIDIEvent(0x82, 60, 0, 5)};
        EXPECT_EQ(outputBlock(m), (std::vector<SentMessage>{{{0x80, 10, 0}, 0}, {{0x82, 60, 0}, 0}}));
        EXPECT_TRUE(outputBlock(m).empty());
        m.setProcessingMode(ModeProcess, false);
        s.midi.clear();
        EXPECT_TRUE(outputBlock(m).empty());
        modules.clear();
    }
}

} // namespace midi_device_held_note_test
} // namespace kestro::test
