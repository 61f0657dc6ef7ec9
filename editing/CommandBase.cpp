/*
 * Keeps the instance's modified flag in step with the edits: the value read at construction is
 * what each undo puts back, so undoing the first edit of an unmodified layout returns the flag to
 * 0.
 */
#include "editing/CommandBase.h"

#include "engine/instance/VorbelInstance.h"

namespace kestro {

CommandBase::CommandBase(const std::string& label, EditContext& editContext)
    : context(editContext),
      savedModified(editContext.instance ? editContext.instance->layoutModified.load() : 0),
      label_(label) {}

bool CommandBase::Do() {
    markModified();
    return true;
}

bool CommandBase::Undo() {
    restoreModified();
    return true;
}

void CommandBase::markModified() {
    if (context.instance)
        context.instance->layoutModified = 1;
}

void CommandBase::restoreModified() {
    if (context.instance)
        context.instance->layoutModified = savedModified;
}

} // namespace kestro
