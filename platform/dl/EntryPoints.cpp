#include "platform/dl/EntryPoints.h"

#include "platform/dl/ElfImage.h"

#include <cstring>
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
    const auto refuse = [&](std::string why) {
        for (std::size_t i = 0; i < count; ++i)
            *entries[i].slot = nullptr;
        return std::string("cannot load ") + libraryName + why;
    };
    // A path, not a name the loader looks up: a file cut short would be
    // mapped and the process die of SIGBUS.
    if (std::strchr(libraryName, '/')) {
        if (const std::string cut = ElfImage::cutShort(libraryName); !cut.empty())
            return refuse(": " + cut);
    }
    void* handle = ::dlopen(libraryName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        return refuse(why ? std::string(": ") + why : std::string());
    }
    if (const char* missing = findEntryPoints(handle, entries, count)) {
        ::dlclose(handle);
        return std::string(libraryName) + " has no " + missing;
    }
    return {};
}

} // namespace kestro
