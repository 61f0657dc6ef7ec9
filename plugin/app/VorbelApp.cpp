#include "plugin/app/VorbelApp.h"

#include "engine/midi/MIDIDriver.h"
#include "platform/midi/MIDISystem.h"

#include "modules/oscillators/BandLimitedTableSet.h"
#include "hosting/au/registerAUFactory.h"
#include "hosting/vst2/registerVST2Factory.h"
#include "hosting/sdk/registerPluginBundleFactory.h"
#include "hosting/vst3/registerVST3Factory.h"
#include "modules/registerModuleMakers.h"
#include "persistence/ContainerXml.h"
#include "persistence/MediaPoolFilesBridge.h"
#include "persistence/SerializerPresetFiles.h"
#include "persistence/groups/GroupFactory.h"
#include "engine/config/ApplicationBaseDir.h"
#include "engine/config/Config.h"
#include "engine/config/ConfigKeys.h"
#include "engine/device/DeviceManager.h"
#include "engine/factory/Factory.h"
#include "engine/files/FileUtils.h"
#include "engine/files/MessageBox.h"
#include "engine/idle/HostGUITimer.h"
#include "engine/idle/MainDispatchQueue.h"
#include "engine/names/NameChangeBroadcaster.h"
#include "engine/parameters/ParameterPool.h"
#include "engine/workers/DSPWorkerThreadPool.h"
#include "platform/au/BundleLocator.h"
#include "platform/log/TraceLog.h"
#include "platform/power/PowerNotifier.h"
#include "platform/runloop/GLibMainLoopTimer.h"
#include "plugin/app/AppGlobals.h"
#include "plugin/app/AppSupportFolders.h"
#include "plugin/app/PluginLogFile.h"
#include "plugin/app/PowerMessages.h"
#include "plugin/app/ReWireManager.h"
#include "plugin/app/SharedTables.h"
#include "plugin/app/SystemReport.h"
#include "plugin/app/services/AsOSC.h"
#include "plugin/app/services/CommandManager.h"
#include "plugin/app/services/FormulaLibrary.h"
#include "plugin/app/services/KHIDManager.h"
#include "plugin/hid/registerHIDModules.h"
#include "engine/media/MediaPool.h"
#include "plugin/app/services/OSCClient.h"
#include "plugin/app/services/OSCMonitor.h"
#include "plugin/app/services/OSCServer.h"
#include "plugin/app/services/Skin.h"
#include "engine/media/Streamer.h"
#include "engine/media/TAFLFactory.h"
#include "plugin/app/services/VSTDLLCache.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>

namespace kestro {

namespace {

const std::string kAppLogSeparator(79, '-');

// The host's main loop is GLib's default context here, as the run loop is
// on a Mac: the host runs it on its main thread, which then gets the idle
// ticks, rendering or not.
struct HostIdleTimer final : MainLoopTimer {
    explicit HostIdleTimer(HostGUITimer& host)
        : loopTimer(HostGUITimer::kTimerIntervalSeconds, [&host] { host.onTimer(); }) {}
    GLibMainLoopTimer loopTimer;
};

// The local date and time in the locale's preferred form.
std::string localDateTimeC() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[128] = {};
    std::strftime(text, sizeof text, "%c", &local);
    return text;
}

std::string processName() {
#ifdef __GLIBC__
    return program_invocation_short_name ? program_invocation_short_name : "";
#else
    return {};
#endif
}

std::string bundleResourcesFolder() {
    const std::string bundle = au::BundleLocator::bundleOfAddress(reinterpret_cast<const void*>(&createVorbelApp));
    if (bundle.empty())
        return {};
    const std::string resources = bundle + "/Contents/Resources";
    return fileExists(resources) ? resources : std::string();
}

std::int32_t configInt(const std::string& key, std::int32_t fallback) {
    std::int32_t value = fallback;
    readConfigInt(key, value);
    return value;
}

} // namespace

VorbelApp::VorbelApp() = default;

// Releases nothing but its members; OnExit has done the rest.
VorbelApp::~VorbelApp() = default;

void VorbelApp::setHostProcessName(const std::string& name) {
    hostProcessName_ = name;
    hostProcessNameSet_ = true;
}

