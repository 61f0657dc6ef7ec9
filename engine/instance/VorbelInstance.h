#pragma once

#include "engine/idle/GuiIdleListener.h"
#include "engine/idle/NonGuiIdleListener.h"
#include "engine/instance/GraphLockOwner.h"
#include "engine/instance/InstanceEvent.h"
#include "engine/instance/VorbelContext.h"
#include "engine/threads/MutexOLD.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <pthread.h>
#include <string>
#include <vector>

namespace kestro {

class Clock;
class CommandProcessor;
class FFTReal;
class FFTSync;
class GuiIdleGroup;
class LayoutDocument;
class LayoutGroup;
class MainWindowInterface;
class NonGuiIdleGroup;
class PatchbayInterface;
class PluginDeviceInterface;
class PluginHostInterface;
class Vorbel;
struct DeviceState;

// One running layout: the engine that belongs to one plug-in instance and
// the context every module of the layout reaches. It owns what those
// modules share: the DSP context, the block clock, the FFT frame scheduler,
// the sync sources, its idle groups, the instance event queue, the graph
// mutex, the layout document and the undo history.
//
// The plug-in shell creates it, fills in the host fields below (and calls
// setOffline(true) when the host renders offline), then calls init() on the
// host's main thread, which becomes the owning thread. A later host
// re-initialisation or rate change updates sampleRate / blockSize and calls
// resetStaticDSP(sampleRate, blockSize, 0, 0, -1). Processing is switched
// by DeviceManager::setPlaying, which calls start() and stop(); blocks run
// through the DeviceManager's block cycle (see DeviceManager.h).
//
// Idle work reaches the owning thread through the HostGUITimer: OnIdle
// applies queued events and ticks the instance's own GUI idle group;
// onNonGuiIdle runs the non-GUI idle listeners. A timer on the host's main
// loop calls HostGUITimer::onTimer; tests call it (or OnIdle /
// dispatchNonGuiIdle directly).
//
// Lifecycle operations log "<operation> 0x<address> in" and "... out".
class VorbelInstance : public VorbelContext, public GuiIdleListener, public NonGuiIdleListener, public GraphLockOwner {
public:
    // Queued events that fit before the queue allocates.
    static constexpr std::size_t kReservedEvents = 64;
    // Room kept free in the queue for reports from the render thread.
    static constexpr std::size_t kRenderHeadroom = 16;
    static constexpr char kResetFileName[] = "resetDSP.vorbel";

    // Any thread. Everything cleared; the graph and event-queue mutexes
    // exist from here on.
    VorbelInstance();
    // Owning thread: stops processing, closes an open editor, leaves the
    // idle groups and the device manager, deletes everything it owns.
    // Events still queued are dropped.
    ~VorbelInstance() override;

    VorbelInstance(const VorbelInstance&) = delete;
    VorbelInstance& operator=(const VorbelInstance&) = delete;

    // --- lifecycle (owning thread) ------------------------------------------------------
    // Builds every owned service from the host fields and the FFT settings,
    // registers with the device manager and the HostGUITimer, opens the
    // default layout and starts processing when "Plugin.autoProcess" is not
    // 0. Once; a second call is logged and ignored.
    void init();
    // Called by DeviceManager::setPlaying only: every child of the top group
    // starts / stops (stop zeroes the top group's outputs first).
    void start();
    void stop();
    void setOffline(bool offline);
    // New DSP settings. blockSize, fftSize or overlap 0 and higherPrecision
    // -1 keep the current value; sampleRate is always taken. A playing
    // instance is stopped for the rebuild and started again.
    void resetStaticDSP(std::int32_t sampleRate, std::int32_t blockSize, std::int32_t fftSize,
                        std::int32_t overlap, std::int32_t higherPrecision);

    // --- graph mutex "Graph%p" ------------------------------------------------------------
    // Render thread: never waits.
    bool GraphTryLock() override;
    // GUI thread: waits until the render path has left its block.
    bool GraphLock() override;
    void GraphUnlock() override;

