/*
 * Checks how module presets are written and read back, as a whole XML document, as a compressed
 * base64 line, and as a file loaded directly or by a module command. The tests build modules under
 * a fresh top, save from one and load into another, then compare the preset records, the log and
 * the message box. Refused input is tested as closely as good input: a refusal must leave the
 * presets a module already had. Tests that go through PresetFiles install the serializer there
 * first and take it out again with nullptr at the end.
 */
#include "tests/persistence/LayoutFixture.h"

#include "engine/module/PresetFiles.h"
#include "engine/util/Base64.h"
#include "persistence/PresetCache.h"
#include "persistence/SerializerPresetFiles.h"
#include "tests/persistence/FileSizeLimit.h"

#include <tinyxml.h>
#include <zlib.h>

#include <filesystem>
#include <iterator>

namespace kestro::test {
namespace preset_serializer_test {

// The first name is the module that wants to load, the second the type written in the document.
// The relation is wider than equality but narrower than a shared beginning or ending of the name.
TEST(PresetTypes, FamiliesDecideWhichDocumentsAModuleAccepts) {
    struct Case {
        const char* module;
        const char* document;
        bool accepted;
    };
    // AudioFileOutput_2 takes a bank of AudioFileOutput_8 because only the number after the
    // underscore differs, while Gain does not take Gain2. A common ending is not enough either:
    // IndexedValueList refuses ValueList. The Mixer type goes with MonoMixer8 alone of the two
    // mono mixers tried here.
    const Case cases[] = {
        {"com.kestro.Gain", "com.kestro.Gain", true},
        {"com.kestro.Gain", "com.kestro.Gain2", false},
        {"com.kestro.AudioFileOutput_2", "com.kestro.AudioFileOutput_8", true},
        {"com.kestro.AudioFileOutput_2", "com.kestro.AudioFileInput_2", false},
        {"com.kestro.AudioFileInput_4", "com.kestro.AudioFileInput_64", true},
        {"com.kestro.BasicAudioBuffer2_1", "com.kestro.BasicAudioBuffer2Ex_4", true},
        {"com.kestro.BasicAudioBuffer2Ex_1", "com.kestro.BasicAudioBuffer2_10", true},
        {"com.kestro.ValueList", "com.kestro.ValueList2", true},
        {"com.kestro.ValueList", "com.kestro.discrete.ValueList", false},
        {"com.kestro.IndexedValueList", "com.kestro.ValueList", false},
        {"com.kestro.GraphicalTriggeredEnvelopeSynced", "com.kestro.GraphicalTriggeredEnvelope", true},
        {"com.kestro.MonoMixer8", "com.kestro.Mixer", true},
        {"com.kestro.MonoMixer4", "com.kestro.Mixer", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PresetSerializer::typeAccepted(c.module, c.document), c.accepted) << c.module << " <- " << c.document;
}

// GoogleTest builds a new fixture for each test, so modules, message box and log records do not
// carry over through its members. The static helpers work on the text of one Presets line and
// expect it to hold the attribute or end tag they look for.
class PresetSerializerTest : public LayoutFixture {
protected:
    // The base fixture is set up before newTop is called. Each test of this class adds its modules
    // to top.
    void SetUp() override {
        LayoutFixture::SetUp();
        top = newTop();
    }
    // A module of type with two presets, the second read-only.
    Vorbel* withPresets(const std::string& type) {
        Vorbel* module = add(*top, type);
        // Set before the first preset is added, because that preset records the current value:
        // this is the 2.5 the read-back test expects.
        module->setParameter(0, std::string("2.5"));
        module->addPreset(false, true);
        module->renamePreset(0, "First");
        module->addPreset(true, false);
        // In order: preset index, parameter index, parameter, value, random lock, user minimum,
        // user maximum and mutation factor. The numbers are exact in binary, so tests may compare
        // them with EXPECT_EQ.
        module->setPresetParameterRange(1, 0, module->getParameter(0), "3.5", true, 1.0, 3.75, 0.5);
        return module;
    }
    // Yields the one line a layout would hold for this module, or an empty string when it has no
    // presets. The 2 gives the two leading tabs.
    static std::string block(Vorbel& module) {
        std::ostringstream out;
        PresetSerializer::savePresetsToStreamCompressed(out, module, 2);
        return out.str();
    }
    // Reads a Presets line into module.
    bool read(const std::string& line, Vorbel& module, bool cache = false) {
        // The document owns the element handed to the serializer, so it has to live until the load
        // returns.
        TiXmlDocument document;
        document.Parse(line.c_str());
        PresetSerializer serializer;
        serializer.usePresetCache = cache;
        return serializer.loadPresetsCompressed(document.RootElement(), module);
    }
    // Searches for the name together with its equals sign and opening quote, then reads to the
    // next quote. For uSize in a line with uSize="10" the result is 10.
    static std::string attributeOf(const std::string& line, const char* name) {
        const std::string key = std::string(name) + "=\"";
        const std::size_t at = line.find(key) + key.size();
        return line.substr(at, line.find('"', at) - at);
    }
    // The first '>' ends the start tag, as the attributes hold only numbers. The base64 text runs
    // from there to the end tag.
    static std::string textOf(const std::string& line) {
        const std::size_t at = line.find('>') + 1;
        return line.substr(at, line.find("</Presets>") - at);
    }
    // Takes the line by value, so the caller's good line stays intact and can be damaged again in
    // another way. An empty value leaves the attribute in place with nothing between its quotes.
    static std::string withAttribute(std::string line, const char* name, const std::string& value) {
        const std::string key = std::string(name) + "=\"";
        const std::size_t at = line.find(key) + key.size();
        return line.replace(at, line.find('"', at) - at, value);
    }

    // Keeps the texts shown to the user, so a test can compare the whole list and also notice a
    // message shown twice.
    RecordingMessageBox box;
};

// The two writers differ on an empty bank: the compressed one writes nothing at all, the document
// one still writes the root element with its type. The document ends at '>' without a line end,
// which the block test below relies on.
TEST_F(PresetSerializerTest, AModuleWithoutPresetsWritesNoBlockAndAnEmptyDocument) {
    Vorbel* module = add(*top, "com.kestro.Gain");
    EXPECT_EQ(block(*module), "");
    std::ostringstream document;
    PresetSerializer::savePresets(document, *module);
    EXPECT_EQ(document.str(),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
              "<VorbelPresets xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
              "xsi:noNamespaceSchemaLocation='VorbelPresets.xsd' type=\"com.kestro.Gain\">\n"
              "</VorbelPresets>");
}

// Takes the line apart by hand instead of using the loader, so an error made alike in writing and
// reading would still show.
TEST_F(PresetSerializerTest, ABlockCarriesTheDocumentSizeAndTheSignedByteSumOfItsCompressedBytes) {
    Vorbel* module = withPresets("com.kestro.Gain");
    const std::string line = block(*module);
    // Two tabs, nine characters up to the blank and seven for the attribute's start make the 18.
    ASSERT_EQ(line.substr(0, 18), "\t\t<Presets uSize=\"");
    ASSERT_EQ(line.back(), '\n');

    std::vector<std::uint8_t> compressed;
    std::size_t count = 0;
    std::int64_t sum = 0;
    ASSERT_TRUE(base64Decode(textOf(line), count, sum, compressed));
    // Added up here rather than taken from the decoder's sum, to pin down the signed reading: a
    // byte 0x9C counts as 156 - 256 = -100, not as 156.
    std::int64_t signedSum = 0;
    for (std::size_t i = 0; i < count; ++i)
        signedSum += static_cast<std::int8_t>(compressed[i]);
    EXPECT_EQ(attributeOf(line, "checkSum"), std::to_string(signedSum));

    std::ostringstream document;
    PresetSerializer::savePresets(document, *module);
    const std::string text = document.str();
    EXPECT_EQ(attributeOf(line, "uSize"), std::to_string(text.size()));
    // Filled with 'x' so that the closing NUL checked below must come from the decompressed data
    // and cannot be left over from the buffer.
    std::string payload(text.size(), 'x');
    // On entry the room in the buffer, on return the number of bytes written. Z_OK therefore also
    // shows that the data fits into uSize bytes.
    uLongf length = payload.size();
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(payload.data()), &length, compressed.data(), count), Z_OK);
    EXPECT_EQ(payload.substr(0, payload.size() - 1), text.substr(0, text.size() - 1));
    EXPECT_EQ(payload.back(), '\0');  // in place of the final '>'
}

TEST_F(PresetSerializerTest, ABlockReadsBackIntoAnotherModuleOfTheType) {
    Vorbel* source = withPresets("com.kestro.Gain");
    Vorbel* target = add(*top, "com.kestro.Gain");
    ASSERT_TRUE(read(block(*source), *target));
    ASSERT_EQ(target->getPresets().size(), 2u);
    EXPECT_EQ(target->getPresets()[0]->name, "First");
    EXPECT_EQ(target->getPresets()[0]->records.at(0).doubleValue, 2.5);
    EXPECT_TRUE(target->getPresets()[1]->readOnly);
    const ParameterPresetRecord& r = target->getPresets()[1]->records.at(0);
    EXPECT_EQ(r.doubleValue, 3.5);
    EXPECT_TRUE(r.lockedForRandom);
    EXPECT_EQ(r.userMin, 1.0);
    EXPECT_EQ(r.userMax, 3.75);
    EXPECT_EQ(r.mutationFactor, 0.5);
}

// A preset's user range comes back as it was set, also where six
// significant digits would change it (1.23457 and 3.76543).
TEST_F(PresetSerializerTest, APresetUserRangeReadsBackAsItWasSet) {
    Vorbel* source = add(*top, "com.kestro.Gain");
    source->addPreset(false, true);
    source->setPresetParameterRange(0, 0, source->getParameter(0), "2.5", false, 1.2345678, 3.7654321, 0.5);
    Vorbel* target = add(*top, "com.kestro.Gain");
    ASSERT_TRUE(read(block(*source), *target));
    ASSERT_EQ(target->getPresets().size(), 1u);
    const ParameterPresetRecord& r = target->getPresets()[0]->records.at(0);
    // Compared exactly, so the writer has to print enough digits for the same double to be read
    // again.
    EXPECT_EQ(r.userMin, 1.2345678);
    EXPECT_EQ(r.userMax, 3.7654321);
}

// Each damaged block is refused with an error line, and the presets the
// module had stay.
TEST_F(PresetSerializerTest, ADamagedBlockLoadsNothingAndKeepsThePresetsThere) {
    Vorbel* source = withPresets("com.kestro.Gain");
    const std::string good = block(*source);
    const std::string size = attributeOf(good, "uSize");
    const std::string sum = attributeOf(good, "checkSum");
    struct Case {
        const char* what;
        std::string line;
        const char* error;
    };
    // One off while the text stays untouched, so only the stated sum can be the reason for the
    // refusal.
    const std::int64_t otherSum = std::stoll(sum) + 1;
    const std::string text = textOf(good);
    // Each row is meant to fail at its own step. A size one too small leaves no room for the data,
    // one too large is not filled; both are refused. The absurd and the missing size are reported
    // by the size message instead. QUJD is base64 for ABC, whose bytes add up to 65 + 66 + 67 =
    // 198: with that sum stated, the row passes the checksum and fails only at decompression.
    const Case cases[] = {
        {"checksum lies", withAttribute(good, "checkSum", std::to_string(otherSum)), "Presets checksum mismatch for "},
        {"size too small", withAttribute(good, "uSize", std::to_string(std::stoul(size) - 1)),
         "Presets block does not decompress to its size for "},
        {"size too large", withAttribute(good, "uSize", std::to_string(std::stoul(size) + 1)),
         "Presets block does not decompress to its size for "},
        {"size absurd", withAttribute(good, "uSize", "4000000000000"), "Presets size "},
        {"size missing", withAttribute(good, "uSize", ""), "Presets size "},
        {"not base64", "<Presets uSize=\"10\" checkSum=\"0\">@@@@</Presets>", "Presets block is not base64 for "},
        {"not zlib", "<Presets uSize=\"10\" checkSum=\"" + std::to_string('A' + 'B' + 'C') + "\">QUJD</Presets>",
         "Presets block does not decompress to its size for "},
    };
    for (const Case& c : cases) {
        Vorbel* target = withPresets("com.kestro.Gain");
        // Sets the target's bank apart from the source's, whose first preset is called First. A
        // block loaded in spite of its error would show in the name.
        target->renamePreset(0, "Mine");
        // Drops what earlier rows logged, or their messages could satisfy the search below.
        log.clear();
        EXPECT_FALSE(read(c.line, *target)) << c.what;
        bool logged = false;
        for (const std::string& m : log.messages())
            logged = logged || m.find(c.error) != std::string::npos;
        EXPECT_TRUE(logged) << c.what << ": " << ::testing::PrintToString(log.messages());
        ASSERT_EQ(target->getPresets().size(), 2u) << c.what;
        EXPECT_EQ(target->getPresets()[0]->name, "Mine") << c.what;
    }
}

// Both types end in _2, so the refusal comes from the family and not from the number. The user
// sees the message and the log gets it too.
TEST_F(PresetSerializerTest, ABlockOfAnotherTypeIsRefusedWithTheMessage) {
    Vorbel* source = withPresets("com.kestro.AudioFileInput_2");
    Vorbel* target = add(*top, "com.kestro.AudioFileOutput_2");
    EXPECT_FALSE(read(block(*source), *target));
    EXPECT_TRUE(target->getPresets().empty());
    EXPECT_EQ(box.shown, std::vector<std::string>{"Presets are not for this type of vorbel"});
    EXPECT_TRUE(log.containsError("Presets are not for this type of vorbel"));
}

// Identical blocks are decoded once per load, but only a block with the
// same text is served from the cache, whatever its size and sum say.
TEST_F(PresetSerializerTest, TheCacheServesOnlyBlocksWithTheSameText) {
    Vorbel* source = add(*top, "com.kestro.Gain");
    source->addPreset(false, false);
    // Preset names of equal length until two blocks share size and sum.
    std::map<std::string, std::string> seen;
    std::string first;
    std::string second;
    // P00000 to P19999 all have six characters, so the document size stays the same and only the
    // checksum has to coincide.
    for (int i = 0; i < 20000 && second.empty(); ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "P%05d", i);
        source->renamePreset(0, name);
        const std::string line = block(*source);
        const std::string key = attributeOf(line, "uSize") + "/" + attributeOf(line, "checkSum");
        // emplace keeps the first line stored under a key. When the key is taken, it points to
        // that earlier line, which forms the wanted pair if its text differs.
        const auto [it, added] = seen.emplace(key, line);
        if (!added && it->second != line) {
            first = it->second;
            second = line;
        }
    }
    // Without such a pair the rest would prove nothing about telling blocks apart.
    ASSERT_FALSE(second.empty());

