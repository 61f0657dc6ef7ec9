#include "plugin/app/services/KHIDManager.h"

#include "platform/log/TraceLog.h"

namespace kestro {

KHIDManager::~KHIDManager() {
    TraceLog::info("KHIDManager::close() in");
    TraceLog::info("KHIDManager::close() out");
}

} // namespace kestro
