/*
 * Drives a plug-in device inside a test instance and checks what the host, the linked modules and
 * the log see of it. The fixture's makeInstance sets rate, block size and host channels and comes
 * before makeDevice, which puts the device into that instance; play and stop then move the
 * device's state. Values travel from the host through a host parameter to a linked module, and
 * back again through a companion parameter. Host notifications collect in hostInterface.calls, so
 * tests clear that list just before the step they count. The deletion tests add a second thread
 * that destroys the device while a call still holds it.
 */
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPool.h"
#include "engine/sync/SyncSourceManager.h"
#include "tests/fixtures/PluginDeviceFixture.h"
#include "tests/fixtures/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kestro {
namespace plugin_device_test {

using test::HostChannels;
using test::PluginDeviceFixture;

// Keeps the order in which getChannels hands the ports out, so the comparisons below check order
// as well as names.
std::vector<std::string> portNames(Vorbel& module, int direction) {
    std::vector<std::string> names;
    for (const ChannelInfo& port : module.getChannels(direction))
        names.push_back(port.name);
    return names;
}

// A module with one linkable parameter, id 0.
class KnobModule : public test::ProbeModule {
public:
    KnobModule() {
        // The module is handed the parameter in a unique_ptr; the raw pointer that comes back is
        // kept only to reach it later.
        knob = addParameter(std::make_unique<Parameter>(this, 0, "Level", GuiSlider, true, 0.0, 0.0, 1.0, 0.01,
                                                        std::string(), 3, CurveLinear));
    }
    // Stores the value before firing the update, so whoever is notified finds the new value in
    // place.
    void turn(double value) {
        setParameter(knob, value);
        fireParameterUpdate(knob, true);
    }
    Parameter* knob;
};

class PluginDeviceTest : public PluginDeviceFixture {};

TEST_F(PluginDeviceTest, TheFactoryHookMakesTheDeviceWithTheHostsPorts) {
    // Four different counts show that directions cross over: the host's 3 audio outputs become the
    // device's sample inputs and its 2 audio inputs the sample outputs. MIDI crosses in the same
    // way, 2 outputs giving 2 input ports.
    makeInstance(44100, 64, HostChannels{.audioIn = 2, .audioOut = 3, .midiIn = 1, .midiOut = 2});
    PluginDevice& d = makeDevice("SlaveDuplex_0");
    EXPECT_EQ(HostDeviceInterface::of(*instance), &d);
    EXPECT_EQ(d.getTypeId(), "SlaveDuplex_0");
    EXPECT_EQ(d.getName(), "Vorbel Plugin_0");
    EXPECT_EQ(portNames(d, DirectionInput),
              (std::vector<std::string>{"Sample Input Channel 1", "Sample Input Channel 2", "Sample Input Channel 3",
                                        "MIDI Input Port 1", "MIDI Input Port 2"}));
    EXPECT_EQ(portNames(d, DirectionOutput), (std::vector<std::string>{"Sample Output Channel 1",
                                                                       "Sample Output Channel 2", "MIDI Output Port 1"}));
    EXPECT_TRUE(d.hasCapabilities(CapSyncSource));
    EXPECT_FALSE(d.hasCapabilities(CapProcessingMode));
    EXPECT_FALSE(d.hasCapabilities(CapRandomize));
    EXPECT_FALSE(d.hasCapabilities(CapPresets));
    EXPECT_EQ(d.getGuiState(), 0);
    EXPECT_NE(d.getParameter(PluginDevice::kLatencyParameter), nullptr);
    std::vector<SyncSource*> sources;
    instance->getSyncSourceManager()->getSources(sources);
    // The list holds SyncSource pointers, so the device is cast to that base first; the base part
    // may lie at another address than the device itself.
    EXPECT_NE(std::find(sources.begin(), sources.end(), static_cast<SyncSource*>(&d)), sources.end());
    EXPECT_EQ(d.getSourceUID(), d.getUID());
}

TEST_F(PluginDeviceTest, TheLatencyAndTailVariantAddsTwoNamedInputsAndNoWindow) {
    makeInstance(44100, 64, HostChannels{.audioIn = 2, .audioOut = 2, .midiIn = 1, .midiOut = 1});
    PluginDevice& d = makeDevice("SlaveDuplex_1");
    EXPECT_TRUE(d.hasLatencyTailInputs());
    // The two extra inputs sit after the sample channels and before MIDI, so the MIDI port's
    // position shifts by two in this variant.
    EXPECT_EQ(portNames(d, DirectionInput),
              (std::vector<std::string>{"Sample Input Channel 1", "Sample Input Channel 2", "Latency time in samples",
                                        "Tail time in samples", "MIDI Input Port 1"}));
    EXPECT_EQ(d.getGuiState(), 2);
    EXPECT_EQ(d.getParameter(PluginDevice::kLatencyParameter), nullptr);
    // The logged ins and outs are the host's 2 and 2 audio channels; the latency and tail inputs
    // are not counted there.
    EXPECT_TRUE(log.contains("PluginDevice: SlaveDuplex_1 id:1 master:1 ins:2 outs:2 allocated!"));
    EXPECT_TRUE(log.contains("add latency and tail inputs"));
}

// The totals include MIDI and the extra inputs. In the first case 2 host audio outputs and 1 MIDI
// output give numInputs 3. In the second, 2 audio outputs plus latency and tail give 4, and the
// MIDI attributes are left out altogether because both counts are zero.
TEST_F(PluginDeviceTest, CustomDataNamesThePortsItWasBuiltWith) {
    struct Case {
        const char* typeId;
        HostChannels host;
        std::vector<std::pair<std::string, std::string>> expected;
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {"SlaveDuplex_0", {2, 2, 1, 1},
         {{"numInputs", "3"}, {"numOutputs", "3"}, {"numAudioInsToUse", "2"}, {"numAudioOutsToUse", "2"},
          {"numMIDIOutChannels", "1"}, {"numMIDIInChannels", "1"}},
         {}},
        {"SlaveDuplex_1", {1, 2, 0, 0},
         {{"numInputs", "4"}, {"numOutputs", "1"}, {"numAudioInsToUse", "4"}, {"numAudioOutsToUse", "1"}},
         {"numMIDIOutChannels", "numMIDIInChannels"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typeId);
        makeInstance(44100, 64, c.host);
        PluginDevice& d = makeDevice(c.typeId);
        // The attributes are read only after prepareSave, the step that comes before saving.
        d.prepareSave();
        for (const auto& [key, value] : c.expected)
            EXPECT_EQ(d.getAttribute(key), value) << key;
        for (const std::string& key : c.absent)
            EXPECT_FALSE(d.hasAttribute(key)) << key;
        // Ends this case's instance before the next pass builds one with other channels.
        instance.reset();
    }
}

// Fewer channels than the device has are accepted, even no outputs at all; one count too high is
// enough to refuse. With 2 in and 2 out, 1/0 passes while 4/2 fails on inputs and 2/3 on outputs.
TEST_F(PluginDeviceTest, CanHandleChannelsWithinThePortsItHas) {
    makeInstance(44100, 64, HostChannels{.audioIn = 2, .audioOut = 2});
    PluginDevice& d = makeDevice();
    const struct {
        std::uint32_t in, out;
        bool ok;
    } cases[] = {{2, 2, true}, {1, 0, true}, {4, 2, false}, {2, 3, false}};
    for (const auto& c : cases)
        EXPECT_EQ(d.canHandleChannels(c.in, c.out), c.ok) << c.in << "/" << c.out;
}

TEST_F(PluginDeviceTest, PlayAndStop) {
    makeInstance();
    PluginDevice& d = makeDevice();
    EXPECT_FALSE(d.isPlaying());
    play();
    EXPECT_TRUE(d.isPlaying());
    char line[128];
    // The line starts with the address of the instance, not of the device, so the expected text
    // has to be built at run time.
    std::snprintf(line, sizeof line, "%p PluginDevice: SlaveDuplex_0, has received Play command...",
                  static_cast<void*>(instance.get()));
    EXPECT_TRUE(log.contains(line));
    stop();
    EXPECT_FALSE(d.isPlaying());
    // A second stop, with nothing playing, returns false and logs an error, and the device stays
    // stopped.
    EXPECT_FALSE(d.onStop());
    std::snprintf(line, sizeof line, "%p PluginDevice::onStop() and !_playing????", static_cast<void*>(instance.get()));
    EXPECT_TRUE(log.containsError(line));
}

TEST_F(PluginDeviceTest, AcquireFollowsThePlayStateAndReleaseStops) {
    makeInstance();
    PluginDevice& d = makeDevice();
    // Acquiring alone does not start playback: before play the device stays stopped, and after
    // play a further acquire leaves it playing.
    d.acquire();
    EXPECT_FALSE(d.isPlaying());
    play();
    d.acquire();
    EXPECT_TRUE(d.isPlaying());
    // No stop call comes first, so it is the release itself that ends playback.
    d.release();
    EXPECT_FALSE(d.isPlaying());
    char line[128];
    std::snprintf(line, sizeof line, "%p PluginDevice: SlaveDuplex_0 is released", static_cast<void*>(instance.get()));
    EXPECT_TRUE(log.contains(line));
}

TEST_F(PluginDeviceTest, DeletingTheDeviceLetsANewOneBeMade) {
    makeInstance();
    PluginDevice& first = makeDevice();
    // The returned owner is dropped at once, so the device is destroyed within this statement and
    // both ways of finding it from the instance must then give null.
    group->removeChild(first.getUID(), true, true);
    EXPECT_EQ(instance->pluginDevice, nullptr);
    EXPECT_EQ(HostDeviceInterface::of(*instance), nullptr);
    PluginDevice& second = makeDevice();
    EXPECT_EQ(HostDeviceInterface::of(*instance), &second);
    // And a third one is refused while the second lives.
    EXPECT_THROW(factory.create(instance.get(), "SlaveDuplex_0"), std::exception);
}

// A render call that has found the device but is not inside it yet, while
// the GUI thread deletes the device: the device leaves the instance in its
// destructor, or before, when an edit releases it.
struct DeletionCase {
    const char* name;
    // When true, the device leaves the instance through release, before its destructor runs, while
    // the call that found it earlier still holds it.
    bool releasedFirst;
};

// GoogleTest finds this by argument lookup and prints the case name instead of the struct's raw
// bytes.
void PrintTo(const DeletionCase& c, std::ostream* os) { *os << c.name; }

class PluginDeviceDeletionTest : public PluginDeviceFixture, public ::testing::WithParamInterface<DeletionCase> {};

TEST_P(PluginDeviceDeletionTest, WaitsForACallThatFoundTheDevice) {
    makeInstance();
    PluginDevice& d = makeDevice();
    d.acquire();
    // Set only after the reset has returned, so true means that the destructor has finished.
    std::atomic<bool> destroyed{false};
    // Holds the removed device, so that removal and destruction are separate steps and the
    // destructor runs on the gui thread.
    std::unique_ptr<Vorbel> removed;
    std::jthread gui;
    // Declared last: ends first, so gui can always be joined.
    std::optional<HostDeviceInterface::Use> found;
    // Stands for the render call: from here until the reset below, one call counts as having found
    // the device.
    found.emplace(instance.get());
    ASSERT_EQ(found->get(), &d);
    if (GetParam().releasedFirst) {
        d.release();
        // New lookups already give null, yet the earlier find is still in force and must keep the
        // device alive.
        EXPECT_EQ(HostDeviceInterface::of(*instance), nullptr);
    }
    removed = group->removeChild(d.getUID(), true, true);
    gui = std::jthread([&] {
        removed.reset();
        destroyed = true;
    });
    char waiting[128];
    std::snprintf(waiting, sizeof waiting, "%p host device: waiting for 1 call(s) that may have found it",
                  static_cast<void*>(instance.get()));
    // Either outcome ends the wait: the log line shows the destructor waiting, and the flag shows
    // that it failed to wait, which the next line turns into a failure without sitting out the
    // timeout.
    ASSERT_TRUE(test::waitUntil([&] { return destroyed.load() || log.contains(waiting); }));
    ASSERT_FALSE(destroyed.load()) << "freed under a call that had found it";

    // The call then runs in a live device: silence, as it does not play.
    test::HostBuffers in(2, 64), out(2, 64);
    // Filled with a non-zero value, so the zeros checked below can only come from the call writing
    // silence.
    out.fill(1.0f);
    HostMIDIList midiIn, midiOut;
    (*found)->processInternalBlock(in.table(), out.table(), 64, midiIn, midiOut, {});
    EXPECT_EQ(out.data[0][0], 0.0f);
    EXPECT_EQ(out.data[1][63], 0.0f);
    // Must come before the join: the gui thread sits in the destructor until this call ends, so
    // joining first would block both threads for good.
    found.reset();
    gui.join();
    EXPECT_TRUE(destroyed.load());
    EXPECT_EQ(HostDeviceInterface::of(*instance), nullptr);
    // The count of calls is back at zero, so a later device in this instance would not wait for
    // this one.
    EXPECT_EQ(instance->hostDeviceCalls.load(), 0);
}

// The lambda makes the case name the end of the test name, as in WhileCurrent, so names must be
// unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(Deletion, PluginDeviceDeletionTest,
                         ::testing::Values(DeletionCase{"WhileCurrent", false}, DeletionCase{"AfterRelease", true}),
                         [](const ::testing::TestParamInfo<DeletionCase>& info) { return std::string(info.param.name); });

// --- host parameters -------------------------------------------------------------------------------

TEST_F(PluginDeviceTest, HostParametersAreNamedAndStartAtZero) {
    makeInstance();
    PluginDevice& d = makeDevice();
    // The shown number is the id plus one, padded to three places here. Id 512, the first one past
    // the 512 host parameters, carries one more space.
    EXPECT_EQ(d.getParameter(0)->getName(), "Parameter   1");
    EXPECT_EQ(d.getParameter(511)->getName(), "Parameter 512");
    EXPECT_EQ(d.getParameter(512)->getName(), "Parameter  513");
    EXPECT_EQ(d.getParameterForHost(7), 0.0f);
    // An id that no parameter has reads as zero instead of failing.
    EXPECT_EQ(d.getParameterForHost(9999), 0.0f);
}

TEST_F(PluginDeviceTest, AHostValueIsStoredAndCarriedButNotEchoed) {
    makeInstance();
    PluginDevice& d = makeDevice();
    KnobModule& knob = add<KnobModule>();
    ASSERT_TRUE(ParameterPool::instance().linkParameters(d.getParameter(3), knob.knob, nullptr, true));
    // Linking may itself notify the host, so its calls are dropped before the step under test.
    hostInterface.calls.clear();

    // 0.25 is exact in float and in double, so the module's double can be compared without
    // rounding. An empty parameterChanged list shows that the host is not told of a change it made
    // itself.
    d.setParameterFromHost(3, 0.25f);
    EXPECT_FLOAT_EQ(d.getParameterForHost(3), 0.25f);
    double value = 0;
    knob.knob->getValue(value);
    EXPECT_DOUBLE_EQ(value, 0.25);
    EXPECT_TRUE(hostInterface.callsOf("parameterChanged").empty());

    // Numbers beyond the host's bank are not the host's to set.
    d.setParameterFromHost(PluginDevice::kLatencyParameter, 5.0f);
    EXPECT_EQ(d.getParameterForHost(PluginDevice::kLatencyParameter), 0.0f);
}

TEST_F(PluginDeviceTest, ALinkedModuleParameterMovesTheHostParameter) {
    makeInstance();
    PluginDevice& d = makeDevice();
    KnobModule& knob = add<KnobModule>();
    // Turned before the link exists, so that linking has a value other than zero to take over.
    knob.turn(0.4);
    ASSERT_TRUE(ParameterPool::instance().linkParameters(d.getParameter(3), knob.knob, nullptr, true));
    // Linking takes the module's value over into the companion.
    ASSERT_EQ(hostInterface.callsOf("parameterChanged").size(), 1u);
    EXPECT_DOUBLE_EQ(hostInterface.calls.back().value, 0.4);
    hostInterface.calls.clear();

    // The move goes from the module to the companion and on to host parameter 3. The host hears
    // the index 3, not the companion's id, and hears it once.
    knob.turn(0.7);
    const auto calls = hostInterface.callsOf("parameterChanged");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].index, 3);
    EXPECT_DOUBLE_EQ(calls[0].value, 0.7);
    EXPECT_FLOAT_EQ(d.getParameterForHost(3), 0.7f);

    // Moving the host parameter on the device itself does not come back.
    hostInterface.calls.clear();
    d.setParameter(d.getParameter(3), 0.2);
    d.fireParameterUpdate(d.getParameter(3), true);
    EXPECT_TRUE(hostInterface.callsOf("parameterChanged").empty());

    // Links are undone through the same host parameter that made them, although the module's link
    // leads to the companion.
    ParameterPool::instance().unlinkParameters(d.getParameter(3), knob.knob, nullptr);
    ParameterLinkList links;
    knob.getLinksOf(0, links);
    EXPECT_TRUE(links.empty());
    knob.turn(0.9);
    EXPECT_TRUE(hostInterface.callsOf("parameterChanged").empty());
}

