/*
 * Exercises the Audio Unit plug-in shell from the host's side: each fixture test makes one flavour
 * of the plug-in, sets formats, parameters or saved state on the unit, initialises it and checks
 * status codes, log lines and the engine instance behind it. Initialisation is the turning point,
 * since the instance and its layout document exist after it, so several tests repeat a check
 * before and after. The first tests use fake layout documents that record the chunks they are
 * given; the last group installs real ones that write through a temporary folder. Two tests use
 * extra threads to hold the graph lock or a parameter call at a known point.
 */
#include "engine/files/StandardFolders.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPool.h"
#include "persistence/DocumentServices.h"
#include "platform/au/PropertyList.h"
#include "plugin/au/VorbelAUPlugin.h"
#include "plugin/au/VorbelAUPluginEffect.h"
#include "plugin/au/VorbelAUPluginEffectSidechain.h"
#include "plugin/au/VorbelAUPluginMIDI.h"
#include "plugin/au/VorbelAUPluginMIDIEffect.h"
#include "tests/fixtures/WaitUntil.h"
#include "tests/plugin/au/ShellFixture.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

namespace kestro::test {
namespace plugin_shell_test {

using namespace au;

class PluginShellTest : public ShellFixture {};

TEST(PluginShellBlockRule, InternalBlockSizeFollowsTheHostMaximum) {
    struct Case {
        UInt32 maxFrames;
        std::int32_t block;
        bool direct;
    };
    // Up to 2048 the block is the next power of two, with 32 as the floor: 16 gives 32 and 100
    // gives 128. Past 2048 it falls back to 1024, so 2049 and 4096 both give 1024. Direct mode
    // holds just where the block equals the host maximum, as for 32, 512, 1024 and 2048.
    for (const Case& c : {Case{16, 32, false}, Case{31, 32, false}, Case{32, 32, true}, Case{100, 128, false},
                          Case{512, 512, true}, Case{1000, 1024, false}, Case{1024, 1024, true},
                          Case{2047, 2048, false}, Case{2048, 2048, true}, Case{2049, 1024, false},
                          Case{4096, 1024, false}}) {
        const auto choice = PluginShell::chooseBlock(c.maxFrames);
        EXPECT_EQ(choice.block, c.block) << c.maxFrames;
        EXPECT_EQ(choice.direct, c.direct) << c.maxFrames;
    }
}

TEST_F(PluginShellTest, InitialiseSetsUpTheInstanceAndLogsTheBlockChoice) {
    make<VorbelAUPluginEffect>();
    // 100 is no power of two, so the shell picks a block of 128 and has to put an adapter between
    // host and engine.
    ASSERT_EQ(setMaxFrames(100), noErr);
    ASSERT_EQ(unit->DoInitialize(), noErr);
    VorbelInstance* instance = shell().instance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->blockSize, 128);
    EXPECT_EQ(instance->sampleRate, 44100);
    EXPECT_EQ(instance->hostAudioInputs, 2);
    EXPECT_EQ(instance->hostMIDIInputs, 0);
    EXPECT_EQ(instance->hostAudioOutputs, 2);
    EXPECT_EQ(instance->hostMIDIOutputs, 4);
    EXPECT_FALSE(shell().isDirect());
    EXPECT_NE(shell().adapter(), nullptr);
    EXPECT_TRUE(log.contains("VorbelAUFX maxFrames/pbs: 100 / 128"));
    EXPECT_TRUE(log.contains("VorbelAUFX inbuses/totalins: 1 / 2"));
    EXPECT_TRUE(log.contains("VorbelAUFX outbuses/totalouts: 1 / 2"));
    EXPECT_TRUE(log.contains("VorbelAUFX hostname from process: " + shell().hostName()));
    EXPECT_EQ(shell().hostMajorVersion(), 1u);

