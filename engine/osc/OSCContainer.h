#pragma once

#include "platform/net/UdpAddress.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kestro {

// Called for every message that reaches a method: the address as received
// (pattern characters included), the handler's context, the argument bytes
// (type tags first when present) and their count, the time tag, the
// sender or null. OSC receive thread, with the server's tree lock held.
using OSCMethodCallback = void (*)(const char* address, void* context, std::int32_t argumentCount,
                                   const std::uint8_t* arguments, std::uint64_t timeTag,
                                   const UdpAddress* sender);

struct OSCMethodHandler {
    OSCMethodCallback callback = nullptr;
    void* context = nullptr; // never interpreted by the tree
};

// Handlers in registration order; a method without handlers is removed.
struct OSCMethod {
    std::vector<OSCMethodHandler> handlers;
};

// One container of the OSC address tree: child containers in insertion
// order and methods by name. The tree has no lock of its own; every caller
// holds the server's tree lock. Deleting a container deletes its subtree.
class OSCContainer {
public:
    using Children = std::vector<std::pair<std::string, std::unique_ptr<OSCContainer>>>;
    using Methods = std::map<std::string, OSCMethod>;

    explicit OSCContainer(OSCContainer* parent = nullptr) : parent_(parent) {}

    // A new empty child appended to parent; null when the name holds '/'
    // or parent is null. Callers keep names unique.
    static OSCContainer* addChild(const std::string& name, OSCContainer* parent);
    // Removes child (by identity) with its subtree; nothing for a stranger.
    static void removeChild(OSCContainer* parent, OSCContainer* child);
    static bool hasChild(const OSCContainer* container, const std::string& name);
    static OSCContainer* findChild(const OSCContainer* container, const std::string& name);
    // Replaces any method of that name by one with this single handler.
    static void addMethod(const std::string& name, OSCContainer* container, OSCMethodCallback callback,
                          void* context);
    static void removeMethod(OSCContainer* container, const std::string& name);
    // Appends a handler to an existing method; false when there is none.
    static bool addHandler(OSCContainer* container, const std::string& name, OSCMethodCallback callback,
                           void* context);
    // Removes the first handler with that context; the method goes with its
    // last handler.
    static void removeHandler(OSCContainer* container, const std::string& name, void* context);
    // "/" for the root, else the parent's address, the name and "/".
    static std::string getAddress(const OSCContainer* container);

    // Gives the child entry of `child` a new name; false for a stranger.
    bool renameChild(OSCContainer* child, const std::string& name);
    // Moves the handlers of `from` to `to`, which takes from's place in the
    // name list; false when `from` is no method.
    bool renameMethod(const std::string& from, const std::string& to);

    OSCContainer* parent() const { return parent_; }
    const Children& children() const { return children_; }
    const Methods& methods() const { return methods_; }
    // Method names in registration order, each once.
    const std::vector<std::string>& methodNames() const { return methodNames_; }
    bool hasMethod(const std::string& name) const { return methods_.count(name) != 0; }
    const std::string* nameOf(const OSCContainer* child) const;

private:
    OSCContainer* parent_;
    Children children_;
    Methods methods_;
    std::vector<std::string> methodNames_;
};

} // namespace kestro
