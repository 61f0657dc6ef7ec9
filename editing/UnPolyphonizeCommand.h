#pragma once

#include "editing/CommandBase.h"
#include "editing/PolyphonizeCommand.h"
#include "engine/module/LinkInfo.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestro {

class PolyphonicVorbel;
class VorbelGroup;

// "UnPolyphonize": a polyphonic container of the parent is replaced by the
// group it wraps, with the container's cables and parameter links and the
// links across the group's edge that the container dropped. Undo
// wraps the group again under the container's UID with the voice count,
// note protection, stealing and retrigger it had; the parameter links
// stay on the group.
class UnPolyphonizeCommand : public CommandBase {
public:
    UnPolyphonizeCommand(EditContext& context, VorbelGroup* parent, PolyphonicVorbel* container);

    bool Do() override;
    bool Undo() override;
    std::string changedGroup() const override { return parentUID_; }

private:
    std::string parentUID_;
    std::string containerUID_;
    std::string groupUID_;
    std::vector<LinkInfo> savedCables_;
    // The links across the group's edge made while it was wrapped.
    std::vector<ParameterLinkRecord> linksAcross_;
    std::uint64_t voices_ = 1;
    PolyphonySettings settings_;  // the container's when it was taken apart
};

} // namespace kestro