    // A second initialisation keeps the instance and does not start the
    // application again.
    unit->DoCleanup();
    // Cleanup drops the adapter but not the instance, which the pointer comparison after the
    // second initialisation proves.
    EXPECT_EQ(shell().adapter(), nullptr);
    // The maximum is changed between cleanup and initialisation; 512 is itself a valid block, so
    // the same instance moves from adapter to direct mode.
    ASSERT_EQ(setMaxFrames(512), noErr);
    ASSERT_EQ(unit->DoInitialize(), noErr);
    EXPECT_EQ(shell().instance(), instance);
    EXPECT_EQ(instance->blockSize, 512);
    EXPECT_TRUE(shell().isDirect());
    EXPECT_EQ(ToolkitInPlugin::instanceCount(), 1);
}

// A maximum of 512 would normally run direct, so an adapter here can come from nothing but the
// configuration entry.
TEST_F(PluginShellTest, PerHostConfigurationForcesTheAdapter) {
    make<VorbelAUPlugin>();
    PropertyList name = PropertyList::string("Some Host");
    // The identifier points at the local name, which stays owned by the test. The top byte of
    // 0x05020000 is 5, the version the log line below reports.
    const AUHostVersionIdentifier id{&name, 0x05020000};
    ASSERT_EQ(unit->DispatchSetProperty(kAudioUnitProperty_AUHostIdentifier, kAudioUnitScope_Global, 0, &id, sizeof id),
              noErr);
    // The key contains the host name, so it has to match the name given in the identifier, and it
    // must be written before initialisation reads it.
    writeConfigInt("AUHosts.Some Host.adapterAlwaysOn", 1);
    ASSERT_EQ(setMaxFrames(512), noErr);
    ASSERT_EQ(unit->DoInitialize(), noErr);
    EXPECT_TRUE(log.contains("VorbelAUMD hostname from AHI: Some Host"));
    EXPECT_TRUE(log.contains("VorbelAUMD hostversion from AHI: 5"));
    EXPECT_TRUE(log.contains("AUHosts.Some Host.adapterAlwaysOn: 1"));
    EXPECT_FALSE(shell().isDirect());
    EXPECT_TRUE(shell().isAdapterForced());
    // Forcing the adapter leaves the block choice alone: 512 still gives 512.
    EXPECT_EQ(shell().instance()->blockSize, 512);
}

TEST_F(PluginShellTest, ChannelCountsAreCheckedAgainstTheFlavourTable) {
    struct Case {
        const char* what;
        std::function<void()> make;
        UInt32 inputs;
        UInt32 outputs;
        OSStatus expected;
    };
    const auto effect = [this] { make<VorbelAUPluginEffect>(); };
    const auto instrument = [this] { make<VorbelAUPlugin>(); };
    const auto sidechain = [this] { make<VorbelAUPluginEffectSidechain>(); };
    // 65 channels pass setFormat and are turned down at initialisation, so the expected status
    // belongs to DoInitialize. The side-chain row has to stay last, because the check after the
    // loop uses the unit that row leaves behind.
    for (const Case& c : {Case{"instrument 3 out", instrument, 0, 3, noErr},
                          Case{"instrument 65 out", instrument, 0, 65, kAudioUnitErr_FormatNotSupported},
                          Case{"effect 3 in 5 out", effect, 3, 5, noErr},
                          Case{"effect 65 in", effect, 65, 2, kAudioUnitErr_FormatNotSupported},
                          Case{"side-chain 2 in 2 out", sidechain, 2, 2, noErr}}) {
        // Rebuilds the fixture for each row so that no format or instance carries over. The pair
        // runs in this order because the framework has already called SetUp once and will call
        // TearDown once more at the end.
        TearDown();
        SetUp();
        c.make();
        // The instrument rows have zero inputs, and for them no input format is set.
        if (c.inputs) {
            ASSERT_EQ(setFormat(kAudioUnitScope_Input, 0, c.inputs), noErr) << c.what;
        }
        ASSERT_EQ(setFormat(kAudioUnitScope_Output, 0, c.outputs), noErr) << c.what;
        EXPECT_EQ(unit->DoInitialize(), c.expected) << c.what;
        // A refused initialisation must not leave an instance behind.
        if (c.expected != noErr) {
            EXPECT_EQ(shell().instance(), nullptr) << c.what;
        }
    }
    // The side-chain effect refuses a main bus its table does not name.
    EXPECT_EQ(setFormat(kAudioUnitScope_Input, 0, 3), kAudioUnitErr_FormatNotSupported);
}

TEST_F(PluginShellTest, HostParametersAreNamedAndBounded) {
    make<VorbelAUPluginEffect>();
    struct Case {
        AudioUnitScope scope;
        AudioUnitParameterID id;
        OSStatus status;
        const char* name;
    };
    // The displayed number is the id plus one, padded to three places: id 0 shows as "Parameter
    // 1" and id 511 as "Parameter 512". Id 512 is the first one past the bank, and the input scope
    // has no parameters.
    for (const Case& c : {Case{kAudioUnitScope_Global, 0, noErr, "Parameter   1"},
                          Case{kAudioUnitScope_Global, 41, noErr, "Parameter  42"},
                          Case{kAudioUnitScope_Global, 511, noErr, "Parameter 512"},
                          Case{kAudioUnitScope_Global, 512, kAudioUnitErr_InvalidParameter, ""},
                          Case{kAudioUnitScope_Input, 0, kAudioUnitErr_InvalidParameter, ""}}) {
        AudioUnitParameterInfo info{};
        ASSERT_EQ(unit->GetParameterInfo(c.scope, c.id, info), c.status) << c.id;
        if (c.status != noErr)
            continue;
        EXPECT_STREQ(info.name, c.name);
        // The caller owns the returned name, so it is wrapped here to be freed at the end of the
        // row.
        std::unique_ptr<PropertyList> name(info.cfNameString);
        EXPECT_EQ(name->asString(), c.name);
        EXPECT_EQ(info.minValue, 0.0f);
        EXPECT_EQ(info.maxValue, 1.0f);
    }
    // Ids past the bank are refused both ways, before and after initialising.
    for (bool initialised : {false, true}) {
        // The first pass runs on a unit that was never initialised; the second repeats the same
        // refusals with an instance present.
        if (initialised) {
            ASSERT_EQ(unit->DoInitialize(), noErr);
        }
        Float32 value = 0;
        EXPECT_EQ(unit->DispatchSetParameter(512, kAudioUnitScope_Global, 0, 0.5f, 0), kAudioUnitErr_InvalidParameter);
        EXPECT_EQ(unit->DispatchSetParameter(100000, kAudioUnitScope_Global, 0, 0.5f, 0),
                  kAudioUnitErr_InvalidParameter);
        EXPECT_EQ(unit->DispatchGetParameter(512, kAudioUnitScope_Global, 0, value), kAudioUnitErr_InvalidParameter);
    }
    // The refused sets must not have created entries for 512 or 100000, so the count is still the
    // size of the bank.
    EXPECT_EQ(unit->GlobalElement().NumberOfParameters(), 512u);
}

// Follows a value in both directions: kept by the unit until a host device exists, then pushed to
// it, and finally read back from the device.
TEST_F(PluginShellTest, ParametersSetBeforeInitialiseReachTheHostDevice) {
    make<VorbelAUPluginEffect>();
    ASSERT_EQ(unit->DispatchSetParameter(7, kAudioUnitScope_Global, 0, 0.5f, 0), noErr);
    Float32 value = 0;
    ASSERT_EQ(unit->DispatchGetParameter(7, kAudioUnitScope_Global, 0, value), noErr);
    EXPECT_EQ(value, 0.5f);
    ASSERT_EQ(unit->DoInitialize(), noErr);
    PluginDevice& device = wirePassThrough(2, false);
    // The device came after initialisation here; the shell pushes on the
    // next one.
    unit->DoCleanup();
    ASSERT_EQ(unit->DoInitialize(), noErr);
    EXPECT_EQ(device.getParameterForHost(7), 0.5f);
    // With the device known to the shell, a set goes through at once and needs no further
    // initialisation.
    ASSERT_EQ(unit->DispatchSetParameter(9, kAudioUnitScope_Global, 0, 0.25f, 0), noErr);
    EXPECT_EQ(device.getParameterForHost(9), 0.25f);
    // Changes the value behind the unit's back. Reading 0.75 instead of the 0.25 set last shows
    // that the unit asks the device and does not answer from its own copy.
    device.setParameterFromHost(9, 0.75f);
    ASSERT_EQ(unit->DispatchGetParameter(9, kAudioUnitScope_Global, 0, value), noErr);
    EXPECT_EQ(value, 0.75f);
}

TEST_F(PluginShellTest, ParameterValuesThatAreNoNumberNeverReachTheHostDevice) {
    make<VorbelAUPluginEffect>();
    ASSERT_EQ(unit->DoInitialize(), noErr);
    PluginDevice& device = wirePassThrough(2, false);
    // A known good value goes in first, so that a bad one slipping through would be visible as a
    // change from 0.25.
    ASSERT_EQ(unit->DispatchSetParameter(3, kAudioUnitScope_Global, 0, 0.25f, 0), noErr);
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (const float v : bad) {
        EXPECT_EQ(unit->DispatchSetParameter(3, kAudioUnitScope_Global, 0, v, 0), kAudioUnitErr_InvalidParameterValue);
        // Scheduled events are a second way for a value to come in, so the same bad number is
        // tried there as an immediate event.
        AudioUnitParameterEvent event{};
        event.scope = kAudioUnitScope_Global;
        event.parameter = 3;
        event.eventType = kParameterEvent_Immediate;
        event.eventValues.immediate.value = v;
        EXPECT_NE(unit->ScheduleParameter(&event, 1), noErr);
        Float32 value = 0;
        // Both the unit's answer and the device are checked, since the refusal has to hold on both
        // sides.
        ASSERT_EQ(unit->DispatchGetParameter(3, kAudioUnitScope_Global, 0, value), noErr);
        EXPECT_EQ(value, 0.25f);
        EXPECT_EQ(device.getParameterForHost(3), 0.25f);
    }

    // Nor from a saved state, at the next initialisation: scope 0, element
    // 0, one value, id 3, the bits of NaN, each big-endian.
    PropertyList state;
    ASSERT_EQ(unit->SaveState(state), noErr);
    state.set(kAUPresetDataKey, PropertyList::data(std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0,
                                                                             0, 3, 0x7F, 0xC0, 0, 0}));
    // Without a layout entry the restore has parameter data to deal with and no layout to open.
    state.remove(PluginShell::kStateKey);
    unit->DoCleanup();
    // The state itself is accepted despite the NaN in it; the value has to be stopped on the way
    // to the device during the initialisation that follows.
    ASSERT_EQ(unit->RestoreState(state), noErr);
    ASSERT_EQ(unit->DoInitialize(), noErr);
    EXPECT_TRUE(std::isfinite(device.getParameterForHost(3)));
}

