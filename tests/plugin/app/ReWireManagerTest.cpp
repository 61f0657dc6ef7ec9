/*
 * Drives the ReWire manager against a fake shared library, linked into a bundle folder that the
 * test builds under the data home. Environment variables set how the fake answers, and it notes
 * the calls it receives in a text file. A test therefore prepares bundle and environment first,
 * runs init(), and then compares three records: the captured log, the recorded message boxes and
 * the call file. The manager is one shared instance, so release() has to end a session before the
 * next case starts afresh.
 */
#include "tests/fixtures/TestPaths.h"
#include "engine/files/MessageBox.h"
#include "platform/log/TraceLog.h"
#include "platform/rewire/ReWireLibrary.h"
#include "plugin/app/ReWireManager.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/plugin/app/AppFixture.h"

#include <algorithm>
#include <filesystem>
#include <memory>

namespace kestro::test {
namespace re_wire_manager_test {

namespace fs = std::filesystem;
using rewire::ReWireLibrary;

// Takes the place of the message box and returns at once, so an error shown during init() or
// release() is kept for comparison instead of waiting for a user. The first argument is dropped;
// text and kind are stored in the order shown.
class RecordingBox : public MessageBox {
public:
    void show(const std::string&, const std::string& text, int kind) override { shown.emplace_back(text, kind); }
    std::vector<std::pair<std::string, int>> shown;
};

class ReWireManagerTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        setMessageBox(&box_);
    }
    void TearDown() override {
        // The release comes first because closing a mixer can still show a message, and box_ has
        // to be attached to receive it. Tests that released the manager themselves get a second
        // release here.
        ReWireManager::release();
        setMessageBox(nullptr);
        AppFixture::TearDown();
    }

