#include "modules/control/VorbelArpeggiator.h"
#include "modules/midi/MIDINoteLatch.h"
#include "tests/fixtures/FakeEngineContext.h"
#include "tests/fixtures/GroupBuilding.h"
#include "tests/fixtures/MIDIModuleDriver.h"
#include "tests/fixtures/ModuleTestTools.h"
#include "tests/fixtures/TestModules.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kestro {
namespace vorbel_arpeggiator_group_mode_test {

using test::Msg;

// A note-keeping module inside one group, or two groups deep, fed by a key
// source beside the outer group and read at the outer group's output, in
// blocks of 64 at 48 kHz (a sixteenth at 120 BPM is 6000 samples). What
// reaches downstream is followed as in the arpeggiator's own mode tests.
template <class Keeper>
struct GroupedKeeper {
    test::FakeEngineContext context{64, 48000};
    std::unique_ptr<VorbelGroup> top = test::makeGroup(context, nullptr);
    test::EventSource* source = test::addModule<test::EventSource>(*top, context);
    VorbelGroup* outer = test::addGroup(*top, context, {.midiIn = 1, .midiOut = 1});
    VorbelGroup* inner = nullptr;
    Keeper* keeper = nullptr;
    std::uint64_t time = 0;
    std::set<int> sounding;
    int strayOffs = 0;
    int doubleOns = 0;
    std::vector<Msg> last;

