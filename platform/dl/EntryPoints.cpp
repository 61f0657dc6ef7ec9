#include "platform/dl/EntryPoints.h"

#include <dlfcn.h>

namespace kestro {

std::string openEntryPoints(const char* libraryName, const EntryPoint* entries, std::size_t count) {
    void* handle = ::dlopen(libraryName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        return std::string("cannot load ") + libraryName + (why ? std::string(": ") + why : std::string());
    }
    for (std::size_t i = 0; i < count; ++i) {
        *entries[i].slot = ::dlsym(handle, entries[i].symbol);
        if (!*entries[i].slot) {
            for (std::size_t j = 0; j <= i; ++j)
                *entries[j].slot = nullptr;
            ::dlclose(handle);
            return std::string(libraryName) + " has no " + entries[i].symbol;
        }
    }
    return {};
}

} // namespace kestro
