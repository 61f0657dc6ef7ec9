#pragma once

#include <cstdint>

namespace kestro {

class ClockListener;
class DSPInfo;
class FFTSyncListener;
class GuiIdleListener;
class NonGuiIdleListener;
class SyncSourceManager;
struct InstanceEvent;

// The engine services every module reaches through its context: idle,
// FFT-frame and clock listener lists, the sync sources, the current DSP
// context and the instance event queue. The engine instance implements it.
//
// Listener lists hold references they do not own; every add ignores null
// and every remove answers true only when it removed an entry.
class VorbelContext {
public:
    virtual ~VorbelContext() = default;

    virtual void addGuiIdleListener(GuiIdleListener* listener) = 0;
    virtual void addNonGuiIdleListener(NonGuiIdleListener* listener) = 0;
    virtual void addFFTSyncListener(FFTSyncListener* listener) = 0;
    virtual void addPreClockListener(ClockListener* listener) = 0;
    virtual void addPostClockListener(ClockListener* listener) = 0;
    virtual bool removeGuiIdleListener(GuiIdleListener* listener) = 0;
    virtual bool removeNonGuiIdleListener(NonGuiIdleListener* listener) = 0;
    virtual bool removeFFTSyncListener(FFTSyncListener* listener) = 0;
    virtual bool removePreClockListener(ClockListener* listener) = 0;
    virtual bool removePostClockListener(ClockListener* listener) = 0;
    virtual SyncSourceManager* getSyncSourceManager() = 0;
    // The current DSP context; it is replaced when rate, block size or FFT
    // settings change.
    virtual DSPInfo* getDSPInfo() = 0;
    // Any thread. The record is read during the call only and may be null
    // for the flag kinds and the stop and start requests.
    virtual void pushEvent(int kind, const InstanceEvent* event) = 0;
    // GUI thread: the instance's idle handler; the elapsed time is unused.
    virtual void OnIdle(double elapsedMilliseconds) = 0;
    // GUI thread: runs the instance's non-GUI idle listeners.
    virtual void dispatchNonGuiIdle() = 0;
};

} // namespace kestro
