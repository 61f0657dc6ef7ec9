#pragma once

#include "engine/factory/VorbelInfo.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestro {

class Vorbel;
class VorbelContext;

// A sub-factory of the root Factory: offers a set of module types and makes
// their modules. The Factory calls it on the GUI thread only: getList once
// after construction (it registers the entries), then any number of
// creations and maintenance calls, each maintenance call bracketed by a
// getList before and after, then clear, then deletion.
class VorbelFactory {
public:
    virtual ~VorbelFactory() = default;

    // Puts copies of the current entries into list (which the Factory passes
    // empty). Registers nothing.
    virtual void getList(std::vector<VorbelInfo>& list) = 0;
    // A new module of typeId made for the instance behind context, owned by
    // the caller; null when typeId is not offered or the module cannot be
    // made. May throw InstantiationException.
    virtual Vorbel* create(VorbelContext* context, const std::string& typeId) = 0;
    // Re-create a saved device module by its device name. Null unless the
    // sub-factory offers devices; hint is the layout reader's and its
    // meaning belongs to the sub-factory.
    virtual Vorbel* createDeviceByName(VorbelContext* context, const std::string& deviceName,
                                       const std::string& typeId);
    virtual Vorbel* createDevice(VorbelContext* context, const std::string& deviceName,
                                 const std::string& typeId, std::int32_t hint);
    // Rescans the sources (plug-in folders, group files). Nothing by default.
    virtual void rebuild();
    // Empties the sub-factory; called just before deletion.
    virtual void clear() = 0;
    // Lists again from what is known, without rescanning. Nothing by default.
    virtual void relist();
    // Brings the entries up to date incrementally; the Factory ignores the
    // answer. True by default.
    virtual bool internalUpdate();
};

} // namespace kestro
