/*
 * Each command keeps UIDs rather than module pointers, so Do and Undo look the modules up again
 * and skip those that no longer exist. Colours pass from module to cleared_ before the clear, and
 * from there to both module and view on undo.
 */
#include "editing/ResetColourCommand.h"

#include "editing/EditSupport.h"
#include "engine/module/Vorbel.h"

namespace kestro {

ResetColourCommand::ResetColourCommand(const EditSelection& selection, EditContext& context)
    : CommandBase("Reset vorbels colour", context) {
    for (const SelectedBox& box : selection.boxes)
        modules_.push_back(box.uid);
}

bool ResetColourCommand::Do() {
    markModified();
    for (const std::string& uid : modules_) {
        Vorbel* module = findVorbelByUID(uid);
        if (!module)
            continue;
        // The four floats are copied before the clear. The count check leaves an entry recorded by
        // an earlier Do untouched on redo.
        if (module->hasCustomBodyColour() && !cleared_.count(uid)) {
            const float* c = module->getCustomColour();
            cleared_[uid] = {c[0], c[1], c[2], c[3]};
        }
        module->clearCustomColour();
        if (context.view)
            context.view->resetBodyColour(uid);
    }
    edit::refresh(context);
    return true;
}

bool ResetColourCommand::Undo() {
    restoreModified();
    for (const std::string& uid : modules_) {
        const auto found = cleared_.find(uid);
        Vorbel* module = findVorbelByUID(uid);
        // No entry means the module had no custom colour to give back, so it stays as it is.
        if (found == cleared_.end() || !module)
            continue;
        module->setCustomColour(found->second.data());
        if (context.view)
            context.view->colourBodies(uid, found->second.data());
    }
    edit::refresh(context);
    return true;
}

} // namespace kestro
