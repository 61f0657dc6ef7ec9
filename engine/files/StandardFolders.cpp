/*
 * Maps folder kinds and domains to paths and keeps the application's temporary folder once found.
 * getTempFolder builds on getStandardFolder and shares its kept answer with resetTempFolderCache
 * under one mutex.
 */
#include "engine/files/StandardFolders.h"

#include "engine/files/FileUtils.h"
#include "platform/folders/XdgFolders.h"

#include <mutex>

namespace kestro {

namespace {

constexpr std::size_t kMaxStandardFolderPath = 1023;

std::mutex gTempMutex;
std::string gTempFolder;

} // namespace

bool getStandardFolder(int kind, int domain, std::string& path) {
    if (kind != kApplicationSupportFolder && kind != kLibraryFolder)
        return false;
    std::string folder;
    switch (domain) {
    case kLocalFolderDomain: folder = "/usr/local/share"; break;
    case kSystemFolderDomain:
    case kNetworkFolderDomain: return false;
    default: folder = XdgFolders::dataHome(); break;
    }
    // A path of 1023 bytes still passes and one of 1024 is refused; the check runs on the local
    // string before path is touched.
    if (folder.empty() || folder.size() > kMaxStandardFolderPath)
        return false;
    path = std::move(folder);
    return true;
}

std::string getTempFolder() {
    // Held over the whole lookup, so two threads cannot both fill the empty cache.
    // getStandardFolder takes no lock itself.
    std::lock_guard<std::mutex> lock(gTempMutex);
    if (!gTempFolder.empty())
        return gTempFolder;
    std::string support;
    if (!getStandardFolder(kApplicationSupportFolder, kUserFolderDomain, support)) {
        gTempFolder = "/tmp";
        return gTempFolder;
    }
    const std::string candidate = support + "/Kestro/Vorbel/Temp";
    if (!fileExists(candidate))
        return {};
    gTempFolder = candidate;
    return gTempFolder;
}

void resetTempFolderCache() {
    std::lock_guard<std::mutex> lock(gTempMutex);
    gTempFolder.clear();
}

} // namespace kestro
