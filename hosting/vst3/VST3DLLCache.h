#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace kestro {

// The process-wide cache of loaded .vst3 bundles. A bundle's library
// (Contents/x86_64-linux/<name>.so) is opened once with RTLD_NOW |
// RTLD_LOCAL and its ModuleEntry called once; it is never closed and
// ModuleExit is never called: plug-ins leave threads and exit handlers
// behind. A bundle whose ModuleEntry refused stays refused.
class VST3DLLCache {
public:
    static VST3DLLCache& instance();

    // The library handle, its use count raised. Null when the bundle has no
    // library that loads (error untouched) or when its ModuleEntry answered
    // false, now or before (error set).
    void* load(const std::string& bundlePath, bool& error);
    // flag is accepted and not used.
    void release(const std::string& bundlePath, bool flag = false);

    std::int32_t useCount(const std::string& bundlePath) const;
    // The library inside a bundle folder (a plain .so path stays as it is).
    static std::string libraryOf(const std::string& bundlePath);

private:
    VST3DLLCache() = default;

    mutable std::mutex mutex_;
    std::map<std::string, void*> bundles_;
    std::map<std::string, std::int32_t> useCounts_;
    std::set<std::string> refused_;
};

} // namespace kestro
