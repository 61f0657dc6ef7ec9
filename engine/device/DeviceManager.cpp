/*
 * Keeps one record per registered engine instance and drives playback through it. Registration
 * puts the record's address into the instance, so the block-cycle methods reach it with one atomic
 * load and no registry lock. setPlaying switches the clock source, either a host-device module or
 * the instance's timer, while holding that instance's own mutex. During playback beginBlock and
 * endBlock bracket each rendered block, and the sample position moves only in endBlock, so
 * everything between them sees the same time. Loads and the overload flag cross from the render
 * thread to the GUI as relaxed atomics that the reader empties.
 */
#include "engine/device/DeviceManager.h"

#include "engine/clock/Clock.h"
#include "engine/config/Config.h"
#include "engine/device/PluginDeviceInterface.h"
#include "engine/device/PluginTimer.h"
#include "engine/dsp/DSPInfo.h"
#include "engine/instance/VorbelInstance.h"
#include "engine/midi/MIDIDriver.h"
#include "engine/sync/SyncSourceManager.h"
#include "engine/threads/MutexLocker.h"
#include "engine/workers/DSPWorkerThreadPool.h"
#include "platform/cpu/ProcessorFeatures.h"
#include "platform/clock/HostClock.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <atomic>
#include <ctime>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace kestro {

namespace {

// Atomic so that instance() and exists() can look without a lock once the manager stands.
std::atomic<DeviceManager*> theManager{nullptr};
// Serialises creation and deletion, so two threads making the first call cannot build two
// managers.
std::mutex creation;
// Each manager built takes the next number and stamps its records with it; stateOf compares the
// two.
std::atomic<std::uint64_t> nextSerial{1};

// Flush-to-zero and denormals-are-zero.
constexpr std::uint32_t kDenormalBits = 0x8040;

// Printed by assertFailed and used nowhere else here. Each number belongs to one operation, so the
// log line alone tells which one was given a null instance, or, for kAssertClose, that instances
// were still registered at close.
enum AssertNumber : int {
    kAssertBeginBlock = 525,
    kAssertHostTime = 552,
    kAssertEndBlock = 572,
    kAssertClose = 624,
    kAssertSetPluginDevice = 682,
    kAssertStopTimer = 693,
    kAssertReleaseDevice = 701,
    kAssertAcquireDevice = 713,
    kAssertIsPlaying = 1635,
    kAssertSetPlaying = 1648,
    kAssertTakeLoads = 1842,
    kAssertSetLoads = 1852,
    kAssertTakeOverload = 1868,
    kAssertSetOverload = 1877,
    kAssertRegister = 1901,
    kAssertUnregister = 1933,
    kAssertResetTime = 1947,
    kAssertSampleTime = 1953,
};

std::uint64_t hostNanos() { return HostClock::now(); }

// True means saved holds the old control word and the caller has to restore it. On false, saved is
// untouched and must not be written back.
bool saveAndFlushDenormals(std::uint32_t& saved) {
#if defined(__SSE2__)
    if (!ProcessorFeatures::current().sse2)
        return false;
    saved = _mm_getcsr();
    // OR keeps the rounding and exception bits as the host set them: a default word of 0x1F80
    // becomes 0x9FC0. The register belongs to the thread, so the restore has to run on the thread
    // that called this.
    _mm_setcsr(saved | kDenormalBits);
    return true;
#else
    (void)saved;
    return false;
#endif
}

void restoreControlWord(std::uint32_t saved) {
#if defined(__SSE2__)
    _mm_setcsr(saved);
#else
    (void)saved;
#endif
}

} // namespace

// Double-checked creation: after the first call the acquire load is the whole cost, and the lock
// is taken only while no manager is seen.
DeviceManager& DeviceManager::instance() {
    DeviceManager* manager = theManager.load(std::memory_order_acquire);
    if (manager)
        return *manager;
    std::lock_guard<std::mutex> lock(creation);
    // Another thread may have created the manager while this one waited for the lock. Relaxed is
    // enough here because the mutex already orders the two.
    manager = theManager.load(std::memory_order_relaxed);
    if (!manager) {
        manager = new DeviceManager();
        // Release pairs with the acquire loads, so a thread that sees the pointer also sees the
        // constructed object behind it.
        theManager.store(manager, std::memory_order_release);
    }
    return *manager;
}

