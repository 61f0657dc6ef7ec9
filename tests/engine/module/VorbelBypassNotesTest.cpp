#include "engine/module/Vorbel.h"

#include "engine/parameters/Parameter.h"
#include "tests/engine/module/MIDIScore.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/ModuleWiring.h"
#include "tests/fixtures/TestModules.h"

#include <gtest/gtest.h>

#include <bitset>
#include <iterator>
#include <memory>
#include <vector>

namespace kestro {
namespace vorbel_bypass_notes_test {

using test::FakeVorbelContext;
using test::Heard;
using test::linkModules;
using test::PortCounts;
using test::ProbeModule;
using test::SinkModule;
using test::sounding;

constexpr std::int32_t kBlock = 512;  // longer than the 264-sample fade at 44.1 kHz
constexpr int kShift = 7;

using ScoreGenerator = test::ScoreGenerator<kBlock>;

MIDIEvent note(std::uint8_t status, std::uint8_t key, std::uint8_t velocity, std::int32_t offset) {
    return makeMIDIEvent(status, key, velocity, offset);
}

// Notes a fifth up, everything else as it comes: what processing makes
// differs from what bypass passes.
class FifthUp : public ProbeModule {
public:
    FifthUp() : ProbeModule(PortCounts{.midiIn = 1, .midiOut = 1}) {}
    void render() override {
        for (MIDIEvent e : midiInput(0)) {
            if ((e.status & 0xE0) == 0x80)
                e.data1 = static_cast<std::uint8_t>(e.data1 + kShift);
            midiOutput(0).push_back(e);
        }
    }
};

void setFades(Vorbel& module, bool on) {
    Parameter* p = module.getParameter(ParamUseFades);
    p->setValue(on);
    module.parameterChanged(ParamUseFades, p);
}

// Generator -> FifthUp -> recorder, FifthUp's mode changed between blocks.
class VorbelBypassNotesTest : public ::testing::Test {
protected:
    void build(bool fades) {
        generator = std::make_unique<ScoreGenerator>();
        module = std::make_unique<FifthUp>();
        recorder = std::make_unique<SinkModule>(PortCounts{.midiIn = 1});
        for (Vorbel* m : std::initializer_list<Vorbel*>{generator.get(), module.get(), recorder.get()})
            ASSERT_TRUE(m->init(&context, context.getDSPInfo()));
        linkModules(*generator, 0, *module, 0);
        linkModules(*module, 0, *recorder, 0);
        setFades(*module, fades);
    }
    void run(std::uint64_t from, std::uint64_t to) {
        for (std::uint64_t b = from; b < to; ++b) {
            recorder->gatherInputs(b * kBlock, true);
            for (const MIDIEvent& e : recorder->midiInput(0))
                heard.push_back(Heard{b, e});
        }
    }
    std::vector<MIDIEvent> heardIn(std::uint64_t b) const {
        std::vector<MIDIEvent> got;
        for (const Heard& h : heard)
            if (h.block == b)
                got.push_back(h.event);
        return got;
    }

