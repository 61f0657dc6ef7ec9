#pragma once

#include <cstdint>
#include <string>

namespace kestro {

// The process-wide loading context the host callback answers from while a
// plug-in calls back before it is bound to a module (inside its entry
// point or effOpen, or while the probe questions it). GUI thread only:
// plug-ins are loaded one at a time.
struct VSTHostContext {
    static std::int64_t currentPluginId;
    static std::string currentPluginPath;
    // "VST.debug" = 1: every host-callback call writes a trace line.
    static bool vstDebug;
};

} // namespace kestro
