// Instance events: what other threads (and the owning thread) ask of the
// instance's GUI thread. pushEvent applies an event at once on the owning
// thread and queues it elsewhere; OnIdle moves the queued records to its
// work queue under the short "EventQAdd%p" lock and applies them without
// it, so handlers may post further events. Audio crash and DSP change
// reports always wait for an idle pass, because they come from the render
// thread, or from code that must not be re-entered by a rebuild.

#include "engine/instance/VorbelInstance.h"

#include "engine/device/DeviceManager.h"
#include "engine/device/PluginDeviceInterface.h"
#include "engine/files/MessageBox.h"
#include "engine/idle/GuiIdleGroup.h"
#include "engine/idle/MediaPoolService.h"
#include "engine/idle/NonGuiIdleGroup.h"
#include "engine/instance/CommandProcessor.h"
#include "engine/instance/HostedPluginIO.h"
#include "engine/instance/LayoutDocument.h"
#include "engine/instance/LayoutGroup.h"
#include "engine/instance/MainWindowInterface.h"
#include "engine/instance/PatchbayInterface.h"
#include "engine/instance/PluginHostInterface.h"
#include "engine/module/RenderHandOff.h"
#include "engine/module/Vorbel.h"
#include "engine/threads/MutexLocker.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace kestro {

namespace {

constexpr char kCrashCaption[] = "Audio thread processing error!";
constexpr char kCrashMessage[] = "We strongly encourage you to save your work now and restart Vorbel.";

// Records are copied whole from other threads; a poster that filled a text
// to the brim must not make us read past it.
std::string textOf(const char* text, std::size_t room) { return std::string(text, ::strnlen(text, room)); }

std::string uidOf(const InstanceEvent& event) { return textOf(event.uid, InstanceEvent::kUIDSize); }
std::string payloadText(const InstanceEvent& event) { return textOf(event.payload.text, InstanceEvent::kTextSize); }
std::string firstText(const InstanceEvent& event) {
    return textOf(event.payload.texts.first, InstanceEvent::kHalfTextSize);
}
std::string secondText(const InstanceEvent& event) {
    return textOf(event.payload.texts.second, InstanceEvent::kHalfTextSize);
}

// Kinds applied at once on the owning thread and queued elsewhere.
bool isImmediateKind(int kind) {
    return (kind >= ErrorMessage && kind <= ConfigChanged) || (kind >= AddMIDIDevice && kind <= LogError);
}

bool needsModule(int kind) {
    switch (kind) {
    case OpenUI:
    case CloseUI:
    case Rename:
    case ReplaceModule:
    case ModuleCommand:
    case HostedIOChanged:
    case DevicePinsChanged:
        return true;
    default:
        return false;
    }
}

// The event (a blank one without a record) at the queue's end, as kind.
void append(std::vector<InstanceEvent>& queue, int kind, const InstanceEvent* event) {
    if (event)
        queue.push_back(*event);
    else
        queue.emplace_back();
    queue.back().kind = kind;
}

bool chunkIsUsable(const InstanceEvent& event) {
    return event.payload.chunk.bytes || event.payload.chunk.count == 0;
}

} // namespace

// --- posting ----------------------------------------------------------------------------------

void VorbelInstance::queueLocked(int kind, const InstanceEvent* event) {
    if (kind != AudioCrash && kind != DSPChange && TraceLog::isRenderThread()) {
        queueFromRenderLocked(kind, event);
        return;
    }
    append(addQueue_, kind, event);
    // Crash and DSP-change reports come from the render thread, which must
    // not allocate: the other posters grow the queue while there is still
    // room for those.
    if (kind != AudioCrash && kind != DSPChange && addQueue_.capacity() - addQueue_.size() < kRenderHeadroom)
        addQueue_.reserve(addQueue_.capacity() * 2);
}

