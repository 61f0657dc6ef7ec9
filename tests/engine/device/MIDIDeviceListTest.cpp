/*
 * These tests follow MIDI endpoints from a simulated system into the DeviceManager's records and
 * on to the factory's palette. The index returned by createEndpoint() is the key for each later
 * call about that device. Names are made unique separately for inputs and outputs, and adding,
 * removing or renaming a device is passed on to the factory, whose listener records it. Devices
 * can also meet modules: a running one is stopped or told of a new name, and a placeholder waiting
 * for an absent port is replaced. Tests that look at palette entries call start() first.
 */
#include "engine/device/DeviceManager.h"

#include "engine/device/MIDIDeviceRecord.h"
#include "engine/module/UnknownVorbel.h"
#include "tests/fixtures/FactoryFixture.h"
#include "tests/fixtures/TestMIDIDevice.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kestro {
namespace midi_device_list_test {

using test::TestMIDIDevice;

// A placeholder as the layout reader leaves it for an absent MIDI port: its
// type name is the saved device name.
class WaitingPlaceholder : public UnknownVorbel {
public:
    // The base class receives the saved type, whose prefix tells input from output. The type name
    // is then overwritten with the device name, which is what the pending lists hold under the
    // UID.
    WaitingPlaceholder(const std::string& missingType, const std::string& deviceName, const std::string& id)
        : UnknownVorbel(missingType) {
        typeName = deviceName;
        setUID(id);
    }
};

// Adds a MIDI maker and a recording listener to the factory fixture, so no test needs real ports.
class MIDIDeviceListTest : public test::FactoryFixture {
protected:
    void SetUp() override {
        FactoryFixture::SetUp();
        // Entries must create TestMIDIDevice modules, so the maker is set before a test builds the
        // factory or asks it for an instance.
        MIDIDeviceFactory::setDeviceMaker(&TestMIDIDevice::make);
    }
    // The application's start-up order: the lists, then the factories.
    Factory& start() {
        // The listener joins after the factory is built, so entries for endpoints that existed at
        // start-up are not among its calls.
        Factory& factory = buildFactory();
        factory.addListener(&listener);
        return factory;
    }
    MIDIDeviceRecord& record(std::int32_t index) {
        MIDIDeviceRecord* r = dm().getMIDIDevice(index);
        EXPECT_NE(r, nullptr) << index;
        return *r;
    }

