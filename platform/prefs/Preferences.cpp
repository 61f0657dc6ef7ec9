/*
 * Routes each read, write and synchronize to the one PreferencesFile of its domain, which is
 * created on first use. These calls go through domainFile, which checks the name and looks it up
 * in a registry under a mutex. The value work runs after that mutex is released, under the file
 * object's own lock, so slow I/O in one domain does not hold up another.
 */
#include "platform/prefs/Preferences.h"

#include "platform/folders/XdgFolders.h"
#include "platform/log/TraceLog.h"
#include "platform/prefs/PreferencesFile.h"

#include <map>
#include <memory>
#include <mutex>

namespace kestro {

namespace {

std::mutex& registryMutex() {
    static std::mutex mutex;
    return mutex;
}

// Never destroyed: readers may run during static destruction.
std::map<std::string, std::unique_ptr<PreferencesFile>>& registry() {
    static auto* files = new std::map<std::string, std::unique_ptr<PreferencesFile>>();
    return *files;
}

} // namespace

bool Preferences::isValidDomain(const std::string& domain) {
    // The name becomes part of a path: a slash would lead into another folder, and a NUL would cut
    // the path short where it is passed as a C string.
    return !domain.empty() && domain != "." && domain != ".." &&
           domain.find('/') == std::string::npos && domain.find('\0') == std::string::npos;
}

std::string Preferences::domainPath(const std::string& domain) {
    if (!isValidDomain(domain))
        return {};
    const std::string base = XdgFolders::configHome();
    return base.empty() ? std::string() : base + "/" + domain + ".conf";
}

PreferencesFile* Preferences::domainFile(const std::string& domain) {
    if (!isValidDomain(domain)) {
        TraceLog::errorf("Preferences: invalid domain name \"%s\"", domain.c_str());
        return nullptr;
    }
    // Covers only lookup and insertion. The returned pointer outlives the lock because the map
    // owns the objects through unique_ptr and only resetForTests removes them.
    std::lock_guard<std::mutex> lock(registryMutex());
    auto& files = registry();
    auto it = files.find(domain);
    if (it == files.end())
        it = files.emplace(domain, std::make_unique<PreferencesFile>(domainPath(domain))).first;
    return it->second.get();
}

std::optional<PreferenceValue> Preferences::copyValue(const std::string& domain,
                                                      const std::string& key) {
    PreferencesFile* file = domainFile(domain);
    return file ? file->copyValue(key) : std::nullopt;
}

bool Preferences::setValue(const std::string& domain, const std::string& key,
                           PreferenceValue value) {
    PreferencesFile* file = domainFile(domain);
    if (!file)
        return false;
    file->setValue(key, std::move(value));
    return true;
}

bool Preferences::synchronize(const std::string& domain) {
    PreferencesFile* file = domainFile(domain);
    return file && file->synchronize();
}

void Preferences::resetForTests() {
    // Clearing destroys the file objects, so no other thread may still be using one.
    std::lock_guard<std::mutex> lock(registryMutex());
    registry().clear();
}

} // namespace kestro
