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
// the loaded top group. Undo keeps the modules as selection text and
// deletes them, so that they hold no UID an earlier undo may need; redo
// builds them again from it.
class MergeGroupCommand : public CommandBase {
public:
    MergeGroupCommand(VorbelGroup* target, std::unique_ptr<VorbelGroup> inserted, EditContext& context);
    ~MergeGroupCommand() override;

    bool Do() override;
    bool Undo() override;
    std::string changedGroup() const override { return targetUID_; }

    const std::vector<std::string>& members() const { return members_; }

private:
    std::string targetUID_;
    std::unique_ptr<VorbelGroup> inserted_;
    std::vector<std::string> members_;
    std::vector<LinkInfo> links_;
    std::string text_;  // the modules as the last undo took them out
    bool undone_ = false;
    std::vector<ExportRecord> exports_;  // in the UIDs of text_
    edit::Renaming renamed_;  // text_'s UIDs -> those given by the last redo
};

} // namespace kestro
