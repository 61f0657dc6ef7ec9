/*
 * Saves and restores the state of a hosted gain unit and checks what the module makes of it:
 * layout attributes, preset files and commands that arrive over OSC. preSave() turns the unit's
 * class info into three attributes, and postLoad() checks them, gives the state to the unit and
 * removes them. The preset table puts the unit's factory presets first, then the files below its
 * folder, then a "User" row for the stored state. The tests mostly set gain on the unit directly
 * and read it back there, so the result does not rest on the module's own parameters.
 */
#include "hosting/au/VorbelAU.h"

#include "engine/parameters/Parameter.h"
#include "platform/au/AUConstants.h"
#include "platform/au/PropertyListXml.h"
#include "platform/au/host/AudioUnitCalls.h"
#include "platform/au/host/ComponentRegistry.h"
#include "platform/au/host/PluginBundle.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/RemotePaths.h"
#include "tests/hosting/au/AUFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace kestro::vorbelau_state_test {

using namespace au;
using test::makeTestAU;

const char* const kNames[] = {"ClassInfo", "ClassInfoSum", "ClassInfoSize"};

// Attributes the module lacks are left out, so an empty map means that none of the three is there.
std::map<std::string, std::string> attributesOf(VorbelAU& m) {
    std::map<std::string, std::string> out;
    for (const char* name : kNames)
        if (m.hasAttribute(name))
            out[name] = m.getAttribute(name);
    return out;
}

// Asks the unit itself, past the module's mirrored parameters. The value starts at 0, a gain none
// of the tests expects, so a failed read shows.
float unitGain(VorbelAU& m) {
    Float32 v = 0;
    AudioUnitGetParameter(m.unit(), 7, kAudioUnitScope_Global, 0, &v);
    return v;
}

// The first module lives in an inner scope and is gone before the second is made, so the gain can
// travel through the saved attributes alone.
TEST(VorbelAUStateTest, SaveReloadSaveKeepsTheClassInfo) {
    test::AUFolders folders;
    std::map<std::string, std::string> saved;
    {
        auto m = makeTestAU("aufx", "hgan", 2, 2, "Hosted Gain");
        test::ModuleHarness harness(*m, 64, 48000);
        // Set on the unit behind the module's back: preSave has to ask the unit for its state and
        // cannot rely on what the module last sent.
        AudioUnitSetParameter(m->unit(), 7, kAudioUnitScope_Global, 0, 1.75f, 0);
        m->preSave();
        saved = attributesOf(*m);
        ASSERT_EQ(saved.size(), 3u);
    }
    auto m = makeTestAU("aufx", "hgan", 2, 2, "Hosted Gain");
    test::ModuleHarness harness(*m, 64, 48000);
    // Stands in for loading a layout: the attributes are put in place first, and postLoad then
    // reads them.
    for (const auto& [name, value] : saved)
        m->setAttribute(name, value);
    test::LogCapture log;
    m->postLoad();
    EXPECT_EQ(unitGain(*m), 1.75f);
    double mirrored = 0;
    m->getParameter(0)->getValue(mirrored);
    // Parameter 0 of the module mirrors the unit's parameter 7. 1.75 is exact in binary, so float
    // and double compare equal.
    EXPECT_EQ(mirrored, 1.75);
    EXPECT_TRUE(attributesOf(*m).empty());
    bool decodedLine = false;
    // Looks for an entry that starts with "Decoded " and names the same sum as loaded and as
    // saved, which shows that the bytes decoded are the ones that were written.
    for (const auto& e : log.entries())
        decodedLine |= e.message.rfind("Decoded ", 0) == 0 && e.message.find("loaded sum:" + saved["ClassInfoSum"] + " saved  sum:" + saved["ClassInfoSum"]) != std::string::npos;
    EXPECT_TRUE(decodedLine);
    m->preSave();
    // The second save has to give the same text, sum and size as the first, so a layout does not
    // change by being opened and saved.
    EXPECT_EQ(attributesOf(*m), saved);
}

// Sets the row, fires the reaction and then has the module handle the unit's events, so that the
// preset change is complete before the caller reads the gain.
void choosePreset(VorbelAU& m, std::int32_t n) {
    Parameter* preset = m.getParameter(ParamPresetNumber);
    m.setParameter(preset, n);
    m.fireParameterUpdate(preset, true);
    m.dispatchUnitEvents();
}

