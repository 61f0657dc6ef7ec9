// Several units of the bundle in one host process share one application:
// the first to initialise starts it, the last of those to close ends it, and
// a unit initialised after that starts it again. Seen through the log file,
// which each start-up empties, so every test keeps what it has read.

#include "tests/fixtures/TestPaths.h"
#include "platform/au/AUConstants.h"
#include "platform/au/host/AudioUnitCalls.h"
#include "platform/au/host/HostedUnit.h"
#include "platform/au/host/PluginBundle.h"
#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/fixtures/LogFileLines.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

namespace kestro::test {
namespace shared_application_test {

using namespace au;

const std::string kShellBundle = vorbel::test::besideTestProgram(VORBEL_SHELL_BUNDLE);

enum class Opening { Factory, Entry };

class SharedApplicationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        bundle_ = new PluginBundle();
        std::string error;
        if (!bundle_->load(kShellBundle, error))
            loadError_ = error.empty() ? "cannot load the bundle" : error;
    }
    static void TearDownTestSuite() {
        delete bundle_;
        bundle_ = nullptr;
    }

    void SetUp() override { ASSERT_TRUE(loadError_.empty()) << loadError_; }

    // Opens one unit of the flavour whose factory is `factory` and, when
    // asked, initialises it with its default formats.
    std::unique_ptr<HostedUnit> open(const std::string& factory, Opening how, bool initialise = true) {
        const PluginBundle::Component* component = bundle_->findComponent(factory);
        EXPECT_NE(component, nullptr) << factory;
        if (!component)
            return nullptr;
        std::string error;
        OSStatus status = noErr;
        std::unique_ptr<HostedUnit> unit;
        if (how == Opening::Factory) {
            unit = HostedUnit::openWithFactory(bundle_->factory(factory, error), component->description, status);
        } else {
            const std::string entry = factory.substr(0, factory.size() - 7) + "Entry";
            unit = HostedUnit::openWithEntry(bundle_->entry(entry, error), component->description, status);
        }
        EXPECT_NE(unit, nullptr) << factory << ": " << status << " " << error;
        if (unit && initialise) {
            EXPECT_EQ(AudioUnitInitialize(unit->unit()), noErr) << factory;
        }
        return unit;
    }

    // Reads the log file again and adds what is new to everything read so
    // far; a file emptied by a new start-up is taken in whole.
    void readLog() {
        const std::vector<std::string> lines = readLogLines(logPath_);
        const bool grown = lines.size() >= current_.size() && std::equal(current_.begin(), current_.end(), lines.begin());
        history_.insert(history_.end(), lines.begin() + (grown ? static_cast<long>(current_.size()) : 0), lines.end());
        current_ = lines;
        messages_ = logMessagesOf(history_);
    }

    std::size_t count(const std::string& prefix) const { return countStartingWith(messages_, prefix); }

    // The file holds one run that ended with the full shutdown.
    void expectClosedAfterExit() const {
        const std::vector<std::string> last = logMessagesOf(current_);
        ASSERT_GE(last.size(), 3u) << joinedLines(history_);
        EXPECT_EQ(last[last.size() - 3], "Vadadedidadu successful exit") << joinedLines(history_);
        EXPECT_EQ(last[last.size() - 2], std::string(78, '-'));
        EXPECT_EQ(last.back().rfind(logPath_ + " closed on: ", 0), 0u) << last.back();
    }

    TempFolder home_;
    ScopedEnv dataHome_{"XDG_DATA_HOME", home_ / "data"};
    const std::string logPath_ =
        home_ / (std::string("data/Kestro/Vorbel/vadadedidaduAU") + program_invocation_short_name + ".log");
    std::vector<std::string> current_;  // the file as last read
    std::vector<std::string> history_;  // every line it has held
    std::vector<std::string> messages_; // their messages

    static PluginBundle* bundle_;
    static std::string loadError_;
};

PluginBundle* SharedApplicationTest::bundle_ = nullptr;
std::string SharedApplicationTest::loadError_;