bool DeviceManager::exists() { return theManager.load(std::memory_order_acquire) != nullptr; }

void DeviceManager::release() {
    std::lock_guard<std::mutex> lock(creation);
    // The pointer is cleared before the destructor runs, so exists() is already false during
    // close(). The creation lock is held throughout: another thread calling instance() waits and
    // then builds a fresh manager, while code run by close() on this thread must not call
    // instance(), which would take the same mutex again. With no manager this deletes null, which
    // does nothing.
    delete theManager.exchange(nullptr, std::memory_order_acq_rel);
}

DeviceManager::DeviceManager() : serial_(nextSerial.fetch_add(1)) {
    std::int32_t warning = 100;
    readConfigInt(kCfgDSPCpuOverloadWarning, warning);
    // Percent to fraction: 80 gives a threshold of 0.8, and the starting value of 100 gives 1.0.
    cpuOverloadThreshold_ = warning * 0.01;
    TraceLog::infof("CPU Overload Warning at %d", static_cast<int>(warning));
}

DeviceManager::~DeviceManager() { close(); }

void DeviceManager::close() {
    TraceLog::info("DeviceManager::close() in");
    pluginDevices_.clear();
    std::lock_guard<std::mutex> lock(registryMutex_);
    // Instances should have unregistered by now. Leftovers are logged and then detached, rather
    // than left pointing at records about to be freed.
    if (!instances_.empty()) {
        assertFailed(kAssertClose);
        // A registered instance is alive (it unregisters in its destructor);
        // it must not reach its record through the manager once it is gone.
        for (auto& [instance, state] : instances_) {
            // Has to precede instances_.clear(), which frees the records; from here on stateOf
            // answers null for this instance.
            instance->deviceState_.store(nullptr, std::memory_order_release);
            if (state->timer)
                state->timer->destroy();
        }
        instances_.clear();
        registrationOrder_.clear();
    }
    MIDIDriver::close();
    TraceLog::info("DeviceManager::close() out");
}

void DeviceManager::assertFailed(int number) { TraceLog::errorf("DeviceManager ASSERT failed %d", number); }

// Takes no registry lock, which lets the render thread call it. Nothing keeps the record alive for
// the caller, so unregistering must not overlap with use of the result. A record stamped by a
// different manager counts as not registered.
DeviceState* DeviceManager::stateOf(VorbelInstance* instance) const {
    DeviceState* state = instance->deviceState_.load(std::memory_order_acquire);
    return state && state->serial == serial_ ? state : nullptr;
}

// --- registration -------------------------------------------------------------------------------

void DeviceManager::registerInstance(VorbelInstance* instance) {
    if (!instance) {
        assertFailed(kAssertRegister);
        return;
    }
    std::lock_guard<std::mutex> lock(registryMutex_);
    if (instances_.count(instance)) {
        TraceLog::error("DeviceManager::registerInstance instance registered already");
        return;
    }
    auto state = std::make_unique<DeviceState>(instance, serial_);
    // Held as a raw pointer and ended through destroy(), so freeing the record alone does not end
    // the timer.
    state->timer = new PluginTimer();
    TraceLog::info("PluginTimer created");
    // Published after the timer is set, with release order, so a thread that finds the record
    // through stateOf finds it complete. Moving the unique_ptr into the map afterwards leaves the
    // record at the same address.
    instance->deviceState_.store(state.get(), std::memory_order_release);
    instances_.emplace(instance, std::move(state));
    // The map is sorted by pointer value, so the order of arrival needs a list of its own for
    // postToFirstInstance.
    registrationOrder_.push_back(instance);
}

bool DeviceManager::postToFirstInstance(int kind, const InstanceEvent& event) {
    std::lock_guard<std::mutex> lock(registryMutex_);
    if (registrationOrder_.empty())
        return false;
    // Pushed with the registry lock held, so the instance cannot be unregistered in the middle.
    // Anything this call runs on the same thread must therefore not enter a method that locks
    // registryMutex_, as that mutex is not recursive.
    registrationOrder_.front()->pushEvent(kind, &event);
    return true;
}

