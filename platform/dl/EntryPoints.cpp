#include "platform/dl/EntryPoints.h"

#include <dlfcn.h>

namespace kestro {

const char* findEntryPoints(void* handle, const EntryPoint* entries, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        *entries[i].slot = ::dlsym(handle, entries[i].symbol);
        if (!*entries[i].slot) {
            for (std::size_t j = 0; j < i; ++j)
                *entries[j].slot = nullptr;
            return entries[i].symbol;
        }
    }
    return nullptr;
}

std::string openEntryPoints(const char* libraryName, const EntryPoint* entries, std::size_t count) {
    void* handle = ::dlopen(libraryName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        return std::string("cannot load ") + libraryName + (why ? std::string(": ") + why : std::string());
    }
    if (const char* missing = findEntryPoints(handle, entries, count)) {
        ::dlclose(handle);
        return std::string(libraryName) + " has no " + missing;
    }
    return {};
}

} // namespace kestro
