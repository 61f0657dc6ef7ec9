#include "hosting/vst2/VSTFactory.h"

#include "engine/config/Config.h"
#include "hosting/scan/PluginScanProgress.h"
#include "hosting/vst2/VSTProbe.h"
#include "hosting/vst2/VSTProbeClient.h"
#include "hosting/vst2/VorbelVST.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/hosting/scan/ScanSummary.h"
#include "tests/hosting/vst2/VST2Fixtures.h"
#include "tests/persistence/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace kestro::vstfactory_test {

using test::vst2Fixture;

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class VSTFactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        VSTFactory::setCacheFolderForTests(cache.path());
        VSTFactory::setFoldersForTests({vst2Fixture("good"), vst2Fixture("bad")});
        VSTProbeClient::setTimeoutSeconds(3.0);
    }
    void TearDown() override {
        VSTFactory::resetTestSettings();
        VSTProbeClient::setTimeoutSeconds(30.0);
    }
    std::set<std::string> typeIds(VSTFactory& f) {
        std::vector<VorbelInfo> list;
        f.getList(list);
        std::set<std::string> ids;
        for (const VorbelInfo& i : list)
            ids.insert(i.typeId);
        return ids;
    }
    test::TempFolder cache;
};

// A full rescan lists every good fixture, leaves out the ones that crash,
// hang, throw-free refuse or duplicate an id, and keeps them all in the file
// lists so that the next update probes nothing.
// The title a scan's progress window gets and how many steps it shows.
struct TitleProgress : PluginScanProgress {
    void start(const std::string& t, const std::string&, std::size_t max) override {
        title = t;
        maximum = max;
    }
    void step(std::size_t, const std::string&) override { ++steps; }
    void finish() override {}
    std::string title;
    std::size_t maximum = 0, steps = 0;
};

TEST_F(VSTFactoryTest, RescanListsTheGoodFixturesAndGuardsAgainstCrashes) {
    test::LogCapture log;
    TitleProgress progress;
    PluginScanProgress::install(&progress);
    auto factory = std::make_unique<VSTFactory>();
    factory->rebuild();
    PluginScanProgress::install(nullptr);
    EXPECT_EQ(progress.title, "Updating VST plugins cache");
    EXPECT_EQ(progress.steps, progress.maximum);
    EXPECT_EQ(progress.steps, factory->getFileList().size());
    // The helper's information line of the plain fixture reached our log.
    EXPECT_TRUE(log.contains(",56467831,VFx1,Vorbel Tests,Fixture,Fixture,2,2,2,0,1,1,0,0,1"));
    const std::set<std::string> ids = typeIds(*factory);
    EXPECT_TRUE(ids.count(std::to_string(0x56467831)));
    EXPECT_TRUE(ids.count(std::to_string(0x56467834)));
    EXPECT_TRUE(ids.count(std::to_string(0x53683031)));  // shell sub-plug-ins
    EXPECT_TRUE(ids.count(std::to_string(0x53683032)));
    EXPECT_FALSE(ids.count(std::to_string(0x56467839)));  // crash
    EXPECT_FALSE(ids.count(std::to_string(0x5646783a)));  // hang
    EXPECT_EQ(factory->getFileList().count(vst2Fixture("bad/crash.so")), 1u);
    EXPECT_EQ(factory->getFileList().count(vst2Fixture("bad/hang.so")), 1u);
    const std::string summary = test::scanSummary(log);
    EXPECT_NE(summary.find("These VST problems were encountered: "), std::string::npos) << summary;
    EXPECT_NE(summary.find("caused an error while trying to access its infos  in: " + vst2Fixture("bad/throwopen.so")),
              std::string::npos)
        << summary;
    EXPECT_EQ(factory->lastMessage(), test::shownSummary(summary));
    EXPECT_FALSE(ids.count(std::to_string(0x56467840)));
    const std::string fileList = readFile(cache.path() + "/vstfilelist_x64.cache");
    EXPECT_NE(fileList.find(vst2Fixture("bad/crash.so") + ":"), std::string::npos);
    // The duplicate of plain's id (probed later: "bad" sorts first, so
    // plain in "good" is the duplicate here) is dropped once.
    EXPECT_EQ(factory->getRecords().size(), ids.size());

    EXPECT_FALSE(factory->internalUpdate());
    EXPECT_EQ(factory->probesRun(), 0);
    // A new start reads the caches; nothing is probed.
    auto again = std::make_unique<VSTFactory>();
    EXPECT_EQ(typeIds(*again), ids);
    // A touched library is probed again.
    const std::string touched = vst2Fixture("good/latency.so");
    struct stat st {};
    ASSERT_EQ(::stat(touched.c_str(), &st), 0);
    utimbuf times{st.st_atime, st.st_mtime + 5};
    ASSERT_EQ(::utime(touched.c_str(), &times), 0);
    EXPECT_TRUE(again->internalUpdate());
    EXPECT_EQ(again->probesRun(), 1);
    EXPECT_EQ(typeIds(*again), ids);
}

