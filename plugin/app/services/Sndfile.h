#pragma once

#include "plugin/app/services/ServiceSingleton.h"

#include <string>

namespace kestro {

// The binding of libsndfile, loaded by name at run time. Never released at
// shutdown: a later start-up in the same process attaches it again.
class Sndfile : public ServiceSingleton<Sndfile> {
public:
    static constexpr const char* kLibraryName = "libsndfile.so.1";

    // GUI thread. The first call loads the library and binds "sf_open";
    // every call answers whether it is usable.
    bool attach();
    void* openFunction() const { return open_; }

    // Tests: the library name the next new binding loads (empty restores
    // kLibraryName), and dropping the binding.
    static void setLibraryNameForTests(const std::string& name);
    static void resetForTests() { release(); }

private:
    friend class ServiceSingleton<Sndfile>;
    Sndfile() = default;
    ~Sndfile();

    bool attached_ = false;
    void* library_ = nullptr;
    void* open_ = nullptr;
};

} // namespace kestro
