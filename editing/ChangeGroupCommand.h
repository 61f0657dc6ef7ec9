#pragma once

#include "editing/CommandBase.h"

#include <string>

namespace kestro {

class VorbelGroup;

// "Change active group": the editor shows another group. Entering and
// leaving groups are part of the history, so every other command finds
// the group it acted on shown again when it is undone or redone.
class ChangeGroupCommand : public CommandBase {
public:
    ChangeGroupCommand(VorbelGroup* shown, VorbelGroup* target, EditContext& context);

    bool Do() override;
    bool Undo() override;

private:
    bool show(const std::string& uid);

    std::string oldUID_;
    std::string newUID_;
};

} // namespace kestro
