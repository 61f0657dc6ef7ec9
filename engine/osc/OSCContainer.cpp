/*
 * Keeps a tree of named containers, each owning its children and holding methods with one or more
 * handlers. Addresses are not stored but put together from the parents' entries on demand, so a
 * rename shows at once in everything below. The method table and the separate list of method names
 * must change together; the list keeps the order of first registration.
 */
#include "engine/osc/OSCContainer.h"

#include <algorithm>

namespace kestro {

OSCContainer* OSCContainer::addChild(const std::string& name, OSCContainer* parent) {
    // A slash separates the parts of an address, so a name containing one would read as two
    // levels. Duplicate names are accepted, and findChild then returns the first added.
    if (!parent || name.find('/') != std::string::npos)
        return nullptr;
    auto child = std::make_unique<OSCContainer>(parent);
    OSCContainer* raw = child.get();
    parent->children_.emplace_back(name, std::move(child));
    return raw;
}

void OSCContainer::removeChild(OSCContainer* parent, OSCContainer* child) {
    if (!parent || !child)
        return;
    auto& list = parent->children_;
    const auto it = std::find_if(list.begin(), list.end(), [child](const auto& e) { return e.second.get() == child; });
    // Erasing the entry destroys the child with its whole subtree, so pointers to any of them end
    // here.
    if (it != list.end())
        list.erase(it);
}

bool OSCContainer::hasChild(const OSCContainer* container, const std::string& name) {
    return findChild(container, name) != nullptr;
}

OSCContainer* OSCContainer::findChild(const OSCContainer* container, const std::string& name) {
    if (!container)
        return nullptr;
    for (const auto& [childName, child] : container->children_)
        if (childName == name)
            return child.get();
    return nullptr;
}

void OSCContainer::addMethod(const std::string& name, OSCContainer* container, OSCMethodCallback callback,
                             void* context) {
    if (!container || name.find('/') != std::string::npos)
        return;
    OSCMethod& method = container->methods_[name];
    // Replaces whatever handlers the name had, whereas addHandler appends to them. The name keeps
    // its old place in the list.
    method.handlers.assign(1, OSCMethodHandler{callback, context});
    auto& names = container->methodNames_;
    if (std::find(names.begin(), names.end(), name) == names.end())
        names.push_back(name);
}

void OSCContainer::removeMethod(OSCContainer* container, const std::string& name) {
    if (!container || !container->methods_.erase(name))
        return;
    auto& names = container->methodNames_;
    names.erase(std::remove(names.begin(), names.end(), name), names.end());
}

bool OSCContainer::addHandler(OSCContainer* container, const std::string& name, OSCMethodCallback callback,
                              void* context) {
    if (!container)
        return false;
    const auto it = container->methods_.find(name);
    if (it == container->methods_.end())
        return false;
    it->second.handlers.push_back(OSCMethodHandler{callback, context});
    return true;
}

void OSCContainer::removeHandler(OSCContainer* container, const std::string& name, void* context) {
    if (!container)
        return;
    const auto it = container->methods_.find(name);
    if (it == container->methods_.end())
        return;
    auto& handlers = it->second.handlers;
    // Handlers are told apart by context alone. If one context was added twice, only the earlier
    // entry goes.
    const auto h = std::find_if(handlers.begin(), handlers.end(), [context](const auto& e) { return e.context == context; });
    if (h == handlers.end())
        return;
    handlers.erase(h);
    // A method does not outlive its last handler; a later addHandler for it fails until addMethod
    // creates it again.
    if (handlers.empty())
        removeMethod(container, name);
}

// Recurses up to the root, which is "/" and has no name. A container b inside a gives "/" + "a/" +
// "b/" = "/a/b/", so a method name can be appended directly.
std::string OSCContainer::getAddress(const OSCContainer* container) {
    if (!container || !container->parent_)
        return "/";
    const std::string* name = container->parent_->nameOf(container);
    return getAddress(container->parent_) + (name ? *name : std::string()) + "/";
}

bool OSCContainer::renameChild(OSCContainer* child, const std::string& name) {
    for (auto& entry : children_) {
        if (entry.second.get() == child) {
            entry.first = name;
            return true;
        }
    }
    return false;
}

bool OSCContainer::renameMethod(const std::string& from, const std::string& to) {
    const auto it = methods_.find(from);
    if (it == methods_.end() || from == to)
        return it != methods_.end();
    // Taken out before the erase destroys it. A method already called by the new name is
    // overwritten, handlers included.
    OSCMethod moved = std::move(it->second);
    methods_.erase(it);
    methods_[to] = std::move(moved);
    // Drops the overwritten method's name first, or the list would hold it twice. Renaming a to c
    // in a, b, c leaves a, b and then c, b.
    methodNames_.erase(std::remove(methodNames_.begin(), methodNames_.end(), to), methodNames_.end());
    std::replace(methodNames_.begin(), methodNames_.end(), from, to);
    return true;
}

// The result points into the child's entry, so use it before the list changes.
const std::string* OSCContainer::nameOf(const OSCContainer* child) const {
    for (const auto& [name, c] : children_)
        if (c.get() == child)
            return &name;
    return nullptr;
}

} // namespace kestro