TEST_F(SharedApplicationTest, TwoUnitsShareOneRunWhicheverClosesFirstAndALaterUnitStartsAgain) {
    struct Case {
        const char* first;
        Opening firstHow;
        const char* second;
        Opening secondHow;
        bool firstClosesFirst;
    };
    const Case cases[] = {
        {"VorbelAUPluginEffectFactory", Opening::Factory, "VorbelAUPluginEffectFactory", Opening::Factory, true},
        {"VorbelAUPluginEffectFactory", Opening::Factory, "VorbelAUPluginEffectFactory", Opening::Factory, false},
        {"VorbelAUPluginFactory", Opening::Factory, "VorbelAUPluginMIDIEffectFactory", Opening::Entry, true},
        {"VorbelAUPluginEffectSidechainFactory", Opening::Entry, "VorbelAUPluginMIDIFactory", Opening::Factory,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " + " + c.second + (c.firstClosesFirst ? ", A closes first" : ", B first"));
        current_.clear();
        history_.clear();

        std::unique_ptr<HostedUnit> a = open(c.first, c.firstHow);
        ASSERT_TRUE(a);
        readLog();
        ASSERT_EQ(count("OnInit end: "), 1u) << joinedLines(history_);
        const std::size_t headers = count("g_pluginStream:");

        std::unique_ptr<HostedUnit> b = open(c.second, c.secondHow);
        ASSERT_TRUE(b);
        readLog();
        EXPECT_EQ(count("g_pluginStream:"), headers) << "the second unit started the application again";
        EXPECT_EQ(count("OnInit end: "), 1u);

        (c.firstClosesFirst ? a : b).reset();
        readLog();
        EXPECT_EQ(count("----VorbelApp::OnExit() in----"), 0u) << "ended while a unit was open";
        (c.firstClosesFirst ? b : a).reset();
        readLog();
        EXPECT_EQ(count("----VorbelApp::OnExit() in----"), 1u);
        EXPECT_EQ(count("Vadadedidadu successful exit"), 1u);
        expectClosedAfterExit();

        std::unique_ptr<HostedUnit> third = open(c.second, c.firstHow);
        ASSERT_TRUE(third);
        readLog();
        EXPECT_EQ(count("OnInit end: "), 2u) << joinedLines(history_);
        const auto missing = missingInOrder(messages_, {"OnInit end: ", "Vadadedidadu successful exit",
                                                        "g_pluginStream:0x", "OnInit end: "});
        EXPECT_FALSE(missing) << "missing or out of order: " << *missing << joinedLines(history_);
        third.reset();
        readLog();
        EXPECT_EQ(count("Vadadedidadu successful exit"), 2u);
        expectClosedAfterExit();

        for (const std::string& line : history_)
            EXPECT_TRUE(isLogLine(line)) << line;
    }
}

// Only initialising takes part in the application's life: a unit that was
// opened and never initialised, or one initialised again, counts once or
// not at all, and uninitialising ends nothing.
TEST_F(SharedApplicationTest, OnlyUnitsThatInitialisedCountAndEachCountsOnce) {
    std::unique_ptr<HostedUnit> idle = open("VorbelAUPluginEffectFactory", Opening::Factory, false);
    ASSERT_TRUE(idle);
    idle.reset();
    readLog();
    EXPECT_TRUE(history_.empty()) << "a unit that never initialised started the application" << joinedLines(history_);

    std::unique_ptr<HostedUnit> a = open("VorbelAUPluginEffectFactory", Opening::Factory);
    ASSERT_TRUE(a);
    std::unique_ptr<HostedUnit> b = open("VorbelAUPluginFactory", Opening::Factory, false);
    ASSERT_TRUE(b);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(AudioUnitUninitialize(a->unit()), noErr);
        EXPECT_EQ(AudioUnitInitialize(a->unit()), noErr);
    }
    b.reset();
    readLog();
    EXPECT_EQ(count("OnInit end: "), 1u) << joinedLines(history_);
    EXPECT_EQ(count("----VorbelApp::OnExit() in----"), 0u) << joinedLines(history_);

    EXPECT_EQ(AudioUnitUninitialize(a->unit()), noErr);
    readLog();
    EXPECT_EQ(count("----VorbelApp::OnExit() in----"), 0u) << "uninitialising ended the application";
    a.reset();
    readLog();
    EXPECT_EQ(count("OnInit end: "), 1u);
    EXPECT_EQ(count("Vadadedidadu successful exit"), 1u);
    expectClosedAfterExit();
}

} // namespace shared_application_test
} // namespace kestro::test