    // A bundle folder in the user's ReWire folder whose code is the fake.
    void installBundle(const std::string& version,
                       const std::string& library = vorbel::test::besideTestProgram(VORBEL_FAKE_REWIRE),
                       const std::string& name = "ReWire") {
        // With the default name the code ends up at Propellerhead
        // Software/ReWire/ReWire.bundle/Contents/x86_64-linux/ReWire.so below the data home. The
        // name appears twice, as folder and as library.
        const fs::path bundle = fs::path(dataHome()) / "Propellerhead Software/ReWire" / (name + ".bundle");
        fs::create_directories(bundle / "Contents/x86_64-linux");
        // create_symlink throws if the link is there already, so a loop that installs the same
        // name again has to remove the old folder first.
        fs::create_symlink(library, bundle / "Contents/x86_64-linux" / (name + ".so"));
        // The stream is a temporary that closes at the end of the statement, so the version is on
        // disk before init() looks for it.
        std::ofstream(bundle / "Contents/Info.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>CFBundleVersion</key><string>"
            << version << "</string></dict></plist>\n";
    }

    // Reads the file anew at each call. Clearing log_ leaves it alone, so calls from several
    // rounds of one test stay together.
    std::vector<std::string> calls() const { return readLogLines(callLog_); }

    // Messages from "ReWireManager Starting ReWire!" (exclusive) to
    // "ReWireManager::init() out" (exclusive).
    std::vector<std::string> linesOfOpen() const {
        const std::vector<std::string> all = log_.messages();
        std::vector<std::string> inside;
        bool in = false;
        for (const std::string& m : all) {
            // Reading stops at the first end marker. A test that runs init() more than once has to
            // clear the log in between, or it would compare the first run again.
            if (m == "ReWireManager::init() out")
                break;
            // Lines are stored before the start marker is checked, which keeps the marker itself
            // out. "Starting ReWire!", "ReWire not installed", "init() out" gives a single entry.
            if (in)
                inside.push_back(m);
            if (m == "ReWireManager Starting ReWire!")
                in = true;
        }
        return inside;
    }

    LogCapture log_;
    RecordingBox box_;
    // Initialisation follows declaration order: the path has to exist before callEnv_ hands it to
    // the environment.
    std::string callLog_ = root_ / "calls.txt";
    ScopedEnv callEnv_{"FAKE_REWIRE_CALL_LOG", callLog_};
};

// No bundle is installed here. The missing library counts as an error in the log but brings up no
// box, and init() still runs to its end.
TEST_F(ReWireManagerTest, WithoutALibraryOnlyNotInstalledIsLogged) {
    ReWireManager::instance().init();
    EXPECT_EQ(linesOfOpen(), std::vector<std::string>{"ReWire not installed"});
    EXPECT_TRUE(log_.containsError("ReWire not installed"));
    EXPECT_TRUE(box_.shown.empty());
    EXPECT_TRUE(ReWireManager::instance().devices().empty());
    EXPECT_FALSE(ReWireManager::instance().isMixerOpen());
    EXPECT_TRUE(log_.contains("ReWireManager::init() out"));
}

TEST_F(ReWireManagerTest, VersionsOutsideOnePointEightAndLaterOfOneAreRefusedBeforeAnyCall) {
    // 2.0.0 has too high a major number, 1.7.9 and 0.9 are too low, and the last two hold no
    // version number at all. All five must give the same single line.
    for (const char* version : {"2.0.0", "1.7.9", "0.9", "garbage", ""}) {
        SCOPED_TRACE(version);
        // Clears the bundle of the previous round, whose link would make installBundle() throw.
        fs::remove_all(fs::path(dataHome()) / "Propellerhead Software");
        installBundle(version);
        log_.clear();
        ReWireManager::instance().init();
        EXPECT_EQ(linesOfOpen(), std::vector<std::string>{"ReWire shared component update required"});
        EXPECT_TRUE(calls().empty()) << "no entry point may be called";
        // A refused library must not stay counted as in use.
        EXPECT_EQ(ReWireLibrary::userCount(), 0);
        ReWireManager::release();
    }
}

TEST_F(ReWireManagerTest, OpenCodesAreReportedAsTheirKindAsks) {
    installBundle("1.8.0");
    struct Case {
        const char* code;
        std::vector<std::string> lines;
        bool box;
    };
    // Code 7 stays silent, 6 and 9 go to the log alone, and 3 and 42 also raise a box. Codes 100
    // and 101 are worded like a missing and an outdated library, without an error number.
    const Case cases[] = {
        {"7", {}, false},
        {"6", {"Unable to open ReWire subsystem, error: 6"}, false},
        {"9", {"Unable to open ReWire subsystem, error: 9"}, false},
        {"3", {"Unable to open ReWire subsystem, error: 3"}, true},
        {"42", {"Unable to open ReWire subsystem, error: 42"}, true},
        {"100", {"ReWire not installed"}, false},
        {"101", {"ReWire shared component update required"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Has to be set before init(), which is when the fake is asked to open. The object lives
        // for one round, so the next case sets its own code.
        ScopedEnv result("FAKE_REWIRE_OPEN_RESULT", std::string(c.code));
        log_.clear();
        box_.shown.clear();
        ReWireManager::instance().init();
        EXPECT_EQ(linesOfOpen(), c.lines);
        // An ASSERT, because the lines below read shown[0] and must not run on an empty list.
        ASSERT_EQ(box_.shown.size(), c.box ? 1u : 0u);
        if (c.box) {
            EXPECT_EQ(box_.shown[0].first, c.lines[0]);
            EXPECT_EQ(box_.shown[0].second, kMessageError);
        }
        // Holds for the silent code 7 as well: whatever the failure, the library is let go inside
        // init(), before release().
        EXPECT_FALSE(ReWireLibrary::isBound());
        EXPECT_EQ(ReWireLibrary::userCount(), 0);
        ReWireManager::release();
    }
    // Every open got the documented record.
    for (const std::string& call : calls()) {
        // rfind with position 0 can match at the start alone, so this picks the lines that begin
        // with "open".
        if (call.rfind("open", 0) == 0) {
            EXPECT_EQ(call, "open 3000000 16 12 44100 256");
        }
    }
}

TEST_F(ReWireManagerTest, DevicesAreListedExceptTheSystemsOwn) {
    installBundle("1.8.0");
    // Entries are separated by semicolons. The first number after a name is the one logged as its
    // channels.
    ScopedEnv devices("FAKE_REWIRE_DEVICES", std::string("Synth:8:16;Kestro Vorbel Device:2:40;Drums:4:0"));
    ReWireManager& manager = ReWireManager::instance();
    manager.init();
    ASSERT_TRUE(manager.isMixerOpen());
    ASSERT_EQ(manager.devices().size(), 3u);
    EXPECT_EQ(manager.deviceCount(), 3);
    // The system's own device keeps its place in the list and is available, but is not offered.
    // Code that walks devices() has to look at the flag.
    const bool listed[] = {true, false, true};
    const char* names[] = {"Synth", "Kestro Vorbel Device", "Drums"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(manager.devices()[i].name, names[i]);
        EXPECT_TRUE(manager.devices()[i].available);
        EXPECT_EQ(manager.devices()[i].offered, listed[i]);
    }
    // 40 is the largest of the last fields 16, 40 and 0, and it comes from the device that is not
    // offered.
    EXPECT_EQ(manager.eventBufferRecords(), 40u);
    const std::string separator(79, '-');
    // A separator stands before each device and none after the last. The device that is not
    // offered is logged like the others.
    EXPECT_EQ(linesOfOpen(), (std::vector<std::string>{"Enumeration ReWire Devices:", separator, "Name:Synth",
                                                        "Channels:8", separator, "Name:Kestro Vorbel Device",
                                                        "Channels:2", separator, "Name:Drums", "Channels:4"}));
    EXPECT_EQ(ReWireLibrary::userCount(), 1);

    ReWireManager::release();
    EXPECT_FALSE(ReWireLibrary::isBound());
    EXPECT_EQ(ReWireLibrary::userCount(), 0);
    const std::vector<std::string> made = calls();
    // Without this check, size() - 2 would wrap round to a huge index on a shorter list.
    ASSERT_GE(made.size(), 2u);
    EXPECT_EQ(made[made.size() - 2], "isCloseOK");
    EXPECT_EQ(made.back(), "close");
}

TEST_F(ReWireManagerTest, ADeviceInformationFailureClosesTheMixerAndListsNothing) {
    installBundle("1.8.0");
    ScopedEnv devices("FAKE_REWIRE_DEVICES", std::string("A:2:0;B:2:0;C:2:0"));
    ScopedEnv failAt("FAKE_REWIRE_INFO_FAIL_AT", std::string("1"));
    ReWireManager& manager = ReWireManager::instance();
    manager.init();
    // The whole list is dropped, not just the device whose information failed.
    EXPECT_TRUE(manager.devices().empty());
    EXPECT_FALSE(manager.isMixerOpen());
    EXPECT_FALSE(ReWireLibrary::isBound());
    EXPECT_TRUE(log_.containsError("Failed to get information about ReWire device!"));
    EXPECT_TRUE(log_.containsError("mixerStartup error! closing"));
    EXPECT_TRUE(log_.containsError("ReWireManager MixerStartup failed!"));
    // No release() has run yet, so the close comes from init() itself cleaning up after the
    // failure.
    EXPECT_EQ(calls().back(), "close");
}

TEST_F(ReWireManagerTest, ALibraryLackingAnEntryPointIsRefusedWithoutOpening) {
    // Without the drive, and without the idle entry point.
    for (const char* library : {VORBEL_FAKE_REWIRE_INCOMPLETE, VORBEL_FAKE_REWIRE_NO_IDLE}) {
        SCOPED_TRACE(library);
        fs::remove_all(fs::path(dataHome()) / "Propellerhead Software");
        // The version is acceptable this time, so the refusal can come from the lacking entry
        // point alone. It is logged with the same line as a wrong version.
        installBundle("1.8.0", vorbel::test::besideTestProgram(library));
        log_.clear();
        ReWireManager::instance().init();
        EXPECT_EQ(linesOfOpen(), std::vector<std::string>{"ReWire shared component update required"});
        // Entry points must be complete before the first one is used; otherwise the fake would
        // have noted a call.
        EXPECT_TRUE(calls().empty());
        EXPECT_FALSE(ReWireLibrary::isBound());
        EXPECT_EQ(ReWireLibrary::userCount(), 0);
        ReWireManager::release();
    }
}

TEST_F(ReWireManagerTest, ASecondStartUpWhileBoundReportsErrorSixInTheLogOnly) {
    installBundle("1.8.0");
    ReWireManager::instance().init();
    ASSERT_TRUE(ReWireLibrary::isBound());
    // Removes the markers of the first init(), at which linesOfOpen() would otherwise stop.
    log_.clear();
    ReWireManager::instance().init();
    EXPECT_EQ(linesOfOpen(), std::vector<std::string>{"Unable to open ReWire subsystem, error: 6"});
    EXPECT_TRUE(box_.shown.empty());
}

// The library writes its answer through the pointer it is given.
TEST_F(ReWireManagerTest, ClosingWaitsUntilTheMixerMayCloseAndAsksTheUserOnce) {
    installBundle("1.8.0");
    ScopedEnv held("FAKE_REWIRE_CLOSE_HELD", std::string("3"));
    ReWireManager::instance().init();
    ASSERT_TRUE(ReWireManager::instance().isMixerOpen());
    ReWireManager::release();
    const std::vector<std::string> made = calls();
    // The fake refuses three times and agrees the fourth time, so 3 + 1 questions are expected.
    // The close must come after the last of them.
    EXPECT_EQ(std::count(made.begin(), made.end(), "isCloseOK"), 4);
    EXPECT_EQ(made.back(), "close");
    // Three refusals, one box: the message is not repeated while the manager waits.
    ASSERT_EQ(box_.shown.size(), 1u);
    EXPECT_EQ(box_.shown[0].first, "Vorbel cannot shutdown. Please quit any connected applications.");
    EXPECT_TRUE(log_.contains("ReWire MixerClosing done2"));
    EXPECT_FALSE(ReWireLibrary::isBound());
}

TEST_F(ReWireManagerTest, AnOpenMixerTakesTheEnginesAudioSettings) {
    ReWireManager::instance().updateAudioInfo(48000, 512);
    EXPECT_TRUE(calls().empty()) << "nothing while the mixer is closed";
    installBundle("1.8.0");
    ReWireManager::instance().init();
    // The same values as before the mixer opened; this time they must reach the library.
    ReWireManager::instance().updateAudioInfo(48000, 512);
    EXPECT_EQ(calls().back(), "audioInfo 12 48000 512");
    EXPECT_EQ(ReWireManager::instance().sampleRate(), 48000);
    EXPECT_EQ(ReWireManager::instance().bufferSize(), 512);
}

TEST_F(ReWireManagerTest, TheFirstBundleNameFoundWins) {
    // An incomplete library cannot open, as an earlier test shows. An open mixer therefore means
    // that "ReWire Testing" was taken although "ReWire" is present too.
    installBundle("1.8.0", vorbel::test::besideTestProgram(VORBEL_FAKE_REWIRE_INCOMPLETE), "ReWire");
    installBundle("1.9.0", vorbel::test::besideTestProgram(VORBEL_FAKE_REWIRE), "ReWire Testing");
    ReWireManager::instance().init();
    EXPECT_TRUE(ReWireManager::instance().isMixerOpen());
}

TEST_F(ReWireManagerTest, TheIdleTickDrivesAnOpenMixerOnly) {
    // Must be harmless before init(), when there is no library to call.
    ReWireManager::instance().OnIdle(0.0);
    EXPECT_TRUE(calls().empty());
    installBundle("1.8.0");
    ReWireManager::instance().init();
    ReWireManager::instance().OnIdle(66.0);
    EXPECT_EQ(calls().back(), "idle");
}

} // namespace re_wire_manager_test
} // namespace kestro::test
