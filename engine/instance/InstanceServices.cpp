/*
 * Gives the engine the installed services object, or a built-in one whose methods make nothing.
 * Since get returns a reference either way, callers need no check for a missing object, only for
 * the null a create method may return.
 */
#include "engine/instance/InstanceServices.h"

#include "engine/instance/CommandProcessor.h"
#include "engine/instance/LayoutDocument.h"

#include <atomic>

namespace kestro {

namespace {
InstanceServices defaults;
std::atomic<InstanceServices*> installed{nullptr};
} // namespace

std::unique_ptr<CommandProcessor> InstanceServices::createCommandProcessor() { return nullptr; }

std::unique_ptr<LayoutDocument> InstanceServices::createDocument(VorbelInstance&, CommandProcessor*) { return nullptr; }

void InstanceServices::updateReWireAudioInfo(std::int32_t, std::int32_t) {}

void InstanceServices::install(InstanceServices* services) { installed.store(services, std::memory_order_release); }

InstanceServices& InstanceServices::get() {
    InstanceServices* services = installed.load(std::memory_order_acquire);
    return services ? *services : defaults;
}

} // namespace kestro
