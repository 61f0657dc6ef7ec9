#include "plugin/app/PowerMessages.h"

#include "platform/log/TraceLog.h"
#include "platform/power/PowerNotifier.h"
#include "plugin/app/services/KHIDManager.h"

namespace kestro {

namespace {

// Device handles do not survive a sleep; only an initialised manager has
// devices to rebuild.
void rebuildHIDDevices() {
    if (KHIDManager* manager = KHIDManager::get())
        manager->rebuild();
}

} // namespace

void onSystemPowerMessage(void*, std::uint32_t messageType, std::intptr_t argument) {
    switch (messageType) {
    case kIOMessageCanSystemSleep: PowerNotifier::allowPowerChange(argument); break;
    case kIOMessageSystemWillSleep:
        TraceLog::info("kIOMessageSystemWillSleep");
        PowerNotifier::allowPowerChange(argument);
        break;
    case kIOMessageSystemHasPoweredOn:
        TraceLog::info("kIOMessageSystemHasPoweredOn");
        rebuildHIDDevices();
        break;
    default: break;
    }
}

} // namespace kestro
