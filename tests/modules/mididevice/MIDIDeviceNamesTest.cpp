/*
 * Checks which name a device module shows, which one reaches the endpoint in the virtual backend,
 * and what is saved. A module standing for one of the program's own ports passes its name on to
 * the endpoint, while one on a system port keeps it to itself. Names given before init wait for
 * it, and a saved name returns in postLoad.
 */
#include "tests/modules/mididevice/MIDIDeviceFixture.h"

namespace kestro::test {
namespace {

using MIDIDeviceNamesTest = MIDIDeviceFixture;

// Asks the backend afresh, so the answer is what the endpoint holds and not what a module
// remembers.
std::string endpointName(std::int32_t index) {
    MIDIEndpointInfo info;
    MIDISystem::virtualBackend().getEndpoint(index, info);
    return info.name;
}

// Own ports are numbered from 1 to 4 in either direction; asking for a fifth gives a negative
// index.
TEST_F(MIDIDeviceNamesTest, TheOwnPortsAreListedByTheirNames) {
    for (int n = 1; n <= 4; ++n) {
        EXPECT_GE(ownPort(n, true), 0) << n;
        EXPECT_GE(ownPort(n, false), 0) << n;
    }
    EXPECT_LT(ownPort(5, true), 0);
}

TEST_F(MIDIDeviceNamesTest, RenamingAnOwnPortModuleRenamesTheEndpoint) {
    const std::int32_t port = ownPort(2, false);
    MIDIDevice& m = make("MidiVirtual_5", port, false, contextFor(64));
    EXPECT_EQ(m.getName(), "Vorbel AU  2");
    m.setName("To Synth");
    EXPECT_EQ(m.getName(), "To Synth");
    EXPECT_EQ(endpointName(port), "To Synth");
}

TEST_F(MIDIDeviceNamesTest, ANameGivenBeforeInitReachesThePortAtInit) {
    const std::int32_t port = ownPort(3, true);
    FakeVorbelContext& context = contextFor(64);
    // Built by hand to leave a gap between construction and init. The fixture's list takes
    // ownership of the raw pointer.
    modules.emplace_back(static_cast<MIDIDevice*>(MIDIDevice::make("MidiVirtual_2", port, 1, 0, 0)));
    MIDIDevice& m = *modules.back();
    m.applyName("Early");
    EXPECT_EQ(endpointName(port), "Vorbel AU  3");
    ASSERT_TRUE(m.init(&context, context.getDSPInfo()));
    EXPECT_EQ(endpointName(port), "Early");
}

// Shutdown closes the driver, and the own ports' drivers with it, before a
// module standing for one may be gone.
TEST_F(MIDIDeviceNamesTest, AnOwnPortModuleOutlivingTheDriverLeavesItAlone) {
    MIDIDevice& m = make("MidiVirtual_0", ownPort(1, true), true, contextFor(64));
    EXPECT_EQ(m.getCapabilities(), MIDIDevice::kCapabilities);
    MIDIDriver::close();
    // The module is destroyed with the driver already closed; the check after it shows that this
    // does not open the driver again.
    modules.clear();
    EXPECT_FALSE(MIDIDriver::isInitialised());
}

// The new name is the module's alone: the endpoint belongs to the system and still reads "Keys".
TEST_F(MIDIDeviceNamesTest, ASystemPortModuleKeepsTheEndpointsName) {
    MIDIDevice& m = input(64);
    m.setName("My Keys");
    EXPECT_EQ(endpointName(keys), "Keys");
}

// DeviceName is written at every save here, but displayName appears only once setName has been
// called, so a default name is not stored as if the user had chosen it.
TEST_F(MIDIDeviceNamesTest, OnlyAGivenNameIsSavedAndItComesBackAtLoad) {
    MIDIDevice& m = input(64);
    m.preSave();
    EXPECT_EQ(m.getAttribute("DeviceName"), "Keys");
    EXPECT_FALSE(m.hasAttribute("displayName"));
    m.setName("Left Hand");
    m.preSave();
    EXPECT_EQ(m.getAttribute("displayName"), "Left Hand");

    MIDIDevice& loaded = input(64);
    // Stands in for the loader: attributes come first, then postLoad reads them.
    loaded.setAttribute("displayName", "Left Hand");
    loaded.postLoad();
    EXPECT_EQ(loaded.getName(), "Left Hand");
}

TEST_F(MIDIDeviceNamesTest, TheJitterSettingFollowsTheConfigurationUntilTheNextContext) {
    MIDIDevice& m = input(64);
    EXPECT_FALSE(m.reducesJitter());
    m.configChanged("MIDI.reduceJitter", "1");
    EXPECT_TRUE(m.reducesJitter());
    EXPECT_TRUE(log.contains("Reduce Jitter turned on through config for: Keys"));
    // A value other than 0 or 1, sent while the setting is on, leaves it on.
    m.configChanged("MIDI.reduceJitter", "yes");
    EXPECT_TRUE(m.reducesJitter());
    m.configChanged("MIDI.reduceJitter", "0");
    EXPECT_FALSE(m.reducesJitter());
}

} // namespace
} // namespace kestro::test
