#pragma once

#include "engine/core/ServiceSingleton.h"

#include <sndfile.h>

#include <string>

namespace kestro {

// The 33 libsndfile entry points, in the order they are bound.
#define VORBEL_SNDFILE_ENTRY_POINTS(X)                                                                                 \
    X(sf_open) X(sf_open_fd) X(sf_open_virtual) X(sf_error) X(sf_strerror) X(sf_error_number) X(sf_perror)           \
    X(sf_error_str) X(sf_command) X(sf_format_check) X(sf_seek) X(sf_set_string) X(sf_get_string) X(sf_read_raw)     \
    X(sf_write_raw) X(sf_readf_short) X(sf_writef_short) X(sf_readf_int) X(sf_writef_int) X(sf_readf_float)         \
    X(sf_writef_float) X(sf_readf_double) X(sf_writef_double) X(sf_read_short) X(sf_write_short) X(sf_read_int)     \
    X(sf_write_int) X(sf_read_float) X(sf_write_float) X(sf_read_double) X(sf_write_double) X(sf_close)             \
    X(sf_write_sync)

// libsndfile bound by name at run time (Debian's libsndfile.so.1); types and
// constants come from its development header, nothing is linked. Bound once
// at start-up on the main thread; afterwards the addresses are only read, so
// any thread may call through them.
class Sndfile : public ServiceSingleton<Sndfile> {
public:
    static constexpr const char* kLibraryName = "libsndfile.so.1";
    static constexpr int kEntryPointCount = 33;

#define VORBEL_SNDFILE_FIELD(name) decltype(&::name) name = nullptr;
    VORBEL_SNDFILE_ENTRY_POINTS(VORBEL_SNDFILE_FIELD)
#undef VORBEL_SNDFILE_FIELD
    // Bound when the library has it (1.0.26 on); null otherwise.
    decltype(&::sf_set_chunk) sf_set_chunk = nullptr;

    // Main thread, start-up. Loads the library and binds every entry point,
    // logging the first that is missing. Runs once per object: a later
    // call returns true without doing anything.
    bool attach();
    bool isAttached() const { return attached_; }

    // The attached binding, or null: what readers and writers dispatch to.
    static Sndfile* attachedInstance();

    // Tests: the library the next attach loads (empty restores the default).
    static void setLibraryNameForTests(const std::string& name);
    static void resetForTests() { release(); }

private:
    friend class ServiceSingleton<Sndfile>;
    Sndfile() = default;
    ~Sndfile();

    bool attachPending_ = true;
    bool attached_ = false;
    void* library_ = nullptr;
};

} // namespace kestro
