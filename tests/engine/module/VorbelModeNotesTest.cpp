#include "engine/module/Vorbel.h"

#include "engine/group/VorbelGroup.h"
#include "engine/module/RenderPlan.h"
#include "engine/parameters/Parameter.h"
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
