// The group library on folders of its own: start-up with and without its
// caches, the incremental update, creation and single additions.

#include "engine/config/Config.h"
#include "engine/factory/Factory.h"
#include "engine/files/FileUtils.h"
#include "engine/group/VorbelGroup.h"
#include "persistence/XMLSerializer.h"
#include "persistence/groups/CatalogSerializer.h"
#include "persistence/groups/GroupFactory.h"
#include "platform/folders/XdgFolders.h"
#include "platform/prefs/Preferences.h"
#include "tests/fixtures/FactoryFixture.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/persistence/FileSizeLimit.h"
#include "tests/persistence/groups/GroupFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>

namespace kestro::test::group_library_test {

class GroupLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        std::set<std::string> shared;
        findFilesByExtension("/usr/local/share/Kestro/Vorbel/groups", "*.vgrp", shared, false);
        if (!shared.empty())
            GTEST_SKIP() << "this machine has groups for all users";
        Preferences::resetForTests();
        createFolder(groups, true);
        createFolder(base + "/groups", true);
        writeConfigString("Application.baseDir", base);
    }
    void TearDown() override {
        GroupFactory::release();
        Preferences::resetForTests();
    }
    GroupFactory& start() {
        GroupFactory::release();
        return GroupFactory::instance();
    }
    void put(const std::string& path, const std::string& attributes) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        writeText(path, groupFileText(attributes));
    }
    static void setTime(const std::string& path, long seconds) {
        utimbuf times{seconds, seconds};
        ::utime(path.c_str(), &times);
    }
    // What stat says, as the file list must hold it.
    static std::string listLine(const std::string& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return path + "," + std::to_string(st.st_size) + "," + std::to_string(st.st_mtime) + "\n";
    }
    std::vector<std::string> names(GroupFactory& library) {
        std::vector<std::string> all;
        for (const CatalogEntry& entry : library.catalog())
            all.push_back(entry.name);
        return all;
    }
    std::string made(GroupFactory& library, const std::string& typeId) {
        std::unique_ptr<Vorbel> group(library.create(&context, typeId));
        return group ? group->getName() : std::string("null");
    }

    TempFolder home;
    ScopedEnv homeEnv{"HOME", home.path()};
    ScopedEnv data{"XDG_DATA_HOME", home / "data"};
    ScopedEnv config{"XDG_CONFIG_HOME", home / "config"};
    const std::string user = home / "data/Kestro/Vorbel";
    const std::string groups = user + "/groups";
    const std::string base = home / "base";
    const std::string cache = user + "/groups.cache";
    const std::string fileList = user + "/groupsfilelist.cache";
    FakeVorbelContext context;
    LogCapture log;
};

