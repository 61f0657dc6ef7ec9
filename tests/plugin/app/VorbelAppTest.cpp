/*
 * Starts and stops the whole application inside the test process and judges it by what it leaves
 * behind: folders, log lines, process-wide values and singletons. The fixture's start() creates
 * the application, names the host and runs OnInit; stop() runs OnExit and destroys it, and
 * TearDown does the same for a test that ended early. Because the state is shared by the process,
 * configuration and replaced services must be in place before start(). The log is read back from
 * disk, and its order of lines stands for the order of start-up and shutdown steps.
 */
#include "engine/config/Config.h"
#include "engine/config/ConfigKeys.h"
#include "engine/factory/BuiltinCatalogue.h"
#include "engine/factory/Factory.h"
#include "engine/files/MessageBox.h"
#include "engine/idle/HostGUITimer.h"
#include "engine/idle/MainDispatchQueue.h"
#include "engine/workers/DSPWorkerThreadPool.h"
#include "modules/oscillators/BandLimitedTableSet.h"
#include "plugin/app/PluginLogFile.h"
#include "plugin/app/ReWireManager.h"
#include "plugin/app/VorbelApp.h"
#include "plugin/app/services/OSCServer.h"
#include "plugin/app/services/Skin.h"
#include "engine/media/Streamer.h"
#include "engine/media/TAFLFactory.h"
#include "platform/runloop/GLibMainLoop.h"
#include "tests/plugin/app/AppFixture.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <unistd.h>

namespace kestro::test {
namespace vorbel_app_test {

namespace fs = std::filesystem;

// Takes the place of the message box so that a message ends up in a list. The first argument is
// dropped; the text and the kind are kept in the order shown.
class RecordingBox : public MessageBox {
public:
    void show(const std::string&, const std::string& text, int kind) override { shown.emplace_back(text, kind); }
    std::vector<std::pair<std::string, int>> shown;
};

class VorbelAppTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        setMessageBox(&box_);
    }
    void TearDown() override {
        // A test that failed half-way still leaves the process clean.
        if (app_)
            app_->OnExit();
        app_.reset();
        // The box is taken out after the application has gone and before the fixture destroys
        // box_, so no pointer to a dead member stays behind.
        setMessageBox(nullptr);
        AppFixture::TearDown();
    }

    // The host name goes in before OnInit because the log file opened there is named after it. A
    // failed OnInit is reported with EXPECT, since a fatal assertion cannot be used in a function
    // that returns a value.
    VorbelApp& start(const std::string& hostName = "testhost") {
        app_.reset(createVorbelApp());
        app_->setHostProcessName(hostName);
        EXPECT_TRUE(app_->OnInit());
        return *app_;
    }
    // Keeps OnExit's result before the object goes: 0 after a full shutdown, 1 when start-up had
    // failed. Emptying app_ also keeps TearDown from calling OnExit a second time.
    int stop() {
        const int result = app_->OnExit();
        app_.reset();
        return result;
    }
    // Asks PluginLogFile for the name, so the path follows the same naming rule as the
    // application. The host name must be the one given to start().
    std::string logPath(const std::string& hostName = "testhost") const {
        return productFolder() + "/" + PluginLogFile::fileName(hostName);
    }

    RecordingBox box_;
    std::unique_ptr<VorbelApp> app_;
};