// The plug-in runs inside the helper and can write into its pipe: one that
// writes without end is stopped at the cap, one that forges a record for
// another library gets only its own listed.
TEST_F(VSTFactoryTest, TheHelpersPipeIsCappedAndKeepsOnlyTheProbedLibrary) {
    test::LogCapture log;
    const std::string flood = vst2Fixture("hostile/flood.so");
    const VSTProbeClient::Result flooded = VSTProbeClient::probe(flood, vst2Fixture("hostile"));
    EXPECT_EQ(flooded.outcome, VSTProbeClient::Outcome::Crashed);
    EXPECT_NE(flooded.message.find("wrote more than"), std::string::npos) << flooded.message;
    EXPECT_TRUE(flooded.records.empty());

    const std::string forge = vst2Fixture("hostile/forge.so");
    const VSTProbeClient::Result forged = VSTProbeClient::probe(forge, vst2Fixture("hostile"));
    ASSERT_EQ(forged.outcome, VSTProbeClient::Outcome::Records);
    ASSERT_EQ(forged.records.size(), 1u);
    EXPECT_EQ(forged.records[0].path, forge);
    EXPECT_EQ(forged.records[0].typeId, std::to_string(0x56467843));
    EXPECT_TRUE(log.containsError("VST: the probe of " + forge + " gave 1 record(s) for another library, left out"));
}

// Paths holding the separators of the cache files come back exactly, from
// the helper's pipe and from the caches of a new start; nothing is probed
// again. What could not be used is named in the problems.
TEST_F(VSTFactoryTest, AnyPathSurvivesTheCachesAndFailuresAreNamed) {
    test::TempFolder plugins;
    const std::vector<std::pair<std::string, std::string>> copies = {
        {"good/plain.so", "semi;colon.so"},     {"good/doubles.so", "tab\there.so"},
        {"good/latency.so", "new\nline.so"},    {"good/mono.so", "co:lon.so"},
        {"good/midiports.so", "com,ma 100%.so"}, {"bad/crash.so", "crash.so"},
    };
    std::set<std::string> expected;
    for (const auto& [from, to] : copies) {
        std::filesystem::copy_file(vst2Fixture(from), plugins / to);
        if (from.rfind("good/", 0) == 0)
            expected.insert(plugins / to);
    }
    std::ofstream(plugins / "text.so") << "not a library\n";
    VSTFactory::setFoldersForTests({plugins.path()});

    auto factory = std::make_unique<VSTFactory>();
    factory->rebuild();
    std::set<std::string> listed;
    for (const auto& [path, record] : factory->getRecords())
        listed.insert(record.path);
    EXPECT_EQ(listed, expected);
    const auto named = [&](const std::string& file) {
        for (const std::string& line : factory->lastProblems())
            if (line.find(plugins / file) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(named("crash.so"));
    EXPECT_TRUE(named("text.so"));
    EXPECT_EQ(factory->lastProblems().size(), 2u);

    auto again = std::make_unique<VSTFactory>();
    std::set<std::string> reread;
    for (const auto& [path, record] : again->getRecords())
        reread.insert(record.path);
    EXPECT_EQ(reread, expected);
    EXPECT_EQ(again->getFileList().size(), copies.size() + 1);
    EXPECT_FALSE(again->internalUpdate());
    EXPECT_EQ(again->probesRun(), 0);
}

// Caches saved on a disk that fills keep what they held before, a list
// that was not there is not left half written, and the failure is logged.
TEST_F(VSTFactoryTest, CachesThatCannotBeSavedKeepTheOldOnes) {
    const std::string cacheText = "/v/Alpha.so;Alpha;Alpha;Ven;;201;AAAA;0;0;0;0;\n"
                                  "/v/Beta.so;Beta;Beta;Ven;;202;BBBB;0;0;0;0;\n";
    const std::string listText = "/v/Alpha.so:1:2\n/v/Beta.so:3:4\n";
    {
        std::ofstream(cache / "vst_x64.cache") << cacheText;
        std::ofstream(cache / "vstfilelist_x64.cache") << listText;
    }
    VSTFactory factory;
    ASSERT_EQ(factory.getRecords().size(), 2u);
    test::LogCapture log;
    {
        test::FileSizeLimit full(16);
        factory.saveCache();
        factory.saveFileListCache();
    }
    EXPECT_EQ(readFile(cache / "vst_x64.cache"), cacheText);
    EXPECT_EQ(readFile(cache / "vstfilelist_x64.cache"), listText);
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(cache.path()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"vst_x64.cache", "vstfilelist_x64.cache"}));
    EXPECT_TRUE(log.containsError("Plug-in cache not saved, the old one is kept: " + cache / "vst_x64.cache"));
    EXPECT_FALSE(log.contains("Saving VST Cache done"));
}