TEST_F(PluginShellTest, PrivatePropertiesAnswerWithTheirSizes) {
    make<VorbelAUPlugin>();
    struct Case {
        AudioUnitPropertyID id;
        OSStatus status;
        UInt32 size;
    };
    // The sizes are those of the values fetched further down on a 64-bit build: 16 for the view
    // info with its two pointers, 8 for a pointer and 4 for a UInt32. Ids 46 and 48 are the
    // neighbours of 47 and must not answer along with it.
    for (const Case& c : {Case{31, noErr, 16}, Case{47, noErr, 8}, Case{9000, noErr, 4}, Case{64000, noErr, 8},
                          Case{64001, noErr, 4}, Case{37, kAudioUnitErr_InvalidProperty, 0},
                          Case{46, kAudioUnitErr_InvalidProperty, 0}, Case{48, kAudioUnitErr_InvalidProperty, 0}}) {
        UInt32 size = 0;
        // Starts at 1 so that the expected 0 has to be written by the call.
        Boolean writable = 1;
        EXPECT_EQ(unit->DispatchGetPropertyInfo(c.id, kAudioUnitScope_Global, 0, &size, &writable), c.status) << c.id;
        if (c.status == noErr) {
            EXPECT_EQ(size, c.size) << c.id;
            EXPECT_EQ(writable, 0) << c.id;
        }
    }
    UInt32 size = 0;
    // The two ids refuse the input scope with different codes: 1000 blames the scope, 9000 the
    // property.
    EXPECT_EQ(unit->DispatchGetPropertyInfo(1000, kAudioUnitScope_Input, 0, &size, nullptr), kAudioUnitErr_InvalidScope);
    EXPECT_EQ(unit->DispatchGetPropertyInfo(9000, kAudioUnitScope_Input, 0, &size, nullptr),
              kAudioUnitErr_InvalidProperty);
    // Not in a bundle: no view location.
    AudioUnitCocoaViewInfo view{};
    size = sizeof view;
    EXPECT_EQ(unit->DispatchGetProperty(31, kAudioUnitScope_Global, 0, &view, &size), kAudioUnitErr_InvalidProperty);

    PropertyList* names = nullptr;
    size = sizeof names;
    ASSERT_EQ(unit->DispatchGetProperty(47, kAudioUnitScope_Global, 0, &names, &size), noErr);
    // The array of names is handed over to the caller, so the test frees it.
    std::unique_ptr<PropertyList> owned(names);
    ASSERT_EQ(owned->size(), 4u);
    EXPECT_EQ(owned->item(3).asString(), "MIDI Out 4");
    UInt32 marker = 0;
    size = sizeof marker;
    ASSERT_EQ(unit->DispatchGetProperty(9000, kAudioUnitScope_Global, 0, &marker, &size), noErr);
    EXPECT_EQ(marker, 1u);
    // Starts as a non-null pointer so that the null has to come from the call. The unit has not
    // been initialised in this test, so there is no instance to hand out.
    void* instance = &marker;
    size = sizeof instance;
    ASSERT_EQ(unit->DispatchGetProperty(64000, kAudioUnitScope_Global, 0, &instance, &size), noErr);
    EXPECT_EQ(instance, nullptr);
    // A host identifier too short to hold one is refused, not read past.
    const UInt32 shortValue = 0;
    // Setting is separate from reading: 46 is turned down in the info table above, yet a set
    // reaches the size check and fails on its four bytes.
    EXPECT_EQ(unit->DispatchSetProperty(46, kAudioUnitScope_Global, 0, &shortValue, sizeof shortValue),
              kAudioUnitErr_InvalidPropertyValue);
}