// A layout saved with a factory preset chosen and then edited: after
// another preset, "User" gives back the state the layout brought.
TEST(VorbelAUStateTest, UserIsTheStateTheLayoutBrought) {
    test::AUFolders folders;
    std::map<std::string, std::string> saved;
    {
        auto m = makeTestAU("aufx", "hgan", 2, 2, "Hosted Gain");
        test::ModuleHarness harness(*m, 64, 48000);
        choosePreset(*m, 2);  // Loud
        // "Loud" alone is a gain of 1.5; the edit to 1.75 gives a state that no factory preset
        // has, so the steps below can tell the two apart.
        AudioUnitSetParameter(m->unit(), 7, kAudioUnitScope_Global, 0, 1.75f, 0);
        m->preSave();
        saved = attributesOf(*m);
    }
    auto m = makeTestAU("aufx", "hgan", 2, 2, "Hosted Gain");
    test::ModuleHarness harness(*m, 64, 48000);
    // Comes before postLoad on purpose: chosen after it, the preset would put 1.5 over the
    // restored 1.75.
    choosePreset(*m, 2);  // the preset number the layout holds
    for (const auto& [name, value] : saved)
        m->setAttribute(name, value);
    m->postLoad();
    ASSERT_EQ(unitGain(*m), 1.75f);
    // The name is looked up by the kind of entry, while the parameter counts rows: after three
    // factory presets and no files, "User" is row 3.
    ASSERT_EQ(m->presetNames().at(VorbelAU::kStoredState), "User");
    const std::int32_t user = 3;
    struct Step {
        std::int32_t preset;
        float gain;
    };
    // "User" is chosen twice with other presets before it, so the stored state must survive both
    // its own use and the presets chosen in between.
    const Step steps[] = {{0, 0.5f}, {user, 1.75f}, {1, 1.0f}, {user, 1.75f}};
    for (const Step& s : steps) {
        choosePreset(*m, s.preset);
        EXPECT_EQ(unitGain(*m), s.gain) << s.preset;
    }
}

TEST(VorbelAUStateTest, DamagedClassInfoRestoresNothingAndSaysSo) {
    test::AUFolders folders;
    auto m = makeTestAU("aufx", "hgan", 2, 2, "Hosted Gain");
    test::ModuleHarness harness(*m, 64, 48000);
    AudioUnitSetParameter(m->unit(), 7, kAudioUnitScope_Global, 0, 0.25f, 0);
    m->preSave();
    const auto good = attributesOf(*m);
    // The saved state holds 0.25 and the unit now stands at 1.0, so a restore from damaged data
    // would show as a change of gain.
    AudioUnitSetParameter(m->unit(), 7, kAudioUnitScope_Global, 0, 1.0f, 0);
    struct Case {
        const char* what;
        std::string text, sum, size;
        const char* error;
    };
    // Changes the middle character to 'A', or to 'B' if it is an 'A' already, so the text differs
    // from the saved one whatever it held.
    std::string edited = good.at("ClassInfo");
    edited[edited.size() / 2] = edited[edited.size() / 2] == 'A' ? 'B' : 'A';
    // The first case fails at the checksum. The others carry the right text and sum and a wrong
    // size, so they pass the checksum and have to be caught when the data is unpacked to the
    // stated length.
    const Case cases[] = {
        {"one character edited", edited, good.at("ClassInfoSum"), good.at("ClassInfoSize"),
         "Hosted Gain_0 postLoad ClassInfo checksum mismatch, not restored"},
        {"a size beyond what the bytes inflate to", good.at("ClassInfo"), good.at("ClassInfoSum"), "99999999",
         "Hosted Gain_0 postLoad ClassInfo damaged, not restored"},
        {"a size smaller than the data", good.at("ClassInfo"), good.at("ClassInfoSum"), "10",
         "Hosted Gain_0 postLoad ClassInfo damaged, not restored"},
        {"a size that is no number", good.at("ClassInfo"), good.at("ClassInfoSum"), "-5",
         "Hosted Gain_0 postLoad ClassInfo damaged, not restored"},
    };
    // The expected messages begin with this name, so it has to be set before the cases run.
    m->applyName("Hosted Gain_0");
    for (const Case& c : cases) {
        // All three are written again for each case, so that no case depends on what the one
        // before left behind.
        m->setAttribute("ClassInfo", c.text);
        m->setAttribute("ClassInfoSum", c.sum);
        m->setAttribute("ClassInfoSize", c.size);
        test::LogCapture log;
        m->postLoad();
        EXPECT_TRUE(log.containsError(c.error)) << c.what;
        EXPECT_EQ(unitGain(*m), 1.0f) << c.what;
    }
}

