/*
 * Exercises the Audio Unit factory from component scan to created module. An update probes
 * components that are neither cached in their present version nor blacklisted, and keeps the
 * results in a cache file and a blacklist file that the next factory reads on construction. Tests
 * therefore prepare files and settings first and construct the factory afterwards. Some run the
 * real probe helper, others install a prober that answers in process, and the catalogue tests
 * start from a fixed cache text.
 */
#include "hosting/au/AUFactory.h"

#include "engine/config/Config.h"
#include "hosting/au/VorbelAU.h"
#include "hosting/scan/PluginScanProgress.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/hosting/au/AUFixtures.h"
#include "tests/persistence/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace kestro::aufactory_test {

using test::kTestManufacturer;

// A missing file reads as an empty string. The stream iterator keeps line ends, so comparisons
// cover the final newline too.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the whole file. The temporary stream closes at the end of the statement, so a factory
// built next reads the complete text.
void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Starts from an empty vector on each call, so two calls can be compared to show that the
// factory's own list does not grow.
std::vector<VorbelInfo> listOf(AUFactory& f) {
    std::vector<VorbelInfo> out;
    f.getList(out);
    return out;
}

// Keeps what a scan reports. finishes is a count and not a flag, so a scan that ended twice would
// show.
struct RecordingProgress : PluginScanProgress {
    void start(const std::string& t, const std::string&, std::size_t max) override {
        title = t;
        maximum = max;
    }
    void step(std::size_t, const std::string& m) override { steps.push_back(m); }
    void finish() override { ++finishes; }
    std::string title;
    std::size_t maximum = 0;
    std::vector<std::string> steps;
    int finishes = 0;
};

// As a number this is 1751212660, the third field of the blacklist line expected below.
const std::uint32_t kAborter = au::fourCC("habt");

TEST(AUFactory, FirstStartReadsNothingAndSaysSo) {
    test::AUFolders folders;
    // The capture must exist before the factory, whose constructor logs the missing cache.
    test::LogCapture log;
    AUFactory f;
    EXPECT_TRUE(log.containsError("Can't stat AU cache file?!: " + folders.cacheFile()));
    EXPECT_TRUE(listOf(f).empty());
}

// The whole protocol through the probe helper: the aborting unit takes only
// the helper down and stays blacklisted; a second update probes nothing.
TEST(AUFactory, RescanProbesInTheHelperAndBlacklistsTheAborter) {
    test::AUFolders folders;
    RecordingProgress progress;
    PluginScanProgress::install(&progress);
    {
        AUFactory f;
        // Ten components are probed and one aborts, which leaves nine units; the gain unit's
        // second configuration brings the list back to ten entries.
        f.rebuild();
        // The test units and the speech unit built into the host.
        EXPECT_EQ(f.probesRun(), 10u);
        EXPECT_EQ(f.lastMessage(), "9 Audio Unit(s) found");
        EXPECT_EQ(progress.title, "Updating Audio Units cache");
        EXPECT_EQ(progress.maximum, 10u);
        EXPECT_EQ(progress.finishes, 1);
        EXPECT_NE(std::find(progress.steps.begin(), progress.steps.end(), "Processing: Hosted Gain"),
                  progress.steps.end());
        ASSERT_EQ(f.blacklist().size(), 1u);
        EXPECT_EQ(f.blacklist()[0].subtype, kAborter);
        // A blacklist line holds manufacturer, type, subtype, version and the maker's name.
        EXPECT_EQ(readFile(folders.blacklistFile()), "1265922932;1635083896;1751212660;65536;Kestro Tests\n");
        EXPECT_EQ(listOf(f).size(), 10u);  // the gain unit has two configurations
    }
    // The installed pointer refers to a local of this test, so it is taken out before that local
    // goes.
    PluginScanProgress::install(nullptr);
    // A second factory starts from the files the first one wrote, which shows that both the list
    // and the blacklist survive a restart.
    AUFactory again;
    EXPECT_EQ(listOf(again).size(), 10u);
    ASSERT_EQ(again.blacklist().size(), 1u);
    // The blacklisted unit is found again and skipped: nothing is probed.
    again.internalUpdate();
    EXPECT_EQ(again.probesRun(), 0u);
    EXPECT_EQ(again.blacklist().size(), 1u);
    const std::string cache = readFile(folders.cacheFile());
    // A cache line holds key, version, manufacturer, type, subtype, inputs, outputs, category,
    // maker's name and unit name. The last field is 1 for a unit with several configurations, such
    // as this one.
    EXPECT_NE(cache.find("1751605614;65536;1265922932;1635083896;1751605614;2;2;AU Effects;Kestro Tests;"
                         "Hosted Gain;1\n"),
              std::string::npos);
}