// The render thread never grows the queue: a fast link renames a module on
// every change, so its pending rename takes the newest name in its place,
// and what finds only the room kept for crash and DSP-change reports is
// dropped, counted for the idle pass to report.
void VorbelInstance::queueFromRenderLocked(int kind, const InstanceEvent* event) {
    if (kind == Rename && event) {
        const auto same = std::find_if(addQueue_.rbegin(), addQueue_.rend(), [&](const InstanceEvent& e) {
            return e.kind == Rename && std::strncmp(e.uid, event->uid, InstanceEvent::kUIDSize) == 0;
        });
        if (same != addQueue_.rend()) {
            *same = *event;
            same->kind = Rename;
            return;
        }
    }
    if (addQueue_.capacity() - addQueue_.size() <= kRenderHeadroom) {
        ++droppedFromRender_;
        RenderHandOff::renderEventDropped();
        return;
    }
    append(addQueue_, kind, event);
}

void VorbelInstance::queueBlank(int kind) {
    MutexLocker lock(*eventQueueMutex_);
    queueLocked(kind, nullptr);
}

void VorbelInstance::pushEvent(int kind, const InstanceEvent* event) {
    switch (kind) {
    case RedrawRequest:
        redrawRequested.store(1, std::memory_order_relaxed);
        return;
    case LayoutModified:
        layoutModified.store(1, std::memory_order_relaxed);
        return;
    case AudioCrash:
        queueBlank(AudioCrash);
        return;
    case StopRequest:
    case StartRequest: {
        const bool playing = DeviceManager::instance().isPlaying(this, true);
        if (playing != (kind == StopRequest))
            return;
        if (isOwningThread())
            applyPlayRequest(kind, false);
        else
            queueBlank(kind);
        return;
    }
    default:
        break;
    }

    if (!event || (kind == LoadChunk && !chunkIsUsable(*event))) {
        TraceLog::errorf("bad event:%d", kind);
        return;
    }
    const bool immediate = isImmediateKind(kind);
    if (immediate && isOwningThread()) {
        InstanceEvent copy = *event;
        copy.kind = kind;
        applyEvent(copy, false);
        return;
    }

    MutexLocker lock(*eventQueueMutex_);
    if (kind == ErrorMessage || kind == LoadChunk || !immediate)
        TraceLog::infof("VorbelInstance::pushEvent() id:%d", kind);
    if (kind == LoadChunk) {
        // Only the newest chunk waits; the poster keeps its bytes.
        const auto* bytes = event->payload.chunk.bytes;
        try {
            pendingChunk_.assign(bytes, bytes + event->payload.chunk.count);
        } catch (const std::exception&) {
            TraceLog::errorf("VorbelInstance::pushEvent() chunk of %llu bytes dropped",
                             static_cast<unsigned long long>(event->payload.chunk.count));
            pendingChunk_.clear();
            hasPendingChunk_ = false;
            return;
        }
        hasPendingChunk_ = true;
    }
    queueLocked(kind, event);
}

// --- idle ---------------------------------------------------------------------------------------

void VorbelInstance::OnIdle(double) {
    if (inOnIdle_)
        return;
    inOnIdle_ = true;
    std::size_t dropped = 0;
    {
        MutexLocker lock(*eventQueueMutex_);
        workQueue_.insert(workQueue_.end(), addQueue_.begin(), addQueue_.end());
        addQueue_.clear();
        // Grown here, where it may allocate, so the next burst fits.
        dropped = droppedFromRender_;
        droppedFromRender_ = 0;
        if (dropped > 0)
            addQueue_.reserve(addQueue_.capacity() * 2);
    }
    if (dropped > 0)
        TraceLog::errorf("VorbelInstance::OnIdle() %zu events from the render thread dropped: the event queue was full",
                         dropped);
    while (!workQueue_.empty()) {
        const InstanceEvent event = workQueue_.front();
        workQueue_.pop_front();
        applyEvent(event, true);
    }
    // An open editor ticks the group from its own timer.
    if (!mainWindow && guiIdleGroup_)
        guiIdleGroup_->tick();
    inOnIdle_ = false;
}

