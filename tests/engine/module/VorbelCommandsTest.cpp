/*
 * Sends remote and internal commands to a module and checks what comes out, with fakes in place of
 * windows, preset files and OSC targets. An accepted OSC message usually leaves handleOSCMessage
 * as a ModuleCommand event that holds a command name and one text, and executeCommand later does
 * the work. Tests look at either half alone, or join them through runPostedCommands. name_set and
 * the user range methods leave that path: the first posts a Rename event, the others change the
 * parameter at once. Events pile up in the fixture's context, so a test that compares exact lists
 * has to clear them between steps.
 */
#include "engine/module/Vorbel.h"

#include "engine/module/PresetFiles.h"
#include "engine/module/PresetLimit.h"
#include "engine/files/StandardFolders.h"
#include "tests/engine/module/VorbelTestSupport.h"
#include "tests/fixtures/FakeModuleWindows.h"
#include "tests/fixtures/RecordingParameterSource.h"
#include "tests/fixtures/RemotePaths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestro {
namespace vorbel_commands_test {

using test::FakeModuleWindows;
using test::FakeVorbelContext;
using test::ParameterModule;

OSCArgument intArg(std::int32_t v) {
    OSCArgument a;
    a.type = OSCArgument::Int32;
    a.intValue = v;
    return a;
}

OSCArgument floatArg(float v) {
    OSCArgument a;
    a.type = OSCArgument::Float;
    a.floatValue = v;
    return a;
}

OSCArgument stringArg(const std::string& v) {
    OSCArgument a;
    a.type = OSCArgument::String;
    a.stringValue = v;
    return a;
}

// Preset files as the module sees them while it exists: writes down what
// it is asked and loads two presets into a module whose file suits it.
class RecordingPresetFiles : public PresetFiles {
public:
    // Installed for as long as the object lives. The destructor installs null and not whatever was
    // there before, so two of these must not overlap in one test.
    RecordingPresetFiles() { PresetFiles::install(this); }
    ~RecordingPresetFiles() override { PresetFiles::install(nullptr); }

    void savePresetsToFile(Vorbel& module, const std::string& path) override {
        calls.push_back("save " + path);
        // Copies the first record of each preset at the moment of the call, so a test sees what a
        // real writer would have found, not what the presets hold afterwards.
        for (const std::unique_ptr<Preset>& p : module.getPresets())
            savedLevels.push_back(p->records.at(0).doubleValue);
    }
    bool presetsBelongsToVorbel(Vorbel&, const std::string& path) override {
        calls.push_back("belongs " + path);
        return suits;
    }
    void loadPresetsFromFile(Vorbel& module, const std::string& path) override {
        // The bank size goes into the text so that a test can tell whether the old presets were
        // removed before the load began.
        calls.push_back("load " + path + " into " + std::to_string(module.getPresets().size()));
        // The two levels differ, so the live level after a load shows which preset was recalled:
        // 0.15 means the first, 0.35 the second.
        for (double level : {0.15, 0.35}) {
            module.addPreset(false, false);
            module.getPresets().back()->getRecord(0).doubleValue = level;
        }
    }

