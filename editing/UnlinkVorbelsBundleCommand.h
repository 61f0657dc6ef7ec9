#pragma once

#include "editing/CommandBase.h"
#include "engine/module/LinkInfo.h"

#include <string>
#include <vector>

namespace kestro {

class VorbelGroup;

// "Multi-Unlink vorbels": removes a list of cables of one group. Undo
// makes again only the cables Do found and removed.
class UnlinkVorbelsBundleCommand : public CommandBase {
public:
    UnlinkVorbelsBundleCommand(VorbelGroup* group, const std::vector<LinkInfo>& links, EditContext& context);

    bool Do() override;
    bool Undo() override;
    std::string changedGroup() const override { return groupUID_; }

private:
    std::string groupUID_;
    std::vector<LinkInfo> links_;
    std::vector<LinkInfo> removed_;  // by the last Do
};

} // namespace kestro
