#pragma once

#include <cstddef>
#include <string>

// A library opened when it is first needed rather than linked, so that
// loading the plug-in does not load it and everything it links.

namespace kestro {

struct EntryPoint {
    const char* symbol;
    void** slot;
};

// Fills the slots from an open library, in order: null when all were
// found; else the first name missing, with every slot null.
const char* findEntryPoints(void* handle, const EntryPoint* entries, std::size_t count);

// Opens libraryName (kept open for the process) and fills every slot.
// Empty when all were found; else what failed, with every slot null.
std::string openEntryPoints(const char* libraryName, const EntryPoint* entries, std::size_t count);

template <std::size_t N>
const char* findEntryPoints(void* handle, const EntryPoint (&entries)[N]) {
    return findEntryPoints(handle, entries, N);
}

template <std::size_t N>
std::string openEntryPoints(const char* libraryName, const EntryPoint (&entries)[N]) {
    return openEntryPoints(libraryName, entries, N);
}

} // namespace kestro
