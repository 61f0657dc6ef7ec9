// Edits made inside the first voice of a polyphonic container while it
// runs: every voice plays the edited patch at once, as the layout opened
// again would give it them, through the undo and the redo too.

#include "engine/dsp/DSPInfo.h"
#include "engine/group/VorbelGroup.h"
#include "engine/poly/PolyphonicVorbel.h"
#include "tests/editing/EditingFixture.h"
#include "tests/fixtures/GroupBuilding.h"
#include "tests/fixtures/TestModules.h"

#include <string>
#include <vector>

namespace kestro::test {

namespace voice_edits_test {

// poly-voice.vorbel: the voice UID_200 (MIDI in; out 0 the sound, out 1
// the activity, with nothing on it: a voice let go is free) plays the
// constant UID_201 (0.5); the operator UID_203 (multiply) has the constant
// UID_204 (0.25) on its right input and nothing on its left.
class VoiceEdits : public EditingTest {
protected:
    void SetUp() override { open(dataFile("poly-voice.vorbel")); }

    // Polyphonizes the voice with four voices and cables a note source to
    // the container; the shown group is the first voice afterwards.
    void wrap() {
        const std::string made = run("polyphonize UID_200 voices=3");
        poly = nullptr;
        for (const auto& [uid, child] : top()->getChildren())
            if (auto* p = dynamic_cast<PolyphonicVorbel*>(child.get()))
                poly = p;
        ASSERT_NE(poly, nullptr) << made;
        ASSERT_EQ(poly->getVoices().size(), 4u);
        notes = addModule<EventSource>(*top(), instance());
        ASSERT_NE(notes, nullptr);
        ASSERT_TRUE(top()->linkVorbels(cable(*notes, 0, *poly, 0), true));
        run("enter UID_200");
    }

    // One note more a block, four in all: what each new note's voice adds
    // to the container's first sample, in the order the voices take them.
    std::vector<double> voiceLevels() {
        const auto frames = static_cast<std::uint64_t>(poly->getDSPInfo()->bufferSize);
        std::vector<double> levels;
        double before = 0.0;
        for (int k = 0; k < 4; ++k) {
            MIDIEvent on;
            on.status = 0x90;
            on.data1 = static_cast<std::uint8_t>(60 + k);
            on.data2 = 100;
            notes->midi = {on};
            const Sample* block = pullSampleBlock(*poly, 0, time);
            time += frames;
            if (!block)
                return {};
            levels.push_back(static_cast<double>(block[0]) - before);
            before = static_cast<double>(block[0]);
        }
        // Let every note go, so that the next round starts on free voices.
        notes->midi.clear();
        for (int k = 0; k < 4; ++k) {
            MIDIEvent off;
            off.status = 0x80;
            off.data1 = static_cast<std::uint8_t>(60 + k);
            notes->midi.push_back(off);
        }
        pullSampleBlock(*poly, 0, time);
        time += frames;
        notes->midi.clear();
        pullSampleBlock(*poly, 0, time);
        time += frames;
        return levels;
    }

    PolyphonicVorbel* poly = nullptr;
    EventSource* notes = nullptr;
    std::uint64_t time = 0;
};

std::string shown(const std::vector<double>& levels) {
    std::string text;
    for (double level : levels)
        text += (text.empty() ? "" : " ") + std::to_string(level);
    return text;
}

// A cable edit, a deletion and an added module in the first voice, each
// heard in all four voices; the undo gives every voice the patch before.
TEST_F(VoiceEdits, AnEditInTheFirstVoiceIsHeardInEveryVoice) {
    struct Case {
        const char* edit;
        int commands;
        double level;  // each voice's, edited
    };
    const Case cases[] = {
        // 0.5 through the operator: 0.5 x 0.25.
        {"unlink UID_201:0>UID_200:0\nlink UID_201:0>UID_203:0 UID_203:0>UID_200:0", 2, 0.125},
        {"select UID_201\ndelete", 1, 0.0},
        // A new constant beside the old one on the sound output: 0.5 + 0.
        {"add com.kestro.Constant 400 400\nlink NEW:0>UID_200:0 UID_204:0>UID_200:0", 2, 0.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit);
        open(dataFile("poly-voice.vorbel"));
        time = 0;
        wrap();
        ASSERT_EQ(shown(voiceLevels()), shown({0.5, 0.5, 0.5, 0.5}));
        const std::string edit(c.edit);
        const auto cut = edit.find('\n');
        if (edit.starts_with("add ")) {
            // The script binds only what the top group lists.
            const auto before = poly->getVoices()[0]->getChildren().size();
            run(edit.substr(0, cut));
            std::string made;
            for (const auto& [uid, child] : poly->getVoices()[0]->getChildren())
                if (uid != "UID_201" && uid != "UID_202" && uid != "UID_203" && uid != "UID_204")
                    made = uid;
            ASSERT_EQ(poly->getVoices()[0]->getChildren().size(), before + 1);
            std::string rest = edit.substr(cut + 1);
            rest.replace(rest.find("NEW"), 3, made);
            run(rest);
        } else {
            run(edit);
        }
        EXPECT_EQ(shown(voiceLevels()), shown({c.level, c.level, c.level, c.level}));
        run("undo " + std::to_string(c.commands));
        EXPECT_EQ(shown(voiceLevels()), shown({0.5, 0.5, 0.5, 0.5})) << "undone";
        run("redo " + std::to_string(c.commands));
        EXPECT_EQ(shown(voiceLevels()), shown({c.level, c.level, c.level, c.level})) << "redone";
    }
}

} // namespace voice_edits_test

} // namespace kestro::test
