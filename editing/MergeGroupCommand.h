#pragma once

#include "editing/CommandBase.h"
#include "editing/EditSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace kestro {

class VorbelGroup;

// "Insert Layout": every module of a separately loaded layout moves into
// the target group, with its cables and parameter links. The command owns
// the loaded top group; while undone the modules live in it again.
class MergeGroupCommand : public CommandBase {
public:
    MergeGroupCommand(VorbelGroup* target, std::unique_ptr<VorbelGroup> inserted, EditContext& context);
    ~MergeGroupCommand() override;

    bool Do() override;
    bool Undo() override;

    const std::vector<std::string>& members() const { return members_; }

private:
    std::string targetUID_;
    std::unique_ptr<VorbelGroup> inserted_;
    std::vector<std::string> members_;
    std::vector<LinkInfo> links_;
    std::vector<ParameterLinkRecord> parameterLinks_;
    // The sources the modules followed when undone: one an edit rebuilds
    // meanwhile is another object by the redo.
    std::vector<GroupSyncRecord> followed_;
};

} // namespace kestro
