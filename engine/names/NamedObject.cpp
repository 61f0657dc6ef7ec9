#include "engine/names/NamedObject.h"

#include "engine/names/NameChangeBroadcaster.h"

namespace kestro {

NamedObject::~NamedObject() = default;

const std::string& NamedObject::getName() const { return name_; }

void NamedObject::setName(const std::string& name) {
    if (name == name_)
        return;
    const std::string oldName = name_;
    name_ = name;
    NameChangeBroadcaster::instance().broadcast(this, oldName, name_);
}

} // namespace kestro