// Version changes, components that go, probes that give nothing: the update
// rules with a probe that answers from a table.
TEST(AUFactory, UpdateFollowsVersionsAndKeepsBlacklistedUnitsOut) {
    test::AUFolders folders;
    std::vector<AUComponentEntry> probed;
    // The prober is shared by all factories and notes each call in probed, so the same vector also
    // shows what the second factory g probes.
    AUFactory::setProberForTests([&](const AUComponentEntry& e) {
        probed.push_back(e);
        std::vector<AUInfo> out;
        if (e.subtype == kAborter)
            return out;  // as a crash would leave it
        AUInfo r;
        r.key = r.subtype = e.subtype;
        r.type = e.type;
        r.manufacturer = e.manufacturer;
        r.version = e.version;
        r.ins = r.outs = 2;
        r.manufacturerName = e.manufacturerName;
        r.unitName = "u";
        out.push_back(r);
        return out;
    });
    AUFactory f;
    EXPECT_TRUE(f.internalUpdate());
    EXPECT_EQ(probed.size(), 10u);
    // An empty answer counts as a failed probe: the aborter gets no record, and ten probes leave
    // nine.
    EXPECT_EQ(f.auInfos().size(), 9u);
    probed.clear();
    // Nothing is left to probe: nine units are cached in their present version and the tenth is
    // blacklisted.
    f.internalUpdate();
    EXPECT_TRUE(probed.empty());

    // A cached record of an older version with the same maker's name is
    // probed again and replaced; one with another name stays as it is.
    std::string cache = readFile(folders.cacheFile());
    const std::string gain = "1751605614;65536;1265922932;1635083896;1751605614;2;2;;Kestro Tests;u;0";
    const std::string list = "1751937908;65536;1265922932;1635083896;1751937908;2;2;;Kestro Tests;u;0";
    // Must hold before the replace below, since std::string::replace throws when given npos as its
    // position.
    ASSERT_NE(cache.find(gain), std::string::npos);
    // Only the version goes from 65536 to 1, so the maker's name still matches and the unit counts
    // as outdated.
    cache.replace(cache.find(gain), gain.size(), "1751605614;1;1265922932;1635083896;1751605614;2;2;;Kestro Tests;u;0");
    // Here the maker's name changes along with the version, and that keeps the old record in
    // place.
    cache.replace(cache.find(list), list.size(), "1751937908;1;1265922932;1635083896;1751937908;2;2;;Other;u;0");
    // A component that is gone leaves with all its lines.
    cache += "7;1;1265922932;1635083896;7;1;1;;Kestro Tests;gone;1\n7;1;1265922932;1635083896;7;2;2;;Kestro Tests;gone;1\n";
    writeFile(folders.cacheFile(), cache);
    AUFactory g;
    EXPECT_TRUE(g.internalUpdate());
    // Of the two records set back to version 1, only the gain unit is probed.
    ASSERT_EQ(probed.size(), 1u);
    EXPECT_EQ(probed[0].subtype, au::fourCC("hgan"));
    for (const auto& [key, info] : g.auInfos()) {
        EXPECT_NE(key, 7u);
        if (key == au::fourCC("hgan")) {
            EXPECT_EQ(info.version, 65536u);
        }
        if (key == au::fourCC("hlst")) {
            EXPECT_EQ(info.version, 1u);
        }
    }
}

