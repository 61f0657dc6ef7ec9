/*
 * Keeps the installed OSC registry in one atomic pointer and answers through a do-nothing registry
 * while none is installed, so callers of get need no null test.
 */
#include "engine/osc/OSCRegistry.h"

#include <atomic>

namespace kestro {

namespace {

class NullRegistry : public OSCRegistry {
public:
    void addParameter(Parameter*) override {}
    void removeParameter(Parameter*) override {}
    bool addMethod(const std::string&, const std::string&, OSCCallback*) override { return false; }
    bool removeMethod(const std::string&, const std::string&) override { return false; }
    void removeVorbel(ParameterSource*) override {}
    bool addMethodAtPath(const std::string&, OSCCallback*) override { return false; }
    bool removeMethodAtPath(const std::string&, OSCCallback*) override { return false; }
};

NullRegistry nullRegistry;
std::atomic<OSCRegistry*> installed{nullptr};

} // namespace

void OSCRegistry::install(OSCRegistry* registry) { installed.store(registry); }

OSCRegistry& OSCRegistry::get() {
    // The acquire load pairs with the store in install: a thread that sees the pointer also sees
    // the registry as it was built before.
    OSCRegistry* r = installed.load(std::memory_order_acquire);
    return r ? *r : nullRegistry;
}

} // namespace kestro
