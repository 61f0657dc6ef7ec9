#include "editing/CommandHistory.h"

#include "editing/ChangeGroupCommand.h"
#include "editing/ContainerSupport.h"
#include "editing/EditSupport.h"
#include "editing/ReplaceVorbelCommand.h"
#include "engine/group/VorbelGroup.h"

namespace kestro {

namespace {

// The copies of a first voice the command changed play the change from the
// next note on, not only once the layout is opened again.
void reachCopies(const CommandBase& command) {
    const std::string changed = command.changedGroup();
    if (!changed.empty())
        container_edit::remakeCopiesOf(edit::findGroup(changed));
}

} // namespace

CommandHistory::~CommandHistory() { clearCommands(); }

bool CommandHistory::submit(std::unique_ptr<CommandBase> command, bool store) {
    if (!command || !command->Do())
        return false;
    reachCopies(*command);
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
    reachCopies(*commands_[position_]);
    return true;
}

bool CommandHistory::redo() {
    if (!canRedo() || !commands_[position_]->Do())
        return false;
    reachCopies(*commands_[position_]);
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