// Caches written before paths were escaped still read: a path is taken as
// it stands when its escaped reading names no file.
TEST_F(VSTFactoryTest, OldCachesWithPercentSignsStillRead) {
    test::TempFolder plugins;
    const std::string old = plugins / "a%3Bb.so";
    std::filesystem::copy_file(vst2Fixture("good/plain.so"), old);
    {
        std::ofstream cacheFile(cache.path() + "/vst_x64.cache");
        cacheFile << old << ";a%3Bb;Plain;Ven;;201;AAAA;0;0;0;0;\n";
        std::ofstream list(cache.path() + "/vstfilelist_x64.cache");
        list << old << ":1:2\n";
    }
    VSTFactory factory;
    ASSERT_EQ(factory.getRecords().size(), 1u);
    EXPECT_EQ(factory.getRecords().begin()->second.path, old);
    EXPECT_EQ(factory.getFileList().count(old), 1u);
}

TEST_F(VSTFactoryTest, ShellRecordsCarryTheSubFolderAndTheShellsVendor) {
    std::vector<VSTPluginRecord> records;
    const std::string root = vst2Fixture("good");
    probeVSTPlugin(vst2Fixture("good/sub/shell.so"), root, records);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].effectName, "Shell One");
    EXPECT_EQ(records[0].idText, "Sh01");
    EXPECT_EQ(records[0].subFolder, "sub");
    EXPECT_EQ(records[0].fileName, "shell");
    EXPECT_EQ(records[1].vendor, "Vorbel Tests");
    EXPECT_EQ(records[1].hasConfig, 0u);
}

// Every accepted arrangement becomes a configuration, in the order tried.
TEST_F(VSTFactoryTest, ProbedConfigurationsFollowTheArrangementsAccepted) {
    std::vector<VSTPluginRecord> records;
    probeVSTPlugin(vst2Fixture("good/arrange.so"), vst2Fixture("good"), records);
    const std::vector<std::pair<int, int>> expected = {{-1, -1}, {1, 1}, {1, 2}, {1, 6}, {1, 8}, {2, 6},
                                                       {2, 8},   {2, 2}, {4, 4}, {6, 6}, {8, 8}};
    ASSERT_EQ(records.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(records[i].hasConfig, 1u);
        EXPECT_EQ(std::make_pair(records[i].ins, records[i].outs), expected[i]) << i;
    }
    EXPECT_EQ(records[0].typeId, std::to_string(0x5646783e));
    EXPECT_EQ(records[2].typeId, std::to_string(0x5646783e) + "_1_2");
}

