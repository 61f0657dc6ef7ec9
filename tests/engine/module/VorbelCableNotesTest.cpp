// Notes a MIDI cable carried when it goes: removed, its source deleted, or
// its source made inactive (a device whose endpoint went, a group set
// inactive).
// The input it fed hears the note-off (velocity 0, offset 0) of each note
// still open there at the first block after, once; a note another cable
// into the same input still holds is left to that cable.

#include "engine/module/Vorbel.h"

#include "engine/group/VorbelGroup.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/FakeEngineContext.h"
#include "tests/fixtures/GroupBuilding.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/engine/module/MIDIScore.h"
#include "tests/fixtures/TestModules.h"

#include <gtest/gtest.h>

#include <bitset>
#include <map>
#include <memory>
#include <vector>

namespace kestro {
namespace vorbel_cable_notes_test {

using test::addGroup;
using test::addModule;
using test::cable;
using test::FakeEngineContext;
using test::makeGroup;
using test::PortCounts;
using test::ProbeModule;
using test::SinkModule;

constexpr std::int32_t kBlock = 256;

MIDIEvent note(std::uint8_t status, std::uint8_t key, std::uint8_t velocity, std::int32_t offset) {
    return makeMIDIEvent(status, key, velocity, offset);
}

using ScoreGenerator = test::ScoreGenerator<kBlock>;
using test::Heard;
using test::sounding;

std::vector<Heard> noteOffs(const std::vector<Heard>& heard) {
    std::vector<Heard> offs;
    for (const Heard& h : heard)
        if ((h.event.status & 0xF0) == 0x80 || ((h.event.status & 0xF0) == 0x90 && h.event.data2 == 0))
            offs.push_back(h);
    return offs;
}

// A layout of a top group with a reader at the end, run as the clock runs
// a sink at the end of each block.
class VorbelCableNotesTest : public ::testing::Test {
protected:
    void SetUp() override {
        top = makeGroup(context, nullptr);
        reader = addModule<SinkModule>(*top, context, PortCounts{.midiIn = 1});
        ASSERT_NE(reader, nullptr);
        heard.reserve(64);
    }
    template <class Generator = ScoreGenerator>
    Generator* addGenerator(VorbelGroup& group) {
        auto* generator = addModule<Generator>(group, context);
        generator->score[0] = {note(0x91, 60, 100, 10), note(0x91, 64, 100, 12)};
        generator->score[1] = {note(0x81, 64, 0, 5)};
        generator->score[20] = {note(0x81, 60, 0, 30)};
        return generator;
    }
    void run(std::uint64_t from, std::uint64_t to) {
        for (std::uint64_t b = from; b < to; ++b) {
            reader->gatherInputs(b * kBlock, true);
            for (const MIDIEvent& e : reader->midiInput(0))
                heard.push_back(Heard{b, e});
        }
    }
    // Note 60 on channel 2 ends once, at offset 0 of block 3.
    void expectNote60EndedAtBlock3() {
        const std::vector<Heard> offs = noteOffs(heard);
        ASSERT_EQ(offs.size(), 2u);  // 64 at block 1, then 60
        EXPECT_EQ(offs[1].block, 3u);
        EXPECT_EQ(offs[1].event.status, 0x81);
        EXPECT_EQ(offs[1].event.data1, 60);
        EXPECT_EQ(offs[1].event.data2, 0);
        EXPECT_EQ(offs[1].event.offset, 0);
        EXPECT_TRUE(sounding(heard).none());
    }