void DeviceManager::unregisterInstance(VorbelInstance* instance) {
    if (!instance) {
        assertFailed(kAssertUnregister);
        return;
    }
    // Declared outside the locked scope so that the record outlives the lock: the timer is stopped
    // after the registry is free again, and other registrations need not wait for it.
    std::unique_ptr<DeviceState> state;
    {
        std::lock_guard<std::mutex> lock(registryMutex_);
        const auto it = instances_.find(instance);
        if (it == instances_.end()) {
            TraceLog::error("DeviceManager::unregisterInstance instance not registered");
            return;
        }
        state = std::move(it->second);
        instances_.erase(it);
        registrationOrder_.erase(std::remove(registrationOrder_.begin(), registrationOrder_.end(), instance),
                                 registrationOrder_.end());
        // Cleared while the record still exists; the record itself is freed when state goes out of
        // scope at the end of the method.
        instance->deviceState_.store(nullptr, std::memory_order_release);
    }
    if (PluginTimer* timer = state->timer) {
        // Stop comes before destroy, so the timer is not ended while it runs for this instance.
        if (timer->isRunning())
            timer->stopTimer();
        timer->destroy();
        state->timer = nullptr;
    }
}

bool DeviceManager::isRegistered(VorbelInstance* instance) {
    // By key only, so a pointer to an instance that is gone may be asked about.
    std::lock_guard<std::mutex> lock(registryMutex_);
    return instances_.count(instance) != 0;
}

// --- play state -------------------------------------------------------------------------------------

bool DeviceManager::isPlaying(VorbelInstance* instance, bool locked) {
    if (!instance) {
        assertFailed(kAssertIsPlaying);
        return false;
    }
    DeviceState* state = stateOf(instance);
    if (!state)
        return false;
    // During a transition this may still give the old state, which costs a render callback no more
    // than a late start or stop.
    if (!locked)
        return state->playing.load(std::memory_order_acquire);
    // setPlaying holds this mutex for the whole transition, so the value read here is a settled
    // one.
    MutexLocker lock(state->psrMutex);
    return state->playing.load(std::memory_order_acquire);
}

// Called with psrMutex held. A host-device module takes precedence over the timer, and its start
// counts as successful once onPlay returns; with the timer, the answer is that of startTimer.
bool DeviceManager::privPlay(VorbelInstance* instance, DeviceState& state) {
    TraceLog::info("DeviceManager::privPlay()");
    if (PluginDeviceInterface* device = state.pluginDevice.load(std::memory_order_acquire)) {
        device->onPlay();
        return true;
    }
    return state.timer && state.timer->startTimer(instance);
}

// Called with psrMutex held. False when the source refuses to stop, or when there is neither a
// device nor a running timer; setPlaying then leaves the instance marked as playing.
bool DeviceManager::privStop(DeviceState& state) {
    TraceLog::info("DeviceManager::privStop()");
    bool stopped = false;
    if (PluginDeviceInterface* device = state.pluginDevice.load(std::memory_order_acquire)) {
        TraceLog::info("calling plgDev->onStop()!");
        stopped = device->onStop();
    } else if (state.timer && state.timer->isRunning()) {
        TraceLog::info("privStop stopping timer");
        stopped = state.timer->stopTimer();
    }
    if (stopped) {
        // Clears the first load slot only; the others keep their last values until they are taken
        // or overwritten.
        state.cpuLoads[0].store(0.0f, std::memory_order_relaxed);
        state.overloaded.store(false, std::memory_order_relaxed);
    }
    return stopped;
}

