/*
 * Loads libsndfile at run time and fills the function pointers the audio code calls through.
 * attach does this once, and attachedInstance hands out the binding only after every required name
 * was found. A library name set for tests must be in place before attach runs.
 */
#include "engine/media/Sndfile.h"

#include "platform/log/TraceLog.h"

#include <dlfcn.h>

namespace kestro {

namespace {
std::string& sndfileLibraryName() {
    static std::string name = Sndfile::kLibraryName;
    return name;
}
} // namespace

void Sndfile::setLibraryNameForTests(const std::string& name) {
    sndfileLibraryName() = name.empty() ? kLibraryName : name;
}

Sndfile::~Sndfile() {
    if (library_)
        ::dlclose(library_);
}

// An object whose attach failed counts as absent, since some of its pointers may still be null.
Sndfile* Sndfile::attachedInstance() {
    Sndfile* binding = get();
    return binding && binding->attached_ ? binding : nullptr;
}

bool Sndfile::attach() {
    if (!attachPending_)
        return true;
    // Cleared before loading, so a failed attempt is not repeated; the true a later call returns
    // does not mean attached, which isAttached tells.
    attachPending_ = false;
    library_ = ::dlopen(sndfileLibraryName().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_) {
        TraceLog::error("CFBundleCreate failed for libsndfile");
        return false;
    }
    // Bound in order; the names after the first missing one are not looked up.
#define VORBEL_SNDFILE_BIND(name)                                                                                      \
    name = reinterpret_cast<decltype(name)>(::dlsym(library_, #name));                                                 \
    if (!name) {                                                                                                       \
        TraceLog::error("CFBundleGetFunctionPointerForName failed for " #name);                                        \
        return false;                                                                                                  \
    }
    // A missing name returns from attach here, with attached_ still false and the library left
    // open for the destructor to close.
    VORBEL_SNDFILE_ENTRY_POINTS(VORBEL_SNDFILE_BIND)
#undef VORBEL_SNDFILE_BIND
    sf_set_chunk = reinterpret_cast<decltype(sf_set_chunk)>(::dlsym(library_, "sf_set_chunk"));
    char version[1024] = {};
    // The version query needs no open file, hence the null handle.
    sf_command(nullptr, SFC_GET_LIB_VERSION, version, sizeof version);
    TraceLog::info(std::string("Success attaching to ") + version);
    attached_ = true;
    return true;
}

} // namespace kestro