// Follows one complete start: the folders on disk first, then the shape of the log lines, then
// their order.
TEST_F(VorbelAppTest, StartupMakesTheFoldersAndTheLogFileInOrder) {
    start();
    for (const char* folder : {"Skins", "groups", "presets", "presets/default", "Temp"}) {
        EXPECT_TRUE(fs::is_directory(productFolder() + "/" + folder)) << folder;
        // The local side has no Temp folder, so for that entry the path shrinks to the product
        // folder itself, which must exist. The other four names are checked as they stand.
        EXPECT_TRUE(fs::is_directory(local_.path() + "/Kestro/Vorbel/" + (std::string(folder) == "Temp" ? "" : folder)))
            << folder;
    }
    EXPECT_FALSE(fs::exists(local_.path() + "/Kestro/Vorbel/Temp")) << "Temp is the user's only";
    EXPECT_EQ(app_->appSupportFolders[0], productFolder());
    EXPECT_EQ(app_->appSupportFolders[1], local_.path() + "/Kestro/Vorbel");
    EXPECT_EQ(app_->appSupportFolders[2], "");

    const std::vector<std::string> lines = readLogLines(logPath());
    ASSERT_FALSE(lines.empty());
    const std::regex form(R"([IE]:[0-9]+:[0-9]+:.*)");
    for (const std::string& line : lines)
        EXPECT_TRUE(std::regex_match(line, form)) << line;

    const std::string separator(79, '-');
    const std::vector<std::string> messages = logMessagesOf(lines);
    // Entries such as "Active CPUs: " give the fixed start of a line whose rest depends on the
    // machine. The sequence also fixes the order of the larger steps: log file, system report,
    // ReWireManager, then the factory.
    const auto missing = missingInOrder(
        messages,
        {"g_pluginStream:0x", logPath() + " opened on: ", separator, "Host path: testhost",
         std::string("Kestro Vorbel 1.0.0 ( built: ") + kBuildDate + " ) log file", separator,
         "default allocator is malloc", "Your message directory is: ",
         "No catalog loaded using default locale", separator, "bundleURL failed for TAFL mainBundle",
         std::string("Kestro Vorbel 1.0.0 (") + kBuildDate + ")", "Current Resolution: ", separator,
         "TIMER METHOD: clock_gettime(CLOCK_MONOTONIC)", "Detecting CPU speed: ", "Active CPUs: ", "MMX: ",
         "Testing random numbers: ", "Math assessments--------", "Math assessments passed",
         "Initialising System Done!", separator, "ReWireManager::init() in",
         "ReWireManager Starting ReWire!", "ReWire not installed", "ReWireManager::init() out", "Factory init",
         "after load factories ", "OnInit end: "});
    EXPECT_FALSE(missing) << "missing or out of order: " << *missing << joinedLines(messages);
    EXPECT_TRUE(startupCompleted);
    EXPECT_TRUE(box_.shown.empty());
}

// The plug-in is the only program that links the modules without tests
// around it: its start-up must bind them, every time it starts.
TEST_F(VorbelAppTest, StartUpBindsTheModuleFamilies) {
    for (int round = 0; round < 2; ++round) {
        // Unbinding first means a maker found below was bound by this start, not left over from an
        // earlier test or the first round. The second round shows that a start after a shutdown
        // binds them again.
        BuiltinCatalogue::unbindAllMakers();
        start();
        for (const char* name : {"BinaryOperator", "Constant", "ADSREnvelope", "LFSR", "AllpassFilter2"})
            EXPECT_NE(BuiltinCatalogue::makerFor(name), nullptr) << name << " round " << round;
        ASSERT_EQ(stop(), 0);
    }
}