// Below the data folder the path goes by manufacturer and then by unit name, the two halves of the
// component's name.
std::string presetsFolder(const test::AUFolders& folders) {
    return folders.data.path() + "/Audio/Presets/Kestro Tests/Hosted Gain";
}

// Writes a real preset file: a scratch unit is set to the gain, its class info is read out, and
// the name is changed before it goes to disk. The name inside may differ from the file's name,
// which the table test makes use of.
void writePreset(const std::string& path, const std::string& name, float gain) {
    PropertyList state = PropertyList::dictionary();
    state.set(kAUPresetNameKey, PropertyList::string(name));
    // Also makes folders in between, as for "Sub/Zed.aupreset".
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // A class info of the unit: its kit reads "data" as the parameter values.
    auto m = makeTestAU("aufx", "hgan", 2, 2, "Hosted Gain");
    test::ModuleHarness harness(*m, 64, 48000);
    AudioUnitSetParameter(m->unit(), 7, kAudioUnitScope_Global, 0, gain, 0);
    PropertyList* info = nullptr;
    // Goes in as the room at info and is passed by address because the call may write the size
    // back.
    UInt32 size = sizeof info;
    ASSERT_EQ(AudioUnitGetProperty(m->unit(), kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &info, &size),
              noErr);
    // The unit hands out a list that belongs to the caller, so it is taken into a unique_ptr at
    // once and freed on the way out.
    std::unique_ptr<PropertyList> owned(info);
    owned->set(kAUPresetNameKey, PropertyList::string(name));
    // The stream is a temporary that is closed at the end of the statement, so the file is
    // complete before a module looks for presets.
    std::ofstream(path) << PropertyListXml::write(*owned);
}

std::vector<std::string> choicesOf(VorbelAU& m) {
    const auto& c = m.getParameter(ParamPresetNumber)->getChoices();
    return std::vector<std::string>(c.begin(), c.end());
}

// The files are written before the module is made, because it lists them while it is set up. A
// file appears under its file name, "Alpha", and not the name inside it; one in a subfolder
// appears without the folder.
TEST(VorbelAUStateTest, FactoryPresetsFilesAndUserMakeOneTable) {
    test::AUFolders folders;
    writePreset(presetsFolder(folders) + "/Alpha.aupreset", "Inner Alpha", 0.3f);
    writePreset(presetsFolder(folders) + "/Sub/Zed.aupreset", "Zed", 0.6f);
    auto m = makeTestAU("aufx", "hgan", 2, 2, "Hosted Gain");
    test::ModuleHarness harness(*m, 64, 48000);
    EXPECT_EQ(choicesOf(*m), (std::vector<std::string>{"Soft", "Unity", "Loud", "Alpha", "Zed", "User"}));
    Parameter* preset = m->getParameter(ParamPresetNumber);
    // Rows count from 0, so six entries end at 5.
    EXPECT_EQ(preset->getMax(), 5.0);
    std::int32_t current = -1;
    preset->getValue(current);
    EXPECT_EQ(current, 1);  // the unit's present preset, "Unity"
    // The path is kept relative to the unit's folder and without the extension, so files of one
    // name in different folders stay apart.
    EXPECT_EQ(m->userPresetPaths().at(4), "Sub/Zed");
    // No row is numbered 99, so the name decides, and here it is the name inside the file. The
    // second call matches on both number and name, and -99 is the answer when neither leads
    // anywhere.
    EXPECT_EQ(m->findPresetNumber(99, "Inner Alpha"), 3);
    EXPECT_EQ(m->findPresetNumber(2, "Loud"), 2);
    EXPECT_EQ(m->findPresetNumber(77, "nothing"), -99);

    // A factory preset, then a file, then back to the stored state.
    m->setParameter(preset, 2);
    m->fireParameterUpdate(preset, true);
    m->dispatchUnitEvents();
    EXPECT_EQ(unitGain(*m), 1.5f);
    m->setParameter(preset, 3);
    m->fireParameterUpdate(preset, true);
    // Checked without dispatching events first: a file's state reaches the unit during the update
    // itself.
    EXPECT_EQ(unitGain(*m), 0.3f);
    double mirrored = 0;
    m->getParameter(0)->getValue(mirrored);
    // 0.3f widened to double is not the double 0.3, so the expected value has to take the same way
    // through float.
    EXPECT_EQ(mirrored, static_cast<double>(0.3f));
}

