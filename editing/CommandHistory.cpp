#include "editing/CommandHistory.h"

#include "editing/ChangeGroupCommand.h"
#include "editing/ReplaceVorbelCommand.h"
#include "engine/group/VorbelGroup.h"

namespace kestro {

CommandHistory::~CommandHistory() { clearCommands(); }

bool CommandHistory::submit(std::unique_ptr<CommandBase> command, bool store) {
    if (!command || !command->Do())
        return false;
    if (!store)
        return true;
    commands_.resize(position_);
    commands_.push_back(std::move(command));
    position_ = commands_.size();
    return true;
}

bool CommandHistory::undo() {
    if (!canUndo() || !commands_[position_ - 1]->Undo())
        return false;
    --position_;
    return true;
}

bool CommandHistory::redo() {
    if (!canRedo() || !commands_[position_]->Do())
        return false;
    ++position_;
    return true;
}

std::string CommandHistory::undoLabel() const { return canUndo() ? commands_[position_ - 1]->GetName() : ""; }

std::string CommandHistory::redoLabel() const { return canRedo() ? commands_[position_]->GetName() : ""; }

void CommandHistory::submitReplaceModule(VorbelGroup* parent, Vorbel* module, const std::string& typeId,
                                         VorbelInstance*) {
    if (parent && module)
        submit(std::make_unique<ReplaceVorbelCommand>(parent, module, typeId, context_));
}

void CommandHistory::submitChangeGroup(VorbelGroup* shown, VorbelGroup* target, VorbelInstance*) {
    submit(std::make_unique<ChangeGroupCommand>(shown, target, context_));
}

void CommandHistory::clearCommands() {
    // Newest first: a later command may refer to what an earlier one made.
    while (!commands_.empty())
        commands_.pop_back();
    position_ = 0;
}

} // namespace kestro