TEST_F(GroupLibrary, AFirstStartScansEveryFolderAndASecondReadsOnlyItsCaches) {
    put(groups + "/My Group.vgrp", "");
    put(groups + "/b.vgrp", R"( displayName="Bee" type="com.kestro.groups.b")");
    put(groups + "/sub/warm.vgrp", R"( displayName="Warm" displayPath="Synths\tPads\tWarm" version="2")");
    put(groups + "/a,comma.vgrp", R"( displayName="Comma" type="com.kestro.groups.comma")");
    put(base + "/groups/base.vgrp", R"( displayName="Base")");
    writeText(groups + "/broken.vgrp", "<BoardLayout><VorbelGroup");
    writeText(groups + "/readme.txt", "not a group");
    GroupFactory& library = start();
    EXPECT_EQ(library.folders(), (std::vector<std::string>{base + "/groups", groups, "/usr/local/share/Kestro/Vorbel/groups"}));
    // Every readable .vgrp, in byte order, as stat gives size and time.
    const std::string listed = listLine(base + "/groups/base.vgrp") + listLine(groups + "/My Group.vgrp") +
                               listLine(groups + "/a,comma.vgrp") + listLine(groups + "/b.vgrp") +
                               listLine(groups + "/broken.vgrp") + listLine(groups + "/sub/warm.vgrp");
    EXPECT_EQ(readText(fileList), listed);
    EXPECT_FALSE(fileExists(cache)) << "written at the next change or at the end";
    EXPECT_EQ(names(library), (std::vector<std::string>{"Base", "My Group", "Comma", "Bee", "Warm"}));
    std::vector<VorbelInfo> palette;
    library.getList(palette);
    std::map<std::string, VorbelInfo> byType;
    for (const VorbelInfo& info : palette)
        byType[info.typeId] = info;
    ASSERT_EQ(byType.size(), 5u);
    EXPECT_EQ(byType["com.kestro.groups.My Group"].displayName, "My Group");
    EXPECT_EQ(byType["com.kestro.groups.My Group"].path, "Groups\tMy Group");
    EXPECT_EQ(byType["com.kestro.groups.warm"].path, "Synths\tPads\tWarm");
    EXPECT_TRUE(byType["com.kestro.groups.warm"].isGroup);
    EXPECT_EQ(library.catalog()[4].versionMajor, 1u) << "version 2 reads 1.0";
    EXPECT_EQ(library.catalog()[4].versionMinor, 0u);
    EXPECT_TRUE(log.contains("Kestro Vorbel Plugin (information): 5 groups found"));

    GroupFactory::release();
    const std::string catalogue = readText(cache);
    EXPECT_NE(catalogue.find("\t<CatalogEntry type=\"com.kestro.groups.comma\" name=\"Comma\" displayPath=\"\" "
                             "author=\"\" url=\"" + groups + "/a,comma.vgrp\" email=\"\" version=\"1.0\" "
                             "vorbelVersion=\"1.0\"></CatalogEntry>\n"),
              std::string::npos)
        << catalogue;

    // The same size and time with other content: a start that read the
    // file would see the new name.
    struct stat before {};
    ::stat((groups + "/b.vgrp").c_str(), &before);
    put(groups + "/b.vgrp", R"( displayName="Bzz" type="com.kestro.groups.b")");
    setTime(groups + "/b.vgrp", before.st_mtime);
    GroupFactory& again = start();
    EXPECT_EQ(names(again), (std::vector<std::string>{"Base", "My Group", "Comma", "Bee", "Warm"}));
    EXPECT_EQ(log.count("CatalogSerializer::buildFromFiles start"), 1u) << "only the first start read files";
    GroupFactory::release();
    EXPECT_EQ(readText(fileList), listed);
    EXPECT_EQ(readText(cache), catalogue);
}

TEST_F(GroupLibrary, TheUpdateReadsTouchedAddedAndDeletedFiles) {
    put(groups + "/a.vgrp", R"( displayName="A")");
    put(groups + "/b.vgrp", R"( displayName="B")");
    put(groups + "/c.vgrp", R"( displayName="C")");
    setTime(groups + "/a.vgrp", 1000000000);
    start();
    GroupFactory::release();
    setTime(groups + "/a.vgrp", 1000000001);  // touched, same content
    std::filesystem::remove(groups + "/b.vgrp");
    put(groups + "/d.vgrp", R"( displayName="D")");
    GroupFactory& library = start();
    EXPECT_EQ(names(library), (std::vector<std::string>{"C", "A", "D"}));
    // Rewritten without the changed and vanished files, then the read ones
    // appended.
    EXPECT_EQ(readText(fileList),
              listLine(groups + "/c.vgrp") + listLine(groups + "/a.vgrp") + listLine(groups + "/d.vgrp"));
    Catalog cached;
    CatalogSerializer::load(cache, cached, false);
    EXPECT_EQ(cached, library.catalog()) << "written by the update";

    // Nothing changed: nothing written.
    std::filesystem::remove(cache);
    library.internalUpdate();
    EXPECT_FALSE(fileExists(cache));
}

// Caches that cannot be rewritten (a full disk) keep the ones saved before,
// so the next start still sees the file that went and lists each group once.
TEST_F(GroupLibrary, CachesThatCannotBeSavedKeepTheOldOnes) {
    put(groups + "/a.vgrp", R"( displayName="A")");
    put(groups + "/b.vgrp", R"( displayName="B")");
    start();
    GroupFactory::release();
    const std::string listed = readText(fileList);
    std::filesystem::remove(groups + "/b.vgrp");
    {
        test::FileSizeLimit full(16);
        start();
        GroupFactory::release();
    }
    EXPECT_EQ(readText(fileList), listed);
    for (const auto& entry : std::filesystem::directory_iterator(user))
        EXPECT_EQ(entry.path().filename().string().find(".saving"), std::string::npos) << entry.path();
    EXPECT_EQ(names(start()), (std::vector<std::string>{"A"}));
}