bool DeviceManager::setPlaying(VorbelInstance* instance, bool play) {
    if (!instance) {
        assertFailed(kAssertSetPlaying);
        return false;
    }
    DeviceState* state = stateOf(instance);
    if (!state) {
        TraceLog::error("DeviceManager::setPlaying instance not registered");
        return false;
    }
    // Makes a second start or stop wait for the first, so the playing flag read below cannot
    // change before this call sets it.
    MutexLocker lock(state->psrMutex);
    TraceLog::info("###### PSR LOCK ACQUIRED ######");
    bool changed = false;
    const bool playing = state->playing.load(std::memory_order_acquire);
    if (play && playing) {
        TraceLog::error("no play when playing");
    } else if (play) {
        // Modules first, so the first block finds them started.
        TraceLog::info("playReq 1");
        instance->start();
        TraceLog::info("playReq 2");
        changed = privPlay(instance, *state);
        // Set after the source has started, so a callback that arrives earlier sees not playing
        // and skips its block. A failed start leaves the flag false.
        state->playing.store(changed, std::memory_order_release);
        TraceLog::info("playReq 3");
    } else if (!playing) {
        TraceLog::error("no stop when not playing");
    } else {
        // The clock source first, so no block runs while the modules stop.
        TraceLog::info("stopReq 1");
        changed = privStop(*state);
        // Inverted on purpose of meaning: changed true stores false, while a source that did not
        // stop keeps the flag true.
        state->playing.store(!changed, std::memory_order_release);
        TraceLog::infof("DeviceManager::privStop(), exiting, stateChanged:%d", changed ? 1 : 0);
        TraceLog::info("stopReq 2");
        instance->stop();
        TraceLog::info("stopReq 3");
    }
    TraceLog::infof("###### PSR LOCK RELEASED ###### sc:%d", changed ? 1 : 0);
    return changed;
}

// --- block cycle ------------------------------------------------------------------------------------

void DeviceManager::beginBlock(VorbelInstance* instance) {
    if (!instance) {
        assertFailed(kAssertBeginBlock);
        return;
    }
    DeviceState* state = stateOf(instance);
    if (!state)
        return;
    // The result is remembered because endBlock has to know whether there is a word to put back.
    state->controlWordSaved = saveAndFlushDenormals(state->savedControlWord);
    state->blockHostTimeNs.store(hostNanos(), std::memory_order_relaxed);
    // The position of this block's first sample. endBlock reads the same value for its listeners,
    // since nothing in the block cycle advances it before then.
    const std::uint64_t time = state->sampleTime.load(std::memory_order_relaxed);
    if (Clock* clock = instance->getClock())
        clock->tryTickPre(time);
    if (SyncSourceManager* sources = instance->getSyncSourceManager())
        sources->tryPublish();
}

void DeviceManager::endBlock(VorbelInstance* instance) {
    if (!instance) {
        assertFailed(kAssertEndBlock);
        return;
    }
    DeviceState* state = stateOf(instance);
    if (!state)
        return;
    // Read before the advance below, so post-block listeners get the time that the pre-block ones
    // got.
    const std::uint64_t time = state->sampleTime.load(std::memory_order_relaxed);
    if (Clock* clock = instance->getClock())
        clock->tryTickPost(time);
    // exists() is asked first because the purpose is to wake a pool in use, not to bring one into
    // being from the render thread.
    if (DSPWorkerThreadPool::exists())
        if (WorkerThread* worker = DSPWorkerThreadPool::instance().worker())
            worker->tryWake();
    // A block of 512 frames at 4096 makes the next one start at 4608. The clamp matters because a
    // negative size cast to unsigned would throw the position far ahead; it counts as 0 instead.
    // Without DSP info the position stays where it is.
    if (const DSPInfo* info = instance->getDSPInfo())
        state->sampleTime.store(time + static_cast<std::uint64_t>(std::max(info->bufferSize, 0)),
                                std::memory_order_relaxed);
    // Clearing the flag ties each restore to one save, so a second endBlock does not write an
    // outdated word.
    if (state->controlWordSaved) {
        restoreControlWord(state->savedControlWord);
        state->controlWordSaved = false;
    }
}

std::uint64_t DeviceManager::getSampleTime(VorbelInstance* instance) {
    if (!instance) {
        assertFailed(kAssertSampleTime);
        return 0;
    }
    DeviceState* state = stateOf(instance);
    // 0 is also the position of the very first block, so it does not by itself tell an
    // unregistered instance from one at its start.
    return state ? state->sampleTime.load(std::memory_order_relaxed) : 0;
}

void DeviceManager::resetSampleTime(VorbelInstance* instance) {
    if (!instance) {
        assertFailed(kAssertResetTime);
        return;
    }
    if (DeviceState* state = stateOf(instance))
        state->sampleTime.store(0, std::memory_order_relaxed);
}

std::uint64_t DeviceManager::getHostTimeNanos(VorbelInstance* instance) {
    if (!instance) {
        assertFailed(kAssertHostTime);
        return 0;
    }
    DeviceState* state = stateOf(instance);
    return state ? state->blockHostTimeNs.load(std::memory_order_relaxed) : 0;
}

