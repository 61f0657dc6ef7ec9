#pragma once

#include <string>

namespace kestro {

// What the OSC server tells the windows that show its address space, on
// the thread that registered or renamed, after the tree lock is released.
// Keys are module UIDs, "/" for the root.
class OSCServerListener {
public:
    virtual ~OSCServerListener() = default;
    virtual void containerAdded(const std::string& parentKey, const std::string& uid, const std::string& name) = 0;
    virtual void methodAdded(const std::string& containerKey, const std::string& name) = 0;
    virtual void containerRemoved(const std::string& uid) = 0;
    virtual void methodRemoved(const std::string& containerKey, const std::string& name) = 0;
    virtual void containerRenamed(const std::string& uid, const std::string& name) = 0;
    virtual void methodRenamed(const std::string& containerKey, const std::string& oldName,
                               const std::string& newName) = 0;
};

} // namespace kestro