    // One serializer serves all three loads, unlike the read helper, which makes a new one for
    // each call.
    PresetSerializer serializer;
    serializer.usePresetCache = true;
    const auto readWith = [&](const std::string& line, Vorbel& module) {
        TiXmlDocument document;
        document.Parse(line.c_str());
        return serializer.loadPresetsCompressed(document.RootElement(), module);
    };
    Vorbel* a = add(*top, "com.kestro.Gain");
    Vorbel* b = add(*top, "com.kestro.Gain");
    Vorbel* c = add(*top, "com.kestro.Gain");
    c->addPreset(false, false);  // replaced, not appended to, by a cached block
    ASSERT_TRUE(readWith(first, *a));
    ASSERT_TRUE(readWith(second, *b));
    // Reads the first block again after the second with the same size and sum. A cache that went
    // by those two numbers could hand out the wrong presets to b or c.
    ASSERT_TRUE(readWith(first, *c));
    EXPECT_NE(a->getPresets()[0]->name, b->getPresets()[0]->name);
    ASSERT_EQ(c->getPresets().size(), 1u);
    EXPECT_EQ(c->getPresets()[0]->name, a->getPresets()[0]->name);
    // Two texts, two entries: the third load added none.
    EXPECT_EQ(PresetCache::instance().size(), 2u);
}

