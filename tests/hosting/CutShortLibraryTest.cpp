/*
 * Makes truncated copies of working plug-in libraries and offers them to the VST 2 cache, the VST
 * 3 cache and the bundle scan. Each must turn the copy down, keep no entry for it and log a line
 * with the library's path and "cut short". The fixture gives every test its own temporary folder
 * and log capture.
 */
#include "engine/config/ApplicationBaseDir.h"
#include "engine/config/Config.h"
#include "engine/config/ConfigKeys.h"
#include "hosting/sdk/PluginFactory.h"
#include "hosting/vst2/VSTDLLCache.h"
#include "hosting/vst3/VST3DLLCache.h"
#include "platform/au/BundleLocator.h"
#include "platform/prefs/Preferences.h"
#include "tests/fixtures/CutShortCopy.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/hosting/sdk/SDKFixtures.h"
#include "tests/hosting/vst2/VST2Fixtures.h"
#include "tests/hosting/vst3/VST3Fixtures.h"

#include <gtest/gtest.h>

namespace kestro::cut_short_library_test {

// A plug-in a copy left cut short, named by a layout or found in the
// plug-in folders, is refused with the reason in the log; the loader would
// have mapped it and the host died of SIGBUS.
class CutShortLibraryTest : public ::testing::Test {
protected:
    // Matches the start of a message only, so the detail that follows "cut short: " may vary.
    bool logged(const std::string& start) const {
        for (const std::string& line : log.messages())
            if (line.rfind(start, 0) == 0)
                return true;
        return false;
    }

    test::TempFolder folder;
    test::LogCapture log;
};

TEST_F(CutShortLibraryTest, AVST2PluginIsRefused) {
    const std::string plugin = folder / "cut.so";
    test::cutShortCopy(test::vst2Fixture("good/plain.so"), plugin);
    EXPECT_EQ(VSTDLLCache::instance().get(plugin), nullptr);
    EXPECT_FALSE(VSTDLLCache::instance().isCached(plugin));
    EXPECT_TRUE(logged("VSTDLLCache: cannot load " + plugin + ": cut short: "));
}

TEST_F(CutShortLibraryTest, AVST3BundleIsRefused) {
    const std::string bundle = folder / "Cut.vst3";
    // libraryOf gives the path of the code inside a bundle. It is used for both source and target,
    // so the copy lands where load will look for it.
    const std::string code = VST3DLLCache::libraryOf(bundle);
    test::cutShortCopy(VST3DLLCache::libraryOf(test::vst3Fixture("good/Instrument.vst3")), code);
    bool error = false;
    EXPECT_EQ(VST3DLLCache::instance().load(bundle, error), nullptr);
    // A refused bundle must not leave a use counted, or the cache would hold an entry with nothing
    // behind it.
    EXPECT_EQ(VST3DLLCache::instance().useCount(bundle), 0);
    EXPECT_TRUE(logged("VST3DLLCache: cannot load " + code + ": cut short: "));
}

TEST_F(CutShortLibraryTest, ABundleInThePluginsFolderAddsNothing) {
    Preferences::resetForTests();
    ApplicationBaseDir::setFallback("");
    // The base directory must point at the temporary folder before the scan, which then finds the
    // bundle under plugins.
    writeConfigString(kCfgApplicationBaseDir, folder.path());
    const std::string bundle = folder / "plugins/cut.bundle";
    const std::string code = au::BundleLocator::executableOfBundle(bundle);
    test::cutShortCopy(test::sdkLibrary("gain"), code);
    PluginFactory factory;
    factory.scanBundles();
    std::vector<VorbelInfo> found;
    factory.getList(found);
    EXPECT_TRUE(found.empty());
    EXPECT_TRUE(logged("cannot load " + code + ": cut short: "));
    // The refusal is logged twice: once with the path of the executable, once by the scan with the
    // path of the bundle.
    EXPECT_TRUE(log.containsError(bundle + " is not a Vorbel plugin1! "));
    // The checks above are EXPECTs, so this reset is reached even when one of them fails.
    Preferences::resetForTests();
}

} // namespace kestro::cut_short_library_test
