/*
 * Switches a polyphonic container between two sets of settings, the new ones on Do and the old
 * ones on Undo. Both directions share apply, which finds the container by UID, so the command
 * holds no pointer to it between runs.
 */
#include "editing/EditPolyphonyCommand.h"

#include "editing/ContainerSupport.h"
#include "editing/EditSupport.h"
#include "engine/poly/PolyphonicVorbel.h"

namespace kestro {

EditPolyphonyCommand::EditPolyphonyCommand(EditContext& context, PolyphonicVorbel* container,
                                           const PolyphonySettings& settings)
    : CommandBase("Polyphonic Adapter", context), containerUID_(container ? container->getUID() : std::string()),
      new_(settings) {
    // A null container leaves old_ at its defaults.
    if (container)
        old_ = {static_cast<std::int32_t>(container->getPolyphony()), container->getNoteProtection(),
                container->getStealingPriority(), container->getRetrigger()};
}

bool EditPolyphonyCommand::Do() {
    markModified();
    return apply(new_, old_);
}

bool EditPolyphonyCommand::Undo() {
    restoreModified();
    return apply(old_, new_);
}

bool EditPolyphonyCommand::apply(const PolyphonySettings& to, const PolyphonySettings& from) {
    // A UID that is not found, or that belongs to another kind of module, ends the run before a
    // setting is touched.
    auto* container = dynamic_cast<PolyphonicVorbel*>(findVorbelByUID(containerUID_));
    if (!container)
        return false;
    // The voice count is set only when it differs; the other three settings are written each time.
    if (to.voices != from.voices)
        container->setPolyphony(static_cast<std::uint32_t>(to.voices));
    container->setNoteProtection(to.noteProtection);
    container->setStealingPriority(to.stealingPriority);
    container->setRetrigger(to.retrigger);
    // The copies of a container around this one hold copies of it.
    container_edit::remakeCopiesAround(container);
    if (to.voices != from.voices)
        edit::refresh(context);
    return true;
}

} // namespace kestro
