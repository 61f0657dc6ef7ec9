#include "engine/module/Vorbel.h"

#include "engine/group/VorbelGroup.h"
#include "engine/module/RenderPlan.h"
#include "engine/parameters/Parameter.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/FakeEngineContext.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/GroupBuilding.h"
#include "tests/fixtures/ModuleWiring.h"
#include "tests/engine/module/MIDIScore.h"
#include "tests/fixtures/TestModules.h"

#include <gtest/gtest.h>

#include <bitset>
#include <map>
#include <memory>
#include <vector>

namespace kestro {
namespace vorbel_mode_notes_test {

using test::addGroup;
using test::addModule;
using test::cable;
using test::FakeEngineContext;
using test::FakeVorbelContext;
using test::linkModules;
using test::makeGroup;
using test::PortCounts;
using test::ProbeModule;
using test::SinkModule;

constexpr std::int32_t kBlock = 512;  // longer than the 264-sample fade at 44.1 kHz

MIDIEvent note(std::uint8_t status, std::uint8_t key, std::uint8_t velocity, std::int32_t offset) {
    return makeMIDIEvent(status, key, velocity, offset);
}

using ScoreGenerator = test::ScoreGenerator<kBlock>;
using test::Heard;
using test::sounding;

class VorbelModeNotesTest : public ::testing::Test {
protected:
    void build(std::uint32_t midiInputs) {
        generator = std::make_unique<ScoreGenerator>(midiInputs);
        recorder = std::make_unique<SinkModule>(PortCounts{.midiIn = 1});
        for (Vorbel* m : std::initializer_list<Vorbel*>{generator.get(), recorder.get()})
            ASSERT_TRUE(m->init(&context, context.getDSPInfo()));
        linkModules(*generator, 0, *recorder, 0);
    }
    // Runs blocks from..to-1, as the clock runs a recorder at the end of each.
    void run(std::uint64_t from, std::uint64_t to) {
        for (std::uint64_t b = from; b < to; ++b) {
            recorder->gatherInputs(b * kBlock, true);
            for (const MIDIEvent& e : recorder->midiInput(0))
                heard.push_back(Heard{b, e});
        }
    }

