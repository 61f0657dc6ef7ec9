/*
 * Builds, rebuilds and tears down the services that one layout's modules share, and passes start,
 * stop and offline changes down to those modules. Order carries most of the meaning: services
 * exist before the document that registers with them, and outlive it on the way out. The DSP
 * context sits in an atomic pointer; resetStaticDSP swaps in a new one while processing is
 * stopped, rebuilds the FFT services from it, moves the modules over and then deletes the old one.
 * The listener calls at the end forward to whichever service is current and do nothing when there
 * is none.
 */
#include "engine/instance/VorbelInstance.h"

#include "engine/clock/Clock.h"
#include "engine/config/Config.h"
#include "engine/device/DeviceManager.h"
#include "engine/dsp/DSPInfo.h"
#include "engine/files/StandardFolders.h"
#include "engine/idle/GuiIdleGroup.h"
#include "engine/idle/HostGUITimer.h"
#include "engine/idle/NonGuiIdleGroup.h"
#include "engine/instance/CommandProcessor.h"
#include "engine/instance/InstanceServices.h"
#include "engine/instance/LayoutDocument.h"
#include "engine/instance/LayoutGroup.h"
#include "engine/instance/MainWindowInterface.h"
#include "engine/module/Vorbel.h"
#include "engine/sync/FFTSync.h"
#include "engine/sync/SyncSourceManager.h"
#include "platform/fft/FFTReal.h"
#include "platform/log/TraceLog.h"

#include <cinttypes>
#include <cstdio>