TEST_F(PluginDeviceTest, DeletingTheDeviceRemovesTheCompanionLinks) {
    makeInstance();
    PluginDevice& d = makeDevice();
    KnobModule& knob = add<KnobModule>();
    ASSERT_TRUE(ParameterPool::instance().linkParameters(d.getParameter(3), knob.knob, nullptr, true));
    ParameterLinkList links;
    knob.getLinksOf(0, links);
    ASSERT_EQ(links.size(), 1u);
    // The module is linked to the companion of host parameter 3, whose id is 3 + 512 = 515.
    EXPECT_EQ(links[0].second->getId(), 515);
    group->removeChild(d.getUID(), true, true);
    links.clear();
    knob.getLinksOf(0, links);
    EXPECT_TRUE(links.empty());
    // Carries no expectation: it has to run through without reaching a parameter of the deleted
    // device.
    knob.turn(0.5);
}

TEST_F(PluginDeviceTest, StandardParametersGetNoCompanion) {
    makeInstance();
    PluginDevice& d = makeDevice();
    KnobModule& knob = add<KnobModule>();
    // "Mode" is -2: its companion would be host parameter 510.
    d.addLink(ParamMode, knob.knob);
    ParameterLinkList links;
    knob.getLinksOf(0, links);
    EXPECT_TRUE(links.empty());
    // Removing has to cope with a link that never got a companion.
    d.removeLink(ParamMode, knob.knob);
}

