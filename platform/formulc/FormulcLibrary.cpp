/*
 * Loads the formula library with dlopen, looks up its entry points by name and publishes them to
 * the whole process. bind() fills a local table and copies it to the shared one only when every
 * name was found, then sets the bound flag. Readers take no lock, so isBound() has to answer true
 * before entryPoints() is used.
 */
#include "platform/formulc/FormulcLibrary.h"

#include "platform/au/BundleLocator.h"
#include "platform/dl/EntryPoints.h"
#include "platform/log/TraceLog.h"

#include <atomic>
#include <climits>
#include <dlfcn.h>
#include <mutex>
#include <unistd.h>

namespace kestro::formulc {
namespace {
namespace formulc_library {

std::mutex& lock() {
    static std::mutex m;
    return m;
}

// Set with release after entries is written and read with acquire, so a thread that sees true also
// sees the filled table.
std::atomic<bool> bound{false};
FormulcLibrary::EntryPoints entries;
std::string searchFolder;  // tests only

std::string executableFolder() {
    char exe[PATH_MAX];
    // readlink adds no terminating zero, so the path is built from the length n. "/opt/app/run"
    // gives "/opt/app".
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n <= 0)
        return ".";
    std::string path(exe, static_cast<std::size_t>(n));
    return path.substr(0, path.find_last_of('/'));
}

// Looks the names up in the library's order; the first one missing is logged.
bool lookUp(void* handle, FormulcLibrary::EntryPoints& found) {
    const EntryPoint entries[] = {
        {"formu_translate", reinterpret_cast<void**>(&found.translate)},
        {"formu_destrf", reinterpret_cast<void**>(&found.destroy)},
        {"formu_fget_error", reinterpret_cast<void**>(&found.error)},
        {"formu_valueArrayXYZ", reinterpret_cast<void**>(&found.valueArrayXYZ)},
        {"formu_fnew", reinterpret_cast<void**>(&found.registerFunction)},
        {"formu_value2", reinterpret_cast<void**>(&found.value2)},
    };
    if (const char* missing = findEntryPoints(handle, entries)) {
        TraceLog::error(std::string("CFBundleGetFunctionPointerForName failed for ") + missing);
        return false;
    }
    return true;
}

} // namespace formulc_library
} // namespace

std::string FormulcLibrary::bundlePath() {
    std::lock_guard<std::mutex> hold(formulc_library::lock());
    if (!formulc_library::searchFolder.empty())
        return formulc_library::searchFolder + "/formulc.bundle";
    // The address of this function tells which bundle the running code was loaded from.
    const std::string ownBundle = au::BundleLocator::bundleOfAddress(reinterpret_cast<const void*>(&bundlePath));
    if (!ownBundle.empty())
        return ownBundle + "/Contents/Resources/formulc.bundle";
    return formulc_library::executableFolder() + "/formulc.bundle";
}

bool FormulcLibrary::bind() {
    if (isBound())
        return true;
    // bundlePath() takes the same lock, which is not recursive, so it has to run before bind()
    // takes it; inside, it would deadlock.
    const std::string executable = au::BundleLocator::executableOfBundle(bundlePath());
    std::lock_guard<std::mutex> hold(formulc_library::lock());
    // Another thread may have bound the library while this one waited for the lock.
    if (isBound())
        return true;
    // Kept open for the life of the process: compiled formulas point into it.
    void* handle = ::dlopen(executable.c_str(), RTLD_NOW | RTLD_LOCAL);
    EntryPoints found;
    if (handle == nullptr || !formulc_library::lookUp(handle, found)) {
        if (handle != nullptr)
            ::dlclose(handle);
        TraceLog::error("VorbelFunction::init() failure... missing formulc.dll?");
        return false;
    }
    // Reached only with a complete table; a failed lookup leaves the shared one untouched.
    formulc_library::entries = found;
    formulc_library::bound.store(true, std::memory_order_release);
    return true;
}

bool FormulcLibrary::isBound() { return formulc_library::bound.load(std::memory_order_acquire); }

const FormulcLibrary::EntryPoints& FormulcLibrary::entryPoints() { return formulc_library::entries; }

void FormulcLibrary::setSearchFolderForTesting(const std::string& folder) {
    std::lock_guard<std::mutex> hold(formulc_library::lock());
    formulc_library::searchFolder = folder;
    formulc_library::bound.store(false, std::memory_order_release);
}

} // namespace kestro::formulc
