#pragma once

#include "platform/au/AUComponent.h"

#include <mutex>

namespace kestro::au {

// The root of every unit object: knows the host's instance record and how
// the unit was opened. Construction and destruction run on the host thread
// that opens and closes the unit.
class ComponentBase {
public:
    enum class InstanceKind { AudioComponent, ComponentManager };

    // Reads the process-wide new-instance kind (see OpenScope).
    explicit ComponentBase(AudioComponentInstance instance);
    virtual ~ComponentBase();

    ComponentBase(const ComponentBase&) = delete;
    ComponentBase& operator=(const ComponentBase&) = delete;

    // Runs right after construction, before any other call of the host.
    virtual void PostConstructor() {}
    // Runs right before destruction, while the object is still whole.
    virtual void PreDestructor() {}
    virtual UInt32 Version() { return 0; }

    AudioComponentInstance GetComponentInstance() const { return instance_; }
    // The description the host opened the unit with; zeros without a record.
    AudioComponentDescription GetComponentDescription() const;
    InstanceKind GetInstanceKind() const { return kind_; }
    bool IsCMgrObject() const { return kind_ == InstanceKind::ComponentManager; }

    // Serialises opening in the process and sets the kind that objects
    // constructed meanwhile take; the previous kind comes back at the end of
    // the scope.
    class OpenScope {
    public:
        explicit OpenScope(InstanceKind kind);
        ~OpenScope();
        OpenScope(const OpenScope&) = delete;
        OpenScope& operator=(const OpenScope&) = delete;

    private:
        std::lock_guard<std::recursive_mutex> lock_;
        InstanceKind previous_;
    };

private:
    AudioComponentInstance instance_;
    InstanceKind kind_;
};

} // namespace kestro::au