TEST_F(PresetSerializerTest, PresetFilesLoadIntoTheFamiliesTheirTypeAllows) {
    SerializerPresetFiles::install();
    Vorbel* recorder8 = withPresets("com.kestro.AudioFileOutput_8");
    const std::string path = folder / "bank.vprs";
    ASSERT_TRUE(PresetSerializer::savePresetsToFile(*recorder8, path));

    Vorbel* recorder2 = add(*top, "com.kestro.AudioFileOutput_2");
    Vorbel* player = add(*top, "com.kestro.AudioFileInput_2");
    EXPECT_TRUE(PresetFiles::get().presetsBelongsToVorbel(*recorder2, path));
    EXPECT_FALSE(PresetFiles::get().presetsBelongsToVorbel(*player, path));
    // Loads by way of the module's command, which reaches the serializer through the installed
    // PresetFiles. The refusal further down calls the serializer directly.
    recorder2->executeCommand("VOR_presets_load", path);
    ASSERT_EQ(recorder2->getPresets().size(), 2u);
    EXPECT_EQ(recorder2->getPresets()[0]->name, "First");

    PresetSerializer serializer;
    EXPECT_FALSE(serializer.loadPresetsFromFile(*player, path));
    EXPECT_TRUE(player->getPresets().empty());
    // Exactly one message, although the file was refused twice for the player: asking
    // presetsBelongsToVorbel shows none, only the attempt to load does.
    EXPECT_EQ(box.shown, std::vector<std::string>{"Presets are not for this type of vorbel"});
    PresetFiles::install(nullptr);
}