bool VorbelApp::OnInit() {
    powerRegistered_ = PowerNotifier::registerForSystemPower(&onSystemPowerMessage, nullptr);

    resourcesFolder = bundleResourcesFolder();
    // The layouts and presets the bundle ships, unless the user names
    // another base folder.
    if (!resourcesFolder.empty())
        ApplicationBaseDir::setFallback(resourcesFolder);
    appSupportFolders.assign(3, std::string());
    for (int index = 0; index < 3; ++index)
        AppSupportFolders::getAppSupportFolder(appSupportFolders, index);
    if (!hostProcessNameSet_)
        hostProcessName_ = processName();

    openLogFile(*this, hostProcessName_);

    TraceLog::info("default allocator is malloc");
    TraceLog::info("Your message directory is: " + (resourcesFolder.empty() ? std::string() : resourcesFolder + "/messages"));
    noFloatingWindows = configInt(kCfgPluginUINoFloatingWindows, 0) == 1;

    TraceLog::info("No catalog loaded using default locale");
    catalogueLoaded = false;
    const std::string title = std::string(kProductTitle) + " " + kProductVersion + " (" + kBuildDate + ")";
    TraceLog::info(kAppLogSeparator);

    if (!TAFL::Factory::instance().load(resourcesFolder)) {
        showMessage("TAFL nor libsndfile found!, Please Reinstall Vorbel!", kMessageInformation);
        return false;
    }
    TraceLog::info(title);

    std::string skinName = kDefaultSkinName;
    readConfigString(kCfgApplicationSkinName, skinName);
    Skin::setFolders(resourcesFolder, appSupportFolders);
    Skin::instance().load(skinName);

    const std::int32_t steps = configInt(kCfgGLCableSteps, 30);
    if (steps >= 1) {
        cableSteps = steps;
    } else {
        // A cable needs at least one segment; 1/0 would poison every drawing.
        TraceLog::errorf("GL.cableSteps %d refused, keeping %d", static_cast<int>(steps), cableSteps);
    }
    cableStepSize = 1.0f / static_cast<float>(cableSteps);

    if (configInt(kCfgUIHostedPluginWindowManualResize, 0) == 1) {
        TraceLog::info("enabling manual resize of plugins");
        hostedPluginWindowManualResize = true;
    }
    // No display is attached to the engine; the GUI side knows the screen.
    TraceLog::info("Current Resolution: 0x0");

    Streamer::instance();
    OSCServer::instance();
    OSCClient::instance();
    TraceLog::info(kAppLogSeparator);

    runSystemReport();
    buildSharedTables();

    DSPWorkerThreadPool::instance().init(0);
    TraceLog::info(kAppLogSeparator);
    MediaPool::instance().buildFileFilters();
    MediaPoolFilesBridge::installShared();
    readVirtualMIDISettings();
    MIDISystem::startSystemBackend();
    DeviceManager::instance().enumerateDevices();
    startIdleServices();

    if (configInt(kCfgReWireMixerEnabled, 1) != 0)
        ReWireManager::instance().init();
    if (KHIDManager::instance().init())
        KHIDManager::instance().start();

    // The module library is static, so its families bind their classes only
    // when called; the layout reader's hooks likewise.
    registerModuleMakers();
    registerHIDModules();
    registerVST2Factory();
    registerAUFactory();
    registerVST3Factory();
    registerPluginBundleFactory();
    registerGroupFactory();
    SerializerPresetFiles::install();
    ContainerXml::installVoiceCloner();
    Factory::get();
    TraceLog::info("after load factories " + localDateTimeC());
    TraceLog::info("OnInit end: " + localDateTimeC());
    startupCompleted = true;
    return true;
}

void VorbelApp::readVirtualMIDISettings() {
    const std::int32_t count = configInt(kCfgMIDIVirtualPorts, 4);
    const MIDIDriverConfig config = MIDIDriverConfig::standard(hostProcessName_, count);
    MIDIDriver::configure(config);
    virtualMIDIClientName = config.clientName;
    if (count <= 0)
        return;
    virtualMIDIInputNames = config.inputNames;
    virtualMIDIOutputNames = config.outputNames;
    virtualMIDIInputCount = static_cast<int>(config.inputNames.size());
    virtualMIDIOutputCount = static_cast<int>(config.outputNames.size());
    firstVirtualMIDIUniqueID = config.baseUniqueId;
}