    // The answer given by presetsBelongsToVorbel; set it to false to play a file that was made for
    // another module.
    bool suits = true;
    std::vector<std::string> calls;
    std::vector<double> savedLevels;
};

class VorbelCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The context goes in before the window is opened, because opening registers the window's
        // idle side with the context.
        module.setContext(&context);
        module.openUI(nullptr);
        window = windows.last();
    }

    void osc(const std::string& method, const std::vector<OSCArgument>& arguments = {}) {
        // The method is the last part of the address; "/layout/" merely stands for whatever comes
        // before it.
        module.handleOSCMessage("/layout/" + method, arguments);
    }

    // Reads the ModuleCommand events without using them up, so a second call returns the same
    // ones. Events of other kinds, such as Rename, are left out, and an empty result says nothing
    // about them.
    std::vector<std::pair<std::string, std::string>> postedCommands() {
        std::vector<std::pair<std::string, std::string>> out;
        for (const InstanceEvent& e : test::eventsOf(context, ModuleCommand)) {
            EXPECT_STREQ(e.uid, module.getUID().c_str());
            out.emplace_back(e.payload.texts.first, e.payload.texts.second);
        }
        return out;
    }

    void clearEvents() {
        // Both lists are emptied together, so that neither still speaks of events the other has
        // lost.
        context.events.clear();
        context.kinds.clear();
    }

    std::vector<std::string> presetNames() {
        std::vector<std::string> names;
        module.getPresetNames(names);
        return names;
    }

    // The context and the windows are declared before the module and so destroyed after it; the
    // module holds on to both until its own end.
    FakeVorbelContext context;
    FakeModuleWindows windows;
    FakeModuleWindows::Window* window = nullptr;
    // Four different port counts, so that a mix-up of inputs and outputs, or of samples and MIDI,
    // shows up in the monitor test.
    ParameterModule module{test::PortCounts{.sampleIn = 1, .sampleOut = 2, .midiIn = 3, .midiOut = 4}};
};

using Commands = std::vector<std::pair<std::string, std::string>>;

// Paths from OSC are used only inside the user's product folder.
std::string productPath(const std::string& file) {
    // The base folder is looked up at run time, so the expected paths match the user folder of the
    // machine that runs the test.
    std::string base;
    getStandardFolder(kApplicationSupportFolder, kUserFolderDomain, base);
    return base + "/Kestro/Vorbel/presets/" + file;
}