// A folder given as the preset file (an OSC presets_load) is refused before
// it is read: nothing throws and the bank stays as it was.
TEST_F(PresetSerializerTest, AFolderAsPresetFileIsRefusedAndTheBankKept) {
    SerializerPresetFiles::install();
    Vorbel* recorder = withPresets("com.kestro.AudioFileOutput_8");
    // The folder bears the name of a preset file, so the name gives no hint that it cannot be
    // read.
    const std::string dir = folder / "bank.vprs";
    std::filesystem::create_directory(dir);
    EXPECT_FALSE(PresetFiles::get().presetsBelongsToVorbel(*recorder, dir));
    EXPECT_NO_THROW(recorder->executeCommand("VOR_presets_load", dir));
    PresetSerializer serializer;
    // The nested form checks two things at once: the call returns false and does so without
    // throwing.
    EXPECT_NO_THROW(EXPECT_FALSE(serializer.loadPresetsFromFile(*recorder, dir)));
    ASSERT_EQ(recorder->getPresets().size(), 2u);
    EXPECT_EQ(recorder->getPresets()[0]->name, "First");
    PresetFiles::install(nullptr);
}

TEST_F(PresetSerializerTest, AMixerBankLoadsIntoTheMonoMixer) {
    Vorbel* mixer = add(*top, "com.kestro.MonoMixer8");
    const std::string path = folder / "mixer.vprs";
    // Written by hand with the type Mixer, which MonoMixer8 accepts although its own type name
    // differs.
    writeFile(path,
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<VorbelPresets type=\"com.kestro.Mixer\">\n"
              "\t<Preset id=\"0\" name=\"M\" readonly=\"no\">\n"
              "\t\t<Parameter id=\"0\" userMin=\"0\" userMax=\"4\" lockedForRandom=\"false\" "
              "mutationFactor=\"0.1\">2.0</Parameter>\n\t</Preset>\n</VorbelPresets>");
    PresetSerializer serializer;
    EXPECT_TRUE(serializer.loadPresetsFromFile(*mixer, path));
    ASSERT_EQ(mixer->getPresets().size(), 1u);
    EXPECT_EQ(mixer->getPresets()[0]->records.at(0).doubleValue, 2.0);
}

