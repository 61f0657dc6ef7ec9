#pragma once

#include <string>

namespace kestro {

class OSCCallback;
class Parameter;
class ParameterSource;

// The receiving side of OSC as the parameter pool sees it: the address tree
// of modules and their parameters. The default does nothing and answers
// false, like a server that is not enabled. GUI thread.
class OSCRegistry {
public:
    virtual ~OSCRegistry() = default;
    virtual void addParameter(Parameter* parameter) = 0;
    virtual void removeParameter(Parameter* parameter) = 0;
    virtual bool addMethod(const std::string& uid, const std::string& name, OSCCallback* callback) = 0;
    virtual bool removeMethod(const std::string& uid, const std::string& name) = 0;
    // The module's container; null or unknown sources do nothing.
    virtual void removeVorbel(ParameterSource* source) = 0;
    // A free path ("group/name", no leading '/') whose messages go to the
    // callback's handleOSCMessage; several callbacks may share one path.
    virtual bool addMethodAtPath(const std::string& path, OSCCallback* callback) = 0;
    virtual bool removeMethodAtPath(const std::string& path, OSCCallback* callback) = 0;

    // Not owned; null restores the default.
    static void install(OSCRegistry* registry);
    static OSCRegistry& get();
};

} // namespace kestro