TEST_F(VorbelCommandTest, OSCMessagesArePostedAsCommandsWhenTheirArgumentsFit) {
    const std::string a = productPath("a.vprs");
    const std::string b = productPath("b.vprs");
    // As long as the event's text can carry.
    const std::string longest = test::pathOfLength(InstanceEvent::kHalfTextSize - 1, productPath("c"));
    // An empty posted list means the message is dropped. The rows show that the methods differ in
    // strictness: presets_save takes its first string and ignores the extra integer, while
    // preset_add with two strings posts nothing. A single argument that is not a string still
    // posts preset_add, with an empty name, but presets_load needs a string.
    struct Case {
        const char* method;
        std::vector<OSCArgument> arguments;
        Commands posted;
    } cases[] = {
        {"presets_save", {stringArg(a), intArg(1)}, {{"VOR_presets_save", a}}},
        {"presets_save", {}, {}},
        {"presets_load", {stringArg(b)}, {{"VOR_presets_load", b}}},
        {"presets_load", {intArg(3)}, {}},
        {"presets_load", {stringArg(longest)}, {{"VOR_presets_load", longest}}},
        {"preset_add", {stringArg("Bright")}, {{"VOR_preset_add", "Bright"}}},
        {"preset_add", {intArg(2)}, {{"VOR_preset_add", ""}}},
        {"preset_add", {stringArg("a"), stringArg("b")}, {}},
        {"preset_slot_add", {}, {{"VOR_preset_slot_add", ""}}},
        {"monitor", {intArg(1), floatArg(2)}, {{"VOR_monitor", ""}}},
        {"parameters_osc_update", {}, {{"VOR_parameters_osc_update", ""}}},
        {"syncable_state_change", {}, {}},
        {"unknown", {stringArg("x")}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        // Each row is compared with the full list of posted commands, so leftovers from the row
        // before would make it fail.
        clearEvents();
        osc(c.method, c.arguments);
        EXPECT_EQ(postedCommands(), c.posted);
    }
}

TEST_F(VorbelCommandTest, AddressesWithoutAMethodDoNothing) {
    for (const char* address : {"", "/", "/layout/"})
        module.handleOSCMessage(address, {});
    // Without a slash the whole address is taken as the method. The events were not cleared, so
    // the single expected command also proves that the three addresses above posted nothing.
    module.handleOSCMessage("monitor", {});
    EXPECT_EQ(postedCommands(), (Commands{{"VOR_monitor", ""}}));
}

TEST_F(VorbelCommandTest, PresetPathsOutsideTheProductFoldersAreRefused) {
    // The last one lies inside, but the event would carry it cut to a path outside.
    const std::string cut = test::pathCutOutside(InstanceEvent::kHalfTextSize - 1, productPath("a.vprs"));
    // Refused are absolute paths elsewhere, a relative path, and one that starts in the right
    // folder but climbs out. From Kestro/Vorbel/presets, the four ".." steps pass Vorbel, Kestro
    // and the base folder and end in the base's parent, so comparing the start of the text alone
    // would let it through.
    for (const std::string& path : {std::string("/tmp/a.vprs"), std::string("presets/a.vprs"),
                                    productPath("../../../../x.vprs"), std::string("/etc/passwd"), cut}) {
        SCOPED_TRACE(path);
        clearEvents();
        osc("presets_save", {stringArg(path)});
        osc("presets_load", {stringArg(path)});
        EXPECT_TRUE(postedCommands().empty());
    }
}

// A remote save never replaces the product's own files; reading is left to
// the reader.
TEST_F(VorbelCommandTest, PresetSavesNeverReplaceTheProductsOwnFiles) {
    // One step up from presets lands in the Vorbel folder, so these paths never leave the
    // product's tree as the climbing path in the test above does. They have to be refused for what
    // they would overwrite.
    for (const char* own : {"../vst_x64.cache", "../vadadedidaduAUauhost.log", "../default.vorbel"}) {
        SCOPED_TRACE(own);
        clearEvents();
        osc("presets_save", {stringArg(productPath(own))});
        EXPECT_TRUE(postedCommands().empty());
    }
    // The counterpart: an ordinary preset file passes, so the refusals above do not come from
    // saves being blocked altogether.
    clearEvents();
    osc("presets_save", {stringArg(productPath("mine.vprs"))});
    EXPECT_EQ(postedCommands(), (Commands{{"VOR_presets_save", productPath("mine.vprs")}}));
}

TEST_F(VorbelCommandTest, CommandTextsAreCutToTheirRoom) {
    // The two parts and the slash make 301 characters, before the folder is even added, so the
    // text cannot fit in 255. The cut path still lies in the product folder, which is why it is
    // posted here and not refused.
    osc("presets_save", {stringArg(productPath(std::string(150, 'p') + "/" + std::string(150, 'q')))});
    const auto posted = postedCommands();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].second, productPath(std::string(150, 'p') + "/" + std::string(150, 'q')).substr(0, 255));
}

TEST_F(VorbelCommandTest, NameSetPostsARename) {
    // This one must leave no event: the count of one below covers both calls, and the text shows
    // that it came from the second, whose extra integer is ignored.
    osc("name_set", {intArg(4)});
    osc("name_set", {stringArg("Lead"), intArg(4)});
    const auto renames = test::eventsOf(context, Rename);
    ASSERT_EQ(renames.size(), 1u);
    EXPECT_STREQ(renames[0].payload.text, "Lead");
}