    // --- module services ----------------------------------------------------------------
    void addGuiIdleListener(GuiIdleListener* listener) override;
    void addNonGuiIdleListener(NonGuiIdleListener* listener) override;
    void addFFTSyncListener(FFTSyncListener* listener) override;
    void addPreClockListener(ClockListener* listener) override;
    void addPostClockListener(ClockListener* listener) override;
    bool removeGuiIdleListener(GuiIdleListener* listener) override;
    bool removeNonGuiIdleListener(NonGuiIdleListener* listener) override;
    bool removeFFTSyncListener(FFTSyncListener* listener) override;
    bool removePreClockListener(ClockListener* listener) override;
    bool removePostClockListener(ClockListener* listener) override;
    SyncSourceManager* getSyncSourceManager() override { return syncSourceManager_.get(); }
    // Any thread, render thread included.
    DSPInfo* getDSPInfo() override { return dspInfo_.load(std::memory_order_acquire); }

    // --- events and idle (VorbelInstanceEvents.cpp) ----------------------------------------
    // Any thread. Kinds 0 and 1 only raise their flag; 2 (audio crash) and
    // 4 (DSP change) are always queued; 3 and 17 are dropped unless the play
    // state calls for them; every other kind runs at once on the owning
    // thread and is queued elsewhere. The record is read during the call
    // only (for kind 10 also the bytes it points to) and is needed for
    // every kind except 0, 1, 2, 3 and 17: without one the event is refused
    // with "bad event:<kind>". The kind argument is the event's kind. The
    // render thread never grows the queue: a rename it posts for a module
    // with one still queued replaces that one's name, and any other event
    // but 2 and 4 finding only kRenderHeadroom places free is dropped; the
    // next OnIdle logs how many and grows the queue.
    void pushEvent(int kind, const InstanceEvent* event) override;
    // Owning thread, from the GUI idle tick: applies the events queued so
    // far in order, then ticks the instance's GUI idle group unless an
    // editor does that. A nested call returns at once.
    void OnIdle(double elapsedMilliseconds) override;
    // Owning thread, from the non-GUI idle tick: applies queued DSP changes
    // (so a host that never pumps GUI idle still follows a new block size)
    // and runs the instance's non-GUI idle listeners.
    void dispatchNonGuiIdle() override;
    void onNonGuiIdle() override { dispatchNonGuiIdle(); }
    // Owning thread, outside any render callback: applies the queued DSP
    // changes now, leaving the other queued events in order for OnIdle. The
    // shell calls this where neither idle tick may come (offline renders
    // driven from the main thread). Nothing happens on another thread or
    // inside OnIdle. Answers the number of changes applied.
    std::size_t applyPendingDSPChanges();

    // --- owned services (null before init) ---------------------------------------------------
    Clock* getClock() const { return clock_.get(); }
    FFTSync* getFFTSync() const { return fftSync_.get(); }
    FFTReal* getFFTReal() const { return fftReal_.get(); }
    GuiIdleGroup* getGuiIdleGroup() const { return guiIdleGroup_.get(); }
    NonGuiIdleGroup* getNonGuiIdleGroup() const { return nonGuiIdleGroup_.get(); }
    LayoutDocument* getDocument() const { return document_.get(); }
    CommandProcessor* getCommandProcessor() const { return commandProcessor_.get(); }
    // The document's top group, or null.
    LayoutGroup* getTopGroup() const;

    bool isInitialised() const { return initialised_; }
    bool isOffline() const { return offline_; }
    // Any thread: true on the thread that ran init.
    bool isOwningThread() const;

