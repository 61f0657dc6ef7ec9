/*
 * Checks how MIDI ports become factory entries and how saved modules find their port again. SetUp
 * creates the ports, then a test builds the root factory, which brings up the MIDI device factory
 * with it; the last test starts the MIDI side first. Lookups go by identifier, by name and saved
 * type, or by name and direction. The device manager passes on ports that come, go or change name,
 * and the listener records what the root factory reports.
 */
#include "engine/factory/MIDIDeviceFactory.h"

#include "engine/device/MIDIDeviceRecord.h"
#include "tests/fixtures/FactoryFixture.h"
#include "tests/fixtures/TestMIDIDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace kestro {
namespace midi_device_factory_test {

using test::TestMIDIDevice;

class MIDIDeviceFactoryTest : public test::FactoryFixture {
protected:
    void SetUp() override {
        FactoryFixture::SetUp();
        MIDIDeviceFactory::setDeviceMaker(&TestMIDIDevice::make);
        // Creation order fixes the numbers within each prefix: keys is MidiInput_0, synth
        // MidiOutput_0 and keysOut MidiOutput_1. The two ports created without "usb" become
        // MidiVirtual_0 and MidiVirtual_1. Dead, created with a final false, gets no entry.
        keys = midi().createEndpoint("Keys", true, false, "usb");
        synth = midi().createEndpoint("Synth", false, true, "usb");
        virtualIn = midi().createEndpoint("Vorbel", true, false);
        virtualOut = midi().createEndpoint("Vorbel", false, true);
        dead = midi().createEndpoint("Dead", true, false, "usb", false);
        keysOut = midi().createEndpoint("Keys", false, true, "usb");
    }

    MIDIDeviceFactory& factory() {
        // The listener joins after the build, so it records later changes and not the ports found
        // at the start.
        buildFactory().addListener(&listener);
        return *MIDIDeviceFactory::getIfConstructed();
    }
    std::vector<VorbelInfo> entries() {
        std::vector<VorbelInfo> list;
        MIDIDeviceFactory::getIfConstructed()->getList(list);
        return list;
    }
    static TestMIDIDevice* device(Vorbel* module) { return dynamic_cast<TestMIDIDevice*>(module); }

