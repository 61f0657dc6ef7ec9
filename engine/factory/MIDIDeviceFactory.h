#pragma once

#include "engine/factory/VorbelFactory.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kestro {

struct MIDIDeviceRecord;

// Constructs the module of one MIDI port: the MIDI driver binds it (see
// MIDIDeviceFactory::setDeviceMaker). The module sets typeId as its type
// identifier, takes the port's name as its display name and has one MIDI
// output when hasSource is 1 and one MIDI input when hasDestination is 1.
using MIDIDeviceMaker = Vorbel* (*)(const std::string& typeId, std::int32_t deviceIndex, std::int32_t hasSource,
                                    std::int32_t hasDestination, std::int32_t direction);

// The sub-factory with one module type per listed MIDI port of the
// DeviceManager: "MidiInput_<n>", "MidiOutput_<n>" or, for the system's own
// virtual ports, "MidiVirtual_<n>", numbered in the order the ports are
// found (a port that comes back gets a new number). Because those numbers
// change between runs, a saved port module is re-created by its device name
// (createDeviceByName, createDevice), also through the port's alternate
// name, the name followed by "(in)" or "(out)".
//
// Process-wide singleton made on first use; the Factory deletes it through
// release() without calling clear. GUI thread only, no lock.
class MIDIDeviceFactory : public VorbelFactory {
public:
    // Builds the factory on first use; null while its constructor runs.
    static MIDIDeviceFactory* get();
    // The factory once it is complete; never builds it.
    static MIDIDeviceFactory* getIfConstructed();
    // Shutdown and tests: deletes the factory and clears its holder.
    static void release();
    // Any time; null makes device creation fail with an error line.
    static void setDeviceMaker(MIDIDeviceMaker maker);

    MIDIDeviceFactory(const MIDIDeviceFactory&) = delete;
    MIDIDeviceFactory& operator=(const MIDIDeviceFactory&) = delete;

    // Appends every entry in lessString order.
    void getList(std::vector<VorbelInfo>& list) override;
    // The module of the port of exactly typeId; null when there is none
    // (silently) or when the port is held (error line).
    Vorbel* create(VorbelContext* context, const std::string& typeId) override;
    // The port by its saved name and the type prefix ("MidiInput_" or
    // "MidiOutput_") of the saved typeId, else by alternate name.
    Vorbel* createDeviceByName(VorbelContext* context, const std::string& deviceName,
                               const std::string& typeId) override;
    // The port by its saved name, type prefix ("MidiVirtual_" too) and
    // direction: hint is the saved module's MIDI output count, not 0 for an
    // input port. Logs nothing.
    Vorbel* createDevice(VorbelContext* context, const std::string& deviceName, const std::string& typeId,
                         std::int32_t hint) override;
    // Empties the entries only; alternate names, counters and pending lists stay.
    void clear() override;

    // The layout reader's check of a saved virtual port: true, with the
    // port's availability and direction, when an entry has exactly typeId.
    bool findSavedDevice(const std::string& typeId, bool& available, std::int32_t& direction);

    // Called by the DeviceManager. A port came up: a listed one gets an
    // entry, registered with the Factory when it is complete and kept in
    // the pending list otherwise; answers the new type identifier (empty
    // when none).
    std::string addDeviceEntry(const MIDIDeviceRecord& record);
    // A port went away: its entry and alternate names go.
    void removeDeviceEntries(std::int32_t deviceIndex);
    // A port got a new name (before the record's names change): its entry is
    // registered again under the same type identifier. Nothing while the
    // Factory is not complete.
    void renameDeviceEntry(std::int32_t deviceIndex, const std::string& name);

    // Emptied by the Factory's constructor.
    std::vector<VorbelInfo>& getPendingAdded() { return pendingAdded; }
    std::vector<VorbelInfo>& getPendingRemoved() { return pendingRemoved; }
    const std::map<std::string, std::int32_t>& getAlternateNames() const { return alternateNames; }

private:
    MIDIDeviceFactory();
    ~MIDIDeviceFactory() override;

    // The entry of the record by the naming rules, inserted with its
    // alternate name; advances the counter it used.
    VorbelInfo insertEntry(const MIDIDeviceRecord& record);
    const VorbelInfo* findByTypeId(const std::string& typeId) const;
    const VorbelInfo* findByIndex(std::int32_t deviceIndex) const;
    void forgetAlternateNames(std::int32_t deviceIndex);
    Vorbel* makeModule(VorbelContext* context, const VorbelInfo& entry, const MIDIDeviceRecord& record);

    std::map<VorbelInfo, std::int32_t, VorbelInfoLess> entries;
    std::map<std::string, std::int32_t> alternateNames;
    std::int32_t inputCounter = 0;
    std::int32_t outputCounter = 0;
    std::int32_t virtualCounter = 0;  // shared by virtual inputs and outputs
    std::vector<VorbelInfo> pendingAdded;
    std::vector<VorbelInfo> pendingRemoved;
};

} // namespace kestro