// Checks shutdown twice over: the log shows the order in which the services were closed, and the
// exists() calls show that they are really gone.
TEST_F(VorbelAppTest, ShutdownReleasesInOrderAndEndsWithTheExitLine) {
    start();
    // As an oscillator's set-up does: the band-limited sets get built.
    ASSERT_NE(BandLimitedTableSet::shared(0), nullptr);
    ASSERT_EQ(stop(), 0);

    const std::vector<std::string> messages = logMessagesOf(readLogLines(logPath()));
    // The streamer is told to die and its thread has left Entry() before the services after it are
    // closed. The log file closes last, so it can record the steps before it.
    const auto missing = missingInOrder(
        messages, {"----VorbelApp::OnExit() in----", "Streamer::instance().die()", "Streamer::die() in",
                   "Streamer::Entry() out", "Streamer::die() out", "closing OSCClient...", "closing OSCServer...",
                   "closing KHIDManager...",
                   "closing RewireManager...", "ReWireManager::close() in", "ReWireManager::close() out",
                   "closing MediaPool...", "closing Skin...", "closing Factory...", "closing NameChangeBroadcaster...",
                   "closing MainDispatchQueue...", "closing HostGUITimer...", "closing DeviceManager...",
                   "closing VSTDLLCache...", "closing CommandManager...", "closing ParameterPool...",
                   "closing Streamer...", "AsOSC::clear()", "closing Sndfile...", "----VorbelApp::OnExit() out---",
                   std::string(79, '-'), "Vadadedidadu successful exit", std::string(78, '-'),
                   logPath() + " closed on: "});
    EXPECT_FALSE(missing) << "missing or out of order: " << *missing << joinedLines(messages);
    // Guards the index below: size() is unsigned, and with fewer than three messages size() - 3
    // would wrap to a huge number.
    ASSERT_GE(messages.size(), 3u);
    // The last three lines are the exit line, a row of 78 dashes and the "closed on" line, which
    // puts the exit line third from the end.
    EXPECT_EQ(messages[messages.size() - 3], "Vadadedidadu successful exit");
    // A thread that missed its deadline would leave this text in the log even though the shutdown
    // went on.
    for (const std::string& m : messages) {
        EXPECT_EQ(m.find("did not end within"), std::string::npos) << "the streamer and the worker end in time";
    }

    // The checks ask exists(), getIfConstructed() and the like instead of instance(), so that
    // looking for a leftover does not depend on fetching one.
    EXPECT_FALSE(Streamer::exists());
    EXPECT_FALSE(OSCServer::exists());
    EXPECT_FALSE(DSPWorkerThreadPool::exists());
    EXPECT_FALSE(HostGUITimer::exists());
    EXPECT_FALSE(MainDispatchQueue::exists());
    EXPECT_FALSE(ReWireManager::exists());
    EXPECT_FALSE(Skin::exists());
    EXPECT_FALSE(TAFL::Factory::exists());
    EXPECT_EQ(Factory::getIfConstructed(), nullptr);
    EXPECT_FALSE(PowerNotifier::isRegistered());
    EXPECT_FALSE(BandLimitedTableSet::sharedBuilt());
    EXPECT_FALSE(startupCompleted);
}

// Shows that a shutdown leaves nothing that blocks a second start: the services come back, and the
// log begins anew under the same file name.
TEST_F(VorbelAppTest, StartsAgainAfterShutdownInOneProcess) {
    start();
    ASSERT_EQ(stop(), 0);
    start();
    EXPECT_TRUE(Streamer::exists());
    EXPECT_TRUE(HostGUITimer::exists());
    EXPECT_NE(Factory::getIfConstructed(), nullptr);
    ASSERT_NE(DSPWorkerThreadPool::instance().worker(), nullptr);

    // Read while the second run is still going, so the file can hold that run's opening lines but
    // no exit line yet.
    const std::vector<std::string> firstLog = logMessagesOf(readLogLines(logPath()));
    // The second start-up emptied the file and ran no second report.
    EXPECT_EQ(std::count_if(firstLog.begin(), firstLog.end(),
                            [](const std::string& m) { return m.rfind("g_pluginStream:", 0) == 0; }),
              1);
    // The report ran in the first start and its lines went with the emptied file. One found here
    // would mean that it ran again.
    EXPECT_EQ(std::count(firstLog.begin(), firstLog.end(), "TIMER METHOD: clock_gettime(CLOCK_MONOTONIC)"), 0);
    // The first run did write this line, so a count of 0 shows that the file was emptied and not
    // appended to.
    EXPECT_EQ(std::count(firstLog.begin(), firstLog.end(), "Vadadedidadu successful exit"), 0);
    EXPECT_EQ(stop(), 0);
    // A find() result of 0 means that the last message begins with this text; the time that
    // follows is left open.
    EXPECT_EQ(logMessagesOf(readLogLines(logPath())).back().find(logPath() + " closed on: "), 0u);
}