TEST(AUFactory, BlacklistingOffLeavesTheFileAlone) {
    test::AUFolders folders;
    // With an empty cache no unit is known, so the blacklist alone could keep one from being
    // probed.
    writeFile(folders.cacheFile(), "");
    writeFile(folders.blacklistFile(), "1265922932;1635083896;1751605614;65536;Kestro Tests\n");
    // Set before the factory is built, because the constructor is what would read the blacklist
    // file.
    writeConfigInt("AU.blacklisting", 0);
    std::vector<std::uint32_t> probed;
    AUFactory::setProberForTests([&](const AUComponentEntry& e) {
        probed.push_back(e.subtype);
        return std::vector<AUInfo>{};
    });
    {
        AUFactory f;
        EXPECT_TRUE(f.blacklist().empty());
        f.internalUpdate();
        // The gain unit is probed although the file names it; every probe
        // gave nothing, so the run keeps them out in memory only.
        EXPECT_EQ(probed.size(), 10u);
        EXPECT_EQ(f.blacklist().size(), 10u);
        probed.clear();
        // The ten units held in memory are skipped, so a unit that gives nothing is not probed
        // twice by one factory.
        f.internalUpdate();
        EXPECT_TRUE(probed.empty());
    }
    // The setting outlives the factory, so it is put back for the tests that follow.
    writeConfigInt("AU.blacklisting", 1);
    EXPECT_EQ(readFile(folders.blacklistFile()), "1265922932;1635083896;1751605614;65536;Kestro Tests\n");
}

// --- catalogue ------------------------------------------------------------------------------------

const char* const kCache =
    "1752000868;65536;1265922932;1635085673;1752000868;0;0;AU MIDI Processors;Kestro Tests;Hosted MIDI Processor;0\n"
    "1751605614;65536;1265922932;1635083896;1751605614;1;1;AU Effects;Kestro Tests;Hosted Gain;1\n"
    "1751605614;65536;1265922932;1635083896;1751605614;2;2;AU Effects;Kestro Tests;Hosted Gain;1\n"
    "1751605614;65536;1265922933;1635083896;1751605614;2;2;AU Effects;Other;Same Subtype;0\n"
    "1748132467;65536;1265922932;1635083896;1748132467;-2;4;AU Effects;Kestro Tests;Two;1\n"
    "1748132467;65536;1265922932;1635083896;1748132467;-2;4;AU Effects;Kestro Tests;Two;1\n";

// On a disk that fills, the cache and the blacklist keep what they held:
// a blacklist cut short would have the unit that crashes probed again.
TEST(AUFactory, FilesThatCannotBeSavedKeepTheOldOnes) {
    test::AUFolders folders;
    const std::string blacklist = "1265922932;1635083896;1751605614;65536;Kestro Tests\n";
    writeFile(folders.cacheFile(), kCache);
    writeFile(folders.blacklistFile(), blacklist);
    AUFactory f;
    // Makes sure there is an entry to lose: saving must have a real blacklist to write.
    ASSERT_EQ(f.blacklist().size(), 1u);
    test::LogCapture log;
    {
        // Both texts are longer than 16 bytes, so neither save can complete. The limit ends with
        // the block, before the files are read back.
        test::FileSizeLimit full(16);
        f.saveCache();
        f.saveBlacklist();
    }
    EXPECT_EQ(readFile(folders.cacheFile()), kCache);
    EXPECT_EQ(readFile(folders.blacklistFile()), blacklist);
    EXPECT_TRUE(log.containsError("Plug-in cache not saved, the old one is kept: " + folders.cacheFile()));
    EXPECT_TRUE(log.containsError("Plug-in cache not saved, the old one is kept: " + folders.blacklistFile()));
    EXPECT_FALSE(log.contains("Saving AU Cache done"));
    // A failed save must also clear away its partly written file; names with ".saving" in the
    // cache's folder are counted to show that none stays.
    std::size_t files = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(folders.cacheFile()).parent_path()))
        files += entry.path().filename().string().find(".saving") != std::string::npos ? 1 : 0;
    EXPECT_EQ(files, 0u);
}

