#include "modules/values/MIDIMap.h"

#include "engine/module/MIDINoteRoom.h"

#include "tests/fixtures/AllocationCounter.h"
#include "tests/modules/values/ValuesTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestro::test {
namespace midi_map_test {

using namespace values_support;
using Map = ValuesDriven<MIDIMap>;

void triggers(Map& m, std::uint32_t input, std::initializer_list<std::int32_t> at, double index) {
    m.setAudio(input, triggersAt(at));
    m.setAudio(input - 1, index);
}

void quiet(Map& m) {
    for (std::uint32_t k = 0; k < 7; ++k)
        m.setAudio(k, 0.0);
}

TEST(MIDIMapTest, WritesKeepTheEventsOfTheSampleAndReadsPlayThemBack) {
    Map m;
    EXPECT_EQ(m.getChannels(DirectionInput)[7].name, "Write Event");
    EXPECT_EQ(m.getChannels(DirectionOutput)[1].name, "Event");
    triggers(m, MIDIMap::WriteTriggerIn, {5}, 4.0);
    MIDIEvent kept = fullEvent(0x90, 64, 100, 5);
    m.run(std::vector<MIDIEvent>{midiEvent(0x90, 60, 1, 3), kept, midiEvent(0x80, 62, 0, 5), midiEvent(0x90, 1, 1, 9)});
    EXPECT_EQ(m.audioOut(MIDIMap::CountOut)[4], 0.0);
    EXPECT_EQ(m.audioOut(MIDIMap::CountOut)[5], 2.0);
    quiet(m);
    triggers(m, MIDIMap::ReadTriggerIn, {12}, 4.9);
    m.run(std::vector<MIDIEvent>{});
    ASSERT_EQ(m.out(0).size(), 2u);
    EXPECT_EQ(m.outMsgs(0), (std::vector<Msg>{{0x90, 64, 100, 12}, {0x80, 62, 0, 12}}));
    EXPECT_EQ(m.out(0)[0].cents, kept.cents);
    EXPECT_EQ(m.out(0)[0].reservedPointer, nullptr);  // what it pointed at may be gone
    // A second write to the index adds; the count counts events.
    quiet(m);
    triggers(m, MIDIMap::WriteTriggerIn, {0}, 4.0);
    m.run(std::vector<MIDIEvent>{midiEvent(0xB0, 7, 127, 0)});
    EXPECT_EQ(m.audioOut(MIDIMap::CountOut)[0], 3.0);
    EXPECT_EQ(m.mapText(), "4;144;64;100;-12.5;4;128;62;0;0;4;176;7;127;0;");
    quiet(m);
    triggers(m, MIDIMap::ClearTriggerIn, {1}, 4.0);
    m.run(std::vector<MIDIEvent>{});
    EXPECT_EQ(m.audioOut(MIDIMap::CountOut)[1], 0.0);
}

TEST(MIDIMapTest, MapTextReadsGroupsOfFive) {
    Map m;
    m.readMapText("4;144;60;100;0;7;176;7;127;0;");
    EXPECT_EQ(m.mapText(), "4;144;60;100;0;7;176;7;127;0;");
    m.readMapText("1;400;-1;2;x;2;145;61;62;12,5;3;1");
    EXPECT_EQ(m.mapText(), "2;145;61;62;12.5;");
    m.readMapText("9;144;60;1;0.5;1;144;61;1;0;9;144;62;1;0;");
    EXPECT_EQ(m.mapText(), "1;144;61;1;0;9;144;60;1;0.5;9;144;62;1;0;");
    quiet(m);
    triggers(m, MIDIMap::ReadTriggerIn, {0}, 9.0);
    m.out(0).reserve(8);
    AllocationCounter counter;
    m.runHeld();
    EXPECT_EQ(counter.count(), 0u);
}

// An event whose cents are not finite keeps its place in the store over a
// save and a load, bytes and cents alike.
TEST(MIDIMapTest, EventsWithCentsThatAreNotFiniteComeBackFromTheirText) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> cents = {inf, -inf, nan, 25.0f};
    Map saved;
    triggers(saved, MIDIMap::WriteTriggerIn, {0}, 3.0);
    std::vector<MIDIEvent> events;
    for (std::size_t k = 0; k < cents.size(); ++k) {
        events.push_back(midiEvent(0x90, static_cast<std::uint8_t>(60 + k), 100, 0));
        events.back().cents = cents[k];
    }
    saved.run(events);
    saved.preSave();
    Map loaded;
    loaded.setAttribute("mapContents", saved.getAttribute("mapContents"));
    loaded.postLoad();
    triggers(loaded, MIDIMap::ReadTriggerIn, {2}, 3.0);
    loaded.run(std::vector<MIDIEvent>{});
    EXPECT_EQ(loaded.outMsgs(0), (std::vector<Msg>{{0x90, 60, 100, 2}, {0x90, 61, 100, 2}, {0x90, 62, 100, 2},
                                                   {0x90, 63, 100, 2}}));
    ASSERT_EQ(loaded.out(0).size(), cents.size());
    for (std::size_t k = 0; k < cents.size(); ++k) {
        SCOPED_TRACE(cents[k]);
        const float back = loaded.out(0)[k].cents;
        EXPECT_EQ(std::isnan(back), std::isnan(cents[k]));
        if (!std::isnan(cents[k])) {
            EXPECT_EQ(back, cents[k]);
        }
    }
    EXPECT_EQ(loaded.mapText(), saved.mapText());
}