    FakeVorbelContext context{kBlock, 44100};
    std::unique_ptr<ScoreGenerator> generator;
    std::unique_ptr<SinkModule> recorder;
    std::vector<Heard> heard;
};

// Note 60 on channel 2 starts in block 0 and would end in block 20; the
// mode changes at block 2. The note ends at the start of the first block
// the mode empties the output: at once without fades, one block later with
// a fade of less than a block.
TEST_F(VorbelModeNotesTest, ANoteSoundingWhenTheModeEmptiesTheOutputEndsThere) {
    struct Case {
        const char* name;
        std::int32_t mode;
        std::uint32_t midiInputs;  // none: bypass has nothing to pass through
        bool fades;
        std::uint64_t endBlock;
    };
    const Case cases[] = {
        {"mute without fades", ModeMute, 0, false, 2},
        {"mute with fades", ModeMute, 0, true, 3},
        {"mute of a module with a MIDI input", ModeMute, 1, false, 2},
        {"bypass without fades", ModeBypass, 0, false, 2},
        {"bypass with fades", ModeBypass, 0, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        heard.clear();
        build(c.midiInputs);
        generator->setFades(c.fades);
        generator->score[0] = {note(0x91, 60, 100, 10)};
        generator->score[20] = {note(0x81, 60, 0, 30)};
        run(0, 2);
        generator->setProcessingMode(c.mode, false);
        run(2, 8);
        ASSERT_EQ(heard.size(), 2u);
        EXPECT_EQ(heard[1].block, c.endBlock);
        EXPECT_EQ(heard[1].event.status, 0x81);
        EXPECT_EQ(heard[1].event.data1, 60);
        EXPECT_EQ(heard[1].event.offset, 0);
        EXPECT_TRUE(sounding(heard).none());
    }
}

// Ends go once, only for notes still open, and the output's notes are
// followed again when the module processes once more.
TEST_F(VorbelModeNotesTest, OnlyOpenNotesEndAndNotesAfterTheReturnToProcessingEndToo) {
    build(0);
    generator->setFades(false);
    generator->score[0] = {note(0x90, 60, 100, 10), note(0x90, 64, 100, 10)};
    generator->score[1] = {note(0x80, 64, 0, 5)};
    generator->score[5] = {note(0x90, 67, 90, 7)};
    generator->score[7] = {note(0x90, 69, 90, 7)};
    run(0, 2);
    generator->setProcessingMode(ModeMute, false);
    run(2, 4);
    ASSERT_EQ(heard.size(), 4u);
    EXPECT_EQ(heard[3].block, 2u);
    EXPECT_EQ(heard[3].event.status, 0x80);
    EXPECT_EQ(heard[3].event.data1, 60);

    generator->setProcessingMode(ModeProcess, false);
    run(4, 6);
    EXPECT_EQ(sounding(heard).count(), 1u);  // 67
    generator->setProcessingMode(ModeBypass, false);
    run(6, 9);
    ASSERT_EQ(heard.size(), 6u);
    EXPECT_EQ(heard[5].block, 6u);
    EXPECT_EQ(heard[5].event.data1, 67);
    EXPECT_TRUE(sounding(heard).none());
}

// A reader of one MIDI input that a render plan can reach: it keeps what
// each block brought.
class MIDIReader : public ProbeModule {
public:
    MIDIReader() : ProbeModule(PortCounts{.sampleOut = 1, .midiIn = 1}) {}
    void render() override {
        for (const MIDIEvent& e : midiInput(0))
            heard.push_back(Heard{getCurrentTime() / kBlock, e});
    }
    std::vector<Heard> heard;
};

void setFades(Vorbel& module, bool on) {
    Parameter* p = module.getParameter(ParamUseFades);
    p->setValue(on);
    module.parameterChanged(ParamUseFades, p);
}

// Generator -> reader, the reader's mode changed between blocks.
class VorbelUnheardNotesTest : public ::testing::Test {
protected:
    void build(bool fades) {
        reader = std::make_unique<MIDIReader>();
        generator = std::make_unique<ScoreGenerator>();
        for (Vorbel* m : std::initializer_list<Vorbel*>{generator.get(), reader.get()})
            ASSERT_TRUE(m->init(&context, context.getDSPInfo()));
        linkModules(*generator, 0, *reader, 0);
        setFades(*reader, fades);
    }
    void render(std::uint64_t from, std::uint64_t to) {
        for (std::uint64_t b = from; b < to; ++b)
            test::pullSampleBlock(*reader, 0, b * kBlock);
    }
    // What the reader heard in block b.
    std::vector<MIDIEvent> heardIn(std::uint64_t b) const {
        std::vector<MIDIEvent> got;
        for (const Heard& h : reader->heard)
            if (h.block == b)
                got.push_back(h.event);
        return got;
    }

    FakeVorbelContext context{kBlock, 44100};
    std::unique_ptr<ScoreGenerator> generator;
    std::unique_ptr<MIDIReader> reader;
};

// Keys 60 and 64 down on channel 2; the reader stops hearing at block 2
// (after one faded block where fades are on), 64 is let go in block 3 and
// the reader processes again from block 5. It hears 64 end at offset 0 of
// block 5, ahead of that block's own 67; 60, held through, ends when let go.
TEST_F(VorbelUnheardNotesTest, ANoteEndedWhileTheModuleDidNotProcessEndsWhenItProcessesAgain) {
    struct Case {
        const char* name;
        std::int32_t mode;
        bool fades;
    };
    const Case cases[] = {
        {"mute without fades", ModeMute, false},
        {"mute with fades", ModeMute, true},
        {"bypass without fades", ModeBypass, false},
        {"bypass with fades", ModeBypass, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build(c.fades);
        generator->score[0] = {note(0x91, 60, 100, 10), note(0x91, 64, 100, 20)};
        generator->score[3] = {note(0x81, 64, 0, 30)};
        generator->score[5] = {note(0x91, 67, 90, 40)};
        generator->score[8] = {note(0x81, 60, 0, 50), note(0x81, 67, 0, 60)};
        render(0, 2);
        reader->setProcessingMode(c.mode, false);
        render(2, 5);
        EXPECT_TRUE(heardIn(3).empty());
        reader->setProcessingMode(ModeProcess, false);
        reader->heard.reserve(16);
        {
            test::AllocationCounter counter;
            render(5, 6);
            if (test::AllocationCounter::available())
                EXPECT_EQ(counter.count(), 0u);
        }
        render(6, 8);
        const std::vector<MIDIEvent> resumed = heardIn(5);
        ASSERT_EQ(resumed.size(), 2u);
        EXPECT_EQ(resumed[0].status, 0x81);
        EXPECT_EQ(resumed[0].data1, 64);
        EXPECT_EQ(resumed[0].offset, 0);
        EXPECT_EQ(resumed[1].data1, 67);
        EXPECT_EQ(resumed[1].offset, 40);
        const std::bitset<16 * 128> held = sounding(reader->heard);
        EXPECT_EQ(held.count(), 2u);
        EXPECT_TRUE(held.test(128 + 60));
        EXPECT_TRUE(held.test(128 + 67));
        render(8, 10);
        EXPECT_TRUE(sounding(reader->heard).none());
        EXPECT_EQ(reader->heard.size(), 6u);
    }
}

// The pedal the reader last heard down on channel 1 is lifted while it is
// muted: it hears the lift after the note-off of 65, let go under the
// pedal; a pedal pressed and lifted again on channel 3 comes as its last
// word; channel 2's pedal, untouched meanwhile, comes not at all. A key
// struck again while muted and still down is not ended.
TEST_F(VorbelUnheardNotesTest, ThePedalsLastWordWhileTheModuleDidNotProcessComesWhenItProcessesAgain) {
    build(false);
    generator->score[0] = {note(0xB0, 64, 127, 0), note(0xB1, 64, 127, 0), note(0x90, 60, 100, 10),
                           note(0x90, 62, 100, 10), note(0x90, 65, 100, 10)};
    generator->score[1] = {note(0x80, 60, 0, 5)};  // held by the pedal
    generator->score[3] = {note(0x80, 65, 0, 4), note(0x80, 62, 0, 5), note(0x90, 62, 80, 9), note(0xB0, 64, 0, 20),
                           note(0xB2, 64, 127, 20), note(0xB2, 64, 0, 30)};
    render(0, 2);
    reader->setProcessingMode(ModeMute, false);
    render(2, 5);
    reader->setProcessingMode(ModeProcess, false);
    render(5, 6);
    const std::vector<MIDIEvent> resumed = heardIn(5);
    ASSERT_EQ(resumed.size(), 3u);
    EXPECT_EQ(resumed[0].status, 0x80);
    EXPECT_EQ(resumed[0].data1, 65);
    EXPECT_EQ(resumed[1].status, 0xB0);
    EXPECT_EQ(resumed[1].data1, 64);
    EXPECT_EQ(resumed[1].data2, 0);
    EXPECT_EQ(resumed[2].status, 0xB2);
    EXPECT_EQ(resumed[2].data1, 64);
    EXPECT_EQ(resumed[2].data2, 0);
    for (const MIDIEvent& e : resumed)
        EXPECT_EQ(e.offset, 0);
}

// A muted group hears nothing, nor does its inside: the note let go
// meanwhile ends inside at the start of the group's first block again.
TEST(VorbelUnheardNotesGroupTest, ANoteEndedWhileAGroupWasMutedEndsInsideWhenItProcessesAgain) {
    FakeEngineContext context{kBlock};
    std::unique_ptr<VorbelGroup> top = makeGroup(context, nullptr);
    auto* generator = addModule<ScoreGenerator>(*top, context, 0u);
    VorbelGroup* group = addGroup(*top, context, PortCounts{.sampleOut = 1, .midiIn = 1});
    auto* reader = addModule<MIDIReader>(*group, context);
    ASSERT_TRUE(top->linkVorbels(cable(*generator, 0, *group, 0), true));
    ASSERT_TRUE(group->linkVorbels({group->getUID(), 0, reader->getUID(), 0}, true));
    ASSERT_TRUE(group->linkVorbels({reader->getUID(), 0, group->getUID(), 0}, true));
    setFades(*group, false);
    generator->score[0] = {note(0x90, 60, 100, 10), note(0x90, 64, 100, 20)};
    generator->score[3] = {note(0x80, 64, 0, 30)};
    auto render = [&](std::uint64_t from, std::uint64_t to) {
        for (std::uint64_t b = from; b < to; ++b)
            test::pullSampleBlock(*group, 0, b * kBlock);
    };
    render(0, 2);
    group->setProcessingMode(ModeMute, false);
    render(2, 5);
    group->setProcessingMode(ModeProcess, false);
    render(5, 7);
    ASSERT_EQ(reader->heard.size(), 3u);
    EXPECT_EQ(reader->heard[2].block, 5u);
    EXPECT_EQ(reader->heard[2].event.status, 0x80);
    EXPECT_EQ(reader->heard[2].event.data1, 64);
    EXPECT_EQ(reader->heard[2].event.offset, 0);
    const std::bitset<16 * 128> held = sounding(reader->heard);
    EXPECT_EQ(held.count(), 1u);
    EXPECT_TRUE(held.test(60));
}

// The same for a group whose blocks a render plan runs while it processes:
// the note its inside sent before the mute ends when the group is muted.
TEST(VorbelModeNotesPlanTest, AGroupRunByAPlanEndsItsNoteWhenMuted) {
    FakeEngineContext context{kBlock};
    std::unique_ptr<VorbelGroup> top = makeGroup(context, nullptr);
    VorbelGroup* group = addGroup(*top, context, PortCounts{.midiOut = 1});
    auto* generator = addModule<ScoreGenerator>(*group, context, 0u);
    auto* reader = addModule<MIDIReader>(*top, context);
    ASSERT_TRUE(group->linkVorbels({generator->getUID(), 0, group->getUID(), 0}, true));
    ASSERT_TRUE(top->linkVorbels(cable(*group, 0, *reader, 0), true));
    group->setParameter(group->getParameter(ParamUseFades), false);
    group->parameterChanged(ParamUseFades, group->getParameter(ParamUseFades));
    generator->score[0] = {note(0x90, 60, 100, 10)};
    generator->score[20] = {note(0x80, 60, 0, 30)};

    RenderPlan plan;
    auto render = [&](std::uint64_t from, std::uint64_t to) {
        for (std::uint64_t b = from; b < to; ++b) {
            if (!plan.current(0)) {
                plan.begin(0);
                plan.addRoot(reader);
            }
            plan.run(b * kBlock);
            test::pullSampleBlock(*reader, 0, b * kBlock);
        }
    };
    render(0, 2);
    ASSERT_GT(plan.stepCount(), 0u);
    group->setProcessingMode(ModeMute, false);
    render(2, 4);
    ASSERT_EQ(reader->heard.size(), 2u);
    EXPECT_EQ(reader->heard[1].block, 2u);
    EXPECT_EQ(reader->heard[1].event.status, 0x80);
    EXPECT_EQ(reader->heard[1].event.data1, 60);
    EXPECT_TRUE(sounding(reader->heard).none());
}

} // namespace vorbel_mode_notes_test
} // namespace kestro
