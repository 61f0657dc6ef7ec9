/*
 * Maps bundle paths to library handles that stay loaded. load looks in bundles_, then in refused_,
 * and only then opens the library and runs ModuleEntry; release just lowers a count. One mutex
 * guards all three containers and is held while ModuleEntry runs, so two threads cannot enter the
 * same bundle twice, and code run there must not call back into this cache.
 */
#include "hosting/vst3/VST3DLLCache.h"

#include "platform/dl/SharedLibrary.h"
#include "platform/log/TraceLog.h"
#include "platform/vst3/VST3ABI.h"

#include <dlfcn.h>

namespace kestro {

VST3DLLCache& VST3DLLCache::instance() {
    static VST3DLLCache* cache = new VST3DLLCache();  // never destroyed: bundles stay loaded
    return *cache;
}

std::string VST3DLLCache::libraryOf(const std::string& bundlePath) {
    std::string path = bundlePath;
    // Trailing slashes would leave the name empty. "/p/Pad.vst3/" becomes
    // "/p/Pad.vst3/Contents/x86_64-linux/Pad.so".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path.size() > 3 && path.compare(path.size() - 3, 3, ".so") == 0)
        return path;
    const auto slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".vst3") == 0)
        name.resize(name.size() - 5);
    return path + "/Contents/x86_64-linux/" + name + ".so";
}

void* VST3DLLCache::load(const std::string& bundlePath, bool& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto it = bundles_.find(bundlePath); it != bundles_.end()) {
        ++useCounts_[bundlePath];
        return it->second;
    }
    if (refused_.count(bundlePath)) {
        error = true;
        return nullptr;
    }
    const std::string library = libraryOf(bundlePath);
    std::string why;
    void* handle = SharedLibrary::open(library, why);
    if (!handle) {
        // Nothing is recorded for this path, so a later load tries the library again, unlike after
        // a ModuleEntry refusal.
        TraceLog::errorf("VST3DLLCache: cannot load %s: %s", library.c_str(), why.c_str());
        // No library is a failed load; the error flag is for a refusal.
        return nullptr;
    }
    // Some plug-ins set themselves up here and need it before GetPluginFactory.
    if (auto entry = reinterpret_cast<vst3::ModuleEntryProc>(dlsym(handle, "ModuleEntry"))) {
        if (!entry(handle)) {
            TraceLog::error("VST3DLLCache: ModuleEntry failed for " + bundlePath);
            refused_.insert(bundlePath);
            error = true;
            return nullptr;
        }
    }
    bundles_[bundlePath] = handle;
    useCounts_[bundlePath] = 1;
    return handle;
}

void VST3DLLCache::release(const std::string& bundlePath, bool /*flag*/) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = useCounts_.find(bundlePath);
    // Never below 1: the bundle stays loaded and entered.
    if (it != useCounts_.end() && it->second > 1)
        --it->second;
}

// 0 means that the bundle was never loaded; after one load and its release the count is still 1.
std::int32_t VST3DLLCache::useCount(const std::string& bundlePath) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = useCounts_.find(bundlePath);
    return it == useCounts_.end() ? 0 : it->second;
}

} // namespace kestro