TEST(PluginShellHostCode, DependsOnHostNameAndMajorVersion) {
    struct Case {
        const char* name;
        UInt32 major;
        std::int32_t code;
    };
    // The names ending in logic10, garageband10 and mainstage3 give 10 with the low major versions
    // listed. The plain names depend on the version: logic.pro changes from -1 to 10 between 15
    // and 16, mainstage between 2 and 3. Matching is case-sensitive, and an unknown host gives -1.
    for (const Case& c : {Case{"com.apple.logic10", 1, 10}, Case{"com.apple.garageband10", 0, 10},
                          Case{"com.apple.mainstage3", 1, 10}, Case{"com.apple.logic.pro", 15, -1},
                          Case{"com.apple.logic.pro", 16, 10}, Case{"com.apple.mainstage", 2, -1},
                          Case{"com.apple.mainstage", 3, 10}, Case{"COM.APPLE.LOGIC10", 1, -1}, Case{"auhost", 1, -1}})
        EXPECT_EQ(PluginShell::hostCode(c.name, c.major), c.code) << c.name << " " << c.major;
}

// The engine keeps its rate as a whole number, so the limits are 1 at the bottom and the largest
// signed 32-bit value at the top.
TEST_F(PluginShellTest, RatesTheEngineCannotHoldAreRefusedAndTheRateStays) {
    make<VorbelAUPluginEffect>();
    // The highest rate that fits is taken (before initialisation: no layout
    // is made at it).
    EXPECT_EQ(setFormat(kAudioUnitScope_Output, 0, 2, 2147483647.0), noErr);
    ASSERT_EQ(setFormat(kAudioUnitScope_Output, 0, 2, 44100.0), noErr);
    ASSERT_EQ(unit->DoInitialize(), noErr);
    // 0.5 and 0.999 would become 0 as whole numbers, and 2147483648 is one more than a signed
    // 32-bit integer holds.
    for (const double rate : {0.5, 0.999, 2147483648.0, 1e12}) {
        for (const AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output, kAudioUnitScope_Global})
            EXPECT_EQ(setFormat(scope, 0, 2, rate), kAudioUnitErr_FormatNotSupported) << rate;
        // The output format and the instance each keep a rate; a refusal that changed one of them
        // would leave the two out of step.
        EXPECT_EQ(unit->GetOutput(0).GetStreamFormat().mSampleRate, 44100.0) << rate;
        EXPECT_EQ(shell().instance()->sampleRate, 44100) << rate;
    }
    // The lowest valid rate is taken on the initialised unit and reaches the instance without
    // another initialisation.
    EXPECT_EQ(setFormat(kAudioUnitScope_Output, 0, 2, 1.0), noErr);
    EXPECT_EQ(shell().instance()->sampleRate, 1);
}

