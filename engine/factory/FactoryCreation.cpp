// Module creation through the root factory: by type identifier, with the
// fallbacks for host devices of old layouts, legacy identifiers and types
// nobody knows, and the re-creation of saved device modules by device name.

#include "engine/factory/Factory.h"

#include "engine/factory/FactoryListener.h"
#include "engine/factory/InstantiationException.h"
#include "engine/factory/VorbelFactory.h"
#include "engine/instance/VorbelInstance.h"
#include "engine/module/UnknownVorbel.h"
#include "platform/log/TraceLog.h"

namespace kestro {

namespace {

// Contains neither "AudioOutput_" nor "AudioDuplex_", so the redirect in newInstance recurses once
// at most. It does contain "SlaveDuplex_", so it yields a placeholder when no such type is
// registered.
constexpr char kHostDevice[] = "SlaveDuplex_0";

// Matches anywhere in the text, not only at its start.
bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

Vorbel* makePlaceholder(VorbelContext* context, const std::string& typeId) {
    Vorbel* module = new UnknownVorbel(typeId);
    module->setContext(context);
    return module;
}

} // namespace

// Runs before the new module exists, so a match is a module that already holds the uid.
std::string Factory::freeUID(const std::string& uid) {
    if (!uid.empty() && findVorbelByUID(uid))
        return makeUID();
    return uid;
}

void Factory::applyUID(Vorbel* module, const std::string& uid) {
    if (!uid.empty())
        module->setUID(uid);
}

// Looks up by the whole record as VorbelInfoLess compares it, not by type identifier alone; null
// when no sub-factory holds it.
VorbelFactory* Factory::ownerOf(const VorbelInfo& info) const {
    const auto it = owners.find(info);
    return it == owners.end() ? nullptr : it->second;
}

void Factory::tellCreated(Vorbel* module) {
    // Taken from the module itself, so listeners hear the type it reports, which may differ from
    // the one requested.
    std::string typeId = module->getTypeId();
    const std::vector<FactoryListener*> current = listeners;
    for (FactoryListener* l : current)
        l->instanceCreated(typeId);
}

// Tries the registered types first, then the old host-device names, then the legacy aliases, and
// last a placeholder. A registered type thus wins over an alias with the same identifier.
Vorbel* Factory::newInstance(VorbelContext* context, const std::string& typeId, const std::string& uid) {
    const std::string u = freeUID(uid);
    const auto it = typeIndex.find(typeId);
    if (it != typeIndex.end()) {
        Vorbel* module = nullptr;
        if (VorbelFactory* owner = ownerOf(it->second)) {
            module = owner->create(context, typeId);
        } else {
            TraceLog::errorf("2-newInstance nothing found for type: %s returning unknown", typeId.c_str());
            module = makePlaceholder(context, typeId);
        }
        // A known type whose sub-factory fails gives null, not a placeholder; callers have to
        // check for it.
        if (!module)
            return nullptr;
        // A context that is not a VorbelInstance skips the offline check. A refused module is
        // still owned here, so it is deleted before the throw, and no listener has heard of it.
        auto* instance = dynamic_cast<VorbelInstance*>(context);
        if (instance && instance->isOffline() && !module->hasCapabilities(CapOffline)) {
            delete module;
            throw InstantiationException(kOfflineRefusal);
        }
        tellCreated(module);
        applyUID(module, u);
        return module;
    }

    // Host-device modules of old layouts.
    if (contains(typeId, "AudioOutput_") || contains(typeId, "AudioDuplex_"))
        return newInstance(context, kHostDevice, u);

    Vorbel* module = nullptr;
    if (contains(typeId, "SlaveDuplex_")) {
        // A host device the plug-in does not declare.
        module = makePlaceholder(context, typeId);
    } else if (const auto alias = aliases.find(typeId); alias != aliases.end()) {
        // The target's identifier is used for creation. If "old" maps to "new" and the owner
        // cannot make "new", the placeholder keeps "old", the identifier the caller asked for.
        if (alias->second.owner)
            module = alias->second.owner->create(context, alias->second.typeId);
        if (!module)
            module = makePlaceholder(context, typeId);
    } else {
        TraceLog::errorf("1-newInstance nothing found for type: %s returning unknown", typeId.c_str());
        module = makePlaceholder(context, typeId);
    }
    applyUID(module, u);
    return module;
}

// Goes through typeIndex in identifier order, so among equal names the smallest identifier is
// tried. The alternate names get their turn also when the display-name match was found but gave no
// module: a failed "Port A" entry can still be replaced by one whose alternate name is "Port A".
Vorbel* Factory::deviceWalk(const std::string& deviceName, const Walk& create) const {
    Vorbel* module = nullptr;
    for (const auto& [id, entry] : typeIndex) {
        if (entry.displayName != deviceName)
            continue;
        // Only the first match is tried; one without an owner counts as none.
        if (VorbelFactory* owner = ownerOf(entry))
            module = create(owner);
        break;
    }
    if (module)
        return module;
    for (const auto& [id, entry] : typeIndex) {
        if (entry.altName != deviceName)
            continue;
        if (VorbelFactory* owner = ownerOf(entry))
            module = create(owner);
        break;
    }
    return module;
}

Vorbel* Factory::newDeviceInstance(VorbelContext* context, const std::string& deviceName, const std::string& typeId,
                                   const std::string& uid, std::int32_t hint) {
    const std::string u = freeUID(uid);
    Vorbel* module = deviceWalk(deviceName, [&](VorbelFactory* owner) {
        return owner->createDevice(context, deviceName, typeId, hint);
    });
    // No placeholder is made here, so the caller decides what to do about a missing device.
    if (!module)
        return nullptr;
    tellCreated(module);
    applyUID(module, u);
    return module;
}

Vorbel* Factory::newDeviceInstanceByName(VorbelContext* context, const std::string& deviceName,
                                         const std::string& typeId, const std::string& uid) {
    const std::string u = freeUID(uid);
    // Differs from newDeviceInstance only in the sub-factory call, which takes no hint.
    Vorbel* module = deviceWalk(deviceName, [&](VorbelFactory* owner) {
        return owner->createDeviceByName(context, deviceName, typeId);
    });
    if (!module)
        return nullptr;
    tellCreated(module);
    applyUID(module, u);
    return module;
}

// Skips the registry and the listeners, and so works as a static call; a uid already in use is
// still replaced.
Vorbel* Factory::newUnknownInstance(VorbelContext* context, const std::string& typeId, const std::string& uid) {
    const std::string u = freeUID(uid);
    Vorbel* module = makePlaceholder(context, typeId);
    applyUID(module, u);
    return module;
}

} // namespace kestro
