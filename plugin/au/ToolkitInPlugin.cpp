/*
 * Starts one application object for the first instance counted in and shuts it down when the last
 * is counted out. init raises count, and only a call that found it at 0 goes on to startApp and
 * the module start; a failure there puts the count back. When needsOnInit comes back true, the
 * caller runs callOnInit next, and each completed init is later paired with one release.
 */
#include "plugin/au/ToolkitInPlugin.h"

#include "platform/log/TraceLog.h"
#include "platform/toolkit/GuiToolkit.h"
#include "plugin/app/VorbelApp.h"

namespace kestro {

namespace {

// Stands in when there is no factory or it makes nothing: starts and stops
// without doing anything.
class DummyConsoleApp : public VorbelApp {
public:
    bool OnInit() override { return true; }
    int OnExit() override { return 0; }
};

int count = 0;
// Outlives theApp: release leaves it true, so a later first instance skips initializeModules.
bool modulesStarted = false;
VorbelApp* theApp = nullptr;
ToolkitInPlugin::AppFactory appFactory = nullptr;

// Registered before any plug-in is made.
const bool factoryRegistered = [] {
    appFactory = &createVorbelApp;
    return true;
}();

void deleteApp() {
    delete theApp;
    theApp = nullptr;
}

bool startApp() {
    if (!theApp) {
        theApp = appFactory ? appFactory() : nullptr;
        if (!theApp)
            theApp = new DummyConsoleApp();
    }
    if (!GuiToolkit::get().initializeApp()) {
        TraceLog::error("initWxInPlugin: the toolkit did not start the application");
        deleteApp();
        return false;
    }
    return true;
}

} // namespace

bool ToolkitInPlugin::init(bool& needsOnInit) {
    const int previous = count++;
    GuiToolkit& toolkit = GuiToolkit::get();
    toolkit.setEmbedded(true);
    if (previous != 0)
        return true;
    if (!startApp()) {
        count = previous;
        return false;
    }
    if (!modulesStarted) {
        if (!toolkit.initializeModules()) {
            TraceLog::error("initWxInPlugin: the toolkit's modules did not start");
            // The application has already started here, so it is cleaned up before its object is
            // deleted, the same order release uses.
            toolkit.cleanUpApp();
            deleteApp();
            count = previous;
            return false;
        }
        modulesStarted = true;
    }
    needsOnInit = true;
    return true;
}

void ToolkitInPlugin::release() {
    const int previous = count--;
    // With three instances, previous is 3, then 2, then 1, and only that last call goes on to
    // OnExit.
    if (previous != 1 || !theApp)
        return;
    theApp->OnExit();
    GuiToolkit::get().cleanUpApp();
    deleteApp();
}

void ToolkitInPlugin::releaseAfterFailedStart() { release(); }

bool ToolkitInPlugin::callOnInit() { return theApp && theApp->OnInit(); }

void ToolkitInPlugin::setAppFactory(AppFactory factory) { appFactory = factory; }
int ToolkitInPlugin::instanceCount() { return count; }
bool ToolkitInPlugin::startedOnce() { return modulesStarted; }
VorbelApp* ToolkitInPlugin::app() { return theApp; }

void ToolkitInPlugin::resetForTests() {
    deleteApp();
    count = 0;
    modulesStarted = false;
    appFactory = &createVorbelApp;
    (void)factoryRegistered;
}

bool initWxInPlugin(bool& needsOnInit) { return ToolkitInPlugin::init(needsOnInit); }
void releaseWxInPlugin() { ToolkitInPlugin::release(); }

} // namespace kestro
