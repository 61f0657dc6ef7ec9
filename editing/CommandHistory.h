#pragma once

#include "editing/CommandBase.h"
#include "editing/EditContext.h"
#include "engine/instance/CommandProcessor.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace kestro {

// The undo history of one instance: every command that was carried out,
// with no limit on their number. A submitted command runs its Do at once
// and is kept only when Do succeeds (the commands undone before it are
// then dropped); undo steps back only when the command's Undo succeeds,
// redo steps forward only when its Do does.
//
// It is the instance's CommandProcessor: the engine's replace and
// change-group requests become commands here.
//
// GUI thread of the instance.
class CommandHistory : public CommandProcessor {
public:
    CommandHistory() = default;
    ~CommandHistory() override;

    // What the commands reach; must outlive the commands.
    EditContext& context() { return context_; }

    // Runs the command; keeps it when store and Do succeeded. Answers Do's
    // result.
    bool submit(std::unique_ptr<CommandBase> command, bool store = true);
    // False (nothing changed) when there is nothing to undo or Undo failed.
    bool undo();
    bool redo();
    bool canUndo() const { return position_ > 0; }
    bool canRedo() const { return position_ < commands_.size(); }
    // The label of the command the next undo or redo runs; empty for none.
    std::string undoLabel() const;
    std::string redoLabel() const;
    std::size_t size() const { return commands_.size(); }
    std::size_t position() const { return position_; }
    const std::string& redoAccelerator() const { return redoAccelerator_; }

    // CommandProcessor.
    void setRedoAccelerator(const std::string& text) override { redoAccelerator_ = text; }
    void submitReplaceModule(VorbelGroup* parent, Vorbel* module, const std::string& typeId,
                             VorbelInstance* instance) override;
    void submitChangeGroup(VorbelGroup* shown, VorbelGroup* target, VorbelInstance* instance) override;
    void clearCommands() override;

private:
    EditContext context_;
    std::vector<std::unique_ptr<CommandBase>> commands_;
    std::size_t position_ = 0;  // commands before it are done
    std::string redoAccelerator_;
};

} // namespace kestro
