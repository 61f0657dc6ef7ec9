/*
 * Checks a module that is described by one table of names, ports, capabilities and OSC methods
 * instead of by overrides. KitProbe hands that description to its base and records what comes
 * back: parameter changes, handled OSC methods and processing calls. The tests send OSC messages
 * or call the processing entry points, then compare the records with what the description
 * promises. Cases that depend on the discrete variant expect different results according to
 * whether the build has it.
 */
#include "engine/module/KitModule.h"
#include "engine/module/TwinModule.h"

#include "tests/fixtures/FakeVorbelContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace kestro {
namespace kit_module_test {

// Lets 7 and 3 through and refuses 12, although the parameter's own range goes up to 100. A
// refusal therefore comes from this check and not from the range.
bool belowTen(std::int32_t v) { return v < 10; }

// Indexed by input port. The null entry gives port 0 no name of its own, and the MIDI input at
// index 2 lies past the end of the table, so both ways of leaving out a name are covered.
constexpr const char* kKitInputNames[] = {nullptr, "Second In"};
// One entry more than the single output port, so the table is allowed to be longer than the port
// list.
constexpr const char* kKitOutputNames[] = {"First Out", "Beyond the ports"};
// Each entry ties a method name to a parameter id. The first leaves out accepts, and the cases
// below show that it then takes an int but not a float. The last points at id 9, which KitProbe
// never declares, so a message to it must change nothing.
constexpr OSCParameterMethod kKitMethods[] = {
    {.name = "count_set", .help = "Set the count:\n[int]", .parameterId = 0, .validInt = belowTen},
    {.name = "level_set",
     .help = "Set the level:\n[float|int|string]",
     .parameterId = 1,
     .accepts = OSCParameterMethod::AcceptInt | OSCParameterMethod::AcceptFloat | OSCParameterMethod::AcceptString},
    {.name = "missing_set", .help = "No parameter", .parameterId = 9},
};
// Methods without a parameter behind them. The ids 7 and 4 differ from the table positions 0 and
// 1, so a handler given the position instead of the id would fail the tests.
constexpr OSCHandledMethod kKitHandled[] = {
    {.name = "store_clear", .help = "Clear the store", .id = 7},
    {.name = "file_load", .help = "Load a file:\n[string]", .id = 4},
};

// Passes itself to TwinModule as the template argument, so the base can call the processing
// functions below without their being virtual. The constructor's flags choose the variant and
// whether the discrete one keeps sample mode.
class KitProbe : public TwinModule<KitProbe> {
public:
    explicit KitProbe(bool discrete = false, bool discreteSampleMode = false)
        : TwinModule({.typeId = "com.test.KitProbe", .typeName = "Kit Probe",
                      .ports = {.sampleIn = 2, .sampleOut = 1, .midiIn = 1}, .capabilitiesOn = CapSampleMode,
                      .capabilitiesOff = CapPresets, .guiState = 2,
                      .inputNames = kKitInputNames, .outputNames = kKitOutputNames, .oscMethods = kKitMethods,
                      .handledOSCMethods = kKitHandled, .discreteTypeId = "com.test.discrete.KitProbe", .discreteSampleMode = discreteSampleMode},
                     discrete) {
        // The ids must match the parameterId values in kKitMethods and the ids read by count() and
        // level(). The start values 1 and 0.5 are what the OSC cases expect when a message is
        // refused.
        declare(0, IntDecl{.name = "Count", .value = 1, .min = 0, .max = 100});
        declare(1, NumberDecl{.name = "Level", .value = 0.5, .max = 100.0});
    }

    // The base class sees the change first, then the id is recorded, so a test can tell a message
    // that set a parameter from one that was ignored.
    void parameterChanged(std::int32_t id, Parameter* parameter) override {
        Vorbel::parameterChanged(id, parameter);
        changes.push_back(id);
    }

    std::int32_t count() { return value<std::int32_t>(0); }
    double level() { return value<double>(1); }

    // Keeps the number of arguments rather than their contents, which is enough to show that none
    // were added or removed on the way.
    void handleOSCMethod(std::int32_t id, const std::vector<OSCArgument>& arguments) override {
        handled.push_back({id, arguments.size()});
    }

