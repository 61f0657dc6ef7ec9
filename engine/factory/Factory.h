#pragma once

#include "engine/factory/AliasTarget.h"
#include "engine/factory/VorbelInfo.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kestro {

class FactoryListener;
class Vorbel;
class VorbelContext;
class VorbelFactory;

// The places of the sub-factories, in construction order.
enum class FactorySlot {
    Builtin,       // BasicVorbelsFactory
    VST,           // hosted VST2 plug-ins
    AU,            // hosted Audio Units
    VST3,          // hosted VST3 plug-ins
    MIDIDevice,    // MIDIDeviceFactory
    ReWireDevice,  // ReWireDeviceFactory
    PluginDevice,  // PluginDeviceFactory, the host-device module
    Group,         // the group library
    PluginBundle,  // bundles of the system's own plug-in interface
};

// How a subsystem supplies the sub-factory of its slot (VST, AU, VST3, Group
// or PluginBundle). Without a provider the slot holds an EmptyFactory.
struct SubFactoryProvider {
    // Builds the sub-factory, scans included; called once by the Factory's
    // constructor.
    std::function<VorbelFactory*()> create;
    // Deletes it at the Factory's destruction. Empty: the Factory calls clear
    // and deletes it. A singleton sub-factory releases its holder here.
    std::function<void(VorbelFactory*)> destroy;
    // The sub-factory's alias rows, asked for at construction and after each
    // rescan (VST and AU only).
    std::function<AliasMap(VorbelFactory*)> aliases;
};

// The one place where modules come into being by type identifier. It owns
// every sub-factory, keeps the registry of the types they offer (owners:
// record to sub-factory, in lessString order, which getList shows; typeIndex:
// type identifier to the record used for creation), the table of legacy
// identifiers, and tells its listeners about every registry change and every
// module it creates.
//
// Process-wide singleton built on first use (the application's start-up, as
// its last step). GUI thread only: it takes no lock and is not safe for
// concurrent use. A module it returns belongs to the caller until it joins a
// group.
class Factory {
public:
    static constexpr const char* kOfflineRefusal = "This vorbel cannot be used in offline mode";

    // Builds the Factory on first use; null while its constructor runs.
    static Factory* get();
    // The Factory once it is complete; never builds it.
    static Factory* getIfConstructed();
    // Shutdown and tests: deletes the Factory (and its sub-factories) and
    // clears the holder, so a later get() builds a new one.
    static void release();

    // Before the Factory is built: the sub-factory of a subsystem's slot.
    // Refused (false, error line) for the slots the Factory fills itself.
    static bool setProvider(FactorySlot slot, SubFactoryProvider provider);
    static void clearProviders();

    Factory(const Factory&) = delete;
    Factory& operator=(const Factory&) = delete;

    // --- creation ----------------------------------------------------------------------
    // A new module of typeId for context, or null when its sub-factory could
    // not make it. A saved uid that another module holds is replaced by a
    // fresh one; an empty uid keeps the module's own. An identifier nobody
    // knows yields an UnknownVorbel keeping it. Throws InstantiationException
    // (kOfflineRefusal) when the instance renders offline and the module may
    // not; other exceptions of the sub-factory pass through.
    Vorbel* newInstance(VorbelContext* context, const std::string& typeId, const std::string& uid);
    // Re-create a saved device module by its device name: first the entry
    // whose display name is deviceName, then the one whose alternate name is.
    // Null when neither gives a module.
    Vorbel* newDeviceInstance(VorbelContext* context, const std::string& deviceName, const std::string& typeId,
                              const std::string& uid, std::int32_t hint);
    Vorbel* newDeviceInstanceByName(VorbelContext* context, const std::string& deviceName,
                                    const std::string& typeId, const std::string& uid);
    // A placeholder for typeId; needs no Factory.
    static Vorbel* newUnknownInstance(VorbelContext* context, const std::string& typeId, const std::string& uid);

    // --- registry ------------------------------------------------------------------------
    // Appends every registered record in lessString order.
    void getList(std::vector<VorbelInfo>& list);
    // Registers (or re-registers) one record under f and tells the listeners.
    // The group library never takes a type id (or legacy id) another
    // sub-factory holds: refused with an error line, nobody told.
    void addType(VorbelFactory* f, const VorbelInfo& info);
    // Unregisters one record; the listeners are told even when it was not
    // registered. With f, a record another sub-factory holds stays.
    void removeType(const VorbelInfo& info, VorbelFactory* f = nullptr);
    // Every record of f registered again / removed, with one listener call.
    void addFactoryTypes(VorbelFactory* f);
    void removeFactoryTypes(VorbelFactory* f);
    // The rescan commands of the main window.
    void rebuildPluginFactories();
    void rebuildGroups();
    void updateFactories();

    // Held in registration order, once each; not owned.
    void addListener(FactoryListener* listener);
    void removeListener(FactoryListener* listener);

    // --- inspection ----------------------------------------------------------------------
    VorbelFactory* getSubFactory(FactorySlot slot) const;
    const AliasMap& getAliases() const { return aliases; }
    std::size_t getTypeCount() const { return typeIndex.size(); }

private:
    struct SubFactory {
        FactorySlot slot;
        VorbelFactory* factory;
        std::function<void(VorbelFactory*)> destroy;
        std::function<AliasMap(VorbelFactory*)> aliases;
    };
    using Walk = std::function<Vorbel*(VorbelFactory*)>;

    Factory();
    ~Factory();

    void build();
    void teardown();
    void append(FactorySlot slot, VorbelFactory* f, std::function<void(VorbelFactory*)> destroy = {},
                std::function<AliasMap(VorbelFactory*)> aliasRows = {});
    // The provider's sub-factory, or an EmptyFactory; appended.
    VorbelFactory* buildProvided(FactorySlot slot);
    void copyAliases(const AliasMap& rows);
    void addFactory(VorbelFactory* f);
    void applyListChanges(VorbelFactory* f, const std::vector<VorbelInfo>& oldList,
                          const std::vector<VorbelInfo>& newList);
    void rescan(const SubFactory& sub, const std::function<void(VorbelFactory*)>& operation, bool refreshAliases);
    VorbelFactory* ownerOf(const VorbelInfo& info) const;
    // True, with an error line, when f is the group library and another
    // sub-factory holds info's type id.
    bool refusesType(VorbelFactory* f, const VorbelInfo& info) const;
    // Forgets info's record where f (or, without f, anyone) holds it.
    void forgetType(const VorbelInfo& info, VorbelFactory* f);
    Vorbel* deviceWalk(const std::string& deviceName, const Walk& create) const;
    void tellAdded(std::vector<VorbelInfo>& list);
    void tellRemoved(std::vector<VorbelInfo>& list);
    void tellCreated(Vorbel* module);
    static std::string freeUID(const std::string& uid);
    static void applyUID(Vorbel* module, const std::string& uid);

    std::map<VorbelInfo, VorbelFactory*, VorbelInfoLess> owners;
    std::map<std::string, VorbelInfo> typeIndex;
    AliasMap aliases;
    std::vector<SubFactory> subFactories;
    std::vector<FactoryListener*> listeners;
};

} // namespace kestro
