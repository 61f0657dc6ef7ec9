#include "engine/config/ApplicationBaseDir.h"

#include "engine/config/Config.h"
#include "engine/config/ConfigKeys.h"

#include <mutex>

namespace kestro {

namespace {

std::mutex fallbackLock;
std::string fallbackFolder;

} // namespace

void ApplicationBaseDir::setFallback(const std::string& folder) {
    std::lock_guard<std::mutex> hold(fallbackLock);
    fallbackFolder = folder;
}

std::string ApplicationBaseDir::read() {
    std::string folder;
    {
        std::lock_guard<std::mutex> hold(fallbackLock);
        folder = fallbackFolder;
    }
    // Leaves folder as it is when the key is absent.
    readConfigString(kCfgApplicationBaseDir, folder);
    return folder;
}

} // namespace kestro