TEST(AUFactory, OneEntryPerRecordInSubtypeOrder) {
    test::AUFolders folders;
    writeFile(folders.cacheFile(), kCache);
    AUFactory f;
    const auto list = listOf(f);
    // Six lines give six entries. The MIDI unit comes first in the file but last in the list,
    // having the highest subtype, while records of equal subtype keep their order in the file.
    ASSERT_EQ(list.size(), 6u);
    struct Row {
        // Manufacturer, type, subtype, inputs and outputs joined by underscores, so two
        // configurations of one unit have different identifiers.
        const char* id;
        // Channel counts are added only to records whose last field is 1, padded with a space to
        // two places; for -2 inputs the name gives the outputs alone.
        const char* name;
        // Tabs separate the palette levels. Counts are padded with zeros here, so 1 becomes "01
        // ins".
        const char* path;
    };
    const Row rows[] = {
        {"1265922932_1635083896_1748132467_-2_4", "Two  4 outs", "AU Effects\tKestro Tests\tTwo\t-2 ins 04 outs"},
        {"1265922932_1635083896_1748132467_-2_4", "Two  4 outs", "AU Effects\tKestro Tests\tTwo\t-2 ins 04 outs"},
        {"1265922932_1635083896_1751605614_1_1", "Hosted Gain  1 ins  1 outs",
         "AU Effects\tKestro Tests\tHosted Gain\t01 ins 01 outs"},
        {"1265922932_1635083896_1751605614_2_2", "Hosted Gain  2 ins  2 outs",
         "AU Effects\tKestro Tests\tHosted Gain\t02 ins 02 outs"},
        {"1265922933_1635083896_1751605614_2_2", "Same Subtype", "AU Effects\tOther\tSame Subtype"},
        {"1265922932_1635085673_1752000868_0_0", "Hosted MIDI Processor",
         "AU MIDI Processors\tKestro Tests\tHosted MIDI Processor"},
    };
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(list[i].typeId, rows[i].id) << i;
        EXPECT_EQ(list[i].displayName, rows[i].name) << i;
        EXPECT_EQ(list[i].path, rows[i].path) << i;
    }
    // Two records of one identifier: one lookup entry, two palette entries.
    EXPECT_EQ(f.infosById().size(), 5u);
    EXPECT_EQ(listOf(f).size(), 6u);  // asked again: the same, never appended

    // Older identifiers: the later of two equal ones wins.
    const AliasMap aliases = f.getAliases();
    ASSERT_TRUE(aliases.count("1751605614_2_2"));
    // The older form is subtype, inputs and outputs without the manufacturer, so Hosted Gain and
    // Same Subtype both claim 1751605614_2_2; Same Subtype comes later and takes it.
    EXPECT_EQ(aliases.at("1751605614_2_2").typeId, "1265922933_1635083896_1751605614_2_2");
    EXPECT_EQ(aliases.at("1751605614_2_2").owner, &f);

    writeConfigInt("AU.sortCompanyNames", 0);
    // The paths are built with the list, so the changed setting shows only after a rebuild; the
    // maker's level then drops out.
    f.rebuildList();
    EXPECT_EQ(listOf(f)[2].path, "AU Effects\tHosted Gain\t01 ins 01 outs");
    writeConfigInt("AU.sortCompanyNames", 1);
}

TEST(AUFactory, CreationNamesCountPerIdentifier) {
    test::AUFolders folders;
    writeFile(folders.cacheFile(), kCache);
    AUFactory f;
    test::FakeVorbelContext context;
    const std::string gain = "1265922932_1635083896_1751605614_2_2";
    // create hands over ownership, so each module goes straight into a unique_ptr.
    std::unique_ptr<Vorbel> a(f.create(&context, gain));
    // An unknown identifier gives null and uses up no number: the next gain module is still _1.
    EXPECT_EQ(f.create(&context, "1265922932_0_0_0_0"), nullptr);
    std::unique_ptr<Vorbel> other(f.create(&context, "1265922932_1635083896_1751605614_1_1"));
    std::unique_ptr<Vorbel> b(f.create(&context, gain));
    ASSERT_TRUE(a && b && other);
    EXPECT_EQ(a->getName(), "Hosted Gain_0");
    EXPECT_EQ(b->getName(), "Hosted Gain_1");
    // The 1-in, 1-out configuration has its own identifier and so its own count, which starts at 0
    // although the unit's name is the same.
    EXPECT_EQ(other->getName(), "Hosted Gain_0");
    EXPECT_EQ(a->getTypeId(), gain);
    EXPECT_FALSE(a->isActive());
}

} // namespace kestro::aufactory_test