    // Must still be empty after construction, because the OSC test reads a non-empty list as proof
    // that the message reached a parameter.
    std::vector<std::int32_t> changes;
    std::vector<std::string> calls;
    std::vector<std::pair<std::int32_t, std::size_t>> handled;  // id, argument count

private:
    // The processing functions are private, so the base template needs friendship to call them on
    // the derived class.
    friend class TwinModule<KitProbe>;
    void processAudio() { calls.push_back("audio"); }
    void processAudioSample() { calls.push_back("audio sample"); }
#if VORBEL_HAS_DISCRETE
    void processDiscrete() { calls.push_back("discrete"); }
    void processDiscreteSample() { calls.push_back("discrete sample"); }
#endif
};

OSCArgument intArgument(std::int32_t v) {
    OSCArgument a;
    a.type = OSCArgument::Int32;
    a.intValue = v;
    return a;
}

OSCArgument floatArgument(float v) {
    OSCArgument a;
    a.type = OSCArgument::Float;
    a.floatValue = v;
    return a;
}

OSCArgument textArgument(const char* v) {
    OSCArgument a;
    a.type = OSCArgument::String;
    a.stringValue = v;
    return a;
}

TEST(KitModuleTest, TheShapeSetsTypePortsCapabilitiesAndWindow) {
    KitProbe module;
    EXPECT_EQ(module.getTypeId(), "com.test.KitProbe");
    EXPECT_EQ(module.getTypeName(), "Kit Probe");
    EXPECT_FALSE(module.isDiscrete());
    // Only CapSampleMode is named in the description; the MIDI control and randomize bits have to
    // be there without being asked for.
    EXPECT_TRUE(module.hasCapabilities(CapSampleMode | CapMIDIControl | CapRandomize));
    EXPECT_FALSE(module.hasCapabilities(CapPresets));
    EXPECT_EQ(module.getGuiState(), 2);
}

TEST(KitModuleTest, PortNamesComeFromTheShapeAndANullEntryKeepsTheDefault) {
    test::FakeVorbelContext context;
    KitProbe module;
    KitProbe unnamed;
    ASSERT_TRUE(module.init(&context, context.getDSPInfo()));
    ASSERT_TRUE(unnamed.init(&context, context.getDSPInfo()));
    const auto& in = module.getChannels(DirectionInput);
    const auto& out = module.getChannels(DirectionOutput);
    ASSERT_EQ(in.size(), 3u);  // two sample inputs and the MIDI input
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(in[0].name, unnamed.getChannels(DirectionInput)[0].name);
    EXPECT_EQ(in[1].name, "Second In");
    EXPECT_EQ(in[2].name, unnamed.getChannels(DirectionInput)[2].name);
    EXPECT_EQ(out[0].name, "First Out");
}

TEST(KitModuleTest, OwnOSCMethodsFollowTheOnesEveryModuleHas) {
    KitProbe module;
    std::vector<std::string> names;
    module.getOSCMethods(names);
    // Guards the names.end() - 5 below, which would be undefined on a shorter list.
    ASSERT_GE(names.size(), 5u);
    // The last five names are the three parameter methods and then the two handled ones, each
    // group in table order.
    EXPECT_EQ(std::vector<std::string>(names.end() - 5, names.end()),
              (std::vector<std::string>{"count_set", "level_set", "missing_set", "store_clear", "file_load"}));
    EXPECT_NE(std::find(names.begin(), names.end(), "name_set"), names.end());

    std::string help;
    EXPECT_TRUE(module.getOSCMethodHelp("count_set", help));
    EXPECT_EQ(help, "Set the count:\n[int]");
    EXPECT_TRUE(module.getOSCMethodHelp("file_load", help));
    EXPECT_EQ(help, "Load a file:\n[string]");
    EXPECT_TRUE(module.getOSCMethodHelp("name_set", help));
    EXPECT_NE(help, "Load a file:\n[string]");
    // A failed lookup must leave the caller's string alone, so it gets a known value first.
    help = "untouched";
    EXPECT_FALSE(module.getOSCMethodHelp("nothing_set", help));
    EXPECT_EQ(help, "untouched");
}

TEST(KitModuleTest, AnOSCMethodSetsItsParameterFromAnAcceptedFirstArgument) {
    // count and level are the values expected after the message, and told says whether
    // parameterChanged must have run. In the "float" case the 2.5 sets the level and the extra int
    // 9 is ignored, since only the first argument counts.
    struct Case {
        const char* name;
        const char* address;
        std::vector<OSCArgument> arguments;
        std::int32_t count;
        double level;
        bool told;
    } cases[] = {
        {"int", "/vorbel/probe/count_set", {intArgument(7)}, 7, 0.5, true},
        {"address without a slash", "count_set", {intArgument(3)}, 3, 0.5, true},
        {"int refused by the check", "/vorbel/probe/count_set", {intArgument(12)}, 1, 0.5, false},
        {"float where only ints go", "/vorbel/probe/count_set", {floatArgument(4.0f)}, 1, 0.5, false},
        {"no argument", "/vorbel/probe/count_set", {}, 1, 0.5, false},
        {"float", "/p/level_set", {floatArgument(2.5f), intArgument(9)}, 1, 2.5, true},
        {"int to a number", "/p/level_set", {intArgument(4)}, 1, 4.0, true},
        {"text", "/p/level_set", {textArgument("8.25")}, 1, 8.25, true},
        {"no such parameter", "/p/missing_set", {intArgument(4)}, 1, 0.5, false},
        {"another module's method", "/p/max_set", {intArgument(4)}, 1, 0.5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new module for each case, so every case starts from count 1, level 0.5 and an empty
        // record.
        KitProbe module;
        module.handleOSCMessage(c.address, c.arguments);
        EXPECT_EQ(module.count(), c.count);
        EXPECT_DOUBLE_EQ(module.level(), c.level);
        EXPECT_EQ(!module.changes.empty(), c.told);
    }
}

TEST(KitModuleTest, AHandledMethodReachesTheModuleByItsIdAndNothingElseDoes) {
    // handled lists the expected pairs of id and argument count. "/p/file_load" with a text and an
    // int gives {4, 2}, while "store_cleared" gives nothing: a method name has to match whole, not
    // just by its beginning.
    struct Case {
        const char* name;
        const char* address;
        std::vector<OSCArgument> arguments;
        std::vector<std::pair<std::int32_t, std::size_t>> handled;
    } cases[] = {
        {"no arguments", "/vorbel/probe/store_clear", {}, {{7, 0}}},
        {"arguments as they came", "/p/file_load", {textArgument("/a"), intArgument(2)}, {{4, 2}}},
        {"address without a slash", "file_load", {textArgument("/b")}, {{4, 1}}},
        {"a parameter method", "/p/count_set", {intArgument(3)}, {}},
        {"a method every module has", "/p/name_set", {textArgument("x")}, {}},
        {"unknown", "/p/store_cleared", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KitProbe module;
        module.handleOSCMessage(c.address, c.arguments);
        EXPECT_EQ(module.handled, c.handled);
    }
}

TEST(TwinModuleTest, EachVariantProcessesThroughItsOwnFunctions) {
    KitProbe audio;
    audio.process();
    audio.processSample();
    EXPECT_EQ(audio.calls, (std::vector<std::string>{"audio", "audio sample"}));

    // Asking for the discrete variant in a build without it is not an error: the module runs its
    // audio functions instead.
    KitProbe discrete(true);
    discrete.process();
    discrete.processSample();
    if (kHasDiscrete)
        EXPECT_EQ(discrete.calls, (std::vector<std::string>{"discrete", "discrete sample"}));
    else
        EXPECT_EQ(discrete.calls, (std::vector<std::string>{"audio", "audio sample"}));
}

TEST(TwinModuleTest, TheDiscreteVariantTurnsTheSamplePortsIntoDiscreteOnes) {
    test::FakeVorbelContext context;
    for (bool sampleMode : {false, true}) {
        SCOPED_TRACE(sampleMode);
        // The second flag matters only for the discrete variant, whose sample mode must follow it
        // in both directions.
        KitProbe module(true, sampleMode);
        ASSERT_TRUE(module.init(&context, context.getDSPInfo()));
        std::vector<ChannelInfo> sampleIns, midiIns;
        module.getChannelsOfKind(DirectionInput, static_cast<int>(PortKind::Sample), sampleIns);
        module.getChannelsOfKind(DirectionInput, static_cast<int>(PortKind::MIDI), midiIns);
        // Only sample ports change kind; the MIDI input stays as it is in either variant.
        EXPECT_EQ(midiIns.size(), 1u);
        // Without discrete support the request has no effect, so the type id and the two sample
        // inputs remain those of the audio variant.
        if (!kHasDiscrete) {
            EXPECT_FALSE(module.isDiscrete());
            EXPECT_EQ(module.getTypeId(), "com.test.KitProbe");
            EXPECT_EQ(sampleIns.size(), 2u);
            continue;
        }
#if VORBEL_HAS_DISCRETE
        std::vector<ChannelInfo> discreteIns, discreteOuts;
        module.getChannelsOfKind(DirectionInput, static_cast<int>(PortKind::Discrete), discreteIns);
        module.getChannelsOfKind(DirectionOutput, static_cast<int>(PortKind::Discrete), discreteOuts);
        EXPECT_TRUE(module.isDiscrete());
        EXPECT_EQ(module.getTypeId(), "com.test.discrete.KitProbe");
        EXPECT_EQ(sampleIns.size(), 0u);
        EXPECT_EQ(discreteIns.size(), 2u);
        EXPECT_EQ(discreteOuts.size(), 1u);
        EXPECT_EQ(module.hasCapabilities(CapSampleMode), sampleMode);
        EXPECT_FALSE(module.hasCapabilities(CapPresets));
#endif
    }
}

} // namespace kit_module_test
} // namespace kestro
