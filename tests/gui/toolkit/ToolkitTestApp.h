#pragma once

#include "platform/toolkit/GuiToolkit.h"
#include "plugin/app/VorbelApp.h"
#include "plugin/au/ToolkitInPlugin.h"

#include <gtest/gtest.h>

namespace kestro::test {

// What happened to the application objects the plug-in path made.
struct AppJournal {
    int made = 0;
    int onInit = 0;
    int onExit = 0;
    int deleted = 0;
};

// An application object that only counts: the GUI toolkit tests look at
// the toolkit's start, not at the process services.
class JournalApp : public VorbelApp {
public:
    static AppJournal* journal;
    static VorbelApp* make() {
        ++journal->made;
        return new JournalApp();
    }
    ~JournalApp() override { ++journal->deleted; }
    bool OnInit() override { return ++journal->onInit, true; }
    int OnExit() override { return ++journal->onExit, 0; }
};
inline AppJournal* JournalApp::journal = nullptr;

// The plug-in's toolkit state fresh for each test, with JournalApp as the
// application factory; the headless toolkit installed again at the end.
class ToolkitInPluginFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ToolkitInPlugin::resetForTests();
        JournalApp::journal = &apps;
        ToolkitInPlugin::setAppFactory(&JournalApp::make);
    }
    void TearDown() override {
        while (ToolkitInPlugin::instanceCount() > 0)
            ToolkitInPlugin::release();
        ToolkitInPlugin::resetForTests();
        GuiToolkit::install(nullptr);
        JournalApp::journal = nullptr;
    }

    // One instance's start as the flavours do it.
    bool startInstance() {
        bool needsOnInit = false;
        if (!ToolkitInPlugin::init(needsOnInit))
            return false;
        return !needsOnInit || ToolkitInPlugin::callOnInit();
    }

    AppJournal apps;
};

} // namespace kestro::test
