/*
 * Opens libsndfile with dlopen and looks up sf_open on the first attach(); that outcome, good or
 * bad, is kept for the life of the binding.
 */
#include "plugin/app/services/Sndfile.h"

#include "platform/log/TraceLog.h"

#include <dlfcn.h>

namespace kestro {

namespace {
std::string& libraryName() {
    static std::string name = Sndfile::kLibraryName;
    return name;
}
} // namespace

void Sndfile::setLibraryNameForTests(const std::string& name) { libraryName() = name.empty() ? kLibraryName : name; }

Sndfile::~Sndfile() {
    if (library_)
        ::dlclose(library_);
}

bool Sndfile::attach() {
    // A failed first try is not repeated: open_ stays null, and later calls return false without
    // logging again.
    if (attached_)
        return open_ != nullptr;
    attached_ = true;
    library_ = ::dlopen(libraryName().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_) {
        const char* why = ::dlerror();
        TraceLog::errorf("libsndfile not loadable: %s", why ? why : libraryName().c_str());
        return false;
    }
    open_ = ::dlsym(library_, "sf_open");
    if (!open_)
        TraceLog::error("libsndfile lacks sf_open");
    return open_ != nullptr;
}

} // namespace kestro
