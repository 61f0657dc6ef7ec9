#pragma once

#include <string>
#include <vector>

namespace kestro {

class NameChangeListener;
class NamedObject;

// Process-wide list of name-change listeners, in registration order. A
// listener may be registered more than once and is then called once per
// entry. Listeners are not owned. Created on first use; release() at
// shutdown (and in tests) deletes it without touching the listeners.
//
// GUI thread only; nothing here locks.
class NameChangeBroadcaster {
public:
    static NameChangeBroadcaster& instance();
    static void release();

    NameChangeBroadcaster(const NameChangeBroadcaster&) = delete;
    NameChangeBroadcaster& operator=(const NameChangeBroadcaster&) = delete;

    // A null listener is ignored; otherwise appended, also when present.
    void addListener(NameChangeListener* listener);
    // Removes the first entry of the listener, if any.
    void removeListener(NameChangeListener* listener);

    // Calls nameChanged on every listener, in list order.
    void broadcast(NamedObject* object, const std::string& oldName, const std::string& newName);

    std::size_t listenerCount() const { return listeners_.size(); }

private:
    NameChangeBroadcaster() = default;
    ~NameChangeBroadcaster() = default;

    std::vector<NameChangeListener*> listeners_;
};

} // namespace kestro
