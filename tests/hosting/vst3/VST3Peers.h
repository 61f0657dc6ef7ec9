#pragma once

#include "hosting/vst3/VST3CacheEntry.h"
#include "hosting/vst3/VorbelVST3.h"

#include <memory>
#include <string>
#include <vector>

namespace kestro::test {

// Debian's zam-plugins bundles, when installed.
inline std::string zamBundle(const std::string& name) { return "/usr/lib/vst3/" + name + ".vst3"; }

// The first audio-module class of a bundle, probed in this process.
inline bool firstClass(const std::string& bundle, VST3CacheEntry& out) {
    std::vector<VST3CacheEntry> entries;
    probeVST3Bundle(bundle, entries);
    if (entries.empty())
        return false;
    out = entries.front();
    return true;
}

inline std::unique_ptr<VorbelVST3> makeVST3(const std::string& bundle) {
    VST3CacheEntry e;
    if (!firstClass(bundle, e))
        return nullptr;
    return std::make_unique<VorbelVST3>(e.classId, e.name, e.vendor, e.path);
}

} // namespace kestro::test
