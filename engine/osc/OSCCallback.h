#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestro {

// One argument of an OSC message as a module's handler receives it.
struct OSCArgument {
    enum Type : std::int32_t { Int32 = 0, Float = 1, String = 2 };
    Type type = Int32;
    std::int32_t intValue = 0;
    float floatValue = 0.0f;
    std::string stringValue;
};

// How the OSC server lists, documents and calls the methods of a module.
// Every module implements it; the parameter pool registers the methods of a
// source that does.
class OSCCallback {
public:
    virtual ~OSCCallback() = default;
    // Appends the module's method names.
    virtual void getOSCMethods(std::vector<std::string>& names) = 0;
    virtual bool getOSCMethodHelp(const std::string& method, std::string& help) = 0;
    // OSC receive thread.
    virtual void handleOSCMessage(const std::string& address,
                                  const std::vector<OSCArgument>& arguments) = 0;
    // GUI thread: the server (re)started; modules that register free paths
    // register them again.
    virtual void registerOSCAddresses() {}
};

} // namespace kestro
