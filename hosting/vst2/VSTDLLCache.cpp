/*
 * Shares library handles by path and counts their users. A first get opens the library and later
 * ones only raise the count, while releasePath drops the entry with its last user. One mutex
 * guards the single instance's pointer, another the two maps inside it.
 */
#include "hosting/vst2/VSTDLLCache.h"

#include "platform/dl/SharedLibrary.h"
#include "platform/log/TraceLog.h"

#include <dlfcn.h>

namespace kestro {

namespace {
std::mutex holderMutex;
VSTDLLCache* holder = nullptr;
} // namespace

VSTDLLCache& VSTDLLCache::instance() {
    std::lock_guard<std::mutex> lock(holderMutex);
    if (!holder)
        holder = new VSTDLLCache();
    return *holder;
}

void VSTDLLCache::release() {
    // The pointer is detached under the lock and deleted after it. References obtained from
    // instance() earlier must no longer be used.
    VSTDLLCache* doomed = nullptr;
    {
        std::lock_guard<std::mutex> lock(holderMutex);
        doomed = holder;
        holder = nullptr;
    }
    delete doomed;
}

void* VSTDLLCache::get(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto it = handles_.find(path); it != handles_.end()) {
        ++counts_[path];
        return it->second;
    }
    std::string why;
    void* handle = SharedLibrary::open(path, why);
    if (!handle) {
        TraceLog::errorf("VSTDLLCache: cannot load %s: %s", path.c_str(), why.c_str());
        return nullptr;
    }
    handles_[path] = handle;
    counts_[path] = 1;
    return handle;
}

void VSTDLLCache::releasePath(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = counts_.find(path);
    if (it == counts_.end())
        return;
    // The handle is not closed: see the header.
    if (--it->second <= 0) {
        // Both maps lose the path together, so a later get opens it again and starts at 1.
        counts_.erase(it);
        handles_.erase(path);
    }
}

std::int32_t VSTDLLCache::count(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = counts_.find(path);
    return it == counts_.end() ? 0 : it->second;
}

bool VSTDLLCache::isCached(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return handles_.count(path) != 0;
}

} // namespace kestro