TEST_F(VSTFactoryTest, CacheLinesAreReadAsWritten) {
    struct Case {
        const char* line;
        bool read;
        std::uint32_t hasConfig;
        std::int32_t ins, outs;
    };
    const Case cases[] = {
        {"/v/a.so;a;A;Ven;;100;AAAA;0;", true, 0, 0, 0},
        {"/v/b.so;b;B;Ven;sub;101;BBBB;1;1;2;2;", true, 1, 2, 2},
        {"/v/c.so;c;C;Ven;;102;CCCC;0;0;0;0;", true, 0, 0, 0},
        {"/v/d.so;d;D;Ven;;103;DDDD", false, 0, 0, 0},
    };
    {
        std::ofstream cacheFile(cache.path() + "/vst_x64.cache");
        for (const Case& c : cases)
            cacheFile << c.line << "\r\n";
        std::ofstream list(cache.path() + "/vstfilelist2_x64.cache");
        list << "/v/a.so,1,2\n";
    }
    VSTFactory factory;
    for (const Case& c : cases) {
        const std::string path = std::string(c.line).substr(0, std::string(c.line).find(';'));
        auto it = factory.getRecords().find(path);
        ASSERT_EQ(it != factory.getRecords().end(), c.read) << c.line;
        if (!c.read)
            continue;
        EXPECT_EQ(it->second.hasConfig, c.hasConfig) << c.line;
        EXPECT_EQ(it->second.ins, c.ins) << c.line;
        EXPECT_EQ(it->second.outs, c.outs) << c.line;
    }
    // Only the comma list existed: the colon list is written beside it.
    EXPECT_EQ(readFile(cache.path() + "/vstfilelist_x64.cache"), "/v/a.so:1:2\n");
}

// A ";" in a name or vendor would shift every later field of the line.
TEST_F(VSTFactoryTest, SeparatorsInsideTextsAreWrittenReplaced) {
    VSTPluginRecord r{"/v/x.so", "x", "Semi;Colon", "Ven;dor", "", "104", "XXXX", 1, 0, 0, 0};
    EXPECT_EQ(joinRecord(r, ';', true), "/v/x.so;x;Semi_Colon;Ven_dor;;104;XXXX;1;0;0;0;");
}

TEST_F(VSTFactoryTest, CatalogueNamesDuplicatesConfigurationsAndAliases) {
    {
        std::ofstream cacheFile(cache.path() + "/vst_x64.cache");
        cacheFile << "/v/Alpha.so;Alpha;Same;Ven;;201;AAAA;0;0;0;0;\n"
                  << "/v/Beta.so;Beta;Same;Ven;;202;BBBB;0;0;0;0;\n"
                  << "/v/Gamma.so;Gamma;Same;Ven;;203;CCCC;1;0;0;0;\n"
                  << "/v/play.so;play;Player;Ven;;1886151033;play;0;1;-1;-1;\n"
                  << "/v/play.so;play;Player;Ven;;1886151033_2_2;play;0;1;2;2;\n";
        std::ofstream list(cache.path() + "/vstfilelist_x64.cache");
        list << "/v/Alpha.so:1:2\n";
    }
    VSTFactory factory;
    std::vector<VorbelInfo> list;
    factory.getList(list);
    std::map<std::string, VorbelInfo> byId;
    for (const VorbelInfo& i : list)
        byId[i.typeId] = i;
    EXPECT_EQ(byId["201"].path, "VST\tVen\tSame");
    EXPECT_EQ(byId["202"].path, "VST\tVen\tSame (Beta)");
    EXPECT_EQ(byId["202"].displayName, "Same (Beta)");
    EXPECT_EQ(byId["203"].path, "VST Instruments\tVen\tSame");
    EXPECT_EQ(byId["1886151033"].path, "VST\tVen\tPlayer\tdefault ins default outs");
    EXPECT_EQ(byId["1886151033_2_2"].displayName, "Player 2 ins 2 outs");
    const AliasMap aliases = factory.getAliases();
    EXPECT_EQ(aliases.at("1886151033_0_2").typeId, "1886151033_2_2");
    EXPECT_EQ(aliases.at("BBBB").typeId, "202");
    // Modules are named after the entry and numbered per type.
    std::unique_ptr<Vorbel> first(factory.create(nullptr, "201"));
    std::unique_ptr<Vorbel> second(factory.create(nullptr, "201"));
    ASSERT_TRUE(first && second);
    EXPECT_NE(dynamic_cast<VorbelVST*>(first.get()), nullptr);
    std::unique_ptr<Vorbel> byIdText(factory.create(nullptr, "AAAA"));
    EXPECT_NE(byIdText, nullptr);
    EXPECT_EQ(factory.create(nullptr, "999"), nullptr);
}

} // namespace kestro::vstfactory_test