    test::RecordingFactoryListener listener;
};

// A name clash is settled within one direction. The second input "Port" becomes "Port_1", while
// the output keeps "Port" because no other output has that name.
TEST_F(MIDIDeviceListTest, NamesAreUniqueWithinOneDirection) {
    const std::int32_t a = midi().createEndpoint("Port", true, false);
    const std::int32_t b = midi().createEndpoint("Port", true, false);
    const std::int32_t c = midi().createEndpoint("Port", false, true, "usb");
    // An endpoint that is neither input nor output still gets a record. It is logged as strange
    // and filed under direction 0, the value inputs have.
    const std::int32_t odd = midi().createEndpoint("Odd", false, false, "usb");
    dm().enumerateDevices();

    const struct {
        // Direction is 0 for an input and 1 for an output, matching the "(in)" and "(out)" of the
        // labelled name.
        std::int32_t index;
        const char* name;
        const char* labelled;
        std::int32_t direction;
    } expected[] = {{a, "Port", "Port(in)", 0}, {b, "Port_1", "Port_1(in)", 0}, {c, "Port", "Port(out)", 1}};
    for (const auto& e : expected) {
        EXPECT_EQ(record(e.index).displayName, e.name);
        EXPECT_EQ(record(e.index).registeredName, e.name);
        EXPECT_EQ(record(e.index).labelledName, e.labelled);
        EXPECT_EQ(record(e.index).direction, e.direction);
        EXPECT_TRUE(record(e.index).deallocated);
        EXPECT_TRUE(record(e.index).working);
    }
    EXPECT_EQ(record(odd).direction, 0);
    EXPECT_EQ(record(c).interfaceName, "usb");

    for (const char* line : {"Now enumerating MIDI Devices...", "MIDI_0 interf:*virtual* Port input",
                             "MIDI_1 interf:*virtual* Port_1 input", "MIDI_2 interf:*usb* Port output",
                             "MIDI_3 interf:*usb*  device is VERY strange", "Now enumerating Plugin Devices...",
                             "Plugin_0 Vorbel Plugin", "Plugin_1 Vorbel Plugin (with latency and tail time inputs)"})
        EXPECT_TRUE(log.contains(line)) << line;
    EXPECT_EQ(log.count(std::string(79, '-')), 2u);

    std::vector<MIDIDeviceRecord*> all;
    dm().getMIDIDevices(all);
    ASSERT_EQ(all.size(), 4u);
    // Records come back in index order, and each carries the index of its endpoint as its key.
    EXPECT_EQ(all[3]->deviceIndexKey, odd);

    // Enumerating again starts from scratch.
    dm().enumerateDevices();
    // Had the old records survived, this endpoint would have clashed with its own former name.
    EXPECT_EQ(record(b).displayName, "Port_1");
}

TEST_F(MIDIDeviceListTest, AddedDevicesBecomePaletteEntries) {
    start();
    // No endpoint has index 42, so the call logs an error and must leave no record behind.
    dm().addMIDIDevice(42);
    EXPECT_TRUE(log.containsError("addMIDIDevice new device info for : 42"));
    EXPECT_EQ(dm().getMIDIDevice(42), nullptr);

    // Input and output share the name "Bus" on purpose: neither gets a suffix, and the path and
    // the label keep them apart.
    const std::int32_t out = midi().createEndpoint("Bus", false, true);
    dm().addMIDIDevice(out);
    const std::int32_t in = midi().createEndpoint("Bus", true, false);
    dm().addMIDIDevice(in);
    // The last argument makes the endpoint one that does not work.
    const std::int32_t broken = midi().createEndpoint("Broken", true, false, "usb", false);
    dm().addMIDIDevice(broken);
    EXPECT_TRUE(log.contains("addMIDIDevice : " + std::to_string(out)));

    // Three endpoints were added but two calls are expected, since the broken one is not
    // announced.
    ASSERT_EQ(listener.kinds(), (std::vector<std::string>{"added", "added"}));
    const VorbelInfo& first = listener.calls[0].list[0];
    // Endpoints with no interface given count as virtual, and their number runs on across
    // directions: the output takes 0 and the input 1.
    EXPECT_EQ(first.typeId, "MidiVirtual_0");
    EXPECT_EQ(first.path, "MIDI Devices\tOutput\tBus");
    EXPECT_EQ(first.altName, "Bus(out)");
    EXPECT_EQ(listener.calls[1].list[0].typeId, "MidiVirtual_1");
    EXPECT_EQ(listener.calls[1].list[0].path, "MIDI Devices\tInput\tBus");
    EXPECT_FALSE(record(broken).working);  // a record, but no entry

    // The same endpoint reported twice keeps its name.
    dm().addMIDIDevice(in);
    EXPECT_EQ(record(in).displayName, "Bus");
}

TEST_F(MIDIDeviceListTest, ARemovedDeviceStopsItsModuleAndFreesItsName) {
    const std::int32_t port = midi().createEndpoint("Port", true, false);
    start();
    // The test owns the module. Removing the device must therefore deactivate it and not delete
    // it.
    std::unique_ptr<Vorbel> module(Factory::get()->newInstance(&context, "MidiVirtual_0", ""));
    ASSERT_NE(module, nullptr);
    dm().markDeviceAllocated(&context, port);
    EXPECT_FALSE(record(port).deallocated);
    // Both recorders are emptied so that the counts below belong to the removal alone.
    context.events.clear();
    listener.calls.clear();

    midi().removeEndpoint(port);
    EXPECT_TRUE(dm().removeMIDIDevice(port));
    EXPECT_FALSE(module->isActive());
    EXPECT_EQ(context.countOf(RedrawRequest), 1u);
    EXPECT_EQ(dm().getMIDIDevice(port), nullptr);
    ASSERT_EQ(listener.kinds(), std::vector<std::string>{"removed"});
    EXPECT_TRUE(log.contains("removeMIDIDevice : " + std::to_string(port)));
    // The record is gone after the first call, so a second removal has nothing to do and says so.
    EXPECT_FALSE(dm().removeMIDIDevice(port));

    // A new endpoint under the old name gets plain "Port"; a leftover record would have forced
    // "Port_1".
    const std::int32_t again = midi().createEndpoint("Port", true, false);
    dm().addMIDIDevice(again);
    EXPECT_EQ(record(again).displayName, "Port");
}

TEST_F(MIDIDeviceListTest, ARenamedDeviceGetsAUniqueNameWhileItsEntryShowsTheRequestedOne) {
    const std::int32_t port = midi().createEndpoint("Port", true, false, "usb");
    // Occupies the name the rename will ask for, which forces the suffix.
    midi().createEndpoint("Taken", true, false, "usb");
    start();
    // A module must exist for the rename to have someone to notify.
    std::unique_ptr<Vorbel> module(Factory::get()->newInstance(&context, "MidiInput_0", ""));
    dm().markDeviceAllocated(&context, port);
    listener.calls.clear();
    context.events.clear();

    dm().renameMIDIDevice(port, "Taken");
    EXPECT_EQ(record(port).displayName, "Taken_1");
    EXPECT_EQ(record(port).registeredName, "Taken_1");
    EXPECT_EQ(record(port).labelledName, "Taken_1(in)");
    EXPECT_EQ(lastRequestedName(), "Taken");  // the module asks for the requested name
    // The palette has no rename step: the entry is removed and added again under the same type id,
    // so modules of that type still match.
    ASSERT_EQ(listener.kinds(), (std::vector<std::string>{"removed", "added"}));
    EXPECT_EQ(listener.calls[1].list[0].typeId, "MidiInput_0");
    EXPECT_EQ(listener.calls[1].list[0].displayName, "Taken");

    // The old name is free in that direction again.
    const std::int32_t other = midi().createEndpoint("Port", true, false, "usb");
    dm().addMIDIDevice(other);
    EXPECT_EQ(record(other).displayName, "Port");
}

TEST_F(MIDIDeviceListTest, AnAddedDeviceReplacesThePlaceholderWaitingForIt) {
    start();
    // The last waiting placeholder in UID order is replaced.
    auto first = std::make_unique<WaitingPlaceholder>("MidiOutput_3", "Synth", "UID_a");
    auto second = std::make_unique<WaitingPlaceholder>("MidiOutput_3", "Synth", "UID_b");
    auto input = std::make_unique<WaitingPlaceholder>("MidiInput_1", "Synth", "UID_c");
    // The casts give the list a single element type; the three unique_ptrs keep ownership.
    for (UnknownVorbel* p : {static_cast<UnknownVorbel*>(first.get()), static_cast<UnknownVorbel*>(second.get()),
                             static_cast<UnknownVorbel*>(input.get())})
        p->init(&context, nullptr);
    EXPECT_EQ(dm().getPendingOutputs().size(), 2u);
    EXPECT_EQ(dm().getPendingInputs().at("UID_c"), "Synth");
    context.events.clear();

    const std::int32_t synth = midi().createEndpoint("Synth", false, true, "usb");
    dm().addMIDIDevice(synth);
    // Two placeholders match, yet one replacement is sent.
    ASSERT_EQ(context.countOf(ReplaceModule), 1u);
    const InstanceEvent& event = context.events.back();
    EXPECT_STREQ(event.uid, "UID_b");
    // The match goes by device name and not by saved type: "MidiOutput_3" was saved, but the
    // device is number 0 among the outputs now.
    EXPECT_STREQ(event.payload.text, "MidiOutput_0");
    EXPECT_EQ(dm().getPendingOutputs().count("UID_b"), 0u);
    EXPECT_EQ(dm().getPendingOutputs().count("UID_a"), 1u);
    // The input placeholder has the same device name and still waits, because an output arrived.
    EXPECT_EQ(dm().getPendingInputs().count("UID_c"), 1u);

    // A placeholder that goes away stops waiting.
    first.reset();
    input.reset();
    EXPECT_TRUE(dm().getPendingOutputs().empty());
    EXPECT_TRUE(dm().getPendingInputs().empty());
}

TEST_F(MIDIDeviceListTest, DevicesAreMarkedAsTheirModulesTakeAndReleaseThem) {
    const std::int32_t synth = midi().createEndpoint("Synth", false, true);
    dm().enumerateDevices();
    // Built directly with the endpoint's index, without the factory, so the test itself tells the
    // manager about each step.
    TestMIDIDevice module("MidiVirtual_0", synth, 0, 1, 1);
    dm().setMIDIDevice(synth, &module);
    EXPECT_EQ(record(synth).device, &module);
    dm().markDeviceAllocated(&context, synth);
    EXPECT_FALSE(record(synth).deallocated);
    // Deallocating resets the flag and also drops the record's module pointer, so no stale pointer
    // stays behind.
    dm().markDeviceDeallocated(&context, synth);
    EXPECT_TRUE(log.contains("DeviceManager: Synth was deallocated"));
    EXPECT_TRUE(record(synth).deallocated);
    EXPECT_EQ(record(synth).device, nullptr);

    // With a null context both calls report their assertion and leave the record as it was.
    dm().markDeviceAllocated(nullptr, synth);
    dm().markDeviceDeallocated(nullptr, synth);
    EXPECT_TRUE(log.containsError("DeviceManager ASSERT failed 780"));
    EXPECT_TRUE(log.containsError("DeviceManager ASSERT failed 786"));
    EXPECT_TRUE(record(synth).deallocated);
    // Unknown indices are ignored.
    dm().markDeviceAllocated(&context, 99);
    dm().setMIDIDevice(99, nullptr);
}

} // namespace midi_device_list_test
} // namespace kestro
