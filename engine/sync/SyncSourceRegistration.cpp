/*
 * Ties one source to the manager of its context, with a flag that makes repeated joins or leaves
 * do nothing.
 */
#include "engine/sync/SyncSourceRegistration.h"

#include "engine/instance/VorbelContext.h"
#include "engine/sync/SyncSourceManager.h"

namespace kestro {

SyncSourceRegistration::SyncSourceRegistration(SyncSource& source, DSPInfo* const* context) : source_(source) {
    // Set before join can list the source, since publishing reads through this pointer.
    source_.setPublishContext(context);
}

void SyncSourceRegistration::join(VorbelContext* context) {
    if (joined_ || !context)
        return;
    if (SyncSourceManager* sources = context->getSyncSourceManager()) {
        sources->addSource(&source_);
        // Set only once a manager took the source, so a join that found none can be tried again.
        joined_ = true;
    }
}

void SyncSourceRegistration::leave(VorbelContext* context) {
    if (!joined_ || !context)
        return;
    if (SyncSourceManager* sources = context->getSyncSourceManager())
        sources->removeSource(&source_);
    joined_ = false;
}

} // namespace kestro
