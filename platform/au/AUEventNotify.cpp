/*
 * Delivers an event synchronously, on the calling thread, to the hook found in the unit's instance
 * record.
 */
#include "platform/au/AUEventNotify.h"

#include "platform/au/AUConstants.h"

namespace kestro::au {

OSStatus AUEventListenerNotify(void* sendingListener, void* sendingObject, const AudioUnitEvent* event) {
    if (!event)
        return kAudio_ParamError;
    const AudioUnit unit = event->mEventType == kAudioUnitEvent_PropertyChange
                               ? event->mArgument.mProperty.mAudioUnit
                               : event->mArgument.mParameter.mAudioUnit;
    // The size test comes before eventHook is read, because a smaller record may not contain that
    // field.
    if (unit && unit->recordSize >= sizeof(OpaqueAudioComponentInstance) && unit->eventHook)
        unit->eventHook(unit->eventHookContext, sendingListener, sendingObject, event);
    return noErr;
}

} // namespace kestro::au