TEST_F(VorbelCommandTest, UserRangeMessagesChangeTheParameterAtOnce) {
    test::RecordingOSCSender sender;
    Parameter* level = module.level;
    // 0.25 and 0.75 have exact float and double forms, so the bounds can be compared for equality
    // after the conversion.
    osc("parameter_min_set", {intArg(0), floatArg(0.25f)});
    EXPECT_EQ(level->getUserMin(), 0.25);
    // A changed bound is reported to the OSC side and queued for the window, once each, under the
    // parameter's id 0.
    EXPECT_EQ(sender.sent, std::vector<Parameter*>{level});
    EXPECT_EQ(window->queued, std::vector<std::int32_t>{0});

    osc("parameter_max_set", {intArg(0), intArg(1)});
    osc("parameter_max_set", {intArg(0), floatArg(0.75f)});
    EXPECT_EQ(level->getUserMax(), 0.75);

    // Emptied so that the checks after the loop speak of the ignored messages alone.
    sender.sent.clear();
    window->queued.clear();
    // In order: too many arguments, too few, an id that is not an integer, a value that is a
    // string, and an id no parameter has. The last row relies on the maximum of 0.75 set above;
    // without it, 0.9 would not be out of range.
    const std::vector<std::vector<OSCArgument>> ignored = {
        {intArg(0), floatArg(0.1f), floatArg(0.2f)},
        {intArg(0)},
        {floatArg(0), floatArg(0.1f)},
        {intArg(0), stringArg("0.1")},
        {intArg(42), floatArg(0.1f)},
        {intArg(0), floatArg(0.9f)},  // above the user maximum: refused
    };
    for (const auto& arguments : ignored)
        osc("parameter_min_set", arguments);
    EXPECT_EQ(level->getUserMin(), 0.25);
    EXPECT_TRUE(sender.sent.empty());
    EXPECT_TRUE(window->queued.empty());
    EXPECT_TRUE(postedCommands().empty());
}

TEST_F(VorbelCommandTest, PresetAddMakesANamedReadOnlyCopyOfTheCurrentAndSelectsIt) {
    module.addPreset(false, false);
    // Preset 0 is made current before the level is changed, so 0.6 is an edit of the live value.
    // The new preset has to copy that value.
    module.setParameter(module.getParameter(ParamPresetNumber), std::int32_t{0});
    module.fireParameterUpdate(module.getParameter(ParamPresetNumber), true);
    module.setParameter(module.level, 0.6);
    clearEvents();

    osc("preset_add", {stringArg("Bright")});
    // The message has only posted an event so far; the preset is made when the command is carried
    // out here.
    test::runPostedCommands(context, module);
    EXPECT_EQ(presetNames(), (std::vector<std::string>{"Preset 1", "Bright"}));
    Preset& added = *module.getPresets()[1];
    EXPECT_TRUE(added.readOnly);
    EXPECT_EQ(added.getRecord(0).doubleValue, 0.6);
    // The selection is held in two places, the module's current index and the preset number
    // parameter, and adding has to move both.
    EXPECT_EQ(module.current(), 1);
    EXPECT_EQ(test::integerOf(module.getParameter(ParamPresetNumber)), 1);
    EXPECT_EQ(window->commands, (Commands{{"CONTAINER_Preset_Add", "Bright"}}));
}

TEST_F(VorbelCommandTest, PresetSlotAddWithoutNameMakesADynamicPresetNamedByPosition) {
    // No argument posts an empty name, and the preset is then named by its position counted from
    // one. So index 0 becomes "Preset 1".
    osc("preset_slot_add");
    test::runPostedCommands(context, module);
    EXPECT_EQ(presetNames(), std::vector<std::string>{"Preset 1"});
    EXPECT_FALSE(module.getPresets()[0]->readOnly);
    EXPECT_EQ(module.current(), 0);
}

TEST_F(VorbelCommandTest, PresetMethodsNeedThePresetCapabilityButTheCommandDoesNot) {
    std::vector<std::string> methods;
    module.getOSCMethods(methods);
    EXPECT_EQ(methods, (std::vector<std::string>{"monitor", "name_set", "parameter_min_set", "parameter_max_set",
                                                 "parameters_osc_update", "presets_save", "presets_load",
                                                 "preset_add", "preset_slot_add"}));

    // Takes out the CapPresets bit and leaves the other bits of the mask alone. The last four
    // methods disappear and the first five keep their order.
    module.setCapabilities(124 & ~CapPresets);
    methods.clear();
    module.getOSCMethods(methods);
    EXPECT_EQ(methods, (std::vector<std::string>{"monitor", "name_set", "parameter_min_set", "parameter_max_set",
                                                 "parameters_osc_update"}));
    ParameterList exported;
    module.getExportedParameters(exported);
    // False does not mean failure: the preset is added, as the next line shows. VOR_ commands
    // return false here even when they work; a true result comes from the window's answer to a UI_
    // command.
    EXPECT_FALSE(module.executeCommand("VOR_preset_add", "Solo"));
    EXPECT_EQ(presetNames(), std::vector<std::string>{"Solo"});
}

