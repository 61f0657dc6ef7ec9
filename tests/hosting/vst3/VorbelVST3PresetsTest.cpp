/*
 * Checks that a plug-in's own programs and the preset files in the user's folder form one numbered
 * list, that choosing a number reaches the plug-in by the right route, and that saved files load
 * back. The fixture builds a module with its harness on demand, and the data folder outlives each
 * module, so a second load finds what the first one saved. A separate test feeds the preset file
 * parser hand-built images, whole and damaged, and checks that a file of another class is turned
 * away.
 */
#include "hosting/vst3/VorbelVST3.h"

#include "engine/instance/InstanceEvent.h"
#include "engine/parameters/Parameter.h"
#include "hosting/vst3/VST3PresetFile.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/hosting/vst3/VST3Fixtures.h"
#include "tests/hosting/vst3/VorbelVST3Access.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

namespace kestro::vorbelvst3presets_test {

using test::kFixtureClass;
using test::vst3Fixture;
using test::vst3Record;

// Member order matters: env takes its path from data, so data comes first, and destruction in
// reverse puts the variable back before the folder goes.
class VorbelVST3PresetsTest : public ::testing::Test {
protected:
    // A new module (the harness goes before the module it drives).
    VorbelVST3* load() {
        harness.reset();
        // The assignment destroys the previous module, so a pointer from an earlier load() must
        // not be used after this.
        module = std::make_unique<VorbelVST3>(kFixtureClass, "Fixture", "Vorbel Tests",
                                              vst3Fixture("good/Instrument.vst3"));
        harness = std::make_unique<test::ModuleHarness>(*module, 64, 48000);
        return module.get();
    }
    // The record lives in the plug-in's library and can outlast the module, so it is zeroed to
    // keep one test's values out of the next. This comes after the module is gone, when it can no
    // longer write there.
    void TearDown() override {
        harness.reset();
        module.reset();
        if (VST3FixtureRecord* r = vst3Record(vst3Fixture("good/Instrument.vst3")))
            std::memset(r, 0, sizeof *r);
    }
    test::TempFolder data;
    test::ScopedEnv env{"XDG_DATA_HOME", data.path()};
    std::unique_ptr<VorbelVST3> module;
    std::unique_ptr<test::ModuleHarness> harness;
};

// Programs first, then the user folder's files in path order; a program is
// chosen through the program-change parameter, a file through the module
// command, and "My Sound" is a file of the published layout.
TEST_F(VorbelVST3PresetsTest, ProgramsFilesAndSavedPresetsShareOneSequence) {
    std::string folder;
    {
        // Scoped to this block because the next load() destroys the module it points to. Both
        // files are saved with parameter 0 at 0.9, the value the loads further down look for.
        VorbelVST3* first = load();
        ASSERT_TRUE(first->presetFolder(0, folder));
        EXPECT_EQ(folder, data.path() + "/Audio/Presets/Vorbel Tests/Fixture");
        first->setParameter(first->getParameter(0), 0.9);
        first->fireParameterUpdate(first->getParameter(0), true);
        first->process();
        ASSERT_TRUE(first->savePreset("Zed"));
        ASSERT_TRUE(first->savePreset("Deep"));
    }
    // Moving Deep into a subfolder makes the order telling: Bass/Deep sorts before Zed although
    // Zed was saved first.
    std::filesystem::create_directories(folder + "/Bass");
    std::filesystem::rename(folder + "/Deep.vstpreset", folder + "/Bass/Deep.vstpreset");

    // A new module has to find the files on disk by itself; nothing is carried over from the
    // first.
    VorbelVST3* m = load();
    const std::map<std::int32_t, std::string> names{{0, "Bass/One"}, {1, "Bass/Two"}, {2, "Lead"},
                                                    {3, "Pad"},      {4, "Deep"},     {5, "Zed"}};
    EXPECT_EQ(m->presetNames(), names);
    EXPECT_EQ(m->presetDisplayNames().at(4), "Bass/Deep");
    EXPECT_EQ(m->presetPaths().at(5), folder + "/Zed.vstpreset");
    Parameter* preset = m->getParameter(ParamPresetNumber);
    ASSERT_NE(preset, nullptr);
    EXPECT_TRUE(preset->isExported());
    EXPECT_EQ(preset->getChoices().size(), 6u);
    // Six choices numbered from 0 make 5 the highest value.
    EXPECT_EQ(preset->getMax(), 5.0);
    // The program change of the root unit answers MIDI program changes too.
    EXPECT_EQ(m->pcToParam().count(0), 1u);

    // Preset 2: 2/3 to the program-change parameter (3 steps) next block.
    VST3FixtureRecord* record = vst3Record(vst3Fixture("good/Instrument.vst3"));
    ASSERT_NE(record, nullptr);
    m->setParameter(preset, std::int32_t{2});
    m->fireParameterUpdate(preset, true);
    m->process();
    // A single point shows that choosing a program sent nothing but the program change to the
    // plug-in.
    ASSERT_EQ(record->pointCount, 1);
    EXPECT_EQ(record->pointIds[0], 1u);
    EXPECT_EQ(record->pointValues[0], 2.0 / 3.0);

    // Preset 5: a command for the GUI thread, which loads the file.
    m->getParameter(0)->setValue(0.1);
    m->setParameter(preset, std::int32_t{5});
    m->fireParameterUpdate(preset, true);
    const InstanceEvent& posted = harness->context().events.back();
    EXPECT_EQ(posted.kind, ModuleCommand);
    EXPECT_STREQ(posted.payload.texts.first, "VST3_LoadPreset");
    EXPECT_EQ(std::string(posted.payload.texts.second), folder + "/Zed.vstpreset");
    // Here the test plays the GUI thread: it takes the texts of the posted event and runs the
    // command itself.
    EXPECT_TRUE(m->executeCommand("VST3_LoadPreset", posted.payload.texts.second));
    double gain = 0;
    m->getParameter(0)->getValue(gain);
    // The parameter was set to 0.1 beforehand, so 0.9 can only have come from Zed's file.
    EXPECT_EQ(gain, 0.9);
    // The real command name is the tail of this one, so a match on the ending alone would wrongly
    // accept it.
    EXPECT_FALSE(m->executeCommand("xVST3_LoadPreset", posted.payload.texts.second));

    // "My Sound": the next number, the last choice, a file of the layout.
    ASSERT_TRUE(m->savePreset("My Sound"));
    // By path "My Sound" would sort before "Zed", yet it is added at the end as 6, so the numbers
    // already given out keep their meaning.
    EXPECT_EQ(m->presetNames().at(6), "My Sound");
    EXPECT_EQ(preset->getChoices().back(), "My Sound");
    EXPECT_EQ(preset->getMax(), 6.0);
    const std::string saved = folder + "/My Sound.vstpreset";
    const std::string script = vorbel::test::besideTestProgram(VORBEL_VSTPRESET_READER);
    // A separate Python script reads the file, so a mistake shared by the module's own writer and
    // reader would still show. The quotes are needed for the space in the file name.
    const std::string command = std::string(VORBEL_PYTHON3) + " '" + script + "' '" + saved + "' " +
                                VST3PresetFile::classIdHex(kFixtureClass) + " 32 0.9 0 0.25 0.75 > /dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    m->getParameter(0)->setValue(0.2);
    EXPECT_TRUE(m->loadPresetFile(saved));
    m->getParameter(0)->getValue(gain);
    EXPECT_EQ(gain, 0.9);
}

TEST(VST3PresetFileTest, DamagedOrForeignFilesAreRefused) {
    test::TempFolder folder;
    const std::string hex = VST3PresetFile::classIdHex(kFixtureClass);
    // Builds an image of 84 bytes: 8 of tag and version, 32 of class id and 8 of list offset make
    // a 48-byte header, then come 8 bytes of state at 48 and the list at 56. The list has one
    // entry, whose chunk starts at 48. The parameters bend one field at a time.
    auto image = [&](std::uint64_t listOffset, std::uint64_t chunkSize, const std::string& cls) {
        std::vector<std::uint8_t> b{'V', 'S', 'T', '3', 1, 0, 0, 0};
        b.insert(b.end(), cls.begin(), cls.end());
        // Numbers are written low byte first whatever the machine's own order: 56 becomes 0x38
        // followed by seven zeros.
        for (int i = 0; i < 8; ++i)
            b.push_back(static_cast<std::uint8_t>(listOffset >> (8 * i)));
        b.insert(b.end(), 8, 0xAB);  // 8 bytes of state
        b.insert(b.end(), {'L', 'i', 's', 't', 1, 0, 0, 0, 'C', 'o', 'm', 'p'});
        for (int i = 0; i < 8; ++i)
            b.push_back(static_cast<std::uint8_t>(std::uint64_t{48} >> (8 * i)));
        for (int i = 0; i < 8; ++i)
            b.push_back(static_cast<std::uint8_t>(chunkSize >> (8 * i)));
        return b;
    };
    std::vector<std::uint8_t> shortened = image(56, 8, hex);
    // Byte 60 falls right after the "List" tag, so the entry count and the entry itself are
    // missing.
    shortened.resize(60);
    struct Case {
        const char* label;
        std::vector<std::uint8_t> bytes;
        // A chunk of 9 bytes from 48 ends at 57, one byte into the list at 56. Offset 5000 lies
        // past the 84 bytes, and offset 12 lands in the class id.
        bool parses;
    } cases[] = {
        {"whole", image(56, 8, hex), true},
        {"chunk past the list", image(56, 9, hex), false},
        {"list offset past the end", image(5000, 8, hex), false},
        {"list offset inside the header", image(12, 8, hex), false},
        {"cut short", shortened, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string cls;
        std::vector<VST3PresetFile::Chunk> chunks;
        EXPECT_EQ(VST3PresetFile::parse(c.bytes, cls, chunks), c.parses);
        if (c.parses) {
            EXPECT_EQ(cls, hex);
            ASSERT_EQ(chunks.size(), 1u);
            EXPECT_EQ(chunks[0].id, "Comp");
            EXPECT_EQ(chunks[0].size, 8u);
        }
    }
    // Another class's file never reaches the plug-in (no component needed).
    const std::string path = folder / "other.vstpreset";
    // Apart from the class id this is the image that parses above, so the id is the only reason to
    // refuse it.
    const auto other = image(56, 8, std::string(32, 'F'));
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(other.data(), 1, other.size(), f);
    std::fclose(f);
    EXPECT_FALSE(VST3PresetFile::load(path, kFixtureClass, nullptr, nullptr));
    EXPECT_FALSE(VST3PresetFile::load(folder / "missing.vstpreset", kFixtureClass, nullptr, nullptr));
}

} // namespace kestro::vorbelvst3presets_test
