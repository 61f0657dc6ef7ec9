/*
 * Puts a length check in front of dlopen and passes on either one's reason for refusing.
 */
#include "platform/dl/SharedLibrary.h"

#include "platform/dl/ElfImage.h"

#include <dlfcn.h>

namespace kestro {

void* SharedLibrary::open(const std::string& path, std::string& why) {
    // A slash makes dlopen treat the name as a path, so the same file can be checked first.
    if (path.find('/') != std::string::npos) {
        if (std::string cut = ElfImage::cutShort(path); !cut.empty()) {
            why = std::move(cut);
            return nullptr;
        }
    }
    ::dlerror();
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = ::dlerror();
        why = reason ? reason : "unknown error";
    }
    return handle;
}

} // namespace kestro
