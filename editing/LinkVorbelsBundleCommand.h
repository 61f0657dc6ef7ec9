#pragma once

#include "editing/CommandBase.h"
#include "engine/module/LinkInfo.h"

#include <string>
#include <vector>

namespace kestro {

class VorbelGroup;

// "Multi-Link vorbels": makes a list of cables in one group. A first Do
// that makes none is not stored. Undo removes only the cables Do made.
class LinkVorbelsBundleCommand : public CommandBase {
public:
    LinkVorbelsBundleCommand(VorbelGroup* group, const std::vector<LinkInfo>& links, EditContext& context);

    bool Do() override;
    bool Undo() override;
    std::string changedGroup() const override { return groupUID_; }

private:
    std::string groupUID_;
    std::vector<LinkInfo> links_;
    std::vector<LinkInfo> made_;  // by the last Do
};

} // namespace kestro