TEST_F(PresetSerializerTest, AFileThatCannotBeWrittenIsReported) {
    Vorbel* module = withPresets("com.kestro.Gain");
    EXPECT_FALSE(PresetSerializer::savePresetsToFile(*module, folder / "missing/folder/bank.vprs"));
    EXPECT_TRUE(log.containsError("PresetSerializer::savePresetsToFile cannot write " +
                                  (folder / "missing/folder/bank.vprs")));
}

TEST_F(PresetSerializerTest, AFailedSaveKeepsTheBankThatWasThere) {
    Vorbel* module = withPresets("com.kestro.Gain");
    const std::string path = folder / "bank.vprs";
    writeFile(path, "the bank as it was");
    {
        // Lives just for the save, so the limit is gone again before the file is read back and the
        // log is checked.
        FileSizeLimit full(8);
        EXPECT_FALSE(PresetSerializer::savePresetsToFile(*module, path));
    }
    EXPECT_EQ(readFile(path), "the bank as it was");
    EXPECT_TRUE(log.containsError("PresetSerializer::savePresetsToFile cannot write " + path));
    // The bank is the only entry in the folder, so the failed save left no partial or temporary
    // file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST_F(PresetSerializerTest, UnreadableNumbersFallBackToTheParameterWithAnErrorLine) {
    Vorbel* module = add(*top, "com.kestro.Gain");
    TiXmlDocument document;
    // 1x starts with a digit but must count as unreadable as a whole. Parameter 77 does not exist
    // in the module, which gives the last of the four messages. None of this fails the load, and
    // the preset without a name becomes Preset 1.
    document.Parse("<VorbelPresets type=\"com.kestro.Gain\"><Preset>"
                   "<Parameter id=\"0\" userMin=\"abc\" userMax=\"1x\" mutationFactor=\"?\">1.0</Parameter>"
                   "<Parameter id=\"77\" userMin=\"abc\">1.0</Parameter></Preset></VorbelPresets>");
    PresetSerializer serializer;
    ASSERT_TRUE(serializer.loadPresets(document.RootElement(), *module, "", ""));
    ASSERT_EQ(module->getPresets().size(), 1u);
    EXPECT_EQ(module->getPresets()[0]->name, "Preset 1");
    for (const char* line : {"PresetSerializer uMin can't read data", "PresetSerializer uMax can't read data",
                             "PresetSerializer mutationFactor can't read data", "and not param!"})
        EXPECT_TRUE(log.containsError(line)) << line;
}

