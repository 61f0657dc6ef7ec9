/*
 * Scans folders of plug-in bundles and checks which types the factory lists, which bundle it
 * creates each from, and what it logs. The fixture resets the preferences around each test and
 * gives it a log capture and a temporary folder. Tests place bundles under plugins/ in that
 * folder, or point at the ready-made fixture tree, and then scan. The base folder has to be
 * written to the preferences before the scan, as that is where the factory finds it. Later changes
 * on disk are picked up by rebuild, or by clear followed by scanBundles.
 */
#include "hosting/sdk/PluginFactory.h"

#include "engine/config/ApplicationBaseDir.h"
#include "engine/config/Config.h"
#include "engine/config/ConfigKeys.h"
#include "platform/prefs/Preferences.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/hosting/sdk/SDKFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

namespace kestro::pluginfactory_test {

namespace fs = std::filesystem;

// Google Test makes a new fixture object for each test, so the log and the temporary folder are
// never shared between tests. The preferences are global and need the resets in SetUp and
// TearDown.
class PluginFactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        Preferences::resetForTests();
        ApplicationBaseDir::setFallback("");
    }
    void TearDown() override { Preferences::resetForTests(); }

    // A factory that scanned <base>/plugins.
    std::unique_ptr<PluginFactory> scan(const std::string& base) {
        // The key stays set after this returns, so a later rebuild of the same factory looks in
        // the same folder.
        writeConfigString(kCfgApplicationBaseDir, base);
        auto f = std::make_unique<PluginFactory>();
        f->scanBundles();
        return f;
    }
    static std::vector<VorbelInfo> list(PluginFactory& f) {
        std::vector<VorbelInfo> out;
        f.getList(out);
        return out;
    }
    // Keeps the order of getList, so a comparison with a whole vector checks the order as well as
    // the contents.
    static std::vector<std::string> ids(PluginFactory& f) {
        std::vector<std::string> out;
        for (const VorbelInfo& info : list(f))
            out.push_back(info.typeId);
        return out;
    }
    // These libraries lie outside the plugins folder, so a scan of the fixture tree does not take
    // them in. A test places the ones it wants as bundles.
    static std::string extra(const std::string& name) { return test::sdkFixtureRoot() + "/extra/" + name + ".so"; }

    test::LogCapture log;
    test::TempFolder base;
};

