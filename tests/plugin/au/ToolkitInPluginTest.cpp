/*
 * Checks how plug-in instances share one application object and one toolkit: which instance
 * triggers the start, what a failed start leaves behind and when the shared state ends. A counting
 * application and a scripted toolkit replace the real ones; tests flip their success flags, then
 * read their counters. Some tests call initWxInPlugin and releaseWxInPlugin directly, others go
 * through an effect unit's DoInitialize and destruction.
 */
#include "plugin/app/VorbelApp.h"
#include "plugin/au/VorbelAUPluginEffect.h"
#include "tests/plugin/au/ShellFixture.h"

#include "platform/toolkit/GuiToolkit.h"
#include "platform/toolkit/HeadlessToolkit.h"

namespace kestro::test {
namespace toolkit_in_plugin_test {

using namespace au;

// Counts what happens to the application objects it makes.
struct AppJournal {
    int made = 0;
    int onInit = 0;
    int onExit = 0;
    int deleted = 0;
    bool initSucceeds = true;
};
// Set only while a ToolkitInPluginTest runs. CountingApp and its maker dereference it unchecked,
// so no such object may outlive the test; the counts live outside the application so they can be
// read after its deletion.
AppJournal* journal = nullptr;

class CountingApp : public VorbelApp {
public:
    ~CountingApp() override { ++journal->deleted; }
    bool OnInit() override {
        ++journal->onInit;
        return journal->initSucceeds;
    }
    int OnExit() override {
        ++journal->onExit;
        return 0;
    }
};

VorbelApp* makeCountingApp() {
    ++journal->made;
    return new CountingApp();
}

class ScriptedToolkit : public GuiToolkit {
public:
    void setEmbedded(bool on) override { embedded = on; }
    // The comma expression counts the attempt even when the scripted answer is a refusal.
    bool initializeApp() override { return ++appStarts, appSucceeds; }
    bool initializeModules() override { return ++moduleStarts, modulesSucceed; }
    void cleanUpApp() override { ++cleanUps; }
    bool embedded = false;
    bool appSucceeds = true;
    bool modulesSucceed = true;
    int appStarts = 0;
    int moduleStarts = 0;
    int cleanUps = 0;
};

class ToolkitInPluginTest : public ShellFixture {
protected:
    void SetUp() override {
        // Must run first: the base clears the application factory, which would undo the one
        // installed below.
        ShellFixture::SetUp();
        journal = &apps;
        ToolkitInPlugin::setAppFactory(&makeCountingApp);
        GuiToolkit::install(&toolkit);
    }
    void TearDown() override {
        // The base goes first because destroying the unit can end the application, which still
        // writes to the journal and calls the toolkit.
        ShellFixture::TearDown();
        GuiToolkit::install(nullptr);
        journal = nullptr;
    }
    AppJournal apps;
    ScriptedToolkit toolkit;
};

TEST_F(ToolkitInPluginTest, TheFirstInstanceStartsTheAppAndTheLastEndsIt) {
    bool first = false;
    bool second = false;
    ASSERT_TRUE(initWxInPlugin(first));
    ASSERT_TRUE(initWxInPlugin(second));
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    EXPECT_TRUE(toolkit.embedded);
    EXPECT_EQ(ToolkitInPlugin::instanceCount(), 2);
    EXPECT_EQ(apps.made, 1);

    releaseWxInPlugin();
    EXPECT_EQ(apps.onExit, 0);
    EXPECT_NE(ToolkitInPlugin::app(), nullptr);
    releaseWxInPlugin();
    EXPECT_EQ(apps.onExit, 1);
    EXPECT_EQ(apps.deleted, 1);
    EXPECT_EQ(toolkit.cleanUps, 1);
    EXPECT_EQ(ToolkitInPlugin::app(), nullptr);

    // After all closed: a new application object, the modules left alone.
    bool third = false;
    ASSERT_TRUE(initWxInPlugin(third));
    EXPECT_TRUE(third);
    EXPECT_EQ(apps.made, 2);
    // Three successful calls, but the second joined a running application: the modules started
    // once, the application twice.
    EXPECT_EQ(toolkit.moduleStarts, 1);
    EXPECT_EQ(toolkit.appStarts, 2);
    releaseWxInPlugin();
}

TEST_F(ToolkitInPluginTest, AFailedToolkitStartCountsNobodyIn) {
    toolkit.appSucceeds = false;
    bool needsOnInit = false;
    EXPECT_FALSE(initWxInPlugin(needsOnInit));
    EXPECT_FALSE(needsOnInit);
    EXPECT_EQ(ToolkitInPlugin::instanceCount(), 0);
    // The application object already exists when the toolkit refuses to start, so the failed
    // attempt has to delete it.
    EXPECT_EQ(apps.deleted, 1);
    toolkit.appSucceeds = true;
    toolkit.modulesSucceed = false;
    EXPECT_FALSE(initWxInPlugin(needsOnInit));
    EXPECT_EQ(ToolkitInPlugin::instanceCount(), 0);
    EXPECT_FALSE(ToolkitInPlugin::startedOnce());
    toolkit.modulesSucceed = true;
    EXPECT_TRUE(initWxInPlugin(needsOnInit));
    EXPECT_TRUE(needsOnInit);
    releaseWxInPlugin();
}

TEST_F(ToolkitInPluginTest, AFailedApplicationStartIsReportedUntilOneSucceeds) {
    make<VorbelAUPluginEffect>();
    apps.initSucceeds = false;
    EXPECT_EQ(unit->DoInitialize(), kAudioUnitErr_Unauthorized);
    EXPECT_EQ(ToolkitInPlugin::instanceCount(), 0);
    EXPECT_FALSE(shell().holdsToolkit());
    // Another instance does not inherit a start that never happened.
    EXPECT_EQ(unit->DoInitialize(), kAudioUnitErr_Unauthorized);
    EXPECT_EQ(apps.onInit, 2);
    // OnExit is expected even after a failed OnInit: two failures give 2, and ending the later
    // successful start gives 3.
    EXPECT_EQ(apps.onExit, 2);
    apps.initSucceeds = true;
    EXPECT_EQ(unit->DoInitialize(), noErr);
    EXPECT_TRUE(shell().holdsToolkit());
    EXPECT_EQ(ToolkitInPlugin::instanceCount(), 1);
    unit.reset();
    EXPECT_EQ(ToolkitInPlugin::instanceCount(), 0);
    EXPECT_EQ(apps.onExit, 3);
}

TEST_F(ToolkitInPluginTest, AnInstanceNeverInitialisedLeavesTheCountAlone) {
    bool needsOnInit = false;
    // Holds the count at 1, so a destructor that released without having initialised would show up
    // as 0.
    ASSERT_TRUE(initWxInPlugin(needsOnInit));
    make<VorbelAUPluginEffect>();
    unit.reset();
    EXPECT_EQ(ToolkitInPlugin::instanceCount(), 1);
    releaseWxInPlugin();
}

TEST(HeadlessToolkit, SaysOnceThatThereIsNoToolkit) {
    // Created before the toolkit so that it captures the message from the first start.
    LogCapture log;
    HeadlessToolkit toolkit;
    EXPECT_TRUE(toolkit.initializeApp());
    EXPECT_TRUE(toolkit.initializeApp());
    EXPECT_TRUE(toolkit.initializeModules());
    EXPECT_EQ(log.count(HeadlessToolkit::kNoToolkitMessage), 1u);
}

} // namespace toolkit_in_plugin_test
} // namespace kestro::test