// Adding stops at the bound (a sender looping preset_add); what was there
// stays, and the bank can still be worked on.
TEST_F(VorbelCommandTest, PresetAddsStopAtTheBound) {
    for (const char* command : {"VOR_preset_add", "VOR_preset_slot_add"}) {
        SCOPED_TRACE(command);
        // The second command has to start from an empty bank, because the first leaves it full.
        while (!module.getPresets().empty())
            module.removePreset(0);
        // Five more than fit. That the first is still "p0" and the last has number
        // kMaxAddedPresets - 1 shows that late adds are dropped and do not push out older presets.
        for (std::size_t n = 0; n < kMaxAddedPresets + 5; ++n)
            module.executeCommand(command, "p" + std::to_string(n));
        ASSERT_EQ(module.getPresets().size(), kMaxAddedPresets);
        EXPECT_EQ(module.getPresets().front()->name, "p0");
        EXPECT_EQ(module.getPresets().back()->name, "p" + std::to_string(kMaxAddedPresets - 1));
        // Taking one away frees one place, so the bound is on the present size and not on how many
        // were ever added.
        module.removePreset(0);
        module.executeCommand(command, "again");
        EXPECT_EQ(module.getPresets().back()->name, "again");
    }
}

TEST_F(VorbelCommandTest, HelpTextsOfTheNineMethods) {
    const std::pair<const char*, const char*> cases[] = {
        {"presets_save", "Save current presets to file:\n[string]"},
        {"presets_load", "Load a presets file:\n[string]"},
        {"preset_add", "Add a new static preset (preset name(optional)):\n[string]"},
        {"preset_slot_add", "Add a new dynamic preset (preset name(optional)):\n[string]"},
        {"parameter_min_set", "Set the minimum value for a parameter (when applicable)\n paramID: [int] newMinValue: [float]"},
        {"parameter_max_set", "Set the maximum value for a parameter (when applicable)\n paramID: [int] newMaxValue: [float]"},
        {"name_set", "Rename this vorbel\n: [string]"},
        {"monitor", "Bring the monitoring window for this vorbel."},
        {"parameters_osc_update", "Will send OSC messages for all parameters to all the OSC Servers for this vorbel."},
    };
    for (const auto& [method, text] : cases) {
        std::string help;
        EXPECT_TRUE(module.getOSCMethodHelp(method, help)) << method;
        EXPECT_EQ(help, text);
    }
    // A method without help returns false and leaves the caller's string as it was, so a caller
    // can fill in a default beforehand.
    std::string untouched = "kept";
    EXPECT_FALSE(module.getOSCMethodHelp("syncable_state_change", untouched));
    EXPECT_EQ(untouched, "kept");
}

TEST_F(VorbelCommandTest, WindowCommandsGoToTheWindowWithoutTheirPrefix) {
    EXPECT_TRUE(module.executeCommand("UI_CONTAINED_choice_reset", "3"));
    // The window's own answer is passed back, so the same kind of command now returns false
    // although it still reached the window.
    windows.commandResult = false;
    EXPECT_FALSE(module.executeCommand("UI_other", ""));
    EXPECT_EQ(window->commands, (Commands{{"CONTAINED_choice_reset", "3"}, {"other", ""}}));
    EXPECT_FALSE(module.executeCommand("VOR_unknown", ""));
    EXPECT_FALSE(module.executeCommand("unprefixed", ""));

    // This module never opened a window, so the command has nobody to go to and must cope with
    // that.
    ParameterModule windowless;
    EXPECT_FALSE(windowless.executeCommand("UI_CONTAINED_choice_reset", "3"));
}