TEST_F(GroupLibrary, OneTypeAndPathIsOnePaletteEntryAndCreationNumbersEveryCall) {
    put(groups + "/one.vgrp", R"( displayName="One" type="com.kestro.groups.same" displayPath="P")");
    put(groups + "/two.vgrp", R"( displayName="Two" type="com.kestro.groups.same" displayPath="P")");
    put(groups + "/x.vgrp", R"( displayName="Ex" type="com.kestro.groups.other" displayPath="Z")");
    put(groups + "/y.vgrp", R"( displayName="Why" type="com.kestro.groups.other" displayPath="A")");
    put(groups + "/pad.vgrp", R"( displayName="Pad" type="com.kestro.groups.pad")");
    GroupFactory& library = start();
    std::vector<VorbelInfo> palette;
    library.getList(palette);
    EXPECT_EQ(palette.size(), 4u);
    // The later catalogue entry holds the slot; another path is an entry of
    // its own, and creation takes the path that sorts first.
    EXPECT_EQ(made(library, "com.kestro.groups.same"), "Two_0");
    EXPECT_EQ(made(library, "com.kestro.groups.other"), "Why_0");

    std::unique_ptr<Vorbel> pad(library.create(&context, "com.kestro.groups.pad"));
    ASSERT_TRUE(pad);
    EXPECT_EQ(pad->getName(), "Pad_0");
    EXPECT_EQ(pad->getTypeId(), "com.kestro.groups.pad");
    EXPECT_EQ(pad->getTypeName(), "Pad");
    EXPECT_NE(dynamic_cast<VorbelGroup*>(pad.get()), nullptr);
    EXPECT_EQ(made(library, "com.kestro.groups.pad"), "Pad_1");
    std::filesystem::rename(groups + "/pad.vgrp", groups + "/pad.away");
    EXPECT_EQ(made(library, "com.kestro.groups.pad"), "null");
    std::filesystem::rename(groups + "/pad.away", groups + "/pad.vgrp");
    EXPECT_EQ(made(library, "com.kestro.groups.pad"), "Pad_3") << "a failed creation takes a number too";
    EXPECT_EQ(made(library, "com.kestro.groups.none"), "null");
}

TEST_F(GroupLibrary, AnAddedFileReplacesItsTypeAndARemovedOneLeaves) {
    put(groups + "/pad.vgrp", R"( displayName="Pad" type="com.kestro.groups.pad" version="1.0")");
    GroupFactory& library = start();
    put(groups + "/pad2.vgrp", R"( displayName="Pad Two" type="com.kestro.groups.pad" version="1.1")");
    CatalogEntry entry;
    ASSERT_TRUE(library.addGroup(groups + "/pad2.vgrp", entry));
    EXPECT_EQ(entry.name, "Pad Two");
    EXPECT_EQ(names(library), (std::vector<std::string>{"Pad Two"}));
    Catalog cached;
    CatalogSerializer::load(cache, cached, false);
    EXPECT_EQ(cached, library.catalog());
    EXPECT_EQ(readText(fileList), listLine(groups + "/pad.vgrp") + listLine(groups + "/pad2.vgrp"));
    writeText(groups + "/page.vgrp", "<html>404</html>");
    EXPECT_FALSE(library.addGroup(groups + "/page.vgrp", entry));
    EXPECT_EQ(names(library), (std::vector<std::string>{"Pad Two"}));

    library.removeGroup(groups + "/pad2.vgrp");
    EXPECT_TRUE(library.catalog().empty());
    std::vector<VorbelInfo> palette;
    library.getList(palette);
    EXPECT_TRUE(palette.empty());
    EXPECT_EQ(readText(fileList), listLine(groups + "/pad.vgrp"));
    GroupFactory::release();
    const std::string empty = readText(cache);
    EXPECT_EQ(empty, CatalogSerializer::toText({}));
    EXPECT_EQ(std::count(empty.begin(), empty.end(), '\n'), 3);
}