TEST_F(PluginShellTest, ChannelLayoutsFollowTheStreamFormats) {
    make<VorbelAUPlugin>();
    EXPECT_EQ(unit->GetChannelLayoutTags(kAudioUnitScope_Input, 0, nullptr), 0u);
    EXPECT_EQ(unit->GetChannelLayoutTags(kAudioUnitScope_Output, 0, nullptr), 13u);
    ASSERT_EQ(setFormat(kAudioUnitScope_Output, 0, 3), noErr);
    // Starts true so that the later false has to be written by the call.
    bool writable = true;
    // A null layout asks for the size alone. With a 12-byte header and 20 bytes for each channel
    // description, three channels need 12 + 3 * 20 = 72.
    const UInt32 size = unit->GetAudioChannelLayout(kAudioUnitScope_Output, 0, nullptr, writable);
    EXPECT_EQ(size, 72u);
    // 64-bit elements give the buffer enough alignment for the cast below; 72 / 8 + 1 makes 10
    // elements, or 80 bytes.
    std::vector<std::uint64_t> storage(size / 8 + 1);
    auto* layout = reinterpret_cast<AudioChannelLayout*>(storage.data());
    EXPECT_EQ(unit->GetAudioChannelLayout(kAudioUnitScope_Output, 0, layout, writable), 72u);
    EXPECT_FALSE(writable);
    EXPECT_EQ(layout->mChannelLayoutTag, kAudioChannelLayoutTag_UseChannelDescriptions);
    EXPECT_EQ(layout->mNumberChannelDescriptions, 3u);
    EXPECT_EQ(layout->mChannelDescriptions[0].mChannelLabel, kAudioChannelLabel_Mono);
    // Going down to two channels lets the same buffer be used again, since 12 + 2 * 20 = 52 is
    // less than 72. Two channels get the stereo tag, whereas three had to be described one by one.
    ASSERT_EQ(setFormat(kAudioUnitScope_Output, 0, 2), noErr);
    EXPECT_EQ(unit->GetAudioChannelLayout(kAudioUnitScope_Output, 0, layout, writable), 52u);
    EXPECT_EQ(layout->mChannelLayoutTag, kAudioChannelLayoutTag_Stereo);

    TearDown();
    SetUp();
    make<VorbelAUPluginMIDI>();
    // The MIDI flavour offers neither channel configurations nor output layouts, in contrast to
    // the effect checked after it.
    EXPECT_EQ(unit->SupportedNumChannels(nullptr), 0u);
    EXPECT_EQ(unit->GetChannelLayoutTags(kAudioUnitScope_Output, 0, nullptr), 0u);
    TearDown();
    SetUp();
    make<VorbelAUPluginEffect>();
    EXPECT_EQ(unit->SupportedNumChannels(nullptr), 17u);
    EXPECT_EQ(unit->GetChannelLayoutTags(kAudioUnitScope_Input, 0, nullptr), 13u);
}

