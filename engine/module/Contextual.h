#pragma once

namespace kestro {

class VorbelContext;

// Holds the engine instance an object belongs to, seen through its service
// interface. A virtual base of every module, so a module that is reached
// through several of its bases has one context.
//
// Set on the GUI thread when the object is attached (module init); read
// from any thread afterwards.
class Contextual {
public:
    Contextual() = default;
    virtual ~Contextual() = default;

    Contextual(const Contextual&) = delete;
    Contextual& operator=(const Contextual&) = delete;

    virtual VorbelContext* getContext() const { return context_; }
    virtual void setContext(VorbelContext* context) { context_ = context; }

private:
    VorbelContext* context_ = nullptr;
};

} // namespace kestro