// A user range the parameter could not take, from a shared preset file:
// recalled, the controls stay within the hard range (Gain: 0 to 10).
TEST_F(PresetSerializerTest, ARecalledUserRangeStaysWithinTheHardRange) {
    struct Case {
        const char* userMin;
        const char* userMax;
        double min, max;
    };
    // A bound outside 0 to 10 is replaced by the default for its side, and the other bound is kept
    // if it fits. A range that makes no sense as a whole is dropped, not repaired: 8 to 2 is not
    // swapped into 2 to 8, and 20 to 30 is not squeezed to 10 to 10.
    const Case cases[] = {
        {"2", "8", 2.0, 8.0},         // kept
        {"-5", "1e300", 0.0, 10.0},   // each bound beyond its end: the default
        {"2", "1e999", 2.0, 10.0},    // the parser's saturated overflow
        {"-1e300", "8", 0.0, 8.0},
        {"8", "2", 0.0, 10.0},        // reversed: the default range
        {"20", "30", 0.0, 10.0},
    };
    for (const Case& c : cases) {
        // A new module for each row, so a range recalled earlier cannot pass for this row's
        // result.
        Vorbel* module = add(*top, "com.kestro.Gain");
        const std::string text = std::string("<VorbelPresets type=\"com.kestro.Gain\"><Preset name=\"P\">"
                                             "<Parameter id=\"0\" userMin=\"") +
                                 c.userMin + "\" userMax=\"" + c.userMax + "\">1.0</Parameter></Preset></VorbelPresets>";
        TiXmlDocument document;
        document.Parse(text.c_str());
        PresetSerializer serializer;
        ASSERT_TRUE(serializer.loadPresets(document.RootElement(), *module, "", ""));
        module->recallPreset(0);
        const Parameter& p = *module->getParameter(0);
        EXPECT_EQ(p.getUserMin(), c.min) << c.userMin << " " << c.userMax;
        EXPECT_EQ(p.getUserMax(), c.max) << c.userMin << " " << c.userMax;
        // Hides the fixture's top: here it receives the value for the normalized position 1.0.
        // This checks the mapping a control uses, beyond the two stored bounds.
        double top = 0.0;
        p.normalizedToValue(top, 1.0);
        EXPECT_LE(top, 10.0) << "a knob at its top, " << c.userMin << " " << c.userMax;
    }
}

