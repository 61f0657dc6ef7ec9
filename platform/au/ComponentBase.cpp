#include "platform/au/ComponentBase.h"

namespace kestro::au {

namespace {

// Recursive: a unit may open another unit (a hosted one) while it is being
// opened itself.
std::recursive_mutex& openMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

ComponentBase::InstanceKind gNewInstanceKind = ComponentBase::InstanceKind::AudioComponent;

} // namespace

ComponentBase::ComponentBase(AudioComponentInstance instance) : instance_(instance), kind_(gNewInstanceKind) {}

ComponentBase::~ComponentBase() = default;

AudioComponentDescription ComponentBase::GetComponentDescription() const {
    if (instance_ && instance_->recordSize >= offsetof(OpaqueAudioComponentInstance, plugIn))
        return instance_->description;
    return AudioComponentDescription{};
}

ComponentBase::OpenScope::OpenScope(InstanceKind kind) : lock_(openMutex()), previous_(gNewInstanceKind) {
    gNewInstanceKind = kind;
}

ComponentBase::OpenScope::~OpenScope() { gNewInstanceKind = previous_; }

} // namespace kestro::au