TEST_F(PluginShellTest, StateWithoutInstanceIsTheBaseStateAndRestoreKeepsForeignStatesOut) {
    make<VorbelAUPluginEffect>();
    PropertyList state;
    ASSERT_EQ(unit->SaveState(state), noErr);
    EXPECT_EQ(state.find(PluginShell::kStateKey), nullptr);
    ASSERT_EQ(unit->DoInitialize(), noErr);
    PropertyList foreign = state;
    // Starts from a state this unit saved itself and changes the subtype, so the state claims to
    // belong to another plug-in; the three layout bytes come with it.
    foreign.set("subtype", PropertyList::integer(1234));
    foreign.set(PluginShell::kStateKey, PropertyList::data(std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_NE(unit->RestoreState(foreign), noErr);
    EXPECT_TRUE(services.lastDocument != nullptr);
}

// Covers the life of a saved layout: held while there is no instance, opened once by
// initialisation, and opened directly when restored later.
TEST_F(PluginShellTest, RestoreOpensTheSavedLayoutOnlyWhenTheStateHasOne) {
    make<VorbelAUPluginEffect>();
    PropertyList state;
    ASSERT_EQ(unit->SaveState(state), noErr);
    EXPECT_EQ(state.find(PluginShell::kStateKey), nullptr);
    // Restored before the first initialisation: kept, saved again as it
    // is, and opened by the initialisation.
    const std::vector<std::uint8_t> layout{'V', 'o', 'r', 'C', 1, 0, 0, 0, 9};
    state.set(PluginShell::kStateKey, PropertyList::data(layout));
    EXPECT_EQ(unit->RestoreState(state), noErr);
    PropertyList again;
    ASSERT_EQ(unit->SaveState(again), noErr);
    ASSERT_NE(again.find(PluginShell::kStateKey), nullptr);
    EXPECT_EQ(again.find(PluginShell::kStateKey)->asData(), layout);
    ASSERT_EQ(unit->DoInitialize(), noErr);
    // The reference stays usable across the cleanup below because cleanup keeps the instance and
    // its document.
    FakeDocument& document = *services.lastDocument;
    ASSERT_EQ(document.chunks.size(), 1u);
    EXPECT_EQ(document.chunks[0], layout);
    // Once: a later initialisation keeps the layout as it is now.
    unit->DoCleanup();
    ASSERT_EQ(unit->DoInitialize(), noErr);
    EXPECT_EQ(document.chunks.size(), 1u);

    PropertyList plain;
    ASSERT_EQ(unit->SaveState(plain), noErr);
    EXPECT_EQ(plain.find(PluginShell::kStateKey), nullptr);  // not a layout document that makes chunks
    // A state without a layout entry is accepted and leaves the open document alone, so the chunk
    // count stays at 1.
    EXPECT_EQ(unit->RestoreState(plain), noErr);
    EXPECT_EQ(document.chunks.size(), 1u);
    // With an instance present the restore opens the layout itself, without waiting for an
    // initialisation.
    EXPECT_EQ(unit->RestoreState(state), noErr);
    ASSERT_EQ(document.chunks.size(), 2u);
    EXPECT_EQ(document.chunks[1], layout);
}

TEST_F(PluginShellTest, AStateWhoseLayoutIsNoDataIsRefusedBeforeAndAfterInitialisation) {
    make<VorbelAUPluginEffect>();
    PropertyList state;
    ASSERT_EQ(unit->SaveState(state), noErr);
    const std::vector<std::uint8_t> layout{'V', 'o', 'r', 'C', 1, 0, 0, 0, 9};
    // A good layout is restored first, so the refusals below have something they could wrongly
    // replace.
    PropertyList good = state;
    good.set(PluginShell::kStateKey, PropertyList::data(layout));
    ASSERT_EQ(unit->RestoreState(good), noErr);
    // An empty layout never opens; taken, it would replace the one before.
    for (const PropertyList& wrong : {PropertyList::string("VorC"), PropertyList::integer(9), PropertyList::array(),
                                      PropertyList::data(std::vector<std::uint8_t>{})}) {
        // Each bad state is a fresh copy of the saved one, so the layout entry is the sole
        // difference between them.
        PropertyList bad = state;
        bad.set(PluginShell::kStateKey, wrong);
        EXPECT_NE(unit->RestoreState(bad), noErr);
    }
    EXPECT_TRUE(log.mentions("the state's layout is empty, the state is refused"));
    // The layout restored before stays the one saved and the one
    // initialisation opens.
    PropertyList again;
    ASSERT_EQ(unit->SaveState(again), noErr);
    ASSERT_NE(again.find(PluginShell::kStateKey), nullptr);
    EXPECT_EQ(again.find(PluginShell::kStateKey)->asData(), layout);
    ASSERT_EQ(unit->DoInitialize(), noErr);
    FakeDocument& document = *services.lastDocument;
    ASSERT_EQ(document.chunks.size(), 1u);
    EXPECT_EQ(document.chunks[0], layout);
    // The same refusal on an initialised unit: no second chunk may reach the open document.
    PropertyList bad = state;
    bad.set(PluginShell::kStateKey, PropertyList::string("VorC"));
    EXPECT_NE(unit->RestoreState(bad), noErr);
    EXPECT_EQ(document.chunks.size(), 1u);
}

// A refused state changes nothing: neither the parameter values nor the
// preset name it carries are taken, before or after initialisation.
TEST_F(PluginShellTest, ARefusedStateLeavesTheParametersAndTheNameAsTheyWere) {
    make<VorbelAUPluginEffect>();
    // Reads the value as a host would. It starts at -1 so that a failed read cannot pass for 0.25
    // or 0.75, and it uses EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    const auto parameter = [&] {
        Float32 value = -1;
        EXPECT_EQ(unit->DispatchGetParameter(3, kAudioUnitScope_Global, 0, value), noErr);
        return value;
    };
    ASSERT_EQ(unit->DispatchSetParameter(3, kAudioUnitScope_Global, 0, 0.75f, 0), noErr);
    PropertyList carried;
    ASSERT_EQ(unit->SaveState(carried), noErr);
    carried.set(kAUPresetNameKey, PropertyList::string("Refused"));
    // The saved state holds 0.75 and the unit now holds 0.25, so a value taken from a refused
    // state would show.
    ASSERT_EQ(unit->DispatchSetParameter(3, kAudioUnitScope_Global, 0, 0.25f, 0), noErr);
    const std::string name = unit->PresentPresetName();
    // If the current name were already the carried one, the name checks below would prove nothing.
    ASSERT_NE(name, "Refused");
    const std::vector<std::uint8_t> layout{'V', 'o', 'r', 'C', 1, 0, 0, 0, 9};

    struct Case {
        const char* name;
        bool initialised;
        bool layoutIsData;
        bool opens;
    };
    // The row before initialisation has to come first, since the loop initialises the unit once
    // and does not clean it up again.
    const Case cases[] = {
        {"layout no data, before initialisation", false, false, true},
        {"layout no data", true, false, true},
        {"layout does not open", true, true, false},
    };
    for (const Case& c : cases) {
        if (c.initialised && !unit->IsInitialized())
            ASSERT_EQ(unit->DoInitialize(), noErr) << c.name;
        // The fake document exists only once the unit is initialised, which is why the
        // uninitialised row leaves this switch alone.
        if (c.initialised)
            services.lastDocument->chunkOpens = c.opens;
        PropertyList state = carried;
        state.set(PluginShell::kStateKey,
                  c.layoutIsData ? PropertyList::data(layout) : PropertyList::string("VorC"));
        EXPECT_NE(unit->RestoreState(state), noErr) << c.name;
        EXPECT_EQ(parameter(), 0.25f) << c.name;
        // Looks at the value stored in the global element as well as the one answered to the host,
        // so that undoing just one of them would be noticed.
        EXPECT_EQ(unit->GlobalElement().GetParameter(3), 0.25f) << c.name;
        EXPECT_EQ(unit->PresentPresetName(), name) << c.name;
    }
    // The same state with a layout that opens is taken whole.
    services.lastDocument->chunkOpens = true;
    // Taking 0.75 and the carried name here shows that the refusals above were due to the layout
    // and not to the rest of the state.
    PropertyList state = carried;
    state.set(PluginShell::kStateKey, PropertyList::data(layout));
    ASSERT_EQ(unit->RestoreState(state), noErr);
    EXPECT_EQ(parameter(), 0.75f);
    EXPECT_EQ(unit->PresentPresetName(), "Refused");
}

TEST_F(PluginShellTest, StoppedOrBusyLayoutGivesSilenceNotStaleSamples) {
    for (const char* when : {"stopped", "graph busy"}) {
        TearDown();
        SetUp();
        // The test empties these itself so that the second round starts as the first did.
        output.clear();
        rendered = 0;
        make<VorbelAUPluginEffect>();
        connectInput();
        ASSERT_EQ(unit->DoInitialize(), noErr);
        wirePassThrough(2, false);
        // A good render while the layout runs comes first, so the silence later is caused by the
        // stop or the lock and not by a faulty setup.
        ASSERT_EQ(render(512), noErr);
        VorbelInstance& instance = *shell().instance();
        std::thread holder;
        std::atomic<bool> held{false}, release{false};
        if (std::string(when) == "stopped") {
            ASSERT_TRUE(DeviceManager::instance().setPlaying(&instance, false));
        } else {
            // The lock is taken on another thread so that the render call on this one finds the
            // graph held by somebody else.
            holder = std::thread([&] {
                instance.GraphLock();
                held = true;
                while (!release)
                    std::this_thread::yield();
                instance.GraphUnlock();
            });
            // Rendering before the lock is really held would test an idle graph.
            while (!held)
                std::this_thread::yield();
        }
        // Fills the unit's own output buffer with 0.5; a render that returned early without
        // clearing it would hand these samples to the host.
        AudioBufferList& list = unit->GetOutput(0).PrepareBuffer(512);
        for (UInt32 c = 0; c < list.mNumberBuffers; ++c)
            std::fill_n(static_cast<float*>(list.mBuffers[c].mData), 512, 0.5f);
        // Drops what the first render produced, so that the zero check sees the second render
        // alone.
        output.clear();
        ASSERT_EQ(render(512), noErr) << when;
        // Has to come before the join, because the holder spins until it sees this flag. In the
        // stopped round no thread was started, hence the joinable test.
        release = true;
        if (holder.joinable())
            holder.join();
        for (const auto& channel : output)
            for (float v : channel)
                ASSERT_EQ(v, 0.0f) << when;
    }
}

// A module whose parameter 0, once changed, holds the changing thread
// until the test lets it go.
class HeldKnobModule : public ProbeModule {
public:
    HeldKnobModule() {
        // The module takes ownership of the parameter, and knob is a plain pointer to it that is
        // valid as long as the module lives.
        knob = addParameter(std::make_unique<Parameter>(this, 0, "Level", GuiSlider, true, 0.0, 0.0, 1.0, 0.01,
                                                        std::string(), 3, CurveLinear));
    }
    void parameterChanged(std::int32_t id, Parameter* parameter) override {
        ProbeModule::parameterChanged(id, parameter);
        if (id != 0)
            return;
        // Set before the spin, so a test that sees it knows the changing thread is inside this
        // call and will stay there until letGo is set.
        entered = true;
        while (!letGo.load())
            std::this_thread::yield();
    }
    Parameter* knob;
    std::atomic<bool> entered{false};
    std::atomic<bool> letGo{false};
};

// The host sets a parameter on its own thread while the layout deletes the
// host device: the device lives until the call has left it.
TEST_F(PluginShellTest, AHostParameterCallInsideTheHostDeviceKeepsItAliveWhileTheLayoutDeletesIt) {
    make<VorbelAUPluginEffect>();
    ASSERT_EQ(unit->DoInitialize(), noErr);
    PluginDevice& device = wirePassThrough(2, false);
    VorbelGroup& group = *device.getParentGroup();
    // A raw pointer, because the group takes ownership two steps below while the test goes on
    // using the module.
    auto* held = new HeldKnobModule();
    ASSERT_TRUE(held->init(shell().instance(), shell().instance()->getDSPInfo()));
    ASSERT_TRUE(group.addChild(std::unique_ptr<Vorbel>(held)));
    // With this link a host set of parameter 5 passes through the device into the knob and stops
    // in parameterChanged, which leaves the call still inside the device.
    ASSERT_TRUE(ParameterPool::instance().linkParameters(device.getParameter(5), held->knob, nullptr, true));

    // Locals are destroyed in reverse order, so the flag and the removed device are declared
    // before the threads that use them and outlive both joins.
    std::atomic<bool> destroyed{false};
    std::unique_ptr<Vorbel> removed;
    std::jthread gui;
    std::jthread host([&] { unit->DispatchSetParameter(5, kAudioUnitScope_Global, 0, 0.5f, 0); });
    // Whatever happens below, the host call ends before the threads are joined.
    struct LetGo {
        std::atomic<bool>& flag;
        ~LetGo() { flag = true; }
    } letGo{held->letGo};
    // The deletion must not begin until the host's call is provably inside the device.
    ASSERT_TRUE(waitUntil([&] { return held->entered.load(); }));

    // Takes the device out of the group but keeps it alive in removed, so that its destructor runs
    // on the second thread.
    removed = group.removeChild(device.getUID(), true, true);
    gui = std::jthread([&] {
        // The reset has to block in the device's destructor until the host's call has left;
        // destroyed is set after that and so marks the real end of the deletion.
        removed.reset();
        destroyed = true;
    });
    // The log line carries the instance's address, so it is built here with the same pointer.
    char waiting[128];
    std::snprintf(waiting, sizeof waiting, "%p host device: waiting for 1 call(s) that may have found it",
                  static_cast<void*>(shell().instance()));
    // Waits for either outcome: a device freed too early ends the wait as well, and the next
    // assertion then reports it without running into the timeout.
    ASSERT_TRUE(waitUntil([&] { return destroyed.load() || log.contains(waiting); }));
    ASSERT_FALSE(destroyed.load()) << "freed under the host's parameter call";
    // Has to come before the joins: the host thread spins on this flag, and the deleting thread in
    // turn waits for the host's call.
    held->letGo = true;
    host.join();
    gui.join();
    EXPECT_TRUE(destroyed.load());
    // The value arrives in full although the device was on its way out during the call.
    double value = 0;
    ASSERT_TRUE(held->knob->getValue(value));
    EXPECT_EQ(value, 0.5);
}

TEST_F(PluginShellTest, LayoutChangesReachTheHostAsEvents) {
    make<VorbelAUPluginEffect>();
    std::vector<std::pair<AudioUnitPropertyID, int>> changed;
    ASSERT_EQ(unit->AddPropertyListener(
                  kAudioUnitProperty_Latency,
                  [](void* user, AudioUnit, AudioUnitPropertyID id, AudioUnitScope, AudioUnitElement) {
                      // The listener is a plain function pointer and cannot capture, so the vector
                      // travels through the user pointer.
                      static_cast<std::vector<std::pair<AudioUnitPropertyID, int>>*>(user)->push_back({id, 0});
                  },
                  &changed),
              noErr);
    // The unit is held by its base type, so the call goes through a cast to the interface; a unit
    // that did not implement it would make the reference cast throw.
    dynamic_cast<PluginHostInterface&>(*unit).latencyChanged(10.0);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].first, kAudioUnitProperty_Latency);
}