void VorbelInstance::dispatchNonGuiIdle() {
    applyPendingDSPChanges();
    if (nonGuiIdleGroup_)
        nonGuiIdleGroup_->dispatch();
}

std::size_t VorbelInstance::applyPendingDSPChanges() {
    if (!isOwningThread() || inOnIdle_ || !eventQueueMutex_)
        return 0;
    std::vector<InstanceEvent> changes;
    {
        MutexLocker lock(*eventQueueMutex_);
        const auto isChange = [](const InstanceEvent& e) { return e.kind == DSPChange; };
        if (std::none_of(addQueue_.begin(), addQueue_.end(), isChange))
            return 0;
        // The other events keep their order for OnIdle.
        const auto firstChange =
            std::stable_partition(addQueue_.begin(), addQueue_.end(), [&](const InstanceEvent& e) { return !isChange(e); });
        changes.assign(firstChange, addQueue_.end());
        addQueue_.erase(firstChange, addQueue_.end());
    }
    for (const InstanceEvent& change : changes)
        applyDSPChange(change);
    return changes.size();
}

// --- applying ---------------------------------------------------------------------------------

void VorbelInstance::applyEvent(const InstanceEvent& event, bool fromQueue) {
    const int kind = event.kind;
    if (needsModule(kind)) {
        if (Vorbel* module = findVorbelByUID(uidOf(event)))
            applyModuleEvent(event, module);
        return;
    }
    switch (kind) {
    case RedrawRequest:
    case LayoutModified:
        TraceLog::errorf("this event (%d) shouldn't get here", kind);
        return;
    case AudioCrash:
        applyAudioCrash();
        return;
    case StopRequest:
    case StartRequest:
        applyPlayRequest(kind, fromQueue);
        return;
    case DSPChange:
        applyDSPChange(event);
        return;
    case ErrorMessage:
        showMessage(payloadText(event), kMessageError);
        return;
    case MediaPoolAdd:
        // Posted by the modules that write files: a written path the pool
        // holds already is read again.
        if (MediaPoolService* pool = MediaPoolService::get())
            pool->reloadWritten(payloadText(event));
        else
            TraceLog::errorf("VorbelInstance: no media pool for %s", payloadText(event).c_str());
        return;
    case LoadChunk:
        if (fromQueue)
            applyChunkFromQueue();
        else if (document_)
            document_->openDocumentChunk(event.payload.chunk.bytes, event.payload.chunk.count);
        return;
    case EnterGroup:
    case LeaveGroup:
        applyGroupChange(event, fromQueue);
        return;
    case ConfigChanged: {
        const std::string key = firstText(event);
        const std::string value = secondText(event);
        forEachTopChild([&](Vorbel* child) { child->configChanged(key, value); });
        return;
    }
    case AddMIDIDevice:
        DeviceManager::instance().addMIDIDevice(event.payload.indexed.value);
        return;
    case RemoveMIDIDevice:
        DeviceManager::instance().removeMIDIDevice(event.payload.indexed.value);
        return;
    case RenameMIDIDevice:
        DeviceManager::instance().renameMIDIDevice(
            event.payload.indexed.value, textOf(event.payload.indexed.text, InstanceEvent::kHalfTextSize));
        return;
    case LogError:
        TraceLog::error(payloadText(event));
        return;
    default:
        TraceLog::errorf("Unknown event! (%d)", kind);
        return;
    }
}

