#pragma once

namespace kestro {

class Parameter;

// The sending side of OSC as parameters see it: every parameter reached by a
// propagation is handed to sendParameter on the propagating thread (GUI, OSC
// receive or render thread), so implementations must not block or allocate
// on the render thread. The default does nothing, like a client that sends
// to no server.
class OSCSender {
public:
    virtual ~OSCSender() = default;
    virtual void sendParameter(Parameter* parameter) = 0;

    // Not owned; null restores the default. Install before audio runs.
    static void install(OSCSender* sender);
    // Any thread.
    static OSCSender& get();
};

} // namespace kestro