    FakeVorbelContext context{kBlock, 44100};
    std::unique_ptr<ScoreGenerator> generator;
    std::unique_ptr<FifthUp> module;
    std::unique_ptr<SinkModule> recorder;
    std::vector<Heard> heard;
};

// The fading block sends the processed events and the input's: they go out
// in offset order, the processed one first where both share an offset.
TEST_F(VorbelBypassNotesTest, AFadingBlockSendsItsEventsInOffsetOrder) {
    struct Case {
        const char* name;
        std::int32_t from, to;
    };
    const Case cases[] = {
        {"into bypass", ModeProcess, ModeBypass},
        {"out of bypass", ModeBypass, ModeProcess},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        heard.clear();
        build(true);
        module->setProcessingMode(c.from, false);
        run(0, 2);  // past the fade into the starting mode
        generator->score[2] = {note(0x90, 60, 100, 10), note(0xB0, 1, 5, 100), note(0x90, 62, 100, 300)};
        module->setProcessingMode(c.to, false);
        run(2, 3);
        const std::vector<MIDIEvent>& sent = module->midiOutput(0);
        const int expected[][3] = {{0x90, 67, 10}, {0x90, 60, 10}, {0xB0, 1, 100},
                                   {0xB0, 1, 100}, {0x90, 69, 300}, {0x90, 62, 300}};
        ASSERT_EQ(sent.size(), std::size(expected));
        for (std::size_t i = 0; i < sent.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(sent[i].status, expected[i][0]);
            EXPECT_EQ(sent[i].data1, expected[i][1]);
            EXPECT_EQ(sent[i].offset, expected[i][2]);
        }
    }
}

// Key 67 is held (74 sounds) when the fade into bypass begins; in the
// fading block 67 is let go at 100 and 60 struck at 300, so processing
// sends 74's end at 100 and 67 at 300, the input 67's end at 100 and 60 at
// 300. The reader hears 67 begin at 300, after the end at 100: it sounds.
// The module must know that too, or nothing it does later ends it.
TEST_F(VorbelBypassNotesTest, ANoteAFadingBlockSendsEndsWhenTheModuleIsMuted) {
    build(true);
    generator->score[0] = {note(0x90, 67, 100, 10)};
    generator->score[2] = {note(0x80, 67, 0, 100), note(0x90, 60, 100, 300)};
    run(0, 2);
    module->setProcessingMode(ModeBypass, false);
    run(2, 3);
    const std::bitset<16 * 128> held = sounding(heard);
    EXPECT_EQ(held.count(), 2u);
    EXPECT_TRUE(held.test(60));
    EXPECT_TRUE(held.test(67));
    run(3, 5);
    module->setProcessingMode(ModeMute, false);
    run(5, 8);
    EXPECT_TRUE(sounding(heard).none());
}

// 60 is held (67 sounds) when FifthUp is bypassed at block 2; in the bypass
// 60 is let go at 30 and 62 struck at 40, which passes as it comes; FifthUp
// processes again from block 5 and 62 is let go in block 7 at 50. 67 ends
// where the bypass takes over (block 2 at once, block 3 after the fade);
// 62, struck in the bypass, ends as it passed: at 50 in block 7.
TEST_F(VorbelBypassNotesTest, NotesEndAsTheyBeganAcrossABypass) {
    struct Case {
        const char* name;
        bool fades;
        std::uint64_t takeOver;
    };
    const Case cases[] = {{"without fades", false, 2}, {"with fades", true, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        heard.clear();
        build(c.fades);
        generator->score[0] = {note(0x90, 60, 100, 10)};
        generator->score[3] = {note(0x80, 60, 0, 30), note(0x90, 62, 100, 40)};
        generator->score[7] = {note(0x80, 62, 0, 50)};
        run(0, 2);
        module->setProcessingMode(ModeBypass, false);
        run(2, c.takeOver);
        EXPECT_EQ(heard.size(), 1u);  // 67's start alone
        run(c.takeOver, c.takeOver + 1);
        const std::vector<MIDIEvent> ended = heardIn(c.takeOver);
        ASSERT_FALSE(ended.empty());
        EXPECT_EQ(ended[0].status, 0x80);
        EXPECT_EQ(ended[0].data1, 67);
        EXPECT_EQ(ended[0].offset, 0);
        run(c.takeOver + 1, 5);
        std::bitset<16 * 128> held = sounding(heard);
        EXPECT_EQ(held.count(), 1u);
        EXPECT_TRUE(held.test(62));
        module->setProcessingMode(ModeProcess, false);
        run(5, 7);
        EXPECT_TRUE(sounding(heard).test(62));
        heard.reserve(heard.size() + 8);
        {
            test::AllocationCounter counter;
            run(7, 8);
            if (test::AllocationCounter::available())
                EXPECT_EQ(counter.count(), 0u);
        }
        run(8, 9);
        EXPECT_TRUE(sounding(heard).none());
        bool endedAt50 = false;
        for (const MIDIEvent& e : heardIn(7))
            endedAt50 |= e.status == 0x80 && e.data1 == 62 && e.offset == 50;
        EXPECT_TRUE(endedAt50);
    }
}

// 60 and 67 are held (67 and 74 sound) when the bypass begins: 74 ends
// there, 67 goes on and ends when its key, passing as it comes, is let go.
// The same when the module processes again with 67 still down.
TEST_F(VorbelBypassNotesTest, ANoteTheInputHoldsGoesOnThroughTheBypass) {
    for (const bool backBeforeTheEnd : {false, true}) {
        SCOPED_TRACE(backBeforeTheEnd ? "ended after the bypass" : "ended in the bypass");
        heard.clear();
        build(false);
        generator->score[0] = {note(0x90, 60, 100, 10), note(0x90, 67, 100, 20)};
        generator->score[4] = {note(0x80, 67, 0, 30), note(0x80, 60, 0, 40)};
        run(0, 2);
        module->setProcessingMode(ModeBypass, false);
        run(2, 3);
        const std::vector<MIDIEvent> ended = heardIn(2);
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended[0].data1, 74);
        std::bitset<16 * 128> held = sounding(heard);
        EXPECT_EQ(held.count(), 1u);
        EXPECT_TRUE(held.test(67));
        if (backBeforeTheEnd)
            module->setProcessingMode(ModeProcess, false);
        run(3, 4);
        EXPECT_TRUE(sounding(heard).test(67));
        run(4, 6);
        EXPECT_TRUE(sounding(heard).none());
    }
}

} // namespace vorbel_bypass_notes_test
} // namespace kestro