// Covers the failed start: one message for the user, no services, and an OnExit that returns early
// with 1.
TEST_F(VorbelAppTest, WithoutAnAudioFileLibraryStartupFailsAndExitTakesTheNoGoPath) {
    // The library state is reset and the name replaced before OnInit, so start-up looks for a
    // library that does not exist.
    Sndfile::resetForTests();
    Sndfile::setLibraryNameForTests("libno-such-sndfile.so");
    // start() is not used here because it expects OnInit to succeed.
    app_.reset(createVorbelApp());
    app_->setHostProcessName("testhost");
    EXPECT_FALSE(app_->OnInit());
    ASSERT_EQ(box_.shown.size(), 1u);
    EXPECT_EQ(box_.shown[0].first, "TAFL nor libsndfile found!, Please Reinstall Vorbel!");
    EXPECT_EQ(box_.shown[0].second, kMessageInformation);
    // The audio file check comes before these two are made, so a failure there leaves neither
    // behind.
    EXPECT_FALSE(Skin::exists());
    EXPECT_FALSE(Streamer::exists());

    EXPECT_EQ(stop(), 1);
    const std::vector<std::string> messages = logMessagesOf(readLogLines(logPath()));
    const auto in = std::find(messages.begin(), messages.end(), "----VorbelApp::OnExit() in----");
    // The order of the two assertions matters: in + 1 may be formed only once in is known not to
    // be the end.
    ASSERT_NE(in, messages.end());
    ASSERT_NE(in + 1, messages.end());
    // The early return is the very next line after entry, so no "closing ..." step can have been
    // logged between them.
    EXPECT_EQ(*(in + 1), "VorbelVST exit nogo");
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Vadadedidadu successful exit"), 0);
    // Nothing was released: the factory made by the failed start-up stays.
    EXPECT_TRUE(TAFL::Factory::exists());
    // The early exit released nothing, so the test removes the factory and the false library name
    // itself; otherwise later tests in this process would meet them.
    TAFL::Factory::release();
    Sndfile::resetForTests();
}

// Runs a full start and stop for three host names and checks what each turns into: a file name, a
// log line and a MIDI client name.
TEST_F(VorbelAppTest, HostNamesNameTheLogFileWithoutLeavingTheProductFolder) {
    struct Case {
        std::string host;
        std::string fileName;
        bool hostLine;
        std::string clientName;
    };
    // In the file name a slash becomes an underscore and dots stay, so "../../evil/name" gives
    // ".._.._evil_name", a single name in the product folder. The log line and the client name
    // keep the host's text unchanged. An empty host name gives the bare file name, no host line,
    // and a client name without the leading "name - ".
    const Case cases[] = {
        {"Live", "vadadedidaduAULive.log", true, "Live - Kestro Vorbel AU"},
        {"", "vadadedidaduAU.log", false, "Kestro Vorbel AU"},
        {"../../evil/name", "vadadedidaduAU.._.._evil_name.log", true, "../../evil/name - Kestro Vorbel AU"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        start(c.host);
        EXPECT_EQ(virtualMIDIClientName, c.clientName);
        ASSERT_EQ(stop(), 0);
        // The expected name is written out in the table instead of being asked from logPath(),
        // which would only repeat the naming rule under test.
        const std::string path = productFolder() + "/" + c.fileName;
        ASSERT_TRUE(fs::is_regular_file(path));
        const std::vector<std::string> messages = logMessagesOf(readLogLines(path));
        EXPECT_EQ(std::count(messages.begin(), messages.end(), "Host path: " + c.host), c.hostLine ? 1 : 0);
    }
    // With its slashes kept, the third name would have led upwards out of the product folder, so
    // the two levels above are checked for the folder it names.
    EXPECT_FALSE(fs::exists(dataHome() + "/Kestro/evil"));
    EXPECT_FALSE(fs::exists(dataHome() + "/evil"));
}

// Stores five settings and checks where each ends up. They are written before start(), because
// start-up is when they are read.
TEST_F(VorbelAppTest, ConfigurationShapesTheProcessWideValues) {
    writeConfigInt(kCfgGLCableSteps, 60);
    writeConfigInt(kCfgMIDIVirtualPorts, 12);
    writeConfigInt(kCfgPluginUINoFloatingWindows, 1);
    writeConfigInt(kCfgUIHostedPluginWindowManualResize, 1);
    writeConfigInt(kCfgReWireMixerEnabled, 0);
    start();
    EXPECT_EQ(cableSteps, 60);
    // The step size is the reciprocal of the step count: 60 steps give 1/60.
    EXPECT_FLOAT_EQ(cableStepSize, 1.0f / 60.0f);
    EXPECT_TRUE(noFloatingWindows);
    EXPECT_TRUE(app_->hostedPluginWindowManualResize);
    ASSERT_EQ(virtualMIDIInputNames.size(), 12u);
    // Port numbers are padded to two characters, hence two spaces before 1 and one before 12.
    EXPECT_EQ(virtualMIDIInputNames.front(), "Vorbel AU  1");
    EXPECT_EQ(virtualMIDIInputNames.back(), "Vorbel AU 12");
    EXPECT_EQ(virtualMIDIOutputNames, virtualMIDIInputNames);
    EXPECT_EQ(virtualMIDIInputCount, 12);
    EXPECT_EQ(firstVirtualMIDIUniqueID, 0x564F5241);
    // Switching the mixer off skips the manager altogether: no object is made, and its init line
    // is missing from the log. The factory, which starts later, is still made.
    EXPECT_FALSE(ReWireManager::exists());
    EXPECT_NE(Factory::getIfConstructed(), nullptr);
    const std::vector<std::string> messages = logMessagesOf(readLogLines(logPath()));
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "enabling manual resize of plugins"), 1);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "ReWireManager::init() in"), 0);
}