    // --- fields set and read elsewhere ---------------------------------------------------------
    // The editor panel and its patchbay while one is open; set and cleared
    // by the editor. Not owned.
    MainWindowInterface* mainWindow = nullptr;
    PatchbayInterface* patchbay = nullptr;
    // The layout's host-device module, set and cleared by it on the owning
    // thread. Not owned. Another thread reaches it only through
    // HostDeviceInterface::Use, which counts itself in hostDeviceCalls before
    // it loads the pointer: the module clears the pointer, then waits for the
    // count to fall to zero before it is freed.
    std::atomic<PluginDeviceInterface*> pluginDevice{nullptr};
    std::atomic<std::int32_t> hostDeviceCalls{0};
    // The plug-in shell's interface object. Not owned.
    PluginHostInterface* hostInterface = nullptr;
    // Set by the shell before init: the host-device module builds its ports
    // from them.
    std::int32_t hostAudioInputs = 0;
    std::int32_t hostMIDIInputs = 0;
    std::int32_t hostAudioOutputs = 0;
    std::int32_t hostMIDIOutputs = 0;
    // Host sample rate (Hz) and internal block size (frames), set by the
    // shell before init and before each resetStaticDSP it calls. The shell's
    // render thread moves the block size while the main thread reads both.
    std::atomic<std::int32_t> sampleRate{0};
    std::atomic<std::int32_t> blockSize{0};
    // Raised by event kinds 0 and 1 from any thread; the GUI reads and
    // clears them.
    std::atomic<std::int32_t> redrawRequested{0};
    std::atomic<std::int32_t> layoutModified{0};
    // 1 while the render path holds the graph mutex for a block.
    std::atomic<std::int32_t> rendering{0};
    // 1 while the document opens a layout (GUI thread).
    std::int32_t loading = 0;
    // Modules a replace command took out of the layout; owned: they get the
    // new DSP context in resetStaticDSP and are deleted with the instance.
    std::vector<Vorbel*> replacedVorbels;

private:
    friend class DeviceManager;

    void logLifecycle(const char* operation, const char* phase) const;
    void readFFTSettings(std::int32_t& fftSize, std::int32_t& overlap, std::int32_t& precision) const;
    std::unique_ptr<DSPInfo> makeDSPInfo(std::int32_t rate, std::int32_t block, std::int32_t fftSize,
                                         std::int32_t overlap, std::int32_t precision) const;
    void registerWithHostTimer();
    void leaveHostTimer();
    void forEachTopChild(const std::function<void(Vorbel*)>& action);
    void forEachTopConnector(const std::function<void(Vorbel*)>& action);
    void togglePlayOrSet(bool play);

    // DSP reset steps (VorbelInstance.cpp).
    bool useOldResetMethod() const;
    void replaceFFTServices();
    bool saveForOldReset(const std::string& path);
    void reopenForOldReset(const std::string& path);
    void resetModules(DSPInfo* info);

    // Events (VorbelInstanceEvents.cpp).
    void queueLocked(int kind, const InstanceEvent* event);
    void queueFromRenderLocked(int kind, const InstanceEvent* event);
    void queueBlank(int kind);
    void applyEvent(const InstanceEvent& event, bool fromQueue);
    void applyPlayRequest(int kind, bool fromQueue);
    void applyAudioCrash();
    void applyDSPChange(const InstanceEvent& event);
    void applyChunkFromQueue();
    void applyModuleEvent(const InstanceEvent& event, Vorbel* module);
    void applyGroupChange(const InstanceEvent& event, bool fromQueue);

    std::unique_ptr<CommandProcessor> commandProcessor_;
    std::unique_ptr<LayoutDocument> document_;
    std::unique_ptr<FFTSync> fftSync_;
    std::unique_ptr<FFTReal> fftReal_;
    std::unique_ptr<GuiIdleGroup> guiIdleGroup_;
    std::unique_ptr<NonGuiIdleGroup> nonGuiIdleGroup_;
    std::unique_ptr<SyncSourceManager> syncSourceManager_;
    std::unique_ptr<Clock> clock_;
    std::atomic<DSPInfo*> dspInfo_{nullptr};  // owned
    bool offline_ = false;
    bool inOnIdle_ = false;
    bool initialised_ = false;
    std::deque<InstanceEvent> workQueue_;  // owning thread only
    std::vector<InstanceEvent> addQueue_;  // under eventQueueMutex_
    std::unique_ptr<MutexOLD> eventQueueMutex_;
    // Render-thread events that found the queue full since the last idle
    // pass; under eventQueueMutex_.
    std::size_t droppedFromRender_ = 0;
    std::unique_ptr<MutexOLD> graphMutex_;
    // A layout chunk posted from another thread, waiting for the owning
    // thread; under eventQueueMutex_.
    std::vector<std::uint8_t> pendingChunk_;
    bool hasPendingChunk_ = false;
    std::atomic<pthread_t> owningThread_{};
    std::atomic<bool> owningThreadKnown_{false};
    // The device manager's record of this instance, set while registered.
    std::atomic<DeviceState*> deviceState_{nullptr};
};

} // namespace kestro
