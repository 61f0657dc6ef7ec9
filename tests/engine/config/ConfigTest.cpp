/*
 * Exercises typed settings kept in the preferences store, with a configuration folder of its own
 * for each test. A read changes its output argument only on success, so callers put the default
 * there first; a missing key, a value of another type and one past the limits all count as absent.
 * Writes stay in memory until a flush puts them into the domain file, where another process finds
 * them.
 */
#include "engine/config/Config.h"
#include "platform/prefs/Preferences.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace kestro {
namespace config_test {

// The store is reset on both sides of a test while the members point the environment at the
// temporary folder: they are built before SetUp and destroyed after TearDown.
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override { Preferences::resetForTests(); }
    void TearDown() override { Preferences::resetForTests(); }

    std::string domainFile() const { return dir / "config/com.kestro.vorbel.conf"; }

    test::TempFolder dir;
    // Must stay below dir, since its value is built from dir and members are initialised in order
    // of declaration.
    test::ScopedEnv config{"XDG_CONFIG_HOME", dir / "config"};
};

TEST_F(ConfigTest, MissingOrMistypedKeysLeaveTheDefault) {
    writeConfigString(kCfgVSTPath, "/plugins");
    writeConfigInt(kCfgGLMaxFPS, 60);

    std::int32_t number = 30;
    EXPECT_FALSE(readConfigInt(kCfgGLMaxMouseFPS, number));
    EXPECT_EQ(number, 30);
    EXPECT_FALSE(readConfigInt(kCfgVSTPath, number)); // stored as text
    EXPECT_EQ(number, 30);
    EXPECT_TRUE(readConfigInt(kCfgGLMaxFPS, number));
    EXPECT_EQ(number, 60);

    std::string text = "fallback";
    EXPECT_FALSE(readConfigString(kCfgCatalogURL, text));
    EXPECT_FALSE(readConfigString(kCfgGLMaxFPS, text)); // stored as number
    EXPECT_EQ(text, "fallback");
    EXPECT_TRUE(readConfigString(kCfgVSTPath, text));
    EXPECT_EQ(text, "/plugins");
}

TEST_F(ConfigTest, NumbersOutsideThirtyTwoBitsReadAsAbsent) {
    std::filesystem::create_directories(dir / "config");
    // 5000000000 is above the 32-bit maximum of 2147483647, while -2147483648 is exactly the
    // minimum and still reads. The temporary stream closes at the end of the statement, before the
    // first read.
    std::ofstream(domainFile()) << "big=i:5000000000\nlow=i:-2147483648\n";
    std::int32_t value = 4;
    EXPECT_FALSE(readConfigInt("big", value));
    EXPECT_EQ(value, 4);
    EXPECT_TRUE(readConfigInt("low", value));
    EXPECT_EQ(value, -2147483648);
}

TEST_F(ConfigTest, TextsLongerThan2047BytesReadAsAbsent) {
    writeConfigString("fits", std::string(2047, 'a'));
    writeConfigString("tooLong", std::string(2048, 'b'));
    std::string text = "default";
    EXPECT_FALSE(readConfigString("tooLong", text));
    EXPECT_EQ(text, "default");
    EXPECT_TRUE(readConfigString("fits", text));
    EXPECT_EQ(text.size(), 2047u);
}

TEST_F(ConfigTest, PluginDspKeysTakePrecedenceOverTheOlderOnes) {
    // The older key is tried only when the plugin key can't be read; with neither, size keeps its
    // 512.
    auto fftSize = [] {
        std::int32_t size = 512;
        if (!readConfigInt(kCfgPluginDSPFFTSize, size))
            readConfigInt(kCfgDSPFFTSize, size);
        return size;
    };
    EXPECT_EQ(fftSize(), 512);
    writeConfigInt(kCfgDSPFFTSize, 1024);
    EXPECT_EQ(fftSize(), 1024);
    writeConfigInt(kCfgPluginDSPFFTSize, 2048);
    EXPECT_EQ(fftSize(), 2048);
}

TEST_F(ConfigTest, FlushWritesTheDomainForLaterProcesses) {
    test::LogCapture log;
    writeConfigInt(kCfgPluginAutoProcess, 0);
    // The equals sign, quotes and line break must survive a file made of key=value lines.
    writeConfigString(kCfgApplicationBaseDir, "/home/u/Caf\xc3\xa9 = \"mine\"\n");
    EXPECT_FALSE(std::filesystem::exists(domainFile()));
    flushConfig();
    EXPECT_TRUE(log.contains("flushConfig called"));
    EXPECT_FALSE(log.containsError("CFPreferencesSynchronize failed!"));
    ASSERT_TRUE(std::filesystem::exists(domainFile()));

    Preferences::resetForTests(); // as a process started afterwards
    std::int32_t autoProcess = 1;
    std::string base;
    EXPECT_TRUE(readConfigInt(kCfgPluginAutoProcess, autoProcess));
    EXPECT_EQ(autoProcess, 0);
    EXPECT_TRUE(readConfigString(kCfgApplicationBaseDir, base));
    EXPECT_EQ(base, "/home/u/Caf\xc3\xa9 = \"mine\"\n");
}

TEST_F(ConfigTest, ValuesFlushedByAnotherProcessAreSeen) {
    std::int32_t value = -1;
    // Looked up before the fork, so the later read must notice a file written after this process's
    // first look.
    EXPECT_FALSE(readConfigInt(kCfgMIDIVirtualPorts, value));

    const pid_t pid = ::fork();
    // The child leaves by _exit, so no destructor or test teardown runs in it on the folder it
    // shares with the parent.
    if (pid == 0) {
        writeConfigInt(kCfgMIDIVirtualPorts, 8);
        flushConfig();
        ::_exit(0);
    }
    int status = 1;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_TRUE(readConfigInt(kCfgMIDIVirtualPorts, value));
    EXPECT_EQ(value, 8);
}

TEST_F(ConfigTest, FailedFlushIsLoggedAndKeepsTheValues) {
    // A plain file stands where the folder belongs, so the flush can't create the domain file
    // below it.
    std::ofstream(dir / "config") << "a file, not a folder";
    test::LogCapture log;
    writeConfigInt(kCfgOSCServerPortPlugin, 4000);
    flushConfig();
    EXPECT_TRUE(log.containsError("CFPreferencesSynchronize failed!"));
    std::int32_t port = 3211;
    EXPECT_TRUE(readConfigInt(kCfgOSCServerPortPlugin, port));
    EXPECT_EQ(port, 4000);
}

} // namespace config_test
} // namespace kestro