    std::int32_t keys = 0, synth = 0, virtualIn = 0, virtualOut = 0, dead = 0, keysOut = 0;
    test::RecordingFactoryListener listener;
};

struct Row {
    std::string typeId, displayName, path, altName;
    bool operator==(const Row&) const = default;
};

// Keeps the four strings under test, so that a whole listing can be compared in one check.
std::vector<Row> rows(const std::vector<VorbelInfo>& list) {
    std::vector<Row> out;
    for (const VorbelInfo& e : list)
        out.push_back({e.typeId, e.displayName, e.path, e.altName});
    return out;
}

TEST_F(MIDIDeviceFactoryTest, ListedPortsGetNumberedEntriesInByteOrder) {
    factory();
    // Both Keys ports share a display name; the path and the (in) or (out) ending of the alternate
    // name tell them apart.
    EXPECT_EQ(rows(entries()), (std::vector<Row>{
                                   {"MidiInput_0", "Keys", "MIDI Devices\tInput\tKeys", "Keys(in)"},
                                   {"MidiOutput_0", "Synth", "MIDI Devices\tOutput\tSynth", "Synth(out)"},
                                   {"MidiOutput_1", "Keys", "MIDI Devices\tOutput\tKeys", "Keys(out)"},
                                   {"MidiVirtual_0", "Vorbel", "MIDI Devices\tInput\tVorbel", "Vorbel(in)"},
                                   {"MidiVirtual_1", "Vorbel", "MIDI Devices\tOutput\tVorbel", "Vorbel(out)"},
                               }));
    EXPECT_TRUE(log.contains("MIDIDeviceFactory - MidiInput_0 - Keys"));
    EXPECT_TRUE(log.contains("MIDIDeviceFactory - MidiVirtual_1 - Vorbel"));
    std::vector<VorbelInfo> all;
    Factory::get()->getList(all);
    EXPECT_NE(std::find_if(all.begin(), all.end(), [](auto& e) { return e.typeId == "MidiVirtual_1"; }), all.end());
}

TEST_F(MIDIDeviceFactoryTest, TenComesBeforeTwo) {
    // Keys already has number 0, so In0 to In9 take 1 to 10, and MidiInput_10 is In9.
    for (int i = 0; i < 10; ++i)
        midi().createEndpoint("In" + std::to_string(i), true, false, "usb");
    factory();
    const auto list = entries();
    // The path follows the identifier directly, so "MidiInput_10" even
    // comes before "MidiInput_1" ("0" sorts before "M").
    EXPECT_EQ(list[0].typeId, "MidiInput_0");
    EXPECT_EQ(list[1].typeId, "MidiInput_10");
    EXPECT_EQ(list[2].typeId, "MidiInput_1");
    EXPECT_EQ(list[3].typeId, "MidiInput_2");
}

TEST_F(MIDIDeviceFactoryTest, APortIsMadeByItsIdentifierWhileNobodyHoldsIt) {
    MIDIDeviceFactory& f = factory();
    std::unique_ptr<Vorbel> module(f.create(&context, "MidiInput_0"));
    ASSERT_NE(device(module.get()), nullptr);
    EXPECT_EQ(device(module.get())->index, keys);
    EXPECT_EQ(device(module.get())->hasSource, 1);
    EXPECT_EQ(device(module.get())->hasDestination, 0);
    EXPECT_EQ(device(module.get())->direction, 0);
    EXPECT_EQ(module->getContext(), &context);
    EXPECT_EQ(dm().getMIDIDevice(keys)->device, module.get());
    EXPECT_EQ(lastRequestedName(), "Keys");

    log.clear();
    // An unknown number and a wrong letter case both give null without a log line, as identifiers
    // must match exactly.
    EXPECT_EQ(f.create(&context, "MidiInput_7"), nullptr);
    EXPECT_EQ(f.create(&context, "midiinput_0"), nullptr);
    EXPECT_TRUE(log.messages().empty());

    // Held: every route refuses, none falls back to the alternate name.
    dm().markDeviceAllocated(&context, keys);
    log.clear();
    EXPECT_EQ(f.create(&context, "MidiInput_0"), nullptr);
    EXPECT_TRUE(log.containsError("device not available, already there?"));
    EXPECT_EQ(f.createDeviceByName(&context, "Keys", "MidiInput_4"), nullptr);
    EXPECT_TRUE(log.containsError("found MIDI Device with name: Keys but it is not available"));
    log.clear();
    // createDevice refuses a held port silently, while the other two routes log an error.
    EXPECT_EQ(f.createDevice(&context, "Keys", "MidiInput_4", 1), nullptr);
    EXPECT_TRUE(log.messages().empty());

    // Without the driver's module class nothing is made.
    MIDIDeviceFactory::setDeviceMaker(nullptr);
    // MidiOutput_0 exists and is not held, so the absent maker is what stops it. SetUp installs
    // the maker again for the next test.
    EXPECT_EQ(f.create(&context, "MidiOutput_0"), nullptr);
    EXPECT_TRUE(log.containsError("MIDIDeviceFactory: no MIDI device module available for MidiOutput_0"));
}

TEST_F(MIDIDeviceFactoryTest, SavedPortsAreFoundByNameTypePrefixAndAlternateName) {
    MIDIDeviceFactory& f = factory();
    struct Case {
        const char* name;
        const char* savedType;
        const char* made;  // empty: none
        const char* error;
    };
    // The saved type counts by its prefix: Keys with MidiOutput_9 matches MidiOutput_1. With
    // MidiVirtual_2 the name alone decides. SlaveDuplex_0 gives no prefix either, so its error
    // line ends with an empty type.
    const Case cases[] = {
        {"Keys", "MidiInput_9", "MidiInput_0", ""},     // the number takes no part
        {"Keys", "MidiOutput_9", "MidiOutput_1", ""},   // same name, other direction
        {"Keys", "MidiVirtual_2", "MidiInput_0", ""},   // no prefix: first in map order
        {"Vorbel", "MidiVirtual_5", "MidiVirtual_0", ""},
        {"Synth(out)", "MidiOutput_4", "MidiOutput_0", ""},
        {"Vorbel", "MidiOutput_0", "", "No MIDI device found for name: Vorbel and type: MidiOutput_"},
        {"Gone", "MidiInput_0", "", "No MIDI device found for name: Gone and type: MidiInput_"},
        {"Gone", "SlaveDuplex_0", "", "No MIDI device found for name: Gone and type: "},
    };
    for (const Case& c : cases) {
        log.clear();
        context.events.clear();
        std::unique_ptr<Vorbel> module(f.createDeviceByName(&context, c.name, c.savedType));
        if (c.made[0] == '\0') {
            EXPECT_EQ(module, nullptr) << c.name << " " << c.savedType;
            EXPECT_TRUE(log.containsError(c.error)) << c.error;
            continue;
        }
        ASSERT_NE(module, nullptr) << c.name << " " << c.savedType;
        EXPECT_EQ(module->getTypeId(), c.made);
        // Found by its alternate name, the module takes the current name.
        EXPECT_EQ(lastRequestedName(), std::string(c.name) == "Synth(out)" ? "Synth" : c.name);
    }
}

TEST_F(MIDIDeviceFactoryTest, SavedVirtualPortsAreFoundByDirection) {
    MIDIDeviceFactory& f = factory();
    // The last argument picks the direction, whatever number was saved: 0 gives the virtual
    // output, 2 the virtual input. This is not the numbering findSavedDevice reports below, where
    // the output is 1.
    std::unique_ptr<Vorbel> output(f.createDevice(&context, "Vorbel", "MidiVirtual_0", 0));
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->getTypeId(), "MidiVirtual_1");
    std::unique_ptr<Vorbel> input(f.createDevice(&context, "Vorbel", "MidiVirtual_1", 2));
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->getTypeId(), "MidiVirtual_0");
    EXPECT_EQ(f.createDevice(&context, "Vorbel", "MidiInput_0", 0), nullptr);  // prefix matches nothing
    dm().markDeviceAllocated(&context, virtualOut);
    // With the output held, the input of the same name is not used in its place.
    EXPECT_EQ(f.createDevice(&context, "Vorbel", "MidiVirtual_0", 0), nullptr);

    // The starting values differ from the expected results, so that the writes show. The lookup
    // that fails further down must leave both variables untouched.
    bool available = true;
    std::int32_t direction = -1;
    EXPECT_TRUE(f.findSavedDevice("MidiVirtual_1", available, direction));
    EXPECT_FALSE(available);
    EXPECT_EQ(direction, 1);
    available = true;
    direction = -1;
    EXPECT_FALSE(f.findSavedDevice("MidiVirtual_7", available, direction));
    EXPECT_TRUE(available);
    EXPECT_EQ(direction, -1);
}

