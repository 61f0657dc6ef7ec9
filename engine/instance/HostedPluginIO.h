#pragma once

namespace kestro {

// A module that hosts a plug-in whose inputs and outputs may change while
// it runs. Without an open patchbay the engine asks the module itself to
// rebuild its ports (found on the module with dynamic_cast).
class HostedPluginIO {
public:
    virtual ~HostedPluginIO() = default;
    // GUI thread: rebuilds the ports and relinks the cables by kind and index.
    virtual void applyIOChange() = 0;
};

} // namespace kestro