// The tree of tests/fixtures/sdk: a failing index leaves its neighbours, a
// bundle of no types or without fillVorbelInfo adds nothing, a folder
// that only looks like a bundle is no plug-in, strings filling their 512
// bytes are read to their end.
TEST_F(PluginFactoryTest, TheFixtureTreeListsWhatItsBundlesDeclare) {
    auto f = scan(test::sdkFixtureRoot());
    const std::vector<std::string> found = ids(*f);
    // Each id is looked up on its own, since the tree holds more types than are named here. Fail0
    // and Fail2 stand on either side of the index that fails.
    for (const char* id : {"com.kestro.test.Fail0", "com.kestro.test.Fail2", "com.kestro.test.SDKGain",
                           "com.kestro.test.SDKTransposer", "com.kestro.test.SDKSink", "com.kestro.test.Liar"})
        EXPECT_NE(std::find(found.begin(), found.end(), id), found.end()) << id;
    EXPECT_EQ(std::find(found.begin(), found.end(), "com.kestro.test.Fail1"), found.end());
    EXPECT_TRUE(log.containsError("fillVorbelInfo failed"));
    EXPECT_TRUE(log.contains("0 vorbels"));
    EXPECT_TRUE(log.containsError(test::sdkBundle("noentry") + " is not a Vorbel plugin2! "));
    // Index 2 of the liar fills every byte of its block.
    const std::string filled(512, 'L');
    // The id is matched in full, all 512 characters. A reader that gave up the last byte to a
    // terminator, or ran on past the block, would produce another string.
    const auto liar = std::find_if(found.begin(), found.end(), [&](const std::string& id) { return id == filled; });
    ASSERT_NE(liar, found.end());
    for (const VorbelInfo& info : list(*f))
        if (info.typeId == filled) {
            EXPECT_EQ(info.displayName, filled);
            EXPECT_EQ(info.path, filled);
        }
    // An entry is a pair: the type's info, which is the sort key, and the path of the bundle that
    // provides it.
    const auto gain = std::find_if(f->entries().begin(), f->entries().end(),
                                   [](const auto& e) { return e.first.typeId == "com.kestro.test.SDKGain"; });
    ASSERT_NE(gain, f->entries().end());
    EXPECT_EQ(gain->first.displayName, "SDK Gain");
    EXPECT_EQ(gain->first.path, "SDK Tests\tSDK Gain");
    EXPECT_EQ(gain->second, test::sdkBundle("gain"));
    // No bundle stays loaded after the scan.
    EXPECT_EQ(dlopen(test::sdkLibrary("gain").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST_F(PluginFactoryTest, TreesOfTheirOwn) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> bundles;  // bundle under plugins/, library
        std::vector<std::string> ids;
        std::vector<std::string> errors;
    };
    const std::string plugins = base.path() + "/plugins";
    // The refused count is 2 to the power 40, which would become 0 if it were cut to 32 bits, so
    // the limit must be checked on the full value. In the last case Dup0 comes before Inner0
    // although its bundle is the inner one: the list is sorted and does not follow the order of
    // loading.
    const Case cases[] = {
        {"no plugins folder", {}, {}, {}},
        {"a folder without its library", {{"hollow", ""}}, {}, {plugins + "/hollow.bundle is not a Vorbel plugin1! "}},
        {"a count beyond the limit refuses the bundle",
         {{"huge", extra("huge")}},
         {},
         {plugins + "/huge.bundle declares 1099511627776 vorbels, more than 4096: refused"}},
        {"a bundle inside a bundle, at any depth",
         {{"outer", extra("inner")}, {"outer.bundle/Contents/Resources/deep/nested", extra("dupa")}},
         {"com.kestro.test.Dup0", "com.kestro.test.Inner0"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the bundles and the log lines of the previous case, so that the ids and errors
        // found belong to this one.
        fs::remove_all(plugins);
        log.clear();
        for (const auto& [bundle, library] : c.bundles) {
            // An empty library name makes a bundle folder with nothing but an empty Contents,
            // enough to be tried and refused.
            if (library.empty())
                fs::create_directories(plugins + "/" + bundle + ".bundle/Contents");
            else
                test::placeBundle(plugins, bundle, library);
        }
        if (c.bundles.empty())
            fs::remove_all(plugins);
        auto f = scan(base.path());
        EXPECT_EQ(ids(*f), c.ids);
        for (const std::string& e : c.errors)
            EXPECT_TRUE(log.containsError(e)) << e;
        // A missing plugins folder is no error: the scan leaves the log empty.
        if (c.bundles.empty()) {
            EXPECT_TRUE(log.messages().empty());
        }
    }
}

TEST_F(PluginFactoryTest, TheOuterBundleIsTriedBeforeTheOneItHolds) {
    const std::string plugins = base.path() + "/plugins";
    test::placeBundle(plugins, "outer", extra("inner"));
    test::placeBundle(plugins, "outer.bundle/Contents/nested", extra("dupa"));
    // Only the log matters here, so the factory is dropped at once.
    scan(base.path());
    const std::vector<std::string> lines = log.messages();
    const auto outer = std::find(lines.begin(), lines.end(), "attempting to load: " + plugins + "/outer.bundle");
    const auto nested = std::find(lines.begin(), lines.end(),
                                  "attempting to load: " + plugins + "/outer.bundle/Contents/nested.bundle");
    // Both lines must exist before their order is compared. If the nested one were missing, its
    // iterator would be the end and the comparison would still pass.
    ASSERT_NE(outer, lines.end());
    ASSERT_NE(nested, lines.end());
    EXPECT_LT(outer, nested);
}

TEST_F(PluginFactoryTest, WithoutTheKeyThePluginsFolderIsAtTheRoot) {
    EXPECT_EQ(PluginFactory::pluginsFolder(), "/plugins");
    // The folder is worked out on each call, so the new key counts at once, without a new factory.
    writeConfigString(kCfgApplicationBaseDir, "/some/base");
    EXPECT_EQ(PluginFactory::pluginsFolder(), "/some/base/plugins");
}

// Same type and palette path: one entry, the first bundle's name, the last
// bundle's path. Another palette path: a second entry, which sorts first
// and is the one create uses.
TEST_F(PluginFactoryTest, OneTypeInTwoBundles) {
    const std::string plugins = base.path() + "/plugins";
    const std::string a = test::placeBundle(plugins, "a", extra("dupa"));
    const std::string b = test::placeBundle(plugins, "b", extra("dupb"));
    auto f = scan(base.path());
    // Both bundles declare the same key, so the second adds no entry. It only replaces the path,
    // which is why the name is from a and the path from b.
    ASSERT_EQ(f->entries().size(), 1u);
    EXPECT_EQ(f->entries().begin()->first.displayName, "Dup A 0");
    EXPECT_EQ(f->entries().begin()->second, b);

    const std::string c = test::placeBundle(plugins, "c", extra("dupc"));
    // The same factory finds the added bundle c by scanning again.
    f->rebuild();
    ASSERT_EQ(f->entries().size(), 2u);
    EXPECT_EQ(f->entries().begin()->first.path, "Other\t");
    // create hands over a plain pointer that the caller owns. The bundle path and type name below
    // show that the first of the two entries was used.
    std::unique_ptr<Vorbel> made(f->create(nullptr, "com.kestro.test.Dup0"));
    auto* plug = dynamic_cast<VorbelPlug*>(made.get());
    ASSERT_NE(plug, nullptr);
    EXPECT_EQ(plug->getBundlePath(), c);
    EXPECT_EQ(plug->getTypeName(), "Dup C 0");
}

// "%s_%d" from a count per identifier that every request advances, one
// for an identifier without an entry too, that a rebuild keeps and a clear
// restarts. Without a context the name is only logged: it is read there.
TEST_F(PluginFactoryTest, InstancesAreCountedPerType) {
    const std::string plugins = base.path() + "/plugins";
    fs::create_directories(plugins);
    auto f = scan(base.path());
    // Asks for an instance and takes its name from the log, as the text between the first and the
    // last quote of the "rename to" line. The log is cleared first so that an earlier name can't
    // be found. "none" means that nothing was created, "unnamed" that an instance came without
    // such a line.
    auto nameOf = [&](const std::string& id) {
        log.clear();
        std::unique_ptr<Vorbel> m(f->create(nullptr, id));
        for (const std::string& line : log.messages())
            if (line.find("rename to") != std::string::npos)
                return line.substr(line.find('"') + 1, line.rfind('"') - line.find('"') - 1);
        return std::string(m ? "unnamed" : "none");
    };
    // No bundle is there yet, but the request uses up number 0, so the first instance made below
    // is _1.
    EXPECT_EQ(nameOf("com.kestro.test.Dup0"), "none");
    test::placeBundle(plugins, "a", extra("dupa"));
    f->rebuild();
    EXPECT_EQ(nameOf("com.kestro.test.Dup0"), "Dup A 0_1");
    EXPECT_EQ(nameOf("com.kestro.test.Dup0"), "Dup A 0_2");
    f->rebuild();
    // The rebuild lists the type anew but keeps its count, so the numbering goes on from 2 to 3.
    EXPECT_EQ(nameOf("com.kestro.test.Dup0"), "Dup A 0_3");
    // Unlike rebuild, clear drops the counts too, so the next instance is _0.
    f->clear();
    f->scanBundles();
    EXPECT_EQ(nameOf("com.kestro.test.Dup0"), "Dup A 0_0");
}

} // namespace kestro::pluginfactory_test