// The host GUI timer with its groups and its timer on the host's main loop,
// the OSC monitor and the main dispatch queue.
void VorbelApp::startIdleServices() {
    HostGUITimer& timer = HostGUITimer::instance();
    timer.setUp();
    timer.installTimer(std::make_unique<HostIdleTimer>(timer));
    OSCMonitor::instance();
    MainDispatchQueue& queue = MainDispatchQueue::instance();
    timer.addListener(&queue);
    if (GuiIdleGroup* group = timer.guiGroup())
        group->setExtraListener(this);
}

void VorbelApp::OnIdle(double) {
    // The toolkit's idle processing is pumped here once the GUI side exists.
    // Pool snapshots and files the render thread might still have seen go
    // once no reader holds them.
    if (MediaPool* pool = MediaPool::get())
        pool->reclaim();
}

int VorbelApp::OnExit() {
    TraceLog::info("----VorbelApp::OnExit() in----");
    if (powerRegistered_) {
        PowerNotifier::deregister();
        powerRegistered_ = false;
    }
    if (!startupCompleted) {
        TraceLog::info("VorbelVST exit nogo");
        closeLogFile(logFile);
        logFile = nullptr;
        return 1;
    }

    flushConfig();
    // What the render threads logged since the last idle tick belongs
    // before the closing lines.
    TraceLog::drainRenderLines();
    if (HostGUITimer::exists()) {
        if (GuiIdleGroup* group = HostGUITimer::instance().guiGroup())
            group->setExtraListener(nullptr);
    }
    releaseServices();

    TraceLog::info("----VorbelApp::OnExit() out---");
    TraceLog::info(kAppLogSeparator);
    TraceLog::info("Vadadedidadu successful exit");
    closeLogFile(logFile);
    logFile = nullptr;
    // A later start-up must complete on its own before it counts.
    startupCompleted = false;
    return 0;
}

void VorbelApp::releaseServices() {
    TraceLog::info("Streamer::instance().die()");
    if (Streamer* streamer = Streamer::get())
        streamer->die(kStreamerTimeoutMs);

    TraceLog::info("closing OSCClient...");
    OSCClient::release();
    TraceLog::info("closing OSCServer...");
    OSCServer::release();
    OSCMonitor::release();

    // Wait for the worker to end, so no worker thread outlives the services.
    if (DSPWorkerThreadPool::exists())
        DSPWorkerThreadPool::instance().stopAndJoin(kWorkerTimeoutMs);
    DSPWorkerThreadPool::release();

    TraceLog::info("closing KHIDManager...");
    KHIDManager::release();
    TraceLog::info("closing RewireManager...");
    ReWireManager::release();
    TraceLog::info("closing MediaPool...");
    MediaPoolFilesBridge::uninstallShared();
    MediaPool::release();
    TraceLog::info("closing Skin...");
    Skin::release();
    TraceLog::info("closing Factory...");
    Factory::release();
    // The oscillators' band-limited sets; the next start-up builds them again.
    BandLimitedTableSet::releaseShared();
    // After the OSC server, whose destructor unregisters from it.
    TraceLog::info("closing NameChangeBroadcaster...");
    NameChangeBroadcaster::release();
    TraceLog::info("closing MainDispatchQueue...");
    if (HostGUITimer::exists() && MainDispatchQueue::exists())
        HostGUITimer::instance().removeListener(&MainDispatchQueue::instance());
    MainDispatchQueue::release();
    TraceLog::info("closing HostGUITimer...");
    HostGUITimer::release();
    TraceLog::info("closing DeviceManager...");
    DeviceManager::release();
    TraceLog::info("closing VSTDLLCache...");
    VSTDLLCache::release();
    TraceLog::info("closing CommandManager...");
    CommandManager::release();
    TraceLog::info("closing ParameterPool...");
    ParameterPool::release();
    TraceLog::info("closing Streamer...");
    Streamer::forgetInstance();
    TraceLog::info("AsOSC::clear()");
    AsOSC::clear();
    TraceLog::info("closing Sndfile...");
    TAFL::Factory::release();
    if (FormulaLibrary::isBound())
        FormulaLibrary::setBound(false);
}

VorbelApp* createVorbelApp() { return new VorbelApp(); }

} // namespace kestro
