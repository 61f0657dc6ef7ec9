#pragma once

#include "editing/CommandBase.h"
#include "editing/EditSupport.h"
#include "engine/module/LinkInfo.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestro {

class VorbelGroup;

// Container settings from the polyphony dialog.
struct PolyphonySettings {
    std::int32_t voices = 1;
    std::int32_t noteProtection = 2;    // 0 none, 1 all, 2 lowest, 3 highest
    std::int32_t stealingPriority = 1;  // 0 arbitrary, 1 quietest, 2 closest, 3 oldest, 4 newest
    bool retrigger = false;
};

// "Polyphonize": a group of the parent is replaced by a polyphonic
// container running it as its voices; its cables move to the container's
// ports of the same kind and index (those of the voice-activity output are
// dropped). A redo gives the container the UID of the first Do.
class PolyphonizeCommand : public CommandBase {
public:
    PolyphonizeCommand(EditContext& context, VorbelGroup* parent, VorbelGroup* group, const PolyphonySettings& settings);

    bool Do() override;
    bool Undo() override;
    std::string changedGroup() const override { return parentUID_; }

    const std::string& containerUID() const { return containerUID_; }

private:
    std::string parentUID_;
    std::string groupUID_;
    std::string containerUID_;
    PolyphonySettings settings_;
    std::vector<LinkInfo> savedCables_;
    // The parameter links of the group's modules: taking the group back out
    // of the container loses them, so the undo makes them again.
    std::vector<ParameterLinkRecord> groupLinks_;
};

} // namespace kestro