void VorbelInstance::applyModuleEvent(const InstanceEvent& event, Vorbel* module) {
    switch (event.kind) {
    case OpenUI:
        module->openUI(mainWindow ? mainWindow->asWindow() : nullptr);
        return;
    case CloseUI:
        module->showUI(false);
        return;
    case Rename: {
        module->applyName(payloadText(event));
        VorbelGroup* parent = module->getParentGroup();
        if (patchbay && parent && patchbay->getCurrentGroup() == parent)
            pushEvent(RedrawRequest, nullptr);
        pushEvent(LayoutModified, nullptr);
        return;
    }
    case ReplaceModule:
        if (commandProcessor_)
            commandProcessor_->submitReplaceModule(module->getParentGroup(), module, payloadText(event), this);
        return;
    case ModuleCommand:
        module->executeCommand(firstText(event), secondText(event));
        return;
    case HostedIOChanged:
        if (patchbay)
            patchbay->refreshModulePorts(module, event.payload.ints);
        else if (auto* hosted = dynamic_cast<HostedPluginIO*>(module))
            hosted->applyIOChange();
        return;
    case DevicePinsChanged:
        if (patchbay)
            patchbay->refreshDevicePorts(module, event.payload.ints);
        else if (auto* device = dynamic_cast<PluginDeviceInterface*>(module))
            device->rebuildPins();
        return;
    default:
        return;
    }
}

void VorbelInstance::applyGroupChange(const InstanceEvent& event, bool fromQueue) {
    if (!patchbay || !commandProcessor_)
        return;
    if (event.kind == EnterGroup) {
        auto* group = dynamic_cast<LayoutGroup*>(findVorbelByUID(uidOf(event)));
        if (!group || group->isReadOnly())
            return;
        commandProcessor_->submitChangeGroup(patchbay->getCurrentGroup(), group->asVorbelGroup(), this);
        return;
    }
    // A layout being opened decides itself which group is shown.
    if (!fromQueue && loading > 0)
        return;
    if (LayoutGroup* top = getTopGroup())
        commandProcessor_->submitChangeGroup(patchbay->getCurrentGroup(), top->asVorbelGroup(), this);
}

void VorbelInstance::applyPlayRequest(int kind, bool fromQueue) {
    const bool stopping = kind == StopRequest;
    if (fromQueue && DeviceManager::instance().isPlaying(this, true) != stopping)
        return;
    if (fromQueue)
        TraceLog::info(stopping ? "OnIdle: stop request apply in" : "OnIdle: start request apply in");
    togglePlayOrSet(!stopping);
    if (fromQueue)
        TraceLog::info(stopping ? "OnIdle: stop request apply out" : "OnIdle: start request apply out");
}

void VorbelInstance::applyAudioCrash() {
    TraceLog::error("OnIdle: Got Audio Thread crash flag, stopping audio!!");
    // The editor's toggle would start an instance the user stopped meanwhile.
    if (!mainWindow)
        DeviceManager::instance().setPlaying(this, false);
    else if (DeviceManager::instance().isPlaying(this, true))
        mainWindow->onPlayToggleKey();
    messageBox().show(kCrashCaption, kCrashMessage, kMessageError);
    TraceLog::info("OnIdle: user has dismissed crash dialog");
}

void VorbelInstance::applyDSPChange(const InstanceEvent& event) {
    TraceLog::info("OnIdle: DSP change request apply in");
    // The host hears the end of the change however the remake ends: it may
    // hold its render calls back until then.
    struct ChangeEnd {
        PluginHostInterface* host;
        ~ChangeEnd() {
            if (host)
                host->afterContextChange();
        }
    };
    if (hostInterface)
        hostInterface->beforeContextChange();
    const ChangeEnd end{hostInterface};
    resetStaticDSP(event.payload.dsp.sampleRate, event.payload.dsp.blockSize, 0, 0, -1);
    TraceLog::info("OnIdle: DSP change request apply out");
}

void VorbelInstance::applyChunkFromQueue() {
    // Taken out under the lock: a poster replaces the pending chunk under it,
    // and must not free the bytes while the document reads them.
    std::vector<std::uint8_t> chunk;
    bool has = false;
    {
        MutexLocker lock(*eventQueueMutex_);
        chunk.swap(pendingChunk_);
        has = hasPendingChunk_;
        hasPendingChunk_ = false;
    }
    if (has && document_)
        document_->openDocumentChunk(chunk.data(), chunk.size());
}

} // namespace kestro
