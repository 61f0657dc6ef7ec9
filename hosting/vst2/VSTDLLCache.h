#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace kestro {

// The process-wide cache of plug-in libraries opened with dlopen
// (RTLD_NOW | RTLD_LOCAL), keyed by the path's bytes. Every user (the
// VorbelVST modules, the probe) gets the one handle per path and releases
// it once done; the count tells how many hold it. A library is never
// closed once it was entered: plug-ins leave threads and atexit handlers
// behind, so the handle stays loaded for the rest of the process even when
// its count returns to 0.
//
// GUI thread (module init and destruction, the probe); a mutex keeps the
// maps whole should two threads meet all the same.
class VSTDLLCache {
public:
    static VSTDLLCache& instance();
    // Shutdown and tests: forgets every entry (handles stay loaded).
    static void release();

    // The library's handle, its count raised; null (error line with
    // dlerror's text) when the path cannot be loaded.
    void* get(const std::string& path);
    // A path not cached changes nothing.
    void releasePath(const std::string& path);

    std::int32_t count(const std::string& path) const;
    bool isCached(const std::string& path) const;

private:
    VSTDLLCache() = default;

    mutable std::mutex mutex_;
    std::map<std::string, void*> handles_;
    std::map<std::string, std::int32_t> counts_;
};

} // namespace kestro