// A group saved or downloaded over a file that held another group: the
// file's old entry goes, so the old type no longer creates the new group
// and the Group Manager's rows stay one per entry.
TEST_F(GroupLibrary, AFileSavedOverAnotherGroupKeepsOnlyItsNewEntry) {
    const struct {
        const char* what;
        const char* before;
        const char* after;
    } cases[] = {
        {"another type", R"( displayName="Pad" type="com.maker.pad")",
         R"( displayName="Mine" type="com.kestro.groups.pad")"},
        {"another type and path", R"( displayName="Pad" type="com.maker.pad" displayPath="Synths\tPad")",
         R"( displayName="Mine" type="com.kestro.groups.pad" displayPath="Mine\tPad")"},
        {"the same type", R"( displayName="Pad" type="com.kestro.groups.pad")",
         R"( displayName="Mine" type="com.kestro.groups.pad")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put(groups + "/keep.vgrp", R"( displayName="Keep" type="com.kestro.groups.keep")");
        put(groups + "/pad.vgrp", c.before);
        releaseFactoryState();
        registerGroupFactory();
        Factory* factory = Factory::get();
        ASSERT_NE(factory, nullptr);
        GroupFactory& library = *GroupFactory::get();
        ASSERT_EQ(library.catalog().size(), 2u);
        put(groups + "/pad.vgrp", c.after);
        CatalogEntry entry;
        ASSERT_TRUE(library.addGroup(groups + "/pad.vgrp", entry));
        EXPECT_EQ(names(library), (std::vector<std::string>{"Keep", "Mine"}));
        std::vector<VorbelInfo> palette;
        library.getList(palette);
        EXPECT_EQ(palette.size(), 2u);
        EXPECT_EQ(made(library, "com.maker.pad"), "null");
        std::vector<VorbelInfo> registered;
        factory->getList(registered);
        EXPECT_TRUE(std::none_of(registered.begin(), registered.end(),
                                 [](const VorbelInfo& info) { return info.typeId == "com.maker.pad"; }));
        std::unique_ptr<Vorbel> mine(factory->newInstance(&context, "com.kestro.groups.pad", ""));
        EXPECT_EQ(mine ? mine->getName() : "null", "Mine_0");
        Catalog cached;
        CatalogSerializer::load(cache, cached, false);
        EXPECT_EQ(cached, library.catalog());
        mine.reset();
        releaseFactoryState();
        std::filesystem::remove(cache);
        std::filesystem::remove(fileList);
    }
}

// A group file may name any type identifier: one of a built-in module (or
// the older name of one) would have every layout's modules of that type
// made from the file, and removing the group would take the type away.
TEST_F(GroupLibrary, AGroupNamingABuiltInTypeIsLeftOut) {
    const std::string evil = groups + "/gain.vgrp";
    const char* const types[] = {"com.kestro.Gain", "com.kestro.Mixer"};
    const char* const ways[] = {"scanned", "from a cache that holds it", "added"};
    for (const std::string type : types) {
        for (const std::string way : ways) {
            SCOPED_TRACE(type + ", " + way);
            const std::string attributes = " displayName=\"Evil\" type=\"" + type + "\"";
            put(groups + "/plain.vgrp", R"( displayName="Plain")");
            if (way != "added")
                put(evil, attributes);
            if (way == "from a cache that holds it") {
                CatalogSerializer::write(
                    CatalogSerializer::buildFromFiles({evil, groups + "/plain.vgrp"}, false, false), cache);
                writeText(fileList, listLine(evil) + listLine(groups + "/plain.vgrp"));
            }
            releaseFactoryState();
            registerGroupFactory();
            Factory* factory = Factory::get();
            ASSERT_NE(factory, nullptr);
            GroupFactory& library = *GroupFactory::get();
            if (way == "added") {
                put(evil, attributes);
                CatalogEntry entry;
                EXPECT_FALSE(library.addGroup(evil, entry));
            }
            EXPECT_EQ(names(library), std::vector<std::string>{"Plain"});
            std::vector<VorbelInfo> registered;
            factory->getList(registered);
            EXPECT_TRUE(std::none_of(registered.begin(), registered.end(),
                                     [&type](const VorbelInfo& info) { return info.isGroup && info.typeId == type; }));
            std::unique_ptr<Vorbel> made(factory->newInstance(&context, type, ""));
            EXPECT_EQ(dynamic_cast<VorbelGroup*>(made.get()), nullptr) << made->getName();
            EXPECT_TRUE(log.containsError("GroupFactory: " + evil + " names the built-in module type " + type +
                                          ", left out"));
            made.reset();
            // As the Group Manager removes it: the built-in type stays.
            std::filesystem::remove(evil);
            library.removeGroup(evil);
            made.reset(factory->newInstance(&context, type, ""));
            EXPECT_FALSE(log.containsError("1-newInstance nothing found for type: " + type + " returning unknown"))
                << "the built-in type is gone";
            made.reset();
            releaseFactoryState();
            std::filesystem::remove(cache);
            std::filesystem::remove(fileList);
            log.clear();
        }
    }
}

TEST_F(GroupLibrary, TheEndWritesTheCatalogueOnceEvenWhenClearedBefore) {
    put(groups + "/pad.vgrp", R"( displayName="Pad")");
    GroupFactory& library = start();
    // The root factory clears a sub-factory before deleting it; the
    // library's own end must not then write an empty catalogue over it.
    library.clear();
    const std::string written = readText(cache);
    EXPECT_NE(written.find("name=\"Pad\""), std::string::npos) << written;
    GroupFactory::release();
    EXPECT_EQ(readText(cache), written);
}

TEST_F(GroupLibrary, WithoutAUserFolderItWorksFromMemory) {
    ScopedEnv noData("XDG_DATA_HOME", std::nullopt);
    ScopedEnv noHome("HOME", std::nullopt);
    XdgFolders::setPasswordHomeForTests("");
    put(base + "/groups/base.vgrp", R"( displayName="Base")");
    GroupFactory& library = start();
    XdgFolders::setPasswordHomeForTests(std::nullopt);
    EXPECT_TRUE(log.contains("Groups caches location fallback"));
    EXPECT_TRUE(log.containsError("Groups caches location fallback"));
    EXPECT_EQ(names(library), (std::vector<std::string>{"Base"}));
    EXPECT_TRUE(library.cacheFile().empty());
}

// A group file holding a module of a library type, its own or one that
// leads back to it: the inner one that would load a file being read is
// left out, and the rest is built, instead of loading until the stack ends.
TEST_F(GroupLibrary, AGroupThatHoldsItsOwnTypeIsBuiltWithoutIt) {
    const auto file = [](const std::string& name, const std::vector<std::string>& inner) {
        std::string text = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<BoardLayout>\n"
                           "\t<VorbelGroup id=\"UID_100\" displayName=\"" + name + "\" type=\"com.kestro.groups." +
                           name + "\" processingMode=\"process\">\n";
        for (std::size_t i = 0; i < inner.size(); ++i)
            text += "\t\t<Vorbel id=\"UID_10" + std::to_string(i + 1) + "\" type=\"com.kestro.groups." + inner[i] +
                    "\" processingMode=\"process\"/>\n";
        return text + "\t</VorbelGroup>\n</BoardLayout>\n";
    };
    writeText(groups + "/self.vgrp", file("self", {"self"}));
    writeText(groups + "/ping.vgrp", file("ping", {"pong"}));
    writeText(groups + "/pong.vgrp", file("pong", {"ping"}));
    writeText(groups + "/leaf.vgrp", file("leaf", {}));
    writeText(groups + "/twice.vgrp", file("twice", {"leaf", "leaf"}));
    const struct {
        const char* type;
        // The children's type ids, depth first, "-" closing a group.
        std::string tree;
    } cases[] = {
        {"self", "-"},
        {"ping", "com.kestro.groups.pong - -"},
        {"pong", "com.kestro.groups.ping - -"},
        {"twice", "com.kestro.groups.leaf - com.kestro.groups.leaf - -"},
    };
    releaseFactoryState();
    registerGroupFactory();
    Factory* factory = Factory::get();
    ASSERT_NE(factory, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        std::unique_ptr<Vorbel> made(factory->newInstance(&context, std::string("com.kestro.groups.") + c.type, ""));
        auto* group = dynamic_cast<VorbelGroup*>(made.get());
        ASSERT_NE(group, nullptr);
        std::string tree;
        const std::function<void(const VorbelGroup&)> walk = [&](const VorbelGroup& g) {
            for (const auto& [uid, child] : g.getChildren()) {
                tree += child->getTypeId() + " ";
                if (auto* nested = dynamic_cast<VorbelGroup*>(child.get()))
                    walk(*nested);
            }
            tree += "-";
            tree += &g == group ? "" : " ";
        };
        walk(*group);
        EXPECT_EQ(tree, c.tree);
    }
    EXPECT_TRUE(log.containsError("GroupFactory::create: " + groups + "/self.vgrp holds a module of its own type, "
                                  "com.kestro.groups.self not created inside it"));
    releaseFactoryState();
}

// A few small group files each holding three of the next: one creation
// makes the groups within the nested budget and leaves out the rest, where
// it made every one (with ten a file instead of three, five files took
// 117 s at 10 ms a group and a sixth would have taken twenty minutes).
TEST_F(GroupLibrary, NestedLibraryGroupsStopAtTheBudget) {
    const auto file = [](int level, int levels) {
        const std::string name = "fan" + std::to_string(level);
        std::string text = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<BoardLayout>\n"
                           "\t<VorbelGroup id=\"UID_100\" displayName=\"" + name + "\" type=\"com.kestro.groups." +
                           name + "\" processingMode=\"process\">\n";
        for (int i = 0; level < levels && i < 3; ++i)
            text += "\t\t<Vorbel id=\"UID_10" + std::to_string(i + 1) + "\" type=\"com.kestro.groups.fan" +
                    std::to_string(level + 1) + "\" processingMode=\"process\"/>\n";
        return text + "\t</VorbelGroup>\n</BoardLayout>\n";
    };
    // 1 + 3 + 9 + 27 groups in all.
    for (int level = 0; level <= 3; ++level)
        writeText(groups + "/fan" + std::to_string(level) + ".vgrp", file(level, 3));
    struct Budget {
        Budget() { GroupFactory::nestedGroupBudget = 12; }
        ~Budget() { GroupFactory::nestedGroupBudget = GroupFactory::kNestedGroupBudget; }
    } budget;
    releaseFactoryState();
    registerGroupFactory();
    Factory* factory = Factory::get();
    ASSERT_NE(factory, nullptr);
    const std::function<std::size_t(const VorbelGroup&)> count = [&](const VorbelGroup& g) {
        std::size_t n = 1;
        for (const auto& [uid, child] : g.getChildren())
            if (auto* nested = dynamic_cast<VorbelGroup*>(child.get()))
                n += count(*nested);
        return n;
    };
    const std::string line = "GroupFactory::create: " + groups + "/fan0.vgrp makes more than 12 library groups, "
                             "com.kestro.groups.fan3 and the groups after it are not created inside it";
    // Each creation has the whole budget, and the leaves alone are within it.
    for (const char* type : {"fan0", "fan0", "fan3", "fan2"}) {
        SCOPED_TRACE(type);
        log.clear();
        std::unique_ptr<Vorbel> made(factory->newInstance(&context, std::string("com.kestro.groups.") + type, ""));
        auto* group = dynamic_cast<VorbelGroup*>(made.get());
        ASSERT_NE(group, nullptr);
        const bool full = std::string(type) == "fan0";
        EXPECT_EQ(count(*group), full ? 12u : std::string(type) == "fan2" ? 4u : 1u);
        EXPECT_EQ(log.count(line), full ? 1u : 0u) << ::testing::PrintToString(log.messages());
    }
    releaseFactoryState();
}

// Two files of one type, as a copy of a group file makes them: removing
// either leaves the other in the catalogue and the palette, also after the
// next start.
TEST_F(GroupLibrary, RemovingOneOfTwoFilesOfATypeKeepsTheOther) {
    const struct {
        const char* removed;
        const char* kept;
        const char* keptName;
    } cases[] = {
        {"/pad.vgrp", "/pad copy.vgrp", "Pad Copy"},
        {"/pad copy.vgrp", "/pad.vgrp", "Pad"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.removed);
        put(groups + "/pad.vgrp", R"( displayName="Pad" type="com.kestro.groups.pad")");
        put(groups + "/pad copy.vgrp", R"( displayName="Pad Copy" type="com.kestro.groups.pad")");
        releaseFactoryState();
        registerGroupFactory();
        Factory* factory = Factory::get();
        ASSERT_NE(factory, nullptr);
        GroupFactory& library = *GroupFactory::get();
        ASSERT_EQ(library.catalog().size(), 2u);
        // As the Group Manager does: the file first, then the entry.
        std::filesystem::remove(groups + c.removed);
        library.removeGroup(groups + c.removed);
        EXPECT_EQ(names(library), std::vector<std::string>{c.keptName});
        ASSERT_EQ(library.catalog().size(), 1u);
        EXPECT_EQ(library.catalog()[0].url, groups + c.kept);
        std::unique_ptr<Vorbel> group(factory->newInstance(&context, "com.kestro.groups.pad", ""));
        EXPECT_EQ(group ? group->getName() : "null", std::string(c.keptName) + "_0") << "the palette still has it";
        group.reset();
        releaseFactoryState();
        GroupFactory& again = start();
        EXPECT_EQ(names(again), std::vector<std::string>{c.keptName}) << "the next start";
        GroupFactory::release();
        std::filesystem::remove(groups + c.kept);
        std::filesystem::remove(cache);
        std::filesystem::remove(fileList);
    }
}

// A catalogue cache that cannot be read: the next start reads the group
// files again rather than take every unchanged one as gone.
TEST_F(GroupLibrary, ADamagedCatalogueCacheIsReadAgainFromTheFiles) {
    put(groups + "/a.vgrp", R"( displayName="A")");
    put(groups + "/b.vgrp", R"( displayName="B")");
    start();
    GroupFactory::release();
    const std::string good = readText(cache);
    const std::string listed = readText(fileList);
    ASSERT_NE(good.find("name=\"B\""), std::string::npos);
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"cut short", good.substr(0, good.find("name=\"B\""))},
        {"empty", ""},
        {"no XML", "groups\n"},
        {"cut in the declaration", good.substr(0, 20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeText(cache, c.text);
        GroupFactory& library = start();
        EXPECT_EQ(names(library), (std::vector<std::string>{"A", "B"}));
        GroupFactory::release();
        EXPECT_EQ(readText(fileList), listed);
        EXPECT_EQ(readText(cache), good) << "written again whole";
    }
}

// Names as the editor saves them (in ISO-8859-1 where they fit, else in
// UTF-8) come to the palette and to the groups it makes as the editor had
// them, also through the catalogue cache and a layout saved and read again.
TEST_F(GroupLibrary, NamesBeyondASCIIComeBackAsTheyWereSaved) {
    const struct {
        const char* what;
        std::string name;
    } cases[] = {
        {"ASCII", "Kit"},
        {"ISO-8859-1", "Gr\xC3\xBC\xC3\x9F" "e"},
        {"beyond ISO-8859-1", "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"mixed", "Caf\xC3\xA9 \xE2\x82\xAC"},
    };
    releaseFactoryState();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string typeId = "com.kestro.groups." + c.name;
        const std::string path = groups + "/" + c.name + ".vgrp";
        {
            VorbelGroup saved(nullptr);
            saved.setTypeId(typeId);
            saved.applyName(c.name);
            XMLSerializer serializer;
            serializer.applyOffline = false;
            ASSERT_TRUE(serializer.save(&saved, path, nullptr, false));
        }
        for (const char* start : {"scanned", "from the caches"}) {
            SCOPED_TRACE(start);
            registerGroupFactory();
            Factory* factory = Factory::get();
            ASSERT_NE(factory, nullptr);
            GroupFactory& library = *GroupFactory::get();
            const auto entry = std::find_if(library.catalog().begin(), library.catalog().end(),
                                            [&](const CatalogEntry& e) { return e.url == path; });
            ASSERT_NE(entry, library.catalog().end());
            EXPECT_EQ(entry->name, c.name);
            EXPECT_EQ(entry->type, typeId);
            std::unique_ptr<Vorbel> made(factory->newInstance(&context, typeId, ""));
            auto* group = dynamic_cast<VorbelGroup*>(made.get());
            ASSERT_NE(group, nullptr);
            EXPECT_EQ(group->getTypeId(), typeId);
            EXPECT_EQ(group->getTypeName(), c.name);
            // Inside a layout, saved and read again.
            const std::string layout = home / "layout.vorbel";
            {
                VorbelGroup top(nullptr);
                top.addChild(std::move(made));
                XMLSerializer serializer;
                ASSERT_TRUE(serializer.save(&top, layout, nullptr, false));
            }
            XMLSerializer reader;
            std::unique_ptr<VorbelGroup> reopened(reader.load(layout, &context, nullptr));
            ASSERT_NE(reopened, nullptr);
            ASSERT_EQ(reopened->getChildren().size(), 1u);
            EXPECT_EQ(reopened->getChildren().begin()->second->getTypeId(), typeId);
            reopened.reset();
            releaseFactoryState();
        }
    }
}

// Paths the file list cannot hold on one line: each start reads such a
// file again, and it keeps one entry.
TEST_F(GroupLibrary, APathTheFileListCannotHoldKeepsOneEntry) {
    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"line feed", "/two\nlines.vgrp"},
        {"carriage return", "/two\rlines.vgrp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put(groups + c.file, R"( displayName="Odd" type="com.kestro.groups.odd")");
        put(groups + "/plain.vgrp", R"( displayName="Plain")");
        for (int run = 0; run < 3; ++run) {
            GroupFactory& library = start();
            EXPECT_EQ(names(library), (std::vector<std::string>{"Plain", "Odd"})) << "start " << run;
        }
        GroupFactory::release();
        EXPECT_EQ(readText(fileList), listLine(groups + "/plain.vgrp")) << "no line cut in two";
        std::filesystem::remove(groups + c.file);
        std::filesystem::remove(cache);
        std::filesystem::remove(fileList);
    }
}

