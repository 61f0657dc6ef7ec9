#pragma once

#include <vector>

namespace kestro {

class ParameterSource;

// What the parameter pool needs of a module group to register everything in
// it. A group implements it; a child source that also implements it is
// walked as a nested group.
class ParameterPoolGroup {
public:
    virtual ~ParameterPoolGroup() = default;
    // The group's own source: its exported proxies.
    virtual ParameterSource* getGroupSource() = 0;
    // The top group of a layout has none and is not registered itself.
    virtual bool hasParentGroup() const = 0;
    // The children in the group's order, looked up by UID; children whose
    // UID finds no module are left out.
    virtual void getChildSources(std::vector<ParameterSource*>& out) = 0;
};

} // namespace kestro
