// The root factory: its singleton holder, its construction in the fixed
// order of the sub-factories, its destruction and the registry operations.
// Module creation is in FactoryCreation.cpp.

#include "engine/factory/Factory.h"

#include "engine/device/DeviceManager.h"
#include "engine/factory/BasicVorbelsFactory.h"
#include "engine/factory/EmptyFactory.h"
#include "engine/factory/FactoryListener.h"
#include "engine/factory/MIDIDeviceFactory.h"
#include "engine/factory/PluginDeviceFactory.h"
#include "engine/factory/ReWireDeviceFactory.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <set>

namespace kestro {

namespace {

// The singleton holder: pointer, creation started, constructed.
Factory* theFactory = nullptr;
// Set before the constructor starts and cleared only by a failed construction or by release. While
// it is true and theFactory is still null, get returns null instead of starting a second
// construction.
bool creationStarted = false;
// Becomes true only after the constructor has returned, which is what getIfConstructed goes by.
bool constructed = false;

// The table is created at the first call, so a provider can be registered during static
// initialisation whatever the order. It is separate from the singleton: release leaves it as it
// is, and a Factory built afterwards uses the same providers until clearProviders empties it.
std::map<FactorySlot, SubFactoryProvider>& providers() {
    static std::map<FactorySlot, SubFactoryProvider> table;
    return table;
}

// The remaining four slots (Builtin, MIDIDevice, ReWireDevice, PluginDevice) are filled directly
// in build, so setProvider turns them down.
bool isProvidedSlot(FactorySlot slot) {
    return slot == FactorySlot::VST || slot == FactorySlot::AU || slot == FactorySlot::VST3 ||
           slot == FactorySlot::Group || slot == FactorySlot::PluginBundle;
}

// The provided slots without Group. The rescan commands use it to pick their sub-factories; groups
// have their own rebuild command.
bool isPluginSlot(FactorySlot slot) {
    return slot == FactorySlot::VST || slot == FactorySlot::AU || slot == FactorySlot::VST3 ||
           slot == FactorySlot::PluginBundle;
}

} // namespace

// --- singleton ------------------------------------------------------------------------------

Factory* Factory::get() {
    // Code that runs inside the constructor, such as a sub-factory's scan, may call get again.
    // theFactory is assigned only once the constructor returns, so the flag is what stops such a
    // call from recursing.
    if (!theFactory && !creationStarted) {
        creationStarted = true;
        try {
            theFactory = new Factory();
        } catch (...) {
            // With the flag cleared, a later get tries the construction again; left set, every
            // later call would return null until release.
            creationStarted = false;
            throw;
        }
        constructed = true;
    }
    return theFactory;
}

Factory* Factory::getIfConstructed() { return constructed ? theFactory : nullptr; }

// Does no harm when no Factory exists, since deleting null is a no-op and the flags are simply
// reset.
void Factory::release() {
    delete theFactory;
    theFactory = nullptr;
    creationStarted = false;
    constructed = false;
}

bool Factory::setProvider(FactorySlot slot, SubFactoryProvider provider) {
    if (!isProvidedSlot(slot) || !provider.create) {
        TraceLog::errorf("Factory::setProvider: slot %d cannot be provided", static_cast<int>(slot));
        return false;
    }
    // A second provider for the same slot replaces the first. The table is read only in
    // buildProvided, so a provider set after construction has no effect until release and a new
    // get.
    providers()[slot] = std::move(provider);
    return true;
}

void Factory::clearProviders() { providers().clear(); }

// --- construction and destruction ---------------------------------------------------------

Factory::Factory() {
    try {
        build();
    } catch (...) {
        // The destructor does not run for a failed constructor.
        teardown();
        throw;
    }
}

Factory::~Factory() { teardown(); }

// The order decides who wins a contested type identifier: addFactory keeps the first record it
// meets, so built-in modules come before plug-ins. Each sub-factory is appended before it is asked
// for anything, so teardown still frees it if a later step throws.
void Factory::build() {
    TraceLog::info("Factory init");
    auto* builtin = new BasicVorbelsFactory();
    append(FactorySlot::Builtin, builtin);
    addFactory(builtin);
    // These rows go in first, so an alias row of a VST or AU provider with the same legacy
    // identifier replaces the built-in one.
    copyAliases(BasicVorbelsFactory::buildLegacyAliases(builtin));

    TraceLog::info("Factory init VSTFactory");
    addFactory(buildProvided(FactorySlot::VST));
    TraceLog::info("Factory init AUFactory");
    addFactory(buildProvided(FactorySlot::AU));
    TraceLog::info("Factory init VST3Factory");
    addFactory(buildProvided(FactorySlot::VST3));

    TraceLog::info("Factory init MIDIDeviceFactory");
    MIDIDeviceFactory* midi = MIDIDeviceFactory::get();
    if (midi) {
        // The MIDI device factory is a singleton with its own holder, so it is let go through
        // release; the default path in teardown would delete it directly.
        append(FactorySlot::MIDIDevice, midi, [](VorbelFactory*) { MIDIDeviceFactory::release(); });
        addFactory(midi);
    } else {
        TraceLog::error("Factory init: the MIDI device factory is still being built");
    }

    TraceLog::info("Factory init RewireDeviceFactory");
    auto* rewire = new ReWireDeviceFactory();
    append(FactorySlot::ReWireDevice, rewire);
    if (ReWireDeviceList* list = ReWireDeviceFactory::getDeviceList())
        rewire->addDevices(*list);
    addFactory(rewire);

    TraceLog::info("Factory init PluginDeviceFactory");
    auto* host = new PluginDeviceFactory();
    append(FactorySlot::PluginDevice, host);
    host->addVariants(DeviceManager::instance().getPluginDevices());
    addFactory(host);

    TraceLog::info("Factory init GroupFactory1");
    // Appended before addFactory runs, because refusesType recognises the group library by looking
    // up the Group slot. The types of the slots filled before it are already registered and can be
    // compared.
    VorbelFactory* groups = buildProvided(FactorySlot::Group);
    TraceLog::info("Factory init GroupFactory2");
    addFactory(groups);

    TraceLog::info("Factory init PluginFactory");
    addFactory(buildProvided(FactorySlot::PluginBundle));

    // MIDI port changes that arrived while nothing could register them.
    if (midi) {
        // Additions are replayed before removals, so a port that appears in both lists ends up
        // unregistered. Both lists are emptied afterwards so that no change is applied twice.
        for (const VorbelInfo& entry : midi->getPendingAdded())
            addType(midi, entry);
        midi->getPendingAdded().clear();
        for (const VorbelInfo& entry : midi->getPendingRemoved())
            removeType(entry);
        midi->getPendingRemoved().clear();
    }

    TraceLog::infof("contents size: %zu", typeIndex.size());
    TraceLog::info("Factory init out");
}

// An empty destroy means that teardown clears and deletes f itself; an empty aliasRows means that
// f has no legacy identifiers to renew on a rescan.
void Factory::append(FactorySlot slot, VorbelFactory* f, std::function<void(VorbelFactory*)> destroy,
                     std::function<AliasMap(VorbelFactory*)> aliasRows) {
    subFactories.push_back({slot, f, std::move(destroy), std::move(aliasRows)});
}

// Returns a usable sub-factory in every case, so callers pass the result to addFactory unchecked.
VorbelFactory* Factory::buildProvided(FactorySlot slot) {
    const auto it = providers().find(slot);
    if (it == providers().end()) {
        VorbelFactory* empty = new EmptyFactory();
        append(slot, empty);
        return empty;
    }
    const SubFactoryProvider& provider = it->second;
    VorbelFactory* f = provider.create();
    if (!f) {
        TraceLog::errorf("Factory init: slot %d built nothing, left empty", static_cast<int>(slot));
        // Appended without the provider's destroy and aliases, so those callbacks never receive an
        // EmptyFactory they did not build.
        f = new EmptyFactory();
        append(slot, f);
        return f;
    }
    // Comes before the alias call, so the sub-factory is already owned if that call throws.
    append(slot, f, provider.destroy, provider.aliases);
    if (provider.aliases)
        copyAliases(provider.aliases(f));
    return f;
}

// Serves both the destructor and a constructor that failed halfway, so it handles whatever part of
// subFactories was filled. The registry maps go first because they hold pointers to the
// sub-factories, which are then destroyed in construction order.
void Factory::teardown() {
    typeIndex.clear();
    aliases.clear();
    owners.clear();
    for (const SubFactory& sub : subFactories) {
        if (sub.destroy) {
            sub.destroy(sub.factory);
        } else {
            sub.factory->clear();
            delete sub.factory;
        }
    }
    subFactories.clear();
    listeners.clear();
}

// The last row wins, unlike in addFactory: if "old" first points to A and a later table points it
// to B, B remains.
void Factory::copyAliases(const AliasMap& rows) {
    for (const auto& [oldId, target] : rows)
        aliases[oldId] = target;
}

// Null when the slot was not filled, as for MIDIDevice when its factory was unavailable, or for a
// slot that build has not reached yet.
VorbelFactory* Factory::getSubFactory(FactorySlot slot) const {
    for (const SubFactory& sub : subFactories)
        if (sub.slot == slot)
            return sub.factory;
    return nullptr;
}

// --- registry ---------------------------------------------------------------------------------

void Factory::addFactory(VorbelFactory* f) {
    std::vector<VorbelInfo> list;
    f->getList(list);
    for (const VorbelInfo& entry : list) {
        if (refusesType(f, entry))
            continue;
        // emplace leaves an existing row alone. If two sub-factories offer type "x", creation by
        // "x" goes to the one built first. No listener is told here, unlike in addType.
        typeIndex.emplace(entry.typeId, entry);
        owners.emplace(entry, f);
    }
}

// A group file may name any type id. Taking a hosted plug-in's would make
// its layouts' modules come up as that group, and the group's removal would
// take the id with it, leaving the plug-in uncreatable.
bool Factory::refusesType(VorbelFactory* f, const VorbelInfo& info) const {
    // Only the group library is restricted; other sub-factories may take over a type identifier
    // through addType.
    if (!f || f != getSubFactory(FactorySlot::Group))
        return false;
    VorbelFactory* holder = nullptr;
    if (const auto it = typeIndex.find(info.typeId); it != typeIndex.end())
        holder = ownerOf(it->second);
    // Consulted only when no registered record has a holder. It protects legacy identifiers too:
    // newInstance searches typeIndex before aliases, so a group registered under an old plug-in
    // identifier would hide the alias.
    if (const auto alias = aliases.find(info.typeId); !holder && alias != aliases.end())
        holder = alias->second.owner;
    // A type the group library already holds may be registered again, which a group rescan needs.
    if (!holder || holder == f)
        return false;
    TraceLog::errorf("Factory: the group %s names the type %s of another sub-factory, left out",
                     info.displayName.c_str(), info.typeId.c_str());
    return true;
}

// The two maps are checked separately, and typeIndex has to come first: ownerOf reads owners, so
// erasing the owner row earlier would make it return null and, with f given, leave the index row
// behind.
void Factory::forgetType(const VorbelInfo& info, VorbelFactory* f) {
    const auto it = typeIndex.find(info.typeId);
    if (it != typeIndex.end() && (!f || ownerOf(it->second) == f))
        typeIndex.erase(it);
    const auto owner = owners.find(info);
    if (owner != owners.end() && (!f || owner->second == f))
        owners.erase(owner);
}

void Factory::getList(std::vector<VorbelInfo>& list) {
    list.reserve(list.size() + owners.size());
    for (const auto& [entry, owner] : owners)
        list.push_back(entry);
}

// Unlike addFactory, the new record replaces an earlier one in typeIndex, so the latest
// registration is used for creation.
void Factory::addType(VorbelFactory* f, const VorbelInfo& info) {
    if (refusesType(f, info))
        return;
    typeIndex[info.typeId] = info;
    // An equal key keeps its own display name, alternate name and group flag.
    owners[info] = f;
    std::vector<VorbelInfo> list{info};
    tellAdded(list);
}

void Factory::removeType(const VorbelInfo& info, VorbelFactory* f) {
    if (typeIndex.count(info.typeId) != 0)
        forgetType(info, f);
    std::vector<VorbelInfo> list{info};
    tellRemoved(list);
}

void Factory::addFactoryTypes(VorbelFactory* f) {
    std::vector<VorbelInfo> list;
    f->getList(list);
    // Refused records leave the list before the listeners get it, so they hear only of types that
    // were registered.
    std::erase_if(list, [this, f](const VorbelInfo& entry) { return refusesType(f, entry); });
    for (const VorbelInfo& entry : list) {
        typeIndex[entry.typeId] = entry;
        owners[entry] = f;
    }
    tellAdded(list);
}

// Works from what f offers at this moment, so call it before f drops its entries; records already
// gone from f's list stay registered.
void Factory::removeFactoryTypes(VorbelFactory* f) {
    std::vector<VorbelInfo> list;
    f->getList(list);
    for (const VorbelInfo& entry : list)
        forgetType(entry, f);
    tellRemoved(list);
}

void Factory::applyListChanges(VorbelFactory* f, const std::vector<VorbelInfo>& oldList,
                               const std::vector<VorbelInfo>& newList) {
    const std::set<VorbelInfo, VorbelInfoLess> before(oldList.begin(), oldList.end());
    const std::set<VorbelInfo, VorbelInfoLess> after(newList.begin(), newList.end());
    // Removals go before additions. When a record changes but keeps type "x", the old and new
    // records may both be in play; adding first would let the removal erase the new index row for
    // "x". Records equal under VorbelInfoLess in both lists are left alone and not announced.
    for (const VorbelInfo& entry : before)
        if (after.count(entry) == 0)
            removeType(entry, f);
    for (const VorbelInfo& entry : after)
        if (before.count(entry) == 0)
            addType(f, entry);
}

void Factory::rescan(const SubFactory& sub, const std::function<void(VorbelFactory*)>& operation,
                     bool refreshAliases) {
    std::vector<VorbelInfo> oldList;
    // The old list has to be taken before the operation, which may change what the sub-factory
    // offers.
    sub.factory->getList(oldList);
    operation(sub.factory);
    std::vector<VorbelInfo> newList;
    sub.factory->getList(newList);
    if (refreshAliases) {
        // Drops only this sub-factory's rows, so legacy identifiers that vanished in the rescan do
        // not linger. This happens before applyListChanges, so listeners told of a change already
        // find the new aliases.
        for (auto it = aliases.begin(); it != aliases.end();)
            it = it->second.owner == sub.factory ? aliases.erase(it) : std::next(it);
        if (sub.aliases)
            copyAliases(sub.aliases(sub.factory));
    }
    applyListChanges(sub.factory, oldList, newList);
}

void Factory::rebuildPluginFactories() {
    for (const SubFactory& sub : subFactories) {
        if (!isPluginSlot(sub.slot))
            continue;
        // Only these two slots have their alias rows asked for again; the others keep the rows
        // from construction.
        const bool withAliases = sub.slot == FactorySlot::VST || sub.slot == FactorySlot::AU;
        rescan(sub, [](VorbelFactory* f) { f->rebuild(); }, withAliases);
    }
}

void Factory::rebuildGroups() {
    for (const SubFactory& sub : subFactories)
        if (sub.slot == FactorySlot::Group)
            rescan(sub, [](VorbelFactory* f) { f->rebuild(); }, false);
}

// Covers plug-ins and groups in one pass with internalUpdate in place of rebuild, and leaves the
// alias rows untouched.
void Factory::updateFactories() {
    for (const SubFactory& sub : subFactories)
        if (isPluginSlot(sub.slot) || sub.slot == FactorySlot::Group)
            rescan(sub, [](VorbelFactory* f) { f->internalUpdate(); }, false);
}

// --- listeners --------------------------------------------------------------------------------

void Factory::addListener(FactoryListener* listener) {
    if (listener && std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back(listener);
}

void Factory::removeListener(FactoryListener* listener) {
    const auto it = std::find(listeners.begin(), listeners.end(), listener);
    if (it != listeners.end())
        listeners.erase(it);
}

// Copies, so a listener may leave the list while it is told.
void Factory::tellAdded(std::vector<VorbelInfo>& list) {
    // A listener that joins during the round is not in this copy and first hears of the next
    // change.
    const std::vector<FactoryListener*> current = listeners;
    for (FactoryListener* l : current)
        l->entriesAdded(list);
}

void Factory::tellRemoved(std::vector<VorbelInfo>& list) {
    const std::vector<FactoryListener*> current = listeners;
    for (FactoryListener* l : current)
        l->entriesRemoved(list);
}

} // namespace kestro
