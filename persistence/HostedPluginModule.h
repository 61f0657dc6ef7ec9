#pragma once

namespace kestro {

// A module that hosts a plug-in of another format. Such modules follow
// sync sources without the follower capability, and a hosted VST2 plug-in
// skips presets of other types silently. The hosting modules derive from
// it; the layout files find it with dynamic_cast.
class HostedPluginModule {
public:
    enum Kind { kVST2, kAudioUnit, kVST3 };

    virtual ~HostedPluginModule() = default;
    virtual Kind getHostedPluginKind() const = 0;
};

} // namespace kestro
