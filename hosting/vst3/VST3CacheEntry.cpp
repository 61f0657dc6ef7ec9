/*
 * Turns what a bundle's plug-in factory reports into VST3CacheEntry records, and those records
 * into text lines and back. probeVST3Bundle loads the bundle through VST3DLLCache, walks the
 * factory's classes and appends the audio-module ones. joinVST3Entry writes nine fields and
 * parseVST3Entry reads them back by position, so a change to the order in one has to be made in
 * the other. The separator is the caller's choice and must be the same for writing and reading.
 */
#include "hosting/vst3/VST3CacheEntry.h"

#include "hosting/scan/CachePathText.h"
#include "hosting/vst3/VST3DLLCache.h"
#include "hosting/vst3/VorbelVST3.h"
#include "platform/log/TraceLog.h"
#include "platform/vst3/VST3ABI.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace kestro {

using namespace vst3;

namespace {
namespace vst3entry {

std::string clean(std::string text, char sep) {
    for (char& c : text)
        if (c == sep || c == '\n' || c == '\r')
            c = '_';
    return text;
}

// strnlen stops at size, so an array filled to its last byte without a terminator is still read
// within its bounds.
std::string fixed(const char* text, std::size_t size) { return std::string(text, strnlen(text, size)); }

} // namespace vst3entry
} // namespace

std::string joinVST3Entry(const VST3CacheEntry& e, char sep) {
    std::ostringstream line;
    line << escapeCachePath(e.path) << sep << vst3entry::clean(e.name, sep) << sep
         << vst3entry::clean(e.vendor, sep) << sep << vst3entry::clean(e.classId, sep) << sep << e.instrument << sep
         << e.simpleMode << sep << e.ioVariant << sep << e.inputs << sep << e.outputs << sep;
    return line.str();
}

bool parseVST3Entry(const std::string& line, char sep, VST3CacheEntry& e) {
    std::vector<std::string> f;
    std::size_t pos = 0;
    // Only text ended by sep counts as a field; a rest after the last separator is dropped. With
    // ";", "a;b;c;d" gives three fields and is refused, while "a;b;c;d;" gives four and passes.
    for (;;) {
        const auto end = line.find(sep, pos);
        if (end == std::string::npos)
            break;
        f.push_back(line.substr(pos, end - pos));
        pos = end + 1;
    }
    if (f.size() < 4)
        return false;
    // Cleared first, so a short line leaves defaults in the numeric fields and not what the
    // caller's entry held before.
    e = VST3CacheEntry{};
    e.path = unescapeCachePath(f[0]);
    e.name = f[1];
    e.vendor = f[2];
    e.classId = f[3];
    if (f.size() > 4)
        e.instrument = static_cast<std::int32_t>(std::strtol(f[4].c_str(), nullptr, 10));
    if (f.size() > 5)
        e.simpleMode = static_cast<std::int32_t>(std::strtol(f[5].c_str(), nullptr, 10));
    // The channel counts belong to variant 1. For other text in this field ioVariant, inputs and
    // outputs stay 0, whatever the next two fields say.
    if (f.size() > 6 && f[6] == "1") {
        e.ioVariant = 1;
        if (f.size() > 7)
            e.inputs = static_cast<std::int32_t>(std::strtol(f[7].c_str(), nullptr, 10));
        if (f.size() > 8)
            e.outputs = static_cast<std::int32_t>(std::strtol(f[8].c_str(), nullptr, 10));
    }
    return true;
}

void probeVST3Bundle(const std::string& path, std::vector<VST3CacheEntry>& out) {
    bool error = false;
    void* bundle = VST3DLLCache::instance().load(path, error);
    if (!bundle) {
        // error is true when the bundle's ModuleEntry refused and false when its library did not
        // load. Neither case raised a use count, so there is nothing to release.
        TraceLog::error((error ? "loading error for " : "loading failed for ") + path);
        return;
    }
    auto getFactory = reinterpret_cast<GetPluginFactoryProc>(dlsym(bundle, "GetPluginFactory"));
    if (!getFactory) {
        TraceLog::error("no plugin factory!");
        VST3DLLCache::instance().release(path, false);
        return;
    }
    IPluginFactory* factory = getFactory();
    if (!factory) {
        TraceLog::error("the plugin factory is null for " + path);
        VST3DLLCache::instance().release(path, false);
        return;
    }
    // Zeroed before the call, so text the factory leaves unwritten reads as empty.
    PFactoryInfo info{};
    factory->getFactoryInfo(&info);
    const std::string vendor = vst3entry::fixed(info.vendor, sizeof info.vendor);
    TraceLog::info("Factory Info, vendor = " + vendor + " url = " + vst3entry::fixed(info.url, sizeof info.url) +
                   " email = " + vst3entry::fixed(info.email, sizeof info.email));
    // A successful query hands out a reference of its own, which is why factory2 is released
    // separately at the end.
    void* second = nullptr;
    IPluginFactory2* factory2 = factory->queryInterface(IPluginFactory2_iid.data(), &second) == kResultOk
                                    ? static_cast<IPluginFactory2*>(second)
                                    : nullptr;
    const std::int32_t count = factory->countClasses();
    for (std::int32_t i = 0; i < count; ++i) {
        VST3CacheEntry e;
        e.path = path;
        e.vendor = vendor;
        if (factory2) {
            PClassInfo2 c{};
            if (factory2->getClassInfo2(i, &c) != kResultOk)
                continue;
            if (vst3entry::fixed(c.category, sizeof c.category) != kAudioModuleClass)
                continue;
            e.name = vst3entry::fixed(c.name, sizeof c.name);
            e.classId = VorbelVST3::classIdText(c.cid);
            const std::string sub = vst3entry::fixed(c.subCategories, sizeof c.subCategories);
            // A case-sensitive substring test: "Instrument|Synth" gives 1, "Fx" gives 0.
            e.instrument = sub.find("Instrument") != std::string::npos ? 1 : 0;
            // Tests one bit only: flags of 3 give 1, flags of 1 give 0.
            e.simpleMode = (c.classFlags & 2u) ? 1 : 0;
            TraceLog::info("Class Info2 " + std::to_string(i) + ": name = " + e.name + " category = " +
                           vst3entry::fixed(c.category, sizeof c.category) + " subcategories = " + sub +
                           " version = " + vst3entry::fixed(c.version, sizeof c.version) + " sdkversion = " +
                           vst3entry::fixed(c.sdkVersion, sizeof c.sdkVersion) + " cid = " + e.classId);
            if (e.simpleMode)
                TraceLog::info("Simple mode supported");
        } else {
            // This older class record has no subcategories or flags, so instrument and simpleMode
            // keep their default 0.
            PClassInfo c{};
            if (factory->getClassInfo(i, &c) != kResultOk)
                continue;
            if (vst3entry::fixed(c.category, sizeof c.category) != kAudioModuleClass)
                continue;
            e.name = vst3entry::fixed(c.name, sizeof c.name);
            e.classId = VorbelVST3::classIdText(c.cid);
            TraceLog::info("Class Info " + std::to_string(i) + ": name = " + e.name + " category = " +
                           vst3entry::fixed(c.category, sizeof c.category) + " cid = " + e.classId);
        }
        out.push_back(e);
    }
    // Both interfaces go back before the bundle's use does, because their code lives in the
    // bundle's library.
    if (factory2)
        factory2->release();
    factory->release();
    VST3DLLCache::instance().release(path, false);
}

} // namespace kestro