// The shell on real layout documents, whose chunks go through the
// application's temporary folder.
class PluginShellDocumentTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // Replaces the services with real documents before a test makes its unit.
        InstanceServices::install(&documents);
        std::string support;
        ASSERT_TRUE(getStandardFolder(kApplicationSupportFolder, kUserFolderDomain, support));
        tempFolder = support + "/Kestro/Vorbel/Temp";
        std::filesystem::create_directories(tempFolder);
        // The folder has just been created, so an answer remembered from an earlier test has to be
        // dropped.
        resetTempFolderCache();
    }
    void TearDown() override {
        // The base teardown runs first, while the real documents are still installed. The
        // fixture's own services go back in afterwards, so that no pointer to the documents member
        // is left when it is destroyed.
        ShellFixture::TearDown();
        InstanceServices::install(&services);
        std::error_code ignored;
        // Removes the path whether it is a folder or the plain file a test put there, and the
        // folder is then made again for later tests. Errors go into a code so that teardown does
        // not throw.
        std::filesystem::remove_all(tempFolder, ignored);
        std::filesystem::create_directories(tempFolder, ignored);
        resetTempFolderCache();
    }
    DocumentServices documents;
    std::string tempFolder;
};

// A state without the layout would pass for a saved session and bring back
// an empty layout; the host has to hear that there is no state.
TEST_F(PluginShellDocumentTest, AStateIsRefusedWhenTheLayoutCannotBePackedIntoIt) {
    make<VorbelAUPluginEffect>();
    ASSERT_EQ(unit->DoInitialize(), noErr);
    // A save that works comes first and contains the layout, so the failure below is down to the
    // blocked folder.
    PropertyList state;
    ASSERT_EQ(unit->SaveState(state), noErr);
    ASSERT_NE(state.find(PluginShell::kStateKey), nullptr);

    // A file where the folder should be takes no temporary file, even for root.
    std::filesystem::remove_all(tempFolder);
    // The temporary stream closes at the end of the statement, leaving a plain file at the
    // folder's path.
    std::ofstream(tempFolder) << "in the way";
    // Without this the application could go on using the folder it had found before.
    resetTempFolderCache();
    PropertyList without;
    EXPECT_NE(unit->SaveState(without), noErr);
    PropertyList* given = nullptr;
    UInt32 size = sizeof given;
    // Hosts fetch the state through this property, so the failure has to come out here too, with
    // the caller's pointer left null.
    EXPECT_NE(unit->DispatchGetProperty(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &given, &size),
              noErr);
    EXPECT_EQ(given, nullptr);
    // Does nothing for the expected null; it frees the state if the expectation above failed, as
    // EXPECT lets the test run on.
    delete given;
}

} // namespace plugin_shell_test
} // namespace kestro::test
