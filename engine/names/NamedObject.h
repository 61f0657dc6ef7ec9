#pragma once

#include <string>

namespace kestro {

// Gives parameters, parameter sources (and through them modules) and sync
// sources their name. Every real rename is announced to the process-wide
// NameChangeBroadcaster. Modules have this as a virtual base so that a module
// that is both a parameter source and a sync source carries one name.
//
// GUI thread only: renames are not guarded.
class NamedObject {
public:
    NamedObject() = default;
    virtual ~NamedObject();

    NamedObject(const NamedObject&) = delete;
    NamedObject& operator=(const NamedObject&) = delete;

    virtual const std::string& getName() const;

    // Does nothing when the name is the same byte for byte; otherwise stores
    // the new name and calls every registered NameChangeListener, in order,
    // before returning.
    virtual void setName(const std::string& name);

protected:
    // Stores a name without announcing it, for constructors.
    explicit NamedObject(std::string name) : name_(std::move(name)) {}

private:
    std::string name_;
};

} // namespace kestro