TEST_F(VorbelCommandTest, MonitorOpensOneWindowForModulesWithSamplePorts) {
    EXPECT_FALSE(module.executeCommand("VOR_monitor", ""));
    ASSERT_EQ(windows.monitors.size(), 1u);
    const auto& m = windows.monitors[0];
    EXPECT_EQ(m.module, &module);
    EXPECT_EQ(m.sampleInputs, 1u);
    EXPECT_EQ(m.sampleOutputs, 2u);
    EXPECT_EQ(m.midiInputs, 3u);
    EXPECT_EQ(m.midiOutputs, 4u);
    // A second request finds the monitor already there and opens no other.
    module.executeCommand("VOR_monitor", "");
    EXPECT_EQ(windows.monitors.size(), 1u);

    // With MIDI ports alone there are no samples to watch, so the count stays where it was.
    ParameterModule midiOnly(test::PortCounts{.midiIn = 1, .midiOut = 1});
    midiOnly.executeCommand("VOR_monitor", "");
    EXPECT_EQ(windows.monitors.size(), 1u);
}

TEST_F(VorbelCommandTest, ParametersOSCUpdateSendsEveryParameterInIdOrder) {
    test::RecordingOSCSender sender;
    module.executeCommand("VOR_parameters_osc_update", "");
    ParameterList all;
    module.getParameters(all);
    EXPECT_EQ(sender.sent, all);
    // The comparison above would still pass if both lists had the same wrong order; naming the
    // first id ties the start to a fixed value.
    EXPECT_EQ(sender.sent.front()->getId(), ParamNumColumns);
}

TEST_F(VorbelCommandTest, PresetsSaveStoresTheLiveValuesFirst) {
    RecordingPresetFiles files;
    module.addPreset(false, false);
    // Makes the added preset current, so that the level set next belongs to it and has to be
    // written back into it on saving.
    module.fireParameterUpdate(module.getParameter(ParamPresetNumber), true);
    module.setParameter(module.level, 0.8);
    // The folder rule belongs to the OSC side: a command run directly hands the path on as given.
    EXPECT_FALSE(module.executeCommand("VOR_presets_save", "/tmp/x.vprs"));
    EXPECT_EQ(files.calls, std::vector<std::string>{"save /tmp/x.vprs"});
    // The levels were copied inside the save call, so 0.8 proves that the live value was stored
    // before the file was written and not after.
    EXPECT_EQ(files.savedLevels, std::vector<double>{0.8});
}

TEST_F(VorbelCommandTest, PresetsLoadReplacesTheBankAndRecallsTheFirst) {
    RecordingPresetFiles files;
    // Three presets, one more than the fake loads, so that a leftover would change the count or
    // the names.
    module.addPreset(false, false);
    module.addPreset(false, false);
    module.addPreset(false, false);
    clearEvents();

    EXPECT_FALSE(module.executeCommand("VOR_presets_load", "/tmp/y.vprs"));
    // The order matters: the file is asked about first, and the bank is emptied only once the file
    // is known to suit.
    EXPECT_EQ(files.calls, (std::vector<std::string>{"belongs /tmp/y.vprs", "load /tmp/y.vprs into 0"}));
    EXPECT_EQ(presetNames(), (std::vector<std::string>{"Preset 1", "Preset 2"}));
    EXPECT_EQ(module.current(), 0);
    EXPECT_EQ(module.levelValue(), 0.15);
    // One rebuild for the whole load and not one per preset; the choice in the window is reset by
    // a posted command.
    EXPECT_EQ(window->presetListRebuilds, 1);
    EXPECT_EQ(postedCommands(), (Commands{{"UI_CONTAINED_choice_reset", "-5"}}));

    // Now the file does not suit. There must be no load call, and the two presets from before must
    // survive.
    files.suits = false;
    files.calls.clear();
    module.executeCommand("VOR_presets_load", "/tmp/other.vprs");
    EXPECT_EQ(files.calls, std::vector<std::string>{"belongs /tmp/other.vprs"});
    EXPECT_EQ(presetNames().size(), 2u);
}

} // namespace vorbel_commands_test
} // namespace kestro
