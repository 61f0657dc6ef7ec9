#include "modules/midi/MIDICCLatch.h"
#include "modules/midi/MIDICCTypeRemapper.h"
#include "modules/midi/MIDIMessageRemapper.h"
#include "modules/midi/MIDINoteDynamicFilter.h"
#include "modules/midi/MIDINoteLatch.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/MIDIModuleDriver.h"

#include <functional>
#include <memory>
#include <set>
#include <utility>

namespace kestro {
namespace midi_flood_test {

using test::MIDIDriver;
using test::MIDIDriven;
using test::Msg;

constexpr std::size_t kRoom = 2048;

// A block of kRoom events at offsets spread over the 64 samples.
using Maker = std::function<Msg(int index)>;
std::vector<Msg> flood(const Maker& make) {
    std::vector<Msg> block;
    for (int i = 0; i < static_cast<int>(kRoom); ++i) {
        Msg m = make(i);
        m.offset = i * 64 / static_cast<int>(kRoom);
        block.push_back(m);
    }
    return block;
}

bool isNoteOn(const Msg& m) { return (m.status & 0xF0) == 0x90 && (m.data2 & 0x7F) != 0; }
bool isNoteOff(const Msg& m) { return (m.status & 0xE0) == 0x80 && !isNoteOn(m); }

// One flood: how the module is set, the blocks it gets (the flood among
// them), and the events its outputs would carry with room to spare.
struct FloodCase {
    const char* what;
    std::function<std::unique_ptr<MIDIDriver>()> make;
    std::function<void(MIDIDriver&)> setUp;
    std::vector<std::vector<Msg>> blocks;
    std::size_t unbounded;  // events of the fullest output in the fullest block, without a bound
};

template <class M>
std::unique_ptr<MIDIDriver> driven() {
    return std::make_unique<MIDIDriven<M>>();
}

template <class M>
void set(MIDIDriver& d, std::int32_t id, double value) {
    static_cast<MIDIDriven<M>&>(d).set(id, value);
}

std::vector<FloodCase> floodCases() {
    std::vector<FloodCase> cases;
    // Each controller becomes a release and a note-on, or a release.
    cases.push_back({"controllers to notes", driven<MIDIMessageRemapper>,
                     [](MIDIDriver& d) { set<MIDIMessageRemapper>(d, MIDIMessageRemapper::CCId, 0); },
                     {flood([](int i) {
                         const int key = i % 1024;
                         return Msg{static_cast<std::uint8_t>(0xB0 | key / 128), static_cast<std::uint8_t>(key % 128),
                                    static_cast<std::uint8_t>(i < 1024 ? 100 : 0)};
                     })},
                     1024 * 2 + 1024});
    // Each bend becomes two controllers.
    cases.push_back({"bends to 14-bit controllers", driven<MIDIMessageRemapper>,
                     [](MIDIDriver& d) { set<MIDIMessageRemapper>(d, MIDIMessageRemapper::PitchbendId, 4); },
                     {flood([](int i) { return Msg{0xE3, static_cast<std::uint8_t>(i % 128), 0x40}; })}, 2 * kRoom});
    // 60 held; every 59 played and let go moves 60 off and back.
    cases.push_back({"a lower note struck again and again", driven<MIDINoteDynamicFilter>, [](MIDIDriver&) {},
                     {flood([](int i) {
                         if (i == 0)
                             return Msg{0x90, 60, 100};
                         if (i == static_cast<int>(kRoom) - 1)
                             return Msg{0x80, 60, 0};
                         return Msg{static_cast<std::uint8_t>(i % 2 ? 0x90 : 0x80), 59, 100};
                     }),
                      {}},
                     1 + 4 * 1023 + 1});
    // Every note latched, then all released, over and over; the last
    // latched ones are released by the next block.
    cases.push_back({"notes latched and released over and over", driven<MIDINoteLatch>, [](MIDIDriver&) {},
                     {flood([](int i) {
                         const int k = i % 129;
                         return k == 128 ? Msg{0xB2, 123, 0} : Msg{0x92, static_cast<std::uint8_t>(k), 90};
                     }),
                      {{0xB2, 123, 0}}},
                     15 * 256 + 113});
    // Every controller latched, then reset with a full block of presses.
    cases.push_back({"a reset before a full block", driven<MIDICCLatch>,
                     [](MIDIDriver& d) {
                         std::vector<MIDIEvent>& in = d.input();
                         in.clear();
                         for (int cc = 0; cc < 128; ++cc)
                             in.push_back(test::midiEvent(0xB1, static_cast<std::uint8_t>(cc), 127));
                         d.runHeld();
                         set<MIDICCLatch>(d, MIDICCLatch::ResetId, 1);
                     },
                     {flood([](int i) { return Msg{0xB0, static_cast<std::uint8_t>(i % 128), 127}; })}, 128 + kRoom});
    // A changed value from outside goes before a full block.
    cases.push_back({"a value change before a full block", driven<MIDICCTypeRemapper>,
                     [](MIDIDriver& d) {
                         d.input().assign(1, test::midiEvent(0xB0, 7, 10));
                         d.runHeld();
                         set<MIDICCTypeRemapper>(d, MIDICCTypeRemapper::CurrentValueId, 90);
                     },
                     {flood([](int i) { return Msg{0xB0, 7, static_cast<std::uint8_t>(i % 128)}; })}, 1 + kRoom});
    return cases;
}

// A flood that would fill an output past the room the engine reserved for
// it is cut there, without allocating; every note-on that went out still
// gets its note-off on the same output.
TEST(MIDIFloodTest, FullOutputsDropWithoutAllocatingAndKeepEveryNoteOff) {
    for (const FloodCase& c : floodCases()) {
        ASSERT_GT(c.unbounded, kRoom) << c.what;
        std::unique_ptr<MIDIDriver> d = c.make();
        c.setUp(*d);
        std::vector<std::set<std::pair<int, int>>> sounding(d->outputCount());
        std::size_t fullest = 0;
        for (const std::vector<Msg>& block : c.blocks) {
            d->input() = test::midiEvents(block);
            std::size_t allocations = 0;
            {
                const bool counted = test::AllocationCounter::available();
                test::AllocationCounter counter;
                d->runHeld();
                allocations = counted ? counter.count() : 0;
            }
            EXPECT_EQ(allocations, 0u) << c.what;
            for (std::uint32_t k = 0; k < d->outputCount(); ++k) {
                fullest = std::max(fullest, d->out(k).size());
                for (const Msg& m : test::msgs(d->out(k))) {
                    const std::pair<int, int> key{m.status & 0x0F, m.data1};
                    if (isNoteOn(m))
                        sounding[k].insert(key);
                    else if (isNoteOff(m))
                        sounding[k].erase(key);
                }
            }
        }
        EXPECT_EQ(fullest, kRoom) << c.what;
        for (std::uint32_t k = 0; k < d->outputCount(); ++k)
            EXPECT_TRUE(sounding[k].empty()) << c.what << ", output " << k << ": " << sounding[k].size() << " left on";
    }
}

// A full block of notes played and let go passes whole.
TEST(MIDIFloodTest, AFullBlockThatFitsPassesWhole) {
    MIDIDriven<MIDIMessageRemapper> m;
    const std::vector<Msg> block = flood([](int i) {
        return Msg{static_cast<std::uint8_t>((i % 2 ? 0x80 : 0x90) | (i / 256) % 16), static_cast<std::uint8_t>(i / 2 % 128),
                   static_cast<std::uint8_t>(i % 2 ? 0 : 64)};
    });
    m.run(block);
    EXPECT_EQ(m.outMsgs(), block);
}

} // namespace midi_flood_test
} // namespace kestro