namespace kestro {

namespace {

// Passed to this instance's own GuiIdleGroup in init; the HostGUITimer's groups are separate and
// do not take it.
constexpr double kInstanceGuiIdleRate = 60.0;
constexpr char kRedoAccelerator[] = "\tCtrl+Shift+Z";

// The address keeps the names of two live instances apart. snprintf cuts a longer result to the 63
// characters that fit instead of overrunning the buffer.
std::string mutexName(const char* format, const void* address) {
    char name[64];
    std::snprintf(name, sizeof name, format, address);
    return name;
}

// The key, else its fallback; the value keeps its default when neither is set.
void readIntWithFallback(const std::string& key, const std::string& fallback, std::int32_t& value) {
    // The fallback is read only when the first key gives nothing, so a value found under the first
    // key is not overwritten.
    if (!readConfigInt(key, value))
        readConfigInt(fallback, value);
}

} // namespace

// Both mutexes are made here and not in init, so locking and event posting have them before any
// other service exists.
VorbelInstance::VorbelInstance()
    : eventQueueMutex_(std::make_unique<MutexOLD>(mutexName("EventQAdd%p", this))),
      graphMutex_(std::make_unique<MutexOLD>(mutexName("Graph%p", this))) {
    // Room for the render thread's crash and DSP-change posts, so they do not
    // allocate.
    addQueue_.reserve(kReservedEvents);
}

// Teardown runs from the outside in: stop processing, close the editor, leave the host timer,
// delete the modules, then the services they were registered with. Stopping comes first because
// setPlaying reaches stop(), which walks the layout and so needs the document alive.
VorbelInstance::~VorbelInstance() {
    logLifecycle("VorbelInstance::dtor()", "in");
    if (DeviceManager::exists() && DeviceManager::instance().isPlaying(this, true))
        DeviceManager::instance().setPlaying(this, false);
    if (mainWindow) {
        TraceLog::error("oh oh! closing plugin before closing UI!");
        mainWindow->close();
        mainWindow = nullptr;
        patchbay = nullptr;
    }
    // Done before the idle groups and the document go, so that no idle tick from the host timer
    // arrives at a half-dismantled instance.
    leaveHostTimer();
    // Replaced modules belong to this vector and not to the document, so they are deleted here,
    // while the clock, FFT and idle lists still exist for their destructors to leave.
    for (Vorbel* module : replacedVorbels)
        delete module;
    replacedVorbels.clear();
    // Modules leave the clock, FFT and idle lists in their destructors, so
    // the layout goes before those services; the undo history after the
    // document that used it.
    document_.reset();
    commandProcessor_.reset();
    // The clock holds a plain pointer to the FFT scheduler, so the entry is taken out before the
    // scheduler is freed.
    if (clock_ && fftSync_)
        clock_->removePostListener(fftSync_.get());
    fftSync_.reset();
    fftReal_.reset();
    // The exchange leaves null behind, so getDSPInfo() answers null from here on and not a deleted
    // context. Before init it holds null, and deleting null does nothing.
    delete dspInfo_.exchange(nullptr, std::memory_order_acq_rel);
    syncSourceManager_.reset();
    guiIdleGroup_.reset();
    nonGuiIdleGroup_.reset();
    clock_.reset();
    // deviceState_ is set only while registered, so an instance that was never initialised skips
    // this. The graph mutex is freed afterwards, since the render path holds it during a block.
    if (DeviceManager::exists() && deviceState_.load(std::memory_order_acquire))
        DeviceManager::instance().unregisterInstance(this);
    graphMutex_.reset();
    eventQueueMutex_.reset();
    pendingChunk_.clear();
    hasPendingChunk_ = false;
    logLifecycle("VorbelInstance::dtor()", "out");
}

void VorbelInstance::logLifecycle(const char* operation, const char* phase) const {
    TraceLog::infof("%s 0x%" PRIxPTR " %s", operation, reinterpret_cast<std::uintptr_t>(this), phase);
}

// The flag is tested first: init stores the thread id before raising it, so seeing true with
// acquire order guarantees a valid id. Before init the answer is false on every thread.
bool VorbelInstance::isOwningThread() const {
    return owningThreadKnown_.load(std::memory_order_acquire) &&
           pthread_equal(owningThread_.load(std::memory_order_acquire), pthread_self());
}

LayoutGroup* VorbelInstance::getTopGroup() const { return document_ ? document_->getTopGroup() : nullptr; }

// --- init ----------------------------------------------------------------------------------

void VorbelInstance::readFFTSettings(std::int32_t& fftSize, std::int32_t& overlap, std::int32_t& precision) const {
    // Each setting starts at its default, then the plug-in key is tried, then the general one.
    // With the plug-in size unset and the general size at 2048, fftSize becomes 2048; with both
    // unset it stays at kDefaultFFTSize.
    fftSize = DSPInfo::kDefaultFFTSize;
    overlap = DSPInfo::kDefaultOverlap;
    precision = 0;
    readIntWithFallback(kCfgPluginDSPFFTSize, kCfgDSPFFTSize, fftSize);
    readIntWithFallback(kCfgPluginDSPFFTOverlap, kCfgDSPFFTOverlap, overlap);
    readIntWithFallback(kCfgPluginDSPFFTHigherPrecision, kCfgDSPFFTHigherPrecision, precision);
}

std::unique_ptr<DSPInfo> VorbelInstance::makeDSPInfo(std::int32_t rate, std::int32_t block, std::int32_t fftSize,
                                                     std::int32_t overlap, std::int32_t precision) const {
    // The instance provides the clock and the FFT itself.
    auto info = std::make_unique<DSPInfo>(rate, block, fftSize, overlap, precision, false);
    // Carries the offline state into every context built here. A setOffline(true) made before init
    // finds no context to change, and takes effect through this line.
    info->offline.store(offline_ ? 1 : 0);
    return info;
}

void VorbelInstance::registerWithHostTimer() {
    HostGUITimer& timer = HostGUITimer::instance();
    if (GuiIdleGroup* group = timer.guiGroup())
        group->addListener(this);
    if (NonGuiIdleGroup* group = timer.nonGuiGroup())
        group->add(this);
}

void VorbelInstance::leaveHostTimer() {
    // Tested before instance() is used, so teardown does not depend on the timer still being
    // there.
    if (!HostGUITimer::exists())
        return;
    HostGUITimer& timer = HostGUITimer::instance();
    if (GuiIdleGroup* group = timer.guiGroup())
        group->removeListener(this);
    if (NonGuiIdleGroup* group = timer.nonGuiGroup())
        group->remove(this);
}

// The order matters: thread identity, DSP context, FFT services, registration, idle groups and
// clock, then the document, and processing last. Opening the layout creates modules that register
// through the add methods, and those drop a listener whose service does not exist yet.
void VorbelInstance::init() {
    logLifecycle("VorbelInstance::init()", "in");
    if (initialised_) {
        TraceLog::error("VorbelInstance::init() called again, ignored");
        logLifecycle("VorbelInstance::init()", "out");
        return;
    }
    // The id is stored before the flag that announces it; reversed, isOwningThread() on another
    // thread could compare against an unset id.
    owningThread_.store(pthread_self(), std::memory_order_release);
    owningThreadKnown_.store(true, std::memory_order_release);

    std::int32_t fftSize = 0;
    std::int32_t overlap = 0;
    std::int32_t precision = 0;
    readFFTSettings(fftSize, overlap, precision);
    // Ownership passes to the atomic pointer, which cannot hold a unique_ptr; resetStaticDSP and
    // the destructor delete what it points to.
    DSPInfo* info = makeDSPInfo(sampleRate, blockSize, fftSize, overlap, precision).release();
    dspInfo_.store(info, std::memory_order_release);
    // Sizes are read back from the context and not from the local settings, so the scheduler and
    // the transform agree with what the modules see.
    fftSync_ = std::make_unique<FFTSync>(static_cast<std::int32_t>(info->fftSize),
                                         static_cast<std::int32_t>(info->fftOverlap), info->blockSize);
    fftReal_ = std::make_unique<FFTReal>(info->fftSize);
    InstanceServices& services = InstanceServices::get();
    services.updateReWireAudioInfo(static_cast<std::int32_t>(info->sampleRateInt), info->blockSize);
    loading = 0;

    DeviceManager::instance().registerInstance(this);
    registerWithHostTimer();

    // Created before the document, which receives a pointer to it and is destroyed before it.
    commandProcessor_ = services.createCommandProcessor();
    if (commandProcessor_)
        commandProcessor_->setRedoAccelerator(kRedoAccelerator);
    syncSourceManager_ = std::make_unique<SyncSourceManager>();
    guiIdleGroup_ = std::make_unique<GuiIdleGroup>(kInstanceGuiIdleRate);
    nonGuiIdleGroup_ = std::make_unique<NonGuiIdleGroup>();
    clock_ = std::make_unique<Clock>();
    clock_->addPostListener(fftSync_.get());
    // Raised before the document opens, because resetStaticDSP refuses to run while it is false.
    initialised_ = true;

    document_ = services.createDocument(*this, commandProcessor_.get());
    if (document_)
        document_->openDefaultDocument();
    else
        TraceLog::error("VorbelInstance::init() no layout document, the layout stays empty");

    // Processing starts unless the setting is present and 0. This stays last, since setPlaying
    // leads to start(), which needs the children of the opened layout.
    std::int32_t autoProcess = 1;
    readConfigInt(kCfgPluginAutoProcess, autoProcess);
    if (autoProcess != 0) {
        TraceLog::info("OnInit Processing at startup is on, so starting audio");
        DeviceManager::instance().setPlaying(this, true);
    } else {
        TraceLog::info("Config says no processing at startup for plugin mode");
    }
    logLifecycle("VorbelInstance::init()", "out");
}

// --- processing ------------------------------------------------------------------------------

void VorbelInstance::forEachTopChild(const std::function<void(Vorbel*)>& action) {
    // Works on a list of pointers collected beforehand, so an action does not run inside an
    // iteration over the group's own container. Null entries are skipped, and without a top group
    // nothing happens.
    LayoutGroup* top = getTopGroup();
    if (!top)
        return;
    std::vector<Vorbel*> children;
    top->getChildModules(children);
    for (Vorbel* child : children)
        if (child)
            action(child);
}

// The input and output connector modules are fetched from the group by their own accessors.
// setOffline and the reset notify them as well as the children; start and stop do not.
void VorbelInstance::forEachTopConnector(const std::function<void(Vorbel*)>& action) {
    LayoutGroup* top = getTopGroup();
    if (!top)
        return;
    if (Vorbel* connector = top->inputConnectorModule())
        action(connector);
    if (Vorbel* connector = top->outputConnectorModule())
        action(connector);
}

void VorbelInstance::start() {
    logLifecycle("VorbelInstance::start()", "in");
    forEachTopChild([](Vorbel* child) { child->start(); });
    logLifecycle("VorbelInstance::start()", "out");
}

void VorbelInstance::stop() {
    logLifecycle("VorbelInstance::stop()", "in");
    // Cleared before the children stop, so the last block's output does not linger on the top
    // group.
    if (LayoutGroup* top = getTopGroup())
        if (Vorbel* group = top->groupModule())
            group->clearChannels(1, PortKind::AllKinds);
    forEachTopChild([](Vorbel* child) { child->stop(); });
    logLifecycle("VorbelInstance::stop()", "out");
}

void VorbelInstance::setOffline(bool offline) {
    TraceLog::infof("VorbelInstance::setOffline() 0x%" PRIxPTR " %s", reinterpret_cast<std::uintptr_t>(this),
                    offline ? "on" : "off");
    // The member and the current context are updated before the modules are told: their
    // setOffline() takes no argument, so the new state has to be readable by then.
    offline_ = offline;
    if (DSPInfo* info = getDSPInfo())
        info->offline.store(offline ? 1 : 0);
    forEachTopChild([](Vorbel* child) { child->setOffline(); });
    forEachTopConnector([](Vorbel* connector) { connector->setOffline(); });
}

// With an editor open the play argument is ignored and the state simply flips, so call this only
// when the state really has to change. resetStaticDSP does so by stopping only a playing instance
// and restarting only one it stopped.
void VorbelInstance::togglePlayOrSet(bool play) {
    // The editor's play button must follow, so with an editor the toggle
    // goes through it.
    if (mainWindow)
        mainWindow->onPlayToggleKey();
    else
        DeviceManager::instance().setPlaying(this, play);
}

// --- DSP reset ---------------------------------------------------------------------------------

bool VorbelInstance::useOldResetMethod() const {
    // Only the value 1 selects the old method, and the device-rate setting overrides it: 1 with
    // device rate 0 gives true, 1 with device rate 1 gives false.
    std::int32_t old = 0;
    readConfigInt(kCfgDSPUseOldResetDSP, old);
    if (old != 1)
        return false;
    TraceLog::info("config set to use old reset DSP method");
    std::int32_t deviceRate = 0;
    readConfigInt(kCfgDSPAlwaysUseDeviceSampleRate, deviceRate);
    if (deviceRate == 1) {
        TraceLog::info("but set to always use device SR, so forcing it to new method");
        return false;
    }
    return true;
}

// False also covers having no document, which sends the caller to the new method. The window
// geometry is stored only when an editor is open; otherwise the document gets null.
bool VorbelInstance::saveForOldReset(const std::string& path) {
    if (!document_)
        return false;
    Geometry geometry;
    if (mainWindow)
        geometry = mainWindow->getGeometry();
    return document_->saveDocument(path, mainWindow ? &geometry : nullptr);
}

// Call only after the new context is stored, since all sizes come from getDSPInfo(), which must
// not be null. The old scheduler leaves the clock before it is freed, and the sample time is reset
// before the new one joins.
void VorbelInstance::replaceFFTServices() {
    DSPInfo* info = getDSPInfo();
    if (clock_ && fftSync_)
        clock_->removePostListener(fftSync_.get());
    fftSync_.reset();
    DeviceManager::instance().resetSampleTime(this);
    fftSync_ = std::make_unique<FFTSync>(static_cast<std::int32_t>(info->fftSize),
                                         static_cast<std::int32_t>(info->fftOverlap), info->blockSize);
    if (clock_)
        clock_->addPostListener(fftSync_.get());
    fftReal_ = std::make_unique<FFTReal>(info->fftSize);
}

void VorbelInstance::resetModules(DSPInfo* info) {
    if (LayoutGroup* top = getTopGroup())
        if (Vorbel* group = top->groupModule())
            group->resetDSPInfo(info);
    // These modules are outside the layout, so the top group cannot reach them, yet an undo could
    // bring them back holding a context that has been deleted.
    for (Vorbel* module : replacedVorbels)
        if (module)
            module->resetDSPInfo(info);
}

// document_ is not tested because this path is taken only after saveForOldReset succeeded, which
// requires one.
void VorbelInstance::reopenForOldReset(const std::string& path) {
    // Copied before opening: the path is a temporary file, and passing the former name along keeps
    // the user's document name from being lost.
    const std::string name = document_->getFileName();
    if (document_->openDocument(path, name)) {
        // The reopened layout is built with the new context; the modules kept
        // for undo are not in it and would keep the old one.
        for (Vorbel* module : replacedVorbels)
            if (module)
                module->resetDSPInfo(getDSPInfo());
        return;
    }
    TraceLog::errorf("resetStaticDSP, on open:%s failure!", path.c_str());
    // Whatever layout the document holds now must not keep the old context,
    // which is deleted next.
    resetModules(getDSPInfo());
}

// Stops processing, either saves the layout or warns the modules, publishes the new context,
// rebuilds the FFT services, hands the context out, deletes the old one and restarts. For example,
// (96000, 0, 0, 0, -1) on a context with block 512 and FFT size 4096 changes the rate alone.
void VorbelInstance::resetStaticDSP(std::int32_t rate, std::int32_t block, std::int32_t fftSize,
                                    std::int32_t overlap, std::int32_t higherPrecision) {
    logLifecycle("VorbelInstance::resetStaticDSP()", "in");
    DSPInfo* old = getDSPInfo();
    if (!initialised_ || !old) {
        TraceLog::error("VorbelInstance::resetStaticDSP() before init, ignored");
        logLifecycle("VorbelInstance::resetStaticDSP()", "out");
        return;
    }
    // May be turned off below when the layout cannot be saved, so later steps test this variable
    // and not the setting.
    bool oldMethod = useOldResetMethod();
    const bool wasPlaying = DeviceManager::instance().isPlaying(this, true);
    if (wasPlaying) {
        TraceLog::info("reset DSP audio stop");
        togglePlayOrSet(false);
    }

    std::string resetPath;
    if (oldMethod) {
        // Without a fresh copy of the layout a reopen would load nothing, or
        // a stale file, in place of the user's layout.
        const std::string folder = getTempFolder();
        if (folder.empty()) {
            TraceLog::error("resetStaticDSP, no temporary folder, using the new method");
            oldMethod = false;
        } else {
            resetPath = folder + "/" + kResetFileName;
            if (!saveForOldReset(resetPath)) {
                TraceLog::errorf("resetStaticDSP, on save:%s failure! using the new method", resetPath.c_str());
                // Removes whatever a failed save may have left, as the clean-up at the end runs
                // only for the old method.
                std::remove(resetPath.c_str());
                oldMethod = false;
            }
        }
    }
    if (!oldMethod) {
        TraceLog::info("preDSPInfoChanged in");
        // Sent while the old context is still current, so modules can let go of what depends on
        // it. The old method skips this because it reopens the layout from the file.
        forEachTopChild([](Vorbel* child) { child->preDSPInfoChanged(); });
        forEachTopConnector([](Vorbel* connector) { connector->preDSPInfoChanged(); });
        TraceLog::info("preDSPInfoChanged out");
    }

    const std::int32_t newBlock = block == 0 ? old->blockSize : block;
    const std::int32_t newFFT = fftSize == 0 ? static_cast<std::int32_t>(old->fftSize) : fftSize;
    const std::int32_t newOverlap = overlap == 0 ? static_cast<std::int32_t>(old->fftOverlap) : overlap;
    // Precision uses -1 for "keep" because 0 is a real setting, the default in readFFTSettings.
    const std::int32_t newPrecision = higherPrecision == -1 ? old->higherPrecision : higherPrecision;
    DSPInfo* fresh = makeDSPInfo(rate, newBlock, newFFT, newOverlap, newPrecision).release();
    // The release store pairs with the acquire load in getDSPInfo(), so a thread that sees the new
    // pointer also sees a fully built context. It has to precede replaceFFTServices(), which reads
    // the current context.
    dspInfo_.store(fresh, std::memory_order_release);
    replaceFFTServices();
    InstanceServices::get().updateReWireAudioInfo(static_cast<std::int32_t>(fresh->sampleRateInt), fresh->blockSize);

    if (oldMethod) {
        reopenForOldReset(resetPath);
    } else {
        TraceLog::info("resetDSPInfo in");
        resetModules(fresh);
        TraceLog::info("resetDSPInfo out");
    }
    // Possible only now: the values to keep were read from it, and modules could still refer to it
    // until the reopen or resetModules gave them the new one.
    delete old;

    if (wasPlaying) {
        TraceLog::info("reset DSP audio start");
        togglePlayOrSet(true);
    }
    // Still true only when the save succeeded, so resetPath names the temporary copy written
    // above.
    if (oldMethod)
        std::remove(resetPath.c_str());
    logLifecycle("VorbelInstance::resetStaticDSP()", "out");
}

// --- graph mutex and module services ----------------------------------------------------------

bool VorbelInstance::GraphTryLock() { return graphMutex_ && graphMutex_->tryLock(); }
// False means the lock is not held, also when there is no mutex; call GraphUnlock() only after a
// true answer.
bool VorbelInstance::GraphLock() { return graphMutex_ && graphMutex_->lock(); }
void VorbelInstance::GraphUnlock() {
    if (graphMutex_)
        graphMutex_->unlock();
}

// Without the group the listener is dropped, not remembered for later, so modules can register
// only once init has built the services. The other add methods behave the same way.
void VorbelInstance::addGuiIdleListener(GuiIdleListener* listener) {
    if (guiIdleGroup_)
        guiIdleGroup_->addListener(listener);
}

void VorbelInstance::addNonGuiIdleListener(NonGuiIdleListener* listener) {
    if (nonGuiIdleGroup_)
        nonGuiIdleGroup_->add(listener);
}

// Joins the scheduler current at this moment. A reset builds a new one, and replaceFFTServices
// does not carry listeners over.
void VorbelInstance::addFFTSyncListener(FFTSyncListener* listener) {
    if (fftSync_)
        fftSync_->addListener(listener);
}

void VorbelInstance::addPreClockListener(ClockListener* listener) {
    if (clock_)
        clock_->addPreListener(listener);
}

// This list also holds the instance's own FFT scheduler, added by init and again after each
// rebuild.
void VorbelInstance::addPostClockListener(ClockListener* listener) {
    if (clock_)
        clock_->addPostListener(listener);
}

// A service that is already gone counts as nothing removed, so a late call during teardown answers
// false instead of touching a null pointer. The other remove methods follow the same rule.
bool VorbelInstance::removeGuiIdleListener(GuiIdleListener* listener) {
    return guiIdleGroup_ && guiIdleGroup_->removeListener(listener);
}

bool VorbelInstance::removeNonGuiIdleListener(NonGuiIdleListener* listener) {
    return nonGuiIdleGroup_ && nonGuiIdleGroup_->remove(listener);
}

bool VorbelInstance::removeFFTSyncListener(FFTSyncListener* listener) {
    return fftSync_ && fftSync_->removeListener(listener);
}

bool VorbelInstance::removePreClockListener(ClockListener* listener) {
    return clock_ && clock_->removePreListener(listener);
}

bool VorbelInstance::removePostClockListener(ClockListener* listener) {
    return clock_ && clock_->removePostListener(listener);
}

} // namespace kestro