// A step count of 0 cannot be used, since the step size is 1 divided by it, so 30 stays in force.
// A port count of 0 gives no port names and a first ID of 0. Settings that were not written leave
// floating windows allowed and ReWireManager running.
TEST_F(VorbelAppTest, BadOrAbsentConfigurationKeepsTheDefaults) {
    writeConfigInt(kCfgGLCableSteps, 0);
    writeConfigInt(kCfgMIDIVirtualPorts, 0);
    start();
    EXPECT_EQ(cableSteps, 30);
    EXPECT_FLOAT_EQ(cableStepSize, 1.0f / 30.0f);
    EXPECT_TRUE(virtualMIDIInputNames.empty());
    EXPECT_EQ(firstVirtualMIDIUniqueID, 0);
    EXPECT_FALSE(noFloatingWindows);
    EXPECT_TRUE(ReWireManager::exists());
}

// Makes the user's folder impossible to create and checks that the application still starts, logs
// and exits in full.
TEST_F(VorbelAppTest, WithoutAUserFolderTheLogFallsBackToTheCurrentFolder) {
    TempFolder work;
    // The current folder belongs to the whole process, so it is remembered here and put back at
    // the end for the tests that follow.
    const fs::path previous = fs::current_path();
    fs::current_path(work.path());
    // A file where the Application Support folder should be: nothing can be made.
    std::ofstream(root_ / "blocked") << "x";
    AppSupportFolders::setBaseFolderForTests(0, root_ / "blocked");
    ::testing::internal::CaptureStdout();
    start();
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The comparison is exact, so start-up may print nothing else to standard output.
    EXPECT_EQ(out, "log location fallback\n");
    EXPECT_EQ(app_->appSupportFolders[0], "");
    EXPECT_EQ(stop(), 0);
    // The fallback file carries no host name, although the host here is "testhost".
    const std::vector<std::string> messages = logMessagesOf(readLogLines(work / "vadadedidadu.log"));
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Vadadedidadu successful exit"), 1);
    fs::current_path(previous);
}