// A new preset is sorted in among the files by name and chosen at once. The rows behind it move up
// by one, so kinds, paths and maximum have to move along with the names.
TEST(VorbelAUStateTest, ASavedPresetTakesItsPlaceByName) {
    test::AUFolders folders;
    writePreset(presetsFolder(folders) + "/Alpha.aupreset", "Alpha", 0.3f);
    writePreset(presetsFolder(folders) + "/Zed.aupreset", "Zed", 0.6f);
    auto m = makeTestAU("aufx", "hgan", 2, 2, "Hosted Gain");
    test::ModuleHarness harness(*m, 64, 48000);
    AudioUnitSetParameter(m->unit(), 7, kAudioUnitScope_Global, 0, 1.125f, 0);
    ASSERT_TRUE(m->saveAUPreset("Bright Pad"));
    EXPECT_EQ(choicesOf(*m),
              (std::vector<std::string>{"Soft", "Unity", "Loud", "Alpha", "Bright Pad", "Zed", "User"}));
    std::int32_t current = -1;
    m->getParameter(ParamPresetNumber)->getValue(current);
    EXPECT_EQ(current, 4);
    EXPECT_EQ(m->presetKinds().at(4), VorbelAU::kUserFile);
    EXPECT_EQ(m->presetKinds().at(5), VorbelAU::kUserFile);
    EXPECT_EQ(m->presetKinds().at(6), VorbelAU::kStoredState);
    // 0 is the row of "Soft", but the name does not fit it, so the search goes by name and finds
    // "Zed", now at 5 instead of 4.
    EXPECT_EQ(m->findPresetNumber(0, "Zed"), 5);
    EXPECT_EQ(m->userPresetPaths().at(4), "Bright Pad");
    EXPECT_EQ(m->getParameter(ParamPresetNumber)->getMax(), 6.0);
    // The numbers still lead to their files.
    Parameter* preset = m->getParameter(ParamPresetNumber);
    // Row 5 was "User" before the save; it has to load Zed's file now.
    m->setParameter(preset, 5);
    m->fireParameterUpdate(preset, true);
    EXPECT_EQ(unitGain(*m), 0.6f);
    m->setParameter(preset, 4);
    m->fireParameterUpdate(preset, true);
    EXPECT_EQ(unitGain(*m), 1.125f);
}

// Saved again under a name the table lists: the file takes the new state
// and its entry is chosen; the table keeps one entry for it.
TEST(VorbelAUStateTest, APresetSavedOverItsFileKeepsOneEntry) {
    test::AUFolders folders;
    writePreset(presetsFolder(folders) + "/Alpha.aupreset", "Alpha", 0.3f);
    writePreset(presetsFolder(folders) + "/Zed.aupreset", "Zed", 0.6f);
    auto m = makeTestAU("aufx", "hgan", 2, 2, "Hosted Gain");
    test::ModuleHarness harness(*m, 64, 48000);
    ASSERT_TRUE(m->saveAUPreset("Bright Pad"));
    AudioUnitSetParameter(m->unit(), 7, kAudioUnitScope_Global, 0, 1.25f, 0);
    ASSERT_TRUE(m->saveAUPreset("Bright Pad"));
    AudioUnitSetParameter(m->unit(), 7, kAudioUnitScope_Global, 0, 0.125f, 0);
    // "Zed" was on disk before the module was made, so this covers a listed file that this module
    // did not write.
    ASSERT_TRUE(m->saveAUPreset("Zed"));
    EXPECT_EQ(choicesOf(*m),
              (std::vector<std::string>{"Soft", "Unity", "Loud", "Alpha", "Bright Pad", "Zed", "User"}));
    EXPECT_EQ(m->getParameter(ParamPresetNumber)->getMax(), 6.0);
    std::int32_t current = -1;
    m->getParameter(ParamPresetNumber)->getValue(current);
    // The row of "Zed", the preset saved last.
    EXPECT_EQ(current, 5);
    struct Step {
        std::int32_t preset;
        float gain;
    };
    // Row 4 must give the second save of "Bright Pad", row 5 the new "Zed", and row 3 shows that
    // the file next to them was left as it was.
    const Step steps[] = {{4, 1.25f}, {3, 0.3f}, {5, 0.125f}};
    for (const Step& s : steps) {
        Parameter* preset = m->getParameter(ParamPresetNumber);
        m->setParameter(preset, s.preset);
        m->fireParameterUpdate(preset, true);
        EXPECT_EQ(unitGain(*m), s.gain) << s.preset;
    }
}