// Reads that would outgrow the room the output took keep what fits, in
// order, and leave the rest out instead of allocating; 40 places stay free
// for the note-offs of the 40 notes the reads sent.
TEST(MIDIMapTest, ReadsBeyondTheOutputsRoomAreDroppedNotAllocated) {
    Map m;
    std::string text;
    for (int k = 0; k < 40; ++k)
        text += "1;144;" + std::to_string(k) + ";1;0;";
    m.readMapText(text);
    const std::size_t room = m.out(0).capacity();
    ASSERT_LT(room, 40u * kBlock);
    quiet(m);
    m.setAudio(MIDIMap::ReadIndexIn, 1.0);
    m.setAudio(MIDIMap::ReadTriggerIn, 1.0);
    AllocationCounter counter;
    m.runHeld();
    EXPECT_EQ(counter.count(), 0u);
    const std::vector<MIDIEvent>& out = m.out(0);
    ASSERT_EQ(out.size(), room - 40);
    for (std::size_t k = 0; k < out.size(); ++k) {
        ASSERT_EQ(out[k].offset, static_cast<std::int32_t>(k / 40)) << k;
        ASSERT_EQ(out[k].data1, k % 40) << k;
    }
}

// A note read at sample 0, a full port of controllers at 1, the note's end
// at 2: the note-off goes out in the place kept for it, and the controllers
// take the rest of the room (2048 less the note-on and that place).
TEST(MIDIMapTest, ANoteReadBeforeAFloodEndsAfterIt) {
    Map m;
    std::string text = "1;144;60;100;0;";
    for (int k = 0; k < 2100; ++k)
        text += "2;176;7;" + std::to_string(k % 128) + ";0;";
    text += "3;128;60;0;0;";
    m.readMapText(text);
    quiet(m);
    m.setAudio(MIDIMap::ReadIndexIn, std::vector<double>{1.0, 2.0, 3.0});
    m.setAudio(MIDIMap::ReadTriggerIn, triggersAt({0, 1, 2}));
    const std::size_t room = m.out(0).capacity();
    m.runHeld();
    const std::vector<Msg> out = m.outMsgs(0);
    EXPECT_EQ(m.out(0).capacity(), room);
    ASSERT_EQ(out.size(), MIDINoteRoom::kPortRoom);
    EXPECT_EQ(out.front(), (Msg{0x90, 60, 100, 0}));
    EXPECT_EQ(out[out.size() - 2], (Msg{0xB0, 7, (MIDINoteRoom::kPortRoom - 3) % 128, 1}));
    EXPECT_EQ(out.back(), (Msg{0x80, 60, 0, 2}));
}

} // namespace midi_map_test
} // namespace kestro::test