TEST_F(VorbelAppTest, TheApplicationIsTheGuiGroupsExtraListenerUntilShutdown) {
    start();
    ASSERT_NE(HostGUITimer::instance().guiGroup(), nullptr);
    // The application is held in a slot of its own, apart from the ordinary listeners counted
    // below.
    EXPECT_EQ(HostGUITimer::instance().guiGroup()->extraListener(), app_.get());
    EXPECT_GE(HostGUITimer::instance().guiGroup()->listenerCount(), 2u) << "dispatch queue and ReWire manager";
}

// The host's main loop drives the idle groups once the application runs;
// its timer leaves the loop at shutdown.
TEST_F(VorbelAppTest, TheHostsMainLoopTicksTheGuiGroupUntilShutdown) {
    struct Counter : GuiIdleListener {
        void OnIdle(double) override { ++ticks; }
        int ticks = 0;
    } counter;
    start();
    EXPECT_TRUE(HostGUITimer::instance().hasTimer());
    // The counter is never taken out by hand. It is a local of the test, so stop() has to end the
    // timer before the test returns.
    HostGUITimer::instance().addListener(&counter);
    // The guard keeps a timer that never fires from holding the loop for good. Waiting for two
    // ticks shows that the timer repeats.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (counter.ticks < 2 && std::chrono::steady_clock::now() < guard)
        GLibMainLoop::iterate(true);
    EXPECT_GE(counter.ticks, 2);

    ASSERT_EQ(stop(), 0);
    unsigned dispatched = 0;
    // Pumps the loop for 150 ms after shutdown in steps of about 2 ms. A timer still attached
    // would be dispatched and counted here.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
    while (std::chrono::steady_clock::now() < end) {
        dispatched += GLibMainLoop::pumpPending();
        usleep(2000);
    }
    EXPECT_EQ(dispatched, 0u) << "the idle timer outlived the application";
}

TEST_F(VorbelAppTest, PowerMessagesReachTheLogWhileTheApplicationRuns) {
    start();
    ASSERT_TRUE(PowerNotifier::isRegistered());
    struct Case {
        std::uint32_t message;
        const char* line; // null: none expected
        std::uint32_t allows;
    };
    // The four cases cover the combinations: a question about sleep is allowed silently, a coming
    // sleep is logged and allowed, power-on is logged with nothing to allow, and an unknown
    // message does neither.
    const Case cases[] = {{kIOMessageCanSystemSleep, nullptr, 1},
                          {kIOMessageSystemWillSleep, "kIOMessageSystemWillSleep", 1},
                          {kIOMessageSystemHasPoweredOn, "kIOMessageSystemHasPoweredOn", 0},
                          {0x12345678u, nullptr, 0}};
    for (const Case& c : cases) {
        // The line count becomes the index where new messages start, which works because the log
        // is only added to while the application runs.
        const std::size_t before = readLogLines(logPath()).size();
        // The counter runs on from case to case, so the difference is compared, not its value.
        const std::uint32_t allowsBefore = PowerNotifier::allowCount();
        ASSERT_TRUE(PowerNotifier::deliverForTests(c.message, 7));
        // Less the lines of the worker threads the start-up began, which may
        // still be coming up.
        static const std::regex workerLine(R"([0-9]+ WorkerThread .*)");
        std::vector<std::string> added;
        const std::vector<std::string> all = logMessagesOf(readLogLines(logPath()));
        for (std::size_t i = before; i < all.size(); ++i)
            if (!std::regex_match(all[i], workerLine))
                added.push_back(all[i]);
        // Fatal on purpose: added.back() below needs at least one element.
        ASSERT_EQ(added.size(), c.line ? 1u : 0u) << testing::PrintToString(added);
        if (c.line) {
            EXPECT_EQ(added.back(), c.line);
        }
        EXPECT_EQ(PowerNotifier::allowCount() - allowsBefore, c.allows);
    }
    EXPECT_EQ(stop(), 0);
    // After shutdown the notifier is no longer registered, and delivery reports that by returning
    // false.
    EXPECT_FALSE(PowerNotifier::deliverForTests(kIOMessageSystemWillSleep, 0));
}

} // namespace vorbel_app_test
} // namespace kestro::test
