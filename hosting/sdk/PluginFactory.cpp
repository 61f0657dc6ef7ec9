/*
 * Keeps a map from module type to the bundle that declares it, and builds modules from that map. A
 * rebuild empties it and walks the plugins folder, loading each bundle just long enough to copy
 * its catalogue. Listing and creating then work from the map alone, so a type is unknown until a
 * scan has entered it. The per-type counters that number the modules are kept apart from the map
 * and outlive a rebuild; only a clear resets them.
 */
#include "hosting/sdk/PluginFactory.h"

#include "engine/config/ApplicationBaseDir.h"
#include "hosting/sdk/VorbelPlug.h"
#include "platform/au/BundleLocator.h"
#include "platform/dl/SharedLibrary.h"
#include "platform/log/TraceLog.h"
#include "sdk/vorbel_plugin.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

namespace kestro {

namespace {
namespace pluginfactory {

namespace fs = std::filesystem;

constexpr std::string_view kExtension = ".bundle";

// The path must be longer than the 7 characters of the extension, which also keeps the subtraction
// from wrapping below zero.
bool endsWithBundle(const std::string& path) {
    return path.size() > 7 && path.compare(path.size() - kExtension.size(), kExtension.size(), kExtension) == 0;
}

// A field the bundle filled: up to its NUL, never past its end.
std::string field(const char* text, std::size_t size) { return std::string(text, strnlen(text, size)); }

// Every "*.bundle" below folder, at any depth, bundles included, in byte
// order. Unreadable folders and links to folders are passed by.
std::set<std::string> candidates(const std::string& folder) {
    std::set<std::string> found;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    // With the error code passed in, a failed open or step ends the walk and keeps what was found
    // so far, instead of throwing.
    for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
        const std::string relative = it->path().lexically_relative(folder).string();
        if (it->path().extension() == kExtension)
            found.insert(folder + "/" + relative);
    }
    return found;
}

} // namespace pluginfactory
} // namespace

PluginFactory::~PluginFactory() { clear(); }

std::string PluginFactory::pluginsFolder() { return ApplicationBaseDir::read() + "/" + "plugins"; }

void PluginFactory::scanBundles() {
    const std::string folder = pluginsFolder();
    std::error_code error;
    // A missing folder and a failed query both read as false here, so the scan adds nothing and
    // throws nothing.
    if (!std::filesystem::is_directory(folder, error))
        return;
    for (const std::string& path : pluginfactory::candidates(folder))
        if (pluginfactory::endsWithBundle(path))
            scanBundle(path);
}

void PluginFactory::scanBundle(const std::string& path) {
    TraceLog::info("attempting to load: " + path);
    const std::string executable = au::BundleLocator::executableOfBundle(path);
    std::string why;
    void* handle = SharedLibrary::open(executable, why);
    if (!handle) {
        TraceLog::error("cannot load " + executable + ": " + why);
        TraceLog::error(path + " is not a Vorbel plugin1! ");
        return;
    }
    auto count = reinterpret_cast<PlugGetNumVorbels>(dlsym(handle, "getNumVorbels"));
    auto fill = reinterpret_cast<PlugFillVorbelInfo>(dlsym(handle, "fillVorbelInfo"));
    // Both entry points are needed before either is called. The library is open from here on, so
    // each early return has to close it.
    if (!count || !fill) {
        TraceLog::error(path + " is not a Vorbel plugin2! ");
        dlclose(handle);
        return;
    }
    TraceLog::info("before queriying numVorbels");
    const std::uint64_t n = count();
    TraceLog::info(std::to_string(n) + " vorbels");
    // Tested before the loop because the count comes from the bundle: 4096 is still read, 4097
    // enters none of its types.
    if (n > kMaxTypes) {
        TraceLog::errorf("%s declares %llu vorbels, more than %llu: refused", path.c_str(),
                         static_cast<unsigned long long>(n), static_cast<unsigned long long>(kMaxTypes));
        dlclose(handle);
        return;
    }
    for (std::uint64_t i = 0; i < n; ++i) {
        PlugInfoStrings info;
        // The whole block is cleared, not only the three first bytes: what
        // a bundle leaves unwritten reads as empty, not as old stack bytes.
        std::memset(&info, 0, sizeof info);
        TraceLog::info("before filling info: " + std::to_string(i));
        // Zero means success; a type that fails is skipped and the ones after it are still read.
        if (fill(i, &info) != 0) {
            TraceLog::error("fillVorbelInfo failed");
            continue;
        }
        TraceLog::info("back from filling info: " + std::to_string(i));
        VorbelInfo entry(pluginfactory::field(info.typeId, sizeof info.typeId),
                         pluginfactory::field(info.displayName, sizeof info.displayName),
                         pluginfactory::field(info.palettePath, sizeof info.palettePath), std::string(), false);
        // An equal key keeps its record and takes the later bundle's path.
        entries_[entry] = path;
    }
    // The entries hold copied strings and the two function pointers are not used again, so nothing
    // kept refers into the library once it is unloaded.
    dlclose(handle);
}

void PluginFactory::getList(std::vector<VorbelInfo>& list) {
    // Appends to the list, so entries already in it stay.
    list.reserve(list.size() + entries_.size());
    for (const auto& [info, path] : entries_)
        list.push_back(info);
}

Vorbel* PluginFactory::create(VorbelContext* context, const std::string& typeId) {
    // Taken before the lookup, so a request that finds no entry uses up a number too. An unseen
    // type starts at 0: with the display name "Gain" the first two modules are "Gain_0" and
    // "Gain_1".
    const std::int32_t n = counters_[typeId]++;
    for (const auto& [info, path] : entries_) {
        // The map is keyed by the whole VorbelInfo, so finding a type id alone takes a walk, and
        // the first match in map order wins.
        if (info.typeId != typeId)
            continue;
        auto* module = new VorbelPlug(info.typeId, info.displayName, path);
        module->setContext(context);
        char name[128];
        // A longer name is cut to 127 characters and its NUL.
        std::snprintf(name, sizeof name, "%s_%d", info.displayName.c_str(), n);
        module->setName(name);
        return module;
    }
    return nullptr;
}

void PluginFactory::rebuild() {
    // The counters are left alone, so after "Gain_1" a rescan is followed by "Gain_2" and not by a
    // second "Gain_0".
    entries_.clear();
    scanBundles();
}

void PluginFactory::clear() {
    entries_.clear();
    counters_.clear();
}

bool PluginFactory::internalUpdate() {
    rebuild();
    return true;
}

} // namespace kestro