TEST_F(PluginDeviceTest, PublishingAllValuesTellsTheHostTheNonZeroOnes) {
    makeInstance();
    PluginDevice& d = makeDevice();
    d.getParameter(7)->setValue(0.5);
    d.getParameter(9)->setValue(1.0);
    d.getParameter(PluginDevice::kLatencyParameter)->setValue(12.0);
    hostInterface.calls.clear();
    // Passes no single parameter, as the notice concerns all of them. Of the host parameters only
    // 7 and 9 are reported, in id order, since the rest are zero.
    d.parameterChanged(ParamAllChanged, nullptr);
    const auto values = hostInterface.callsOf("parameterValueChanged");
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].index, 7);
    EXPECT_EQ(values[1].index, 9);
    ASSERT_EQ(hostInterface.callsOf("latency").size(), 1u);
    EXPECT_EQ(hostInterface.callsOf("latency")[0].value, 12.0);
    // Tail is reported although this test never set it; the rule that skips zeros covers the host
    // parameters only.
    EXPECT_EQ(hostInterface.callsOf("tail").size(), 1u);
}

// The unit parameter decides how the stored number is read, and the number itself is not
// converted. Off, 441 means 441 ms; on, it means samples, and 441 / 44100 s is 10 ms, as 882 is 20
// ms.
TEST_F(PluginDeviceTest, LatencyAndTailInMillisecondsOrSamples) {
    makeInstance(44100, 64);
    PluginDevice& d = makeDevice();
    Parameter* latency = d.getParameter(PluginDevice::kLatencyParameter);
    Parameter* tail = d.getParameter(PluginDevice::kTailParameter);
    Parameter* unit = d.getParameter(PluginDevice::kUnitParameter);
    d.setParameter(latency, 441.0);
    d.fireParameterUpdate(latency, true);
    d.setParameter(tail, 882.0);
    d.fireParameterUpdate(tail, true);
    EXPECT_EQ(d.getLatencyMs(), 441.0);
    EXPECT_EQ(d.getTailMs(), 882.0);
    // Cleared before the unit changes, so the single latency report expected below is counted over
    // both updates.
    hostInterface.calls.clear();
    d.setParameter(unit, true);
    d.fireParameterUpdate(unit, true);
    EXPECT_DOUBLE_EQ(d.getLatencyMs(), 10.0);
    EXPECT_DOUBLE_EQ(d.getTailMs(), 20.0);
    d.fireParameterUpdate(latency, true);
    ASSERT_EQ(hostInterface.callsOf("latency").size(), 1u);
    EXPECT_DOUBLE_EQ(hostInterface.callsOf("latency")[0].value, 10.0);
}

} // namespace plugin_device_test
} // namespace kestro