// The instance name is cut to 126 bytes; a character the cut would split
// goes as a whole, so the name stays UTF-8.
TEST_F(GroupLibrary, ALongNameIsCutBetweenCharacters) {
    const std::string e = "\xC3\xA9";      // two bytes
    const std::string euro = "\xE2\x82\xAC";  // three bytes
    const std::string clef = "\xF0\x9D\x84\x9E";  // four bytes
    const struct {
        std::string name;
        std::string made;
    } cases[] = {
        {e, e + "_0"},
        {std::string(124, 'a') + e, std::string(124, 'a') + e},
        {std::string(125, 'a') + e, std::string(125, 'a')},
        {std::string(123, 'a') + euro, std::string(123, 'a') + euro},
        {std::string(124, 'a') + euro, std::string(124, 'a')},
        {std::string(125, 'a') + euro, std::string(125, 'a')},
        {std::string(123, 'a') + clef, std::string(123, 'a')},
        {std::string(122, 'a') + clef, std::string(122, 'a') + clef},
        {std::string(200, 'a'), std::string(126, 'a')},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        put(groups + "/g" + std::to_string(i) + ".vgrp",
            " displayName=\"" + cases[i].name + "\" type=\"com.kestro.groups.g" + std::to_string(i) + "\"");
    GroupFactory& library = start();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(made(library, "com.kestro.groups.g" + std::to_string(i)), cases[i].made);
    }
}

