/*
 * Resolves a table of symbol names into pointer slots, all or nothing: a failure at any step
 * leaves every slot null and names the cause.
 */
#include "platform/dl/EntryPoints.h"

#include "platform/dl/SharedLibrary.h"

#include <dlfcn.h>

namespace kestro {

const char* findEntryPoints(void* handle, const EntryPoint* entries, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        *entries[i].slot = ::dlsym(handle, entries[i].symbol);
        if (!*entries[i].slot) {
            // Slot i is already null from the failed lookup; later slots are not touched here.
            for (std::size_t j = 0; j < i; ++j)
                *entries[j].slot = nullptr;
            return entries[i].symbol;
        }
    }
    return nullptr;
}

std::string openEntryPoints(const char* libraryName, const EntryPoint* entries, std::size_t count) {
    // Needed when the open fails, since findEntryPoints has not run and the slots may hold old
    // values.
    const auto refuse = [&](std::string why) {
        for (std::size_t i = 0; i < count; ++i)
            *entries[i].slot = nullptr;
        return std::string("cannot load ") + libraryName + why;
    };
    std::string why;
    void* handle = SharedLibrary::open(libraryName, why);
    if (!handle)
        return refuse(": " + why);
    if (const char* missing = findEntryPoints(handle, entries, count)) {
        ::dlclose(handle);
        return std::string(libraryName) + " has no " + missing;
    }
    // The handle is not closed on success, because the slots point into the library.
    return {};
}

} // namespace kestro