TEST_F(MIDIDeviceFactoryTest, TheRootFactoryReachesPortsByName) {
    factory();
    // Both root calls end in the MIDI device factory and ignore the saved number. A port made this
    // way is reported to listeners as created, like a built-in type.
    std::unique_ptr<Vorbel> module(Factory::get()->newDeviceInstanceByName(&context, "Synth", "MidiOutput_3", ""));
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->getTypeId(), "MidiOutput_0");
    ASSERT_EQ(listener.kinds(), std::vector<std::string>{"created"});
    module.reset(Factory::get()->newDeviceInstance(&context, "Vorbel", "MidiVirtual_9", "", 1));
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->getTypeId(), "MidiVirtual_0");
}

TEST_F(MIDIDeviceFactoryTest, PortsThatComeGoAndChangeNameKeepTheRegistryInStep) {
    MIDIDeviceFactory& f = factory();
    // A port that comes back gets a new number.
    midi().removeEndpoint(keys);
    EXPECT_TRUE(dm().removeMIDIDevice(keys));
    const std::int32_t back = midi().createEndpoint("Keys", true, false, "usb");
    dm().addMIDIDevice(back);
    ASSERT_EQ(listener.kinds(), (std::vector<std::string>{"removed", "added"}));
    EXPECT_EQ(listener.calls[0].list[0].typeId, "MidiInput_0");
    EXPECT_EQ(listener.calls[1].list[0].typeId, "MidiInput_1");
    // The alternate name now leads to the index of the port that came back, not to the one that
    // was removed.
    EXPECT_EQ(f.getAlternateNames().at("Keys(in)"), back);

    // A new name keeps the type identifier: one removal and one addition.
    listener.calls.clear();
    dm().renameMIDIDevice(synth, "Piano");
    // The removal must come before the addition: both records carry MidiOutput_0, and a listener
    // working in the other order would drop the new one.
    ASSERT_EQ(listener.kinds(), (std::vector<std::string>{"removed", "added"}));
    const VorbelInfo renamed = listener.calls[1].list[0];
    EXPECT_EQ(renamed.typeId, "MidiOutput_0");
    EXPECT_EQ(renamed.displayName, "Piano");
    EXPECT_EQ(renamed.path, "MIDI Devices\tOutput\tPiano");
    EXPECT_EQ(renamed.altName, "Synth(out)");  // read before the record changed
    std::unique_ptr<Vorbel> module(f.createDeviceByName(&context, "Piano", "MidiOutput_0"));
    EXPECT_NE(module, nullptr);

    // After clear, an alternate name leads nowhere.
    f.clear();
    log.clear();
    // Before clear this name led to the port that came back, as checked above. Now both the
    // alternate names and the entries are gone.
    EXPECT_EQ(f.createDeviceByName(&context, "Keys(in)", "MidiInput_1"), nullptr);
    EXPECT_TRUE(log.containsError("No MIDI device found for name: Keys(in) and type: MidiInput_"));
    EXPECT_TRUE(entries().empty());
}

