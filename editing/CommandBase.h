#pragma once

#include "editing/EditContext.h"

#include <cstdint>
#include <string>

namespace kestro {

// An undoable edit of a layout. Do and Undo each work both the first time
// and after the other; a command that must behave differently on its
// first Do keeps its own flag. Do marks the layout modified and Undo puts
// back the flag as it was when the command was made, before any lookup
// (also when they then fail).
//
// GUI thread of the instance.
class CommandBase {
public:
    CommandBase(const std::string& label, EditContext& context);
    virtual ~CommandBase() = default;

    CommandBase(const CommandBase&) = delete;
    CommandBase& operator=(const CommandBase&) = delete;

    virtual bool Do();
    virtual bool Undo();
    bool CanUndo() const { return true; }
    // The UID of the group whose modules or cables Do and Undo change;
    // empty when they change none (a copy, a move, a colour).
    virtual std::string changedGroup() const { return std::string(); }
    const std::string& GetName() const { return label_; }

protected:
    void markModified();
    void restoreModified();

    EditContext& context;
    std::int32_t savedModified;

private:
    std::string label_;
};

} // namespace kestro