    FakeEngineContext context{kBlock};
    std::unique_ptr<VorbelGroup> top;
    SinkModule* reader = nullptr;
    std::vector<Heard> heard;
};

// The cable goes between blocks 2 and 3, by each of the edits that take a
// cable out, at the top and across a group's edge both ways.
TEST_F(VorbelCableNotesTest, ANoteTheGoneCableCarriedEndsAtTheNextBlock) {
    enum class Where { Top, FromInsideAGroup, IntoAGroup, IntoAGroupsInput };
    struct Case {
        const char* name;
        Where where;
        bool deleteSource;
    };
    const Case cases[] = {
        {"cable removed", Where::Top, false},
        {"source deleted", Where::Top, true},
        {"cable inside a group to its output removed", Where::FromInsideAGroup, false},
        {"source inside a group deleted", Where::FromInsideAGroup, true},
        {"cable from a group's input inside removed", Where::IntoAGroup, false},
        {"cable into a group's input removed", Where::IntoAGroupsInput, false},
        {"source of a group's input deleted", Where::IntoAGroupsInput, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        heard.clear();
        top = makeGroup(context, nullptr);
        reader = addModule<SinkModule>(*top, context, PortCounts{.midiIn = 1});
        VorbelGroup* owner = top.get();
        LinkInfo gone;
        ScoreGenerator* generator = nullptr;
        if (c.where == Where::Top) {
            generator = addGenerator(*top);
            gone = cable(*generator, 0, *reader, 0);
            ASSERT_TRUE(top->linkVorbels(gone, true));
        } else if (c.where == Where::FromInsideAGroup) {
            owner = addGroup(*top, context, PortCounts{.midiOut = 1});
            generator = addGenerator(*owner);
            gone = {generator->getUID(), 0, owner->getUID(), 0};
            ASSERT_TRUE(owner->linkVorbels(gone, true));
            ASSERT_TRUE(top->linkVorbels(cable(*owner, 0, *reader, 0), true));
        } else {
            // The reader inside the group; the generator outside feeds it.
            VorbelGroup* group = addGroup(*top, context, PortCounts{.midiIn = 1});
            top->removeChild(reader->getUID(), true, true);
            reader = addModule<SinkModule>(*group, context, PortCounts{.midiIn = 1});
            generator = addGenerator(*top);
            const LinkInfo outer = cable(*generator, 0, *group, 0);
            const LinkInfo inner{group->getUID(), 0, reader->getUID(), 0};
            ASSERT_TRUE(top->linkVorbels(outer, true));
            ASSERT_TRUE(group->linkVorbels(inner, true));
            const bool outside = c.where == Where::IntoAGroupsInput;
            owner = outside ? top.get() : group;
            gone = outside ? outer : inner;
        }
        run(0, 3);
        ASSERT_EQ(sounding(heard).count(), 1u);
        std::unique_ptr<Vorbel> deleted;
        if (c.deleteSource)
            deleted = owner->removeChild(generator->getUID(), true, true);
        else
            owner->unlinkVorbels(gone, true);
        run(3, 25);
        expectNote60EndedAtBlock3();
    }
}

// Two sources hold note 60 on one input: the first cable to go leaves it
// sounding, the second ends it, once.
TEST_F(VorbelCableNotesTest, ANoteAnotherCableStillHoldsEndsWithTheLastOfThem) {
    ScoreGenerator* first = addGenerator(*top);
    auto* second = addModule<ScoreGenerator>(*top, context);
    second->score[2] = {note(0x91, 60, 90, 0)};
    second->score[30] = {note(0x81, 60, 0, 0)};
    ASSERT_TRUE(top->linkVorbels(cable(*first, 0, *reader, 0), true));
    ASSERT_TRUE(top->linkVorbels(cable(*second, 0, *reader, 0), true));
    run(0, 3);
    top->unlinkVorbels(cable(*first, 0, *reader, 0), true);
    run(3, 6);
    EXPECT_EQ(noteOffs(heard).size(), 1u);  // 64 only
    EXPECT_TRUE(sounding(heard).test(128 + 60));

    top->unlinkVorbels(cable(*second, 0, *reader, 0), true);
    run(6, 35);
    const std::vector<Heard> offs = noteOffs(heard);
    ASSERT_EQ(offs.size(), 2u);
    EXPECT_EQ(offs[1].block, 6u);
    EXPECT_EQ(offs[1].event.data1, 60);
    EXPECT_TRUE(sounding(heard).none());
}

// The cable's source plays on into another cable made meanwhile: the
// note-off of the old note comes first, the new cable's events after it.
TEST_F(VorbelCableNotesTest, TheEndComesBeforeWhatANewCableBringsInTheSameBlock) {
    ScoreGenerator* old = addGenerator(*top);
    auto* replacement = addModule<ScoreGenerator>(*top, context);
    replacement->score[3] = {note(0x91, 60, 80, 0)};
    ASSERT_TRUE(top->linkVorbels(cable(*old, 0, *reader, 0), true));
    run(0, 3);
    std::unique_ptr<Vorbel> deleted = top->removeChild(old->getUID(), true, true);
    ASSERT_TRUE(top->linkVorbels(cable(*replacement, 0, *reader, 0), true));
    {
        test::AllocationCounter counter;
        run(3, 4);
        if (test::AllocationCounter::available())
            EXPECT_EQ(counter.count(), 0u);
    }
    ASSERT_EQ(heard.size(), 5u);
    EXPECT_EQ(heard[3].event.status, 0x81);
    EXPECT_EQ(heard[4].event.status, 0x91);
    EXPECT_TRUE(sounding(heard).test(128 + 60));
}

// A generator with a second output that plays note 60 along with the first.
class TwinGenerator : public ScoreGenerator {
public:
    TwinGenerator() { setCounts(PortCounts{.midiOut = 2}); }
    void render() override {
        ScoreGenerator::render();
        if (getCurrentTime() / kBlock == 0)
            midiOutput(1) = {note(0x91, 60, 90, 20)};
    }
};

// The source is made inactive between blocks 2 and 3: its cables stay but
// carry nothing, so the notes they let through end as at a removal, also
// when both of its outputs fed the one input with note 60.
TEST_F(VorbelCableNotesTest, ANoteOfASourceMadeInactiveEndsAtTheNextBlock) {
    enum class Where { Top, BothOutputsIntoOneInput, FromInsideAGroup };
    const std::pair<const char*, Where> cases[] = {
        {"source at the top", Where::Top},
        {"both outputs into the reader", Where::BothOutputsIntoOneInput},
        {"source inside a group, cabled to its output", Where::FromInsideAGroup},
    };
    for (const auto& [name, where] : cases) {
        SCOPED_TRACE(name);
        heard.clear();
        top = makeGroup(context, nullptr);
        reader = addModule<SinkModule>(*top, context, PortCounts{.midiIn = 1});
        VorbelGroup* owner = top.get();
        ScoreGenerator* generator = nullptr;
        if (where == Where::Top) {
            generator = addGenerator(*top);
            ASSERT_TRUE(top->linkVorbels(cable(*generator, 0, *reader, 0), true));
        } else if (where == Where::BothOutputsIntoOneInput) {
            generator = addGenerator<TwinGenerator>(*top);
            ASSERT_TRUE(top->linkVorbels(cable(*generator, 0, *reader, 0), true));
            ASSERT_TRUE(top->linkVorbels(cable(*generator, 1, *reader, 0), true));
        } else {
            owner = addGroup(*top, context, PortCounts{.midiOut = 1});
            generator = addGenerator(*owner);
            ASSERT_TRUE(owner->linkVorbels({generator->getUID(), 0, owner->getUID(), 0}, true));
            ASSERT_TRUE(top->linkVorbels(cable(*owner, 0, *reader, 0), true));
        }
        run(0, 3);
        ASSERT_EQ(sounding(heard).count(), 1u);
        const int locks = context.lockCalls;
        owner->deactivateChild(*generator);
        EXPECT_EQ(context.lockCalls, locks + 1);
        EXPECT_FALSE(context.held.load());
        EXPECT_FALSE(generator->isActive());
        run(3, 25);
        expectNote60EndedAtBlock3();
    }
}

// A whole group is set inactive between blocks 2 and 3, the generator
// inside it: the notes the group's output let through end as for a module
// made inactive, whether the group feeds the reader or its parent's output
// does, and also when the group set inactive is the outer of two.
TEST_F(VorbelCableNotesTest, ANoteOfAGroupSetInactiveEndsAtTheNextBlock) {
    enum class Where { GroupAtTheTop, GroupInsideAGroup, OuterOfTwoGroups };
    const std::pair<const char*, Where> cases[] = {
        {"group at the top", Where::GroupAtTheTop},
        {"group inside a group, cabled to its output", Where::GroupInsideAGroup},
        {"outer of two nested groups", Where::OuterOfTwoGroups},
    };
    for (const auto& [name, where] : cases) {
        SCOPED_TRACE(name);
        heard.clear();
        top = makeGroup(context, nullptr);
        reader = addModule<SinkModule>(*top, context, PortCounts{.midiIn = 1});
        VorbelGroup* outer = addGroup(*top, context, PortCounts{.midiOut = 1});
        ASSERT_TRUE(top->linkVorbels(cable(*outer, 0, *reader, 0), true));
        VorbelGroup* inner = outer;
        if (where != Where::GroupAtTheTop) {
            inner = addGroup(*outer, context, PortCounts{.midiOut = 1});
            ASSERT_TRUE(outer->linkVorbels({inner->getUID(), 0, outer->getUID(), 0}, true));
        }
        ScoreGenerator* generator = addGenerator(*inner);
        ASSERT_TRUE(inner->linkVorbels({generator->getUID(), 0, inner->getUID(), 0}, true));
        run(0, 3);
        ASSERT_EQ(sounding(heard).count(), 1u);
        VorbelGroup* inactive = where == Where::GroupInsideAGroup ? inner : outer;
        const int locks = context.lockCalls;
        inactive->setActive(false);
        EXPECT_EQ(context.lockCalls, locks + 1);
        EXPECT_FALSE(context.held.load());
        EXPECT_FALSE(generator->isActive());
        EXPECT_FALSE(inactive->isActive());
        run(3, 25);
        expectNote60EndedAtBlock3();
    }
}

// Without the graph lock the listeners are not touched while a block may
// run; the source still goes inactive, with an error line.
TEST_F(VorbelCableNotesTest, AFailedGraphLockLeavesTheListenersAlone) {
    ScoreGenerator* generator = addGenerator(*top);
    ASSERT_TRUE(top->linkVorbels(cable(*generator, 0, *reader, 0), true));
    run(0, 3);
    context.failLock = true;
    test::LogCapture log;
    top->deactivateChild(*generator);
    context.failLock = false;
    EXPECT_EQ(log.messages(), std::vector<std::string>{"deactivateChild mutex lock failed"});
    EXPECT_FALSE(generator->isActive());
    run(3, 5);
    EXPECT_EQ(noteOffs(heard).size(), 1u);  // 64 only
}

// A listener made inactive at block 3 and active again at block 8, while
// its source goes on playing (another reader pulls it): 60 went up at
// block 5, which the listener never heard, so it ends at offset 0 of block
// 8, once; 64, still held, ends when its key goes up at block 20. The same
// for a group set inactive and active again with the listener inside it.
TEST_F(VorbelCableNotesTest, ANoteEndedWhileItsListenerWasInactiveEndsWhenItIsActiveAgain) {
    enum class Where { ListenerAtTheTop, ListenerInsideAGroup };
    const std::pair<const char*, Where> cases[] = {
        {"listener at the top", Where::ListenerAtTheTop},
        {"group set inactive around the listener", Where::ListenerInsideAGroup},
    };
    for (const auto& [name, where] : cases) {
        SCOPED_TRACE(name);
        heard.clear();
        top = makeGroup(context, nullptr);
        auto* generator = addModule<ScoreGenerator>(*top, context);
        generator->score[0] = {note(0x91, 60, 100, 10), note(0x91, 64, 100, 12)};
        generator->score[5] = {note(0x81, 60, 0, 30)};
        generator->score[20] = {note(0x81, 64, 0, 40)};
        auto* other = addModule<SinkModule>(*top, context, PortCounts{.midiIn = 1});
        ASSERT_TRUE(top->linkVorbels(cable(*generator, 0, *other, 0), true));
        Vorbel* switched = nullptr;
        if (where == Where::ListenerAtTheTop) {
            reader = addModule<SinkModule>(*top, context, PortCounts{.midiIn = 1});
            ASSERT_TRUE(top->linkVorbels(cable(*generator, 0, *reader, 0), true));
            switched = reader;
        } else {
            VorbelGroup* group = addGroup(*top, context, PortCounts{.midiIn = 1});
            reader = addModule<SinkModule>(*group, context, PortCounts{.midiIn = 1});
            ASSERT_TRUE(top->linkVorbels(cable(*generator, 0, *group, 0), true));
            ASSERT_TRUE(group->linkVorbels({group->getUID(), 0, reader->getUID(), 0}, true));
            switched = group;
        }
        for (std::uint64_t b = 0; b < 25; ++b) {
            if (b == 3)
                switched->setActive(false);
            if (b == 8)
                switched->setActive(true);
            other->gatherInputs(b * kBlock, true);
            test::AllocationCounter counter;
            run(b, b + 1);
            if (b == 8 && test::AllocationCounter::available())
                EXPECT_EQ(counter.count(), 0u);
        }
        const std::vector<Heard> offs = noteOffs(heard);
        ASSERT_EQ(offs.size(), 2u);
        EXPECT_EQ(offs[0].block, 8u);
        EXPECT_EQ(offs[0].event.status, 0x81);
        EXPECT_EQ(offs[0].event.data1, 60);
        EXPECT_EQ(offs[0].event.offset, 0);
        EXPECT_EQ(offs[1].block, 20u);
        EXPECT_EQ(offs[1].event.data1, 64);
        EXPECT_EQ(offs[1].event.offset, 40);
        EXPECT_TRUE(sounding(heard).none());
    }
}

} // namespace vorbel_cable_notes_test
} // namespace kestro