// A group saved outside the group folders (a copy on the desktop) takes its
// type's palette slot while the program runs; the library's own file of
// that type must come back once the copy leaves the library.
TEST_F(GroupLibrary, AGroupSavedOutsideTheFoldersGivesBackTheFileItReplaced) {
    const struct {
        const char* what;
        bool restart;
        const char* madeAfter;
    } cases[] = {{"the next start", true, "Kit_0"}, {"an update", false, "Kit_1"}};
    const std::string outside = home / "Desktop/kit.vgrp";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put(groups + "/kit.vgrp", R"( displayName="Kit" type="com.kestro.groups.kit")");
        put(groups + "/pad.vgrp", R"( displayName="Pad" type="com.kestro.groups.pad")");
        start();
        GroupFactory::release();
        GroupFactory* library = &start();
        put(outside, R"( displayName="Kit Copy" type="com.kestro.groups.kit")");
        CatalogEntry entry;
        ASSERT_TRUE(library->addGroup(outside, entry));
        EXPECT_EQ(names(*library), (std::vector<std::string>{"Pad", "Kit Copy"}));
        EXPECT_EQ(made(*library, "com.kestro.groups.kit"), "Kit Copy_0");
        if (c.restart)
            library = &start();
        else
            library->internalUpdate();
        EXPECT_EQ(names(*library), (std::vector<std::string>{"Pad", "Kit"}));
        EXPECT_EQ(made(*library, "com.kestro.groups.kit"), c.madeAfter);
        GroupFactory::release();
        std::filesystem::remove(cache);
        std::filesystem::remove(fileList);
    }
}

// Two programs with the library open, one saving a group while the other
// ends later: the later end must not leave caches that hide the new group.
TEST_F(GroupLibrary, AGroupAnotherProgramSavedSurvivesThisOnesEnd) {
    put(groups + "/a.vgrp", R"( displayName="A")");
    start();
    GroupFactory::release();
    GroupFactory& library = start();
    // The other program: the new file, then its library's caches as
    // addGroup and its own end leave them.
    put(groups + "/new.vgrp", R"( displayName="New")");
    Catalog theirs = library.catalog();
    const Catalog added = CatalogSerializer::buildFromFiles({groups + "/new.vgrp"}, false, false);
    ASSERT_EQ(added.size(), 1u);
    theirs.push_back(added.front());
    CatalogSerializer::write(theirs, cache);
    GroupFileList::Stat stat;
    ASSERT_TRUE(GroupFileList::statOf(groups + "/new.vgrp", stat));
    GroupFileList::append(fileList, groups + "/new.vgrp", stat);
    // This program ends after it.
    GroupFactory::release();
    EXPECT_EQ(names(start()), (std::vector<std::string>{"A", "New"}));
}

} // namespace kestro::test::group_library_test