TEST_F(MIDIDeviceFactoryTest, ChangesBeforeTheRootFactoryWaitForIt) {
    dm().enumerateDevices();
    // Here get builds the MIDI device factory on its own. With no root factory to tell, added and
    // removed ports are kept in the pending lists.
    MIDIDeviceFactory* f = MIDIDeviceFactory::get();
    ASSERT_NE(f, nullptr);
    const std::int32_t late = midi().createEndpoint("Late", true, false, "usb");
    dm().addMIDIDevice(late);
    midi().removeEndpoint(synth);
    dm().removeMIDIDevice(synth);
    dm().renameMIDIDevice(keys, "Ignored");  // no pending list for names
    EXPECT_EQ(f->getPendingAdded().size(), 1u);
    EXPECT_EQ(f->getPendingRemoved().size(), 1u);

    // Building the root factory adopts the existing MIDI device factory and works off its pending
    // lists, so late is listed and synth is not.
    Factory& root = *Factory::get();
    EXPECT_EQ(root.getSubFactory(FactorySlot::MIDIDevice), f);
    EXPECT_TRUE(f->getPendingAdded().empty());
    EXPECT_TRUE(f->getPendingRemoved().empty());
    std::vector<VorbelInfo> all;
    root.getList(all);
    auto has = [&](const std::string& id) {
        return std::any_of(all.begin(), all.end(), [&](auto& e) { return e.typeId == id; });
    };
    // Keys holds number 0, so Late is MidiInput_1. MidiOutput_0 was Synth, and its number is not
    // passed on to the Keys output.
    EXPECT_TRUE(has("MidiInput_1"));
    EXPECT_FALSE(has("MidiOutput_0"));
    // The name change before the root factory existed is not in the registry.
    EXPECT_TRUE(std::any_of(all.begin(), all.end(),
                            [](auto& e) { return e.typeId == "MidiInput_0" && e.displayName == "Keys"; }));
}

} // namespace midi_device_factory_test
} // namespace kestro
