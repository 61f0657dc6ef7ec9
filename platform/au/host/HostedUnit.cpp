/*
 * Opens an audio unit for a host, through a factory function or a component entry point, and
 * closes it on destruction. Both ways in build the instance record first, pass it to the plug-in's
 * open call and hand out the object once that call has succeeded. What the record holds
 * afterwards, plugIn or else entry with storage, tells the destructor which close call is due.
 */
#include "platform/au/host/HostedUnit.h"

#include "platform/au/AUConstants.h"
#include "platform/au/ComponentCallArgs.h"
#include "platform/au/host/AUEventHub.h"

namespace kestro::au {

HostedUnit::HostedUnit(const AudioComponentDescription& description)
    : record_(std::make_unique<OpaqueAudioComponentInstance>()) {
    *record_ = OpaqueAudioComponentInstance{};
    record_->recordSize = sizeof(OpaqueAudioComponentInstance);
    record_->description = description;
    record_->eventHook = &AUEventHub::notifyHook;
    record_->eventHookContext = &AUEventHub::instance();
}

std::unique_ptr<HostedUnit> HostedUnit::openWithFactory(AudioComponentFactoryFunction factory,
                                                        const AudioComponentDescription& description,
                                                        OSStatus& status) {
    status = kAudio_ParamError;
    if (!factory)
        return nullptr;
    std::unique_ptr<HostedUnit> hosted(new HostedUnit(description));
    AudioComponentPlugInInterface* plugIn = factory(&description);
    if (!plugIn || !plugIn->Open || !plugIn->Close) {
        status = kAudioUnitErr_FailedInitialization;
        return nullptr;
    }
    // A failing Open frees the plug-in's block itself.
    status = plugIn->Open(plugIn, hosted->unit());
    if (status != noErr)
        return nullptr;
    // Stored after Open has succeeded: on the failure return above, the destructor finds plugIn
    // null and does not call Close on a block that is already freed.
    hosted->record_->plugIn = plugIn;
    return hosted;
}

std::unique_ptr<HostedUnit> HostedUnit::openWithEntry(ComponentEntryFunction entry,
                                                      const AudioComponentDescription& description, OSStatus& status) {
    status = kAudio_ParamError;
    if (!entry)
        return nullptr;
    std::unique_ptr<HostedUnit> hosted(new HostedUnit(description));
    hosted->record_->entry = entry;
    status = ComponentCallArgs::call(entry, nullptr, kComponentOpenSelect, hosted->unit());
    // An open that reports noErr but leaves storage null counts as failed too, since later calls
    // pass storage to the entry.
    if (status != noErr || !hosted->record_->storage) {
        if (status == noErr)
            status = kAudioUnitErr_FailedInitialization;
        // With entry null the destructor sends no close select, even if the failed open left
        // storage set.
        hosted->record_->entry = nullptr;
        return nullptr;
    }
    return hosted;
}

HostedUnit::~HostedUnit() {
    AudioUnit u = unit();
    if (!u->plugIn && !u->storage)
        return;
    // Done before the close call, while the record and the unit behind it still exist.
    AUEventHub::instance().forgetUnit(u);
    if (AudioComponentPlugInInterface* plugIn = u->plugIn) {
        // Cleared first, so the record does not point at the interface while Close tears it down;
        // the local copy serves the call.
        u->plugIn = nullptr;
        plugIn->Close(plugIn);
    } else if (u->entry && u->storage) {
        ComponentCallArgs::call(u->entry, u->storage, kComponentCloseSelect, u);
        u->storage = nullptr;
    }
}

} // namespace kestro::au