TEST(VorbelAUStateTest, SavedPresetFilesStayInTheUnitsFolder) {
    test::AUFolders folders;
    auto m = makeTestAU("aufx", "hgan", 2, 2, "Hosted Gain");
    test::ModuleHarness harness(*m, 64, 48000);
    AudioUnitSetParameter(m->unit(), 7, kAudioUnitScope_Global, 0, 0.875f, 0);
    struct Case {
        const char* argument;
        const char* file;  // below the folder; empty when refused
    };
    // A name that already ends in the extension, in capitals here, gets no second one. Separators
    // and dots that would lead to another folder are refused outright, not stripped.
    const Case cases[] = {
        {"Bright Pad", "Bright Pad.aupreset"},
        {"Loud.AUPRESET", "Loud.AUPRESET"},
        {"../../escape", ""},
        {"a/b", ""},
        {"..", ""},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        // True for the refused names too: the result says that the command was recognised, and the
        // refusal is told by the log.
        EXPECT_TRUE(m->executeCommand("AU_SavePreset", c.argument));
        if (*c.file) {
            EXPECT_TRUE(std::filesystem::exists(presetsFolder(folders) + "/" + c.file)) << c.argument;
        } else {
            EXPECT_TRUE(log.containsError(std::string("Hosted Gain: preset name refused: ") + c.argument));
        }
    }
    EXPECT_FALSE(std::filesystem::exists(folders.data.path() + "/Audio/escape.aupreset"));
    // 246 letters and the 9 characters of ".aupreset" make 255, the usual limit for a file name.
    const std::string longName(300, 'n');
    m->executeCommand("AU_SavePreset", longName);
    // Cut so that the name and its extension still make a file name.
    EXPECT_TRUE(std::filesystem::exists(presetsFolder(folders) + "/" + std::string(246, 'n') + ".aupreset"));

    // Another reader's view of the file.
    const std::string script = "import plistlib,sys; p=plistlib.load(open(sys.argv[1],'rb')); "
                               "sys.exit(0 if p['name']=='Bright Pad' and p['subtype']==" +
                               std::to_string(fourCC("hgan")) + " else 1)";
    // The script uses single quotes inside, so it goes in double quotes; the path is put in single
    // quotes because its folders have spaces in their names.
    const std::string command = std::string(VORBEL_PYTHON3) + " -c \"" + script + "\" '" + presetsFolder(folders) +
                                "/Bright Pad.aupreset'";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

// The OSC handler does not write the file. It posts a ModuleCommand event that carries the command
// and its argument, in the form executeCommand takes.
TEST(VorbelAUStateTest, OscSaveArrivesAsAModuleCommand) {
    test::AUFolders folders;
    auto m = makeTestAU("aufx", "hgan", 2, 2, "Hosted Gain");
    test::ModuleHarness harness(*m, 64, 48000);
    std::vector<std::string> methods;
    m->getOSCMethods(methods);
    EXPECT_NE(std::find(methods.begin(), methods.end(), "aupreset_save"), methods.end());
    // The impulse method is offered for one particular unit, as the next test shows, and not for
    // this one.
    EXPECT_EQ(std::find(methods.begin(), methods.end(), "impulse_set"), methods.end());
    std::string help;
    EXPECT_TRUE(m->getOSCMethodHelp("aupreset_save", help));
    EXPECT_EQ(help, "Save an aupreset file (preset name only):\n [string]");
    const std::size_t before = harness.context().countOf(ModuleCommand);
    OSCArgument number;
    // An argument that was not made a string posts nothing.
    m->handleOSCMessage("/layout/gain/aupreset_save", {number});
    EXPECT_EQ(harness.context().countOf(ModuleCommand), before);
    OSCArgument name;
    name.type = OSCArgument::String;
    name.stringValue = "Over OSC";
    m->handleOSCMessage("/layout/gain/aupreset_save", {name});
    ASSERT_EQ(harness.context().countOf(ModuleCommand), before + 1);
    // The uid says which module the command is meant for.
    const InstanceEvent& e = harness.context().events.back();
    EXPECT_EQ(std::string(e.uid), m->getUID());
    EXPECT_EQ(std::string(e.payload.texts.first), "AU_SavePreset");
    EXPECT_EQ(std::string(e.payload.texts.second), "Over OSC");
}

// The convolution unit's impulse file over OSC: only a path inside the
// product's folders becomes a command. The gain unit stands in for it,
// offered under that unit's codes.
TEST(VorbelAUStateTest, ImpulseFilesOverOscStayInsideTheProductFolders) {
    test::AUFolders folders;
    const AudioComponentDescription gain{fourCC("aufx"), fourCC("hgan"), test::kTestManufacturer, 0, 0};
    AudioComponent c = AudioComponentFindNext(nullptr, &gain);
    ASSERT_NE(c, nullptr);
    std::string error;
    // Takes the factory function out of the gain unit's bundle so that it can be registered again
    // under other codes.
    auto factory = ComponentRegistry::instance().bundleOf(c)->factory("HostGainFactory", error);
    ASSERT_NE(factory, nullptr) << error;
    const AudioComponentDescription sir2{fourCC("aufx"), fourCC("CKSI"), fourCC("Knuf"), 0, 0};
    ComponentRegistry::instance().addBuiltIn({"Knufinke: SIR2", sir2, 1, factory});
    // Takes the entry out of the registry even when an ASSERT leaves the test early. It is
    // declared before the module and so destroyed after it.
    struct Hide {
        AudioComponentDescription d;
        ~Hide() { ComponentRegistry::instance().removeBuiltIn(d); }
    } hide{sir2};
    auto m = std::make_unique<VorbelAU>("sir", fourCC("aufx"), fourCC("CKSI"), fourCC("Knuf"), "SIR2", 2, 2, nullptr);
    test::ModuleHarness harness(*m, 64, 48000);
    std::vector<std::string> methods;
    m->getOSCMethods(methods);
    EXPECT_NE(std::find(methods.begin(), methods.end(), "impulse_set"), methods.end());
    const std::string inside = folders.data.path() + "/Kestro/Vorbel/impulses/hall.wav";
    std::filesystem::create_directories(std::filesystem::path(inside).parent_path());
    std::ofstream(inside) << "x";
    struct Case {
        std::string path;
        bool posted;
    };
    // The third path begins with the right folder and climbs out of it again, so comparing the
    // beginning is not enough. The last is built around the length of text that one half of an
    // event can hold.
    const Case cases[] = {{inside, true},
                          {"/etc/passwd", false},
                          {folders.data.path() + "/Kestro/Vorbel/../../x", false},
                          {test::pathCutOutside(InstanceEvent::kHalfTextSize - 1, inside), false}};
    for (const Case& c : cases) {
        const std::size_t before = harness.context().countOf(ModuleCommand);
        OSCArgument a;
        a.type = OSCArgument::String;
        a.stringValue = c.path;
        test::LogCapture log;
        m->handleOSCMessage("/l/sir/impulse_set", {a});
        // A refused path must leave the count as it was; an accepted one adds a single command.
        EXPECT_EQ(harness.context().countOf(ModuleCommand), before + (c.posted ? 1 : 0)) << c.path;
        if (c.posted) {
            EXPECT_EQ(std::string(harness.context().events.back().payload.texts.first), "AU_SIR2ImpulseSet");
        }
    }
}

} // namespace kestro::vorbelau_state_test