// --- host-device module -------------------------------------------------------------------------------

void DeviceManager::setPluginDevice(VorbelInstance* instance, PluginDeviceInterface* device) {
    if (!instance) {
        assertFailed(kAssertSetPluginDevice);
        return;
    }
    // Only the address is kept, without ownership, so it has to be cleared with null before the
    // device goes away. privPlay and privStop each load it afresh: whichever source is set at the
    // time of a stop is the one asked to stop.
    if (DeviceState* state = stateOf(instance))
        state->pluginDevice.store(device, std::memory_order_release);
}

bool DeviceManager::acquireDevice(VorbelInstance* instance, std::int32_t index) {
    if (!instance) {
        assertFailed(kAssertAcquireDevice);
        return false;
    }
    DeviceState* state = stateOf(instance);
    // A second acquire is refused even for the index already held; releaseDevice has to come
    // first.
    if (!state || state->deviceHeld)
        return false;
    // An index outside the table names no variant.
    if (index < 0 || index >= getPluginDeviceCount() || pluginDevices_[static_cast<std::size_t>(index)].outputs <= 0)
        return false;
    state->deviceIndex = index;
    state->deviceHeld = true;
    return true;
}

void DeviceManager::releaseDevice(VorbelInstance* instance, std::int32_t index) {
    if (!instance) {
        assertFailed(kAssertReleaseDevice);
        return;
    }
    DeviceState* state = stateOf(instance);
    // An index other than the last one acquired is ignored, so a stale release cannot end a newer
    // hold.
    if (!state || index != state->deviceIndex)
        return;
    state->deviceHeld = false;
    // The playing flag stays set across the handover; only the clock source changes, and the
    // modules are not restarted.
    if (state->playing.load(std::memory_order_acquire) && state->timer)
        state->timer->startTimer(instance);
}

void DeviceManager::stopTimer(VorbelInstance* instance) {
    if (!instance) {
        assertFailed(kAssertStopTimer);
        return;
    }
    DeviceState* state = stateOf(instance);
    if (state && state->playing.load(std::memory_order_acquire) && state->timer && state->timer->isRunning())
        state->timer->stopTimer();
}

// --- CPU load ------------------------------------------------------------------------------------------

void DeviceManager::setCPULoads(VorbelInstance* instance, const float* values, std::size_t count) {
    if (!instance) {
        assertFailed(kAssertSetLoads);
        return;
    }
    DeviceState* state = stateOf(instance);
    if (!state || !values)
        return;
    // A shorter list updates just the leading slots: with count 4, slots 0 to 3 change and the
    // rest keep their values.
    const std::size_t n = std::min(count, DeviceState::kLoadCount);
    for (std::size_t i = 0; i < n; ++i)
        state->cpuLoads[i].store(values[i], std::memory_order_relaxed);
}

void DeviceManager::takeCPULoads(VorbelInstance* instance, std::vector<float>& out, std::size_t n) {
    if (!instance) {
        assertFailed(kAssertTakeLoads);
        return;
    }
    DeviceState* state = stateOf(instance);
    if (!state)
        return;
    n = std::min(n, DeviceState::kLoadCount);
    // Reading and zeroing are one atomic step, so a load stored by the render thread in between is
    // not wiped unseen. Values are appended, so the caller empties out beforehand if it wants only
    // this reading; an unregistered instance adds nothing.
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(state->cpuLoads[i].exchange(0.0f, std::memory_order_relaxed));
}

void DeviceManager::setOverloadFlag(VorbelInstance* instance) {
    if (!instance) {
        assertFailed(kAssertSetOverload);
        return;
    }
    if (DeviceState* state = stateOf(instance))
        state->overloaded.store(true, std::memory_order_relaxed);
}

bool DeviceManager::takeOverloadFlag(VorbelInstance* instance) {
    if (!instance) {
        assertFailed(kAssertTakeOverload);
        return false;
    }
    DeviceState* state = stateOf(instance);
    // Exchange reads and clears at once, so an overload raised meanwhile is either returned now or
    // kept for the next call. Several overloads between two calls come back as a single true.
    return state && state->overloaded.exchange(false, std::memory_order_relaxed);
}

} // namespace kestro