    explicit GroupedKeeper(int depth) {
        EXPECT_TRUE(top->linkVorbels(test::cable(*source, 0, *outer, 0), true));
        VorbelGroup* holder = outer;
        if (depth == 2) {
            inner = test::addGroup(*outer, context, {.midiIn = 1, .midiOut = 1});
            EXPECT_TRUE(outer->linkVorbels({outer->getUID(), 0, inner->getUID(), 0}, true));
            EXPECT_TRUE(outer->linkVorbels({inner->getUID(), 0, outer->getUID(), 0}, true));
            holder = inner;
        }
        keeper = test::addModule<Keeper>(*holder, context);
        EXPECT_TRUE(holder->linkVorbels({holder->getUID(), 0, keeper->getUID(), 0}, true));
        EXPECT_TRUE(holder->linkVorbels({keeper->getUID(), 0, holder->getUID(), 0}, true));
    }
    void useFades(VorbelGroup& group, bool on) {
        Parameter* p = group.getParameter(ParamUseFades);
        group.setParameter(p, on);
        group.parameterChanged(ParamUseFades, p);
    }
    void block(const std::vector<Msg>& in = {}) {
        source->midi = test::midiEvents(in);
        std::vector<MIDIEvent> out;
        outer->getMIDIOutput(&outer->getChannels(DirectionOutput)[0], time, out);
        time += 64;
        last = test::msgs(out);
        for (const MIDIEvent& e : out) {
            const int kind = e.status & 0xF0;
            const int key = (e.status & 0x0F) * 128 + e.data1;
            if (kind == 0x90 && e.data2 > 0)
                doubleOns += sounding.insert(key).second ? 0 : 1;
            else if (kind == 0x80 || kind == 0x90)
                strayOffs += sounding.erase(key) == 1 ? 0 : 1;
        }
    }
    void blocks(int count) {
        for (int b = 0; b < count; ++b)
            block();
    }
};

struct Mode {
    const char* what;
    std::int32_t mode;
    bool fades;
};
const Mode kModes[] = {{"mute", ModeMute, false},
                       {"mute with fades", ModeMute, true},
                       {"bypass", ModeBypass, false},
                       {"bypass with fades", ModeBypass, true}};

struct Placement {
    const char* what;
    int depth;
    bool innerChanges;  // the group holding the module changes mode, not the outer one
};
const Placement kPlacements[] = {{"in a group", 1, false},
                                 {"two groups deep, the outer one changing", 2, false},
                                 {"two groups deep, the inner one changing", 2, true}};

// Keys held through a mute or bypass of a group around the arpeggiator: the
// group ends what it left sounding downstream, and once the group processes
// again a note sounds at the next step (at once where the one held note
// would otherwise sound for good), every note ends once, and no note-off
// goes out for a note the group already ended.
TEST(VorbelArpeggiatorGroupModeTest, HeldKeysPlayOnAfterTheGroupsMuteOrBypassAndEveryNoteEnds) {
    struct Setup {
        const char* what;
        bool repeat;
        std::vector<Msg> keys;
    } const setups[] = {
        {"one key, no repeat", false, {{0x91, 60, 100, 5}}},
        {"three keys", true, {{0x91, 60, 100, 5}, {0x91, 64, 100, 5}, {0x91, 67, 100, 5}}},
    };
    for (const Placement& place : kPlacements) {
        for (const Setup& s : setups) {
            for (const Mode& m : kModes) {
                SCOPED_TRACE(std::string(place.what) + ", " + s.what + ", " + m.what);
                GroupedKeeper<VorbelArpeggiator> d(place.depth);
                VorbelGroup& changing = place.innerChanges ? *d.inner : *d.outer;
                d.useFades(*d.outer, m.fades);
                if (d.inner)
                    d.useFades(*d.inner, m.fades);
                test::changeParameter(*d.keeper, VorbelArpeggiator::OneNoteRepeatId, s.repeat ? 1 : 0);
                d.block(s.keys);
                d.blocks(40);  // into the first note (2560 samples)
                ASSERT_EQ(d.sounding, std::set<int>{128 + 60});
                changing.setProcessingMode(m.mode, false);
                d.blocks(8);
                if (m.mode == ModeMute)
                    EXPECT_TRUE(d.sounding.empty());
                changing.setProcessingMode(ModeProcess, false);
                // The next step is due within a sixteenth (94 blocks).
                bool heard = false;
                for (int b = 0; b < 100; ++b) {
                    d.block();
                    heard |= !d.sounding.empty();
                    if (b == 0 && !s.repeat && m.mode == ModeMute && !m.fades)
                        EXPECT_EQ(d.last, (std::vector<Msg>{{0x91, 60, 100, 0}}));
                }
                EXPECT_TRUE(heard) << "no note after the mode";
                std::vector<Msg> up;
                for (const Msg& k : s.keys)
                    up.push_back({0x81, k.data1, 0, 3});
                d.block(up);
                d.blocks(200);
                EXPECT_EQ(d.sounding, std::set<int>{});
                EXPECT_EQ(d.strayOffs, 0);
                EXPECT_EQ(d.doubleOns, 0);
            }
        }
    }
}

// A note latched inside a group the group's mute or bypass ended: the next
// press of its key latches it again (a note-on), where the latch took the
// press for the note's release and sent a note-off for a note no longer on.
TEST(VorbelArpeggiatorGroupModeTest, ANoteLatchedInsideAGroupLatchesAgainAfterTheGroupsMode) {
    for (const Placement& place : kPlacements) {
        for (const Mode& m : kModes) {
            SCOPED_TRACE(std::string(place.what) + ", " + m.what);
            GroupedKeeper<MIDINoteLatch> d(place.depth);
            VorbelGroup& changing = place.innerChanges ? *d.inner : *d.outer;
            d.useFades(*d.outer, m.fades);
            if (d.inner)
                d.useFades(*d.inner, m.fades);
            d.block({{0x92, 60, 90, 5}});
            d.block({{0x82, 60, 0, 7}});
            ASSERT_EQ(d.sounding, std::set<int>{256 + 60});
            changing.setProcessingMode(m.mode, false);
            d.blocks(8);
            EXPECT_TRUE(d.sounding.empty());
            changing.setProcessingMode(ModeProcess, false);
            d.blocks(8);
            d.block({{0x92, 60, 90, 11}});
            EXPECT_EQ(d.sounding, std::set<int>{256 + 60});
            d.block({{0x82, 60, 0, 2}});
            d.block({{0x92, 60, 90, 4}});
            d.block({{0x82, 60, 0, 2}});
            EXPECT_EQ(d.sounding, std::set<int>{});
            EXPECT_EQ(d.strayOffs, 0);
            EXPECT_EQ(d.doubleOns, 0);
        }
    }
}

} // namespace vorbel_arpeggiator_group_mode_test
} // namespace kestro