// A damaged preset file sent to presets_load (OSC, no window to tell) is
// refused with an error line saying what is wrong with it; the bank stays.
TEST_F(PresetSerializerTest, ADamagedPresetFileIsRefusedWithAnErrorLine) {
    SerializerPresetFiles::install();
    const std::string good = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                             "<VorbelPresets type=\"com.kestro.Gain\">\n\t<Preset id=\"0\" name=\"M\">\n"
                             "\t\t<Parameter id=\"0\">2.0</Parameter>\n\t</Preset>\n</VorbelPresets>";
    const std::string path = folder / "bank.vprs";
    struct Case {
        const char* what;
        std::string text;
        std::string error;
    };
    const std::string cannotRead = "PresetSerializer::presetsBelongsToVorbel cannot read " + path + ": ";
    // The length is passed on explicitly below, because a string built from the pointer alone
    // would end at the leading NUL and repeat the empty case. sizeof counts the closing NUL too,
    // hence the minus one.
    static const char kBinary[] = "\0\1\2<VorbelPresets";
    // The first four texts cannot be parsed. Cutting five characters leaves the end tag as
    // </VorbelPre, so a file that lacks only its very end is refused too. The last text is
    // well-formed XML but has no type, which earns a different message.
    const Case cases[] = {
        {"empty", "", cannotRead},
        {"cut in an element", good.substr(0, good.size() / 2), cannotRead},
        {"cut before its end tag", good.substr(0, good.size() - 5), cannotRead},
        {"binary", std::string(kBinary, sizeof kBinary - 1), cannotRead},
        {"no type", "<VorbelPresets><Preset name=\"x\"/></VorbelPresets>",
         "PresetSerializer::presetsBelongsToVorbel " + path + " is no preset file (no VorbelPresets element with a type)"},
    };
    for (const Case& c : cases) {
        Vorbel* module = withPresets("com.kestro.Gain");
        writeFile(path, c.text);
        log.clear();
        module->executeCommand("VOR_presets_load", path);
        bool logged = false;
        // rfind from position 0 tests whether the message begins with the expected text. The level
        // has to be Error as well, so a mere warning would not do.
        for (const MemoryLogSink::Entry& e : log.entries())
            logged = logged || (e.level == LogLevel::Error && e.message.rfind(c.error, 0) == 0);
        EXPECT_TRUE(logged) << c.what << ": " << ::testing::PrintToString(log.messages());
        ASSERT_EQ(module->getPresets().size(), 2u) << c.what;
        EXPECT_EQ(module->getPresets()[0]->name, "First") << c.what;
    }
    // The good file still loads, silently.
    Vorbel* module = withPresets("com.kestro.Gain");
    // Shows that the refusals above come from the damage and not from the path or the command. The
    // single preset M replaces the two the module had, so a load does not append.
    writeFile(path, good);
    log.clear();
    module->executeCommand("VOR_presets_load", path);
    ASSERT_EQ(module->getPresets().size(), 1u);
    for (const MemoryLogSink::Entry& e : log.entries())
        EXPECT_NE(e.level, LogLevel::Error) << e.message;
    PresetFiles::install(nullptr);
}

} // namespace preset_serializer_test
} // namespace kestro::test
