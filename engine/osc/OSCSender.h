#pragma once

#include "engine/osc/OSCSendArgument.h"

#include <span>
#include <string>

namespace kestro {

class Parameter;
class Vorbel;

// The sending side of OSC as parameters see it: every parameter reached by a
// propagation is handed to sendParameter on the propagating thread (GUI, OSC
// receive or render thread), so implementations must not block or allocate
// on the render thread. The default does nothing, like a client that sends
// to no server.
class OSCSender {
public:
    virtual ~OSCSender() = default;
    virtual void sendParameter(Parameter* parameter) = 0;
    // One message to every server the module sends to: at the caller's
    // address, or at the module's own address followed by name.
    // Any thread; the render thread never waits or allocates here.
    virtual void sendMessage(const std::string& uid, const char* address, std::span<const OSCSendArgument> arguments) = 0;
    virtual void sendModuleMessage(Vorbel* module, const char* name, std::span<const OSCSendArgument> arguments) = 0;

    // Not owned; null restores the default. Install before audio runs.
    static void install(OSCSender* sender);
    // Any thread.
    static OSCSender& get();
};

} // namespace kestro
