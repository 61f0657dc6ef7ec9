/*
 * Checks how VST3 bundles are scanned into a cached class list and how the cache's text lines are
 * read back. The fixture class points the scan at two fixture folders and a temporary cache
 * folder, then the long test takes two factories through a full scan, an update with nothing new
 * and an update after one bundle has changed. The factories share nothing but the cache folder, so
 * what the second one knows comes from the files the first one wrote. RecordingProgress stands in
 * for the progress window and notes each call.
 */
#include "hosting/vst3/VST3Factory.h"

#include "hosting/scan/PluginScanProgress.h"
#include "hosting/vst2/VSTProbeClient.h"
#include "hosting/vst3/VorbelVST3.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/hosting/scan/ScanSummary.h"
#include "tests/hosting/vst3/VST3Fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <fstream>
#include <memory>

namespace kestro::vst3factory_test {

using test::vst3Fixture;

// The stream iterator keeps white space, so the closing newline of a cache line is compared too. A
// file that cannot be opened reads as an empty string and shows up as a mismatch.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What a scan shows of its progress.
struct RecordingProgress : PluginScanProgress {
    void start(const std::string& t, const std::string& m, std::size_t max) override {
        title = t;
        message = m;
        maximum = max;
        ++starts;
        // Steps belong to one scan, while starts and finishes add up. After the second scan steps
        // holds one entry although finishes is 2.
        steps.clear();
    }
    void step(std::size_t index, const std::string& m) override { steps.emplace_back(index, m); }
    void finish() override { ++finishes; }
    std::string title, message;
    std::size_t maximum = 0;
    int starts = 0, finishes = 0;
    std::vector<std::pair<std::size_t, std::string>> steps;
};

class VST3FactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // These settings are static and outlive the factories, so TearDown has to reset them or
        // they would reach the tests that run later in the process.
        VST3Factory::setCacheFolderForTests(cache.path());
        VST3Factory::setFoldersForTests({vst3Fixture("good"), vst3Fixture("bad")});
        VSTProbeClient::setTimeoutSeconds(10.0);
    }
    void TearDown() override {
        VST3Factory::resetTestSettings();
        VSTProbeClient::setTimeoutSeconds(30.0);
    }
    std::vector<VorbelInfo> list(VST3Factory& f) {
        std::vector<VorbelInfo> out;
        f.getList(out);
        return out;
    }
    // gtest builds a new fixture object for each test, so a scan here finds no caches left by
    // another test.
    test::TempFolder cache;
};

// The good fixtures share one class id: the first probed keeps it and the
// second is reported; the bad ones (refusing, factory-less, crashing) give
// no entries but stay listed, so the next update starts no helper.
TEST_F(VST3FactoryTest, RescanListsClassesAndGuardsAgainstBadBundles) {
    test::LogCapture log;
    RecordingProgress progress;
    // The recorder is a local of this test, so null is installed again once the last scan is over.
    PluginScanProgress::install(&progress);
    auto factory = std::make_unique<VST3Factory>();
    factory->rebuild();
    // One step per bundle, in path order, named before it is probed.
    EXPECT_EQ(progress.title, "Updating VST3 plugins cache");
    EXPECT_EQ(progress.message, "Processing : ");
    EXPECT_EQ(progress.maximum, 7u);
    ASSERT_EQ(progress.steps.size(), 7u);
    // The good folder is set first, yet the first step is a bad bundle: the order is by path over
    // both folders together, not folder by folder.
    EXPECT_EQ(progress.steps[0], std::make_pair(std::size_t{0}, "Processing : " + vst3Fixture("bad/CrashEntry.vst3")));
    EXPECT_EQ(progress.steps[6].first, 6u);
    EXPECT_EQ(progress.finishes, 1);
    const auto entries = list(*factory);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].typeId, test::kFixtureClass);
    EXPECT_EQ(entries[0].path, "VST3\tVorbel Tests\tInstrument");
    EXPECT_EQ(entries[0].altName, "Vorbel Tests");
    const std::string summary = test::scanSummary(log);
    // Instrument.vst3 sorts before Separate.vst3, so it is probed first and keeps the class id.
    EXPECT_NE(summary.find("Duplicate ID: " + std::string(test::kFixtureClass) + " ( " +
                           vst3Fixture("good/Separate.vst3") + " )\n"),
              std::string::npos)
        << summary;
    EXPECT_EQ(factory->lastMessage(), test::shownSummary(summary));
    EXPECT_EQ(factory->getFileList().size(), 7u);
    EXPECT_EQ(factory->probesRun(), 7);
    const std::string cacheText = readFile(cache / "vst3_x64.cache");
    // After the class id come two more fields, then the ioVariant, the inputs and one last field,
    // here all 0. The bundles that gave no entry have no line in this file.
    EXPECT_EQ(cacheText, vst3Fixture("good/Instrument.vst3") + ";Instrument;Vorbel Tests;" + test::kFixtureClass +
                             ";0;0;0;0;0;\n");

    // A second factory reads the caches; an update probes nothing.
    auto again = std::make_unique<VST3Factory>();
    EXPECT_EQ(list(*again).size(), 1u);
    // False means that no bundle had to be probed, not that the update failed.
    EXPECT_FALSE(again->internalUpdate());
    EXPECT_EQ(again->probesRun(), 0);
    EXPECT_EQ(progress.starts, 1);  // nothing to probe: no window

    // A touched bundle is probed again, and only it.
    const std::string touched = vst3Fixture("bad/NullFactory.vst3");
    struct stat st {};
    ASSERT_EQ(::stat(touched.c_str(), &st), 0);
    // The file list keeps size and mtime for a bundle, so a new mtime is enough to have it probed
    // again. utime works in whole seconds, hence the shift by 7 and not by a fraction.
    utimbuf times{st.st_atime, st.st_mtime + 7};
    ASSERT_EQ(::utime(touched.c_str(), &times), 0);
    EXPECT_TRUE(again->internalUpdate());
    EXPECT_EQ(again->probesRun(), 1);
    EXPECT_EQ(progress.maximum, 1u);
    // The index counts the bundles of this run. It is 0 here, although CrashEntry.vst3 came
    // earlier in the full scan.
    EXPECT_EQ(progress.steps, (std::vector<std::pair<std::size_t, std::string>>{{0, "Processing : " + touched}}));
    EXPECT_EQ(progress.finishes, 2);
    PluginScanProgress::install(nullptr);
    // The bundle is the built fixture and not a copy, so its old time is put back.
    times.modtime = st.st_mtime;
    ::utime(touched.c_str(), &times);

    // The module of an entry, named with its instance count.
    test::FakeVorbelContext context;
    // create hands over ownership; an id that is not in the list gives null instead of a module.
    std::unique_ptr<Vorbel> m(again->create(&context, test::kFixtureClass));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getName(), "Instrument_0");
    EXPECT_EQ(again->create(&context, "{00000000-0000-0000-0000-000000000000}"), nullptr);
}

TEST(VST3FactoryLinesTest, CacheAndFileListLinesReadBack) {
    // A line may end after the two fields that follow the class id; the rest then reads as 0. An
    // ioVariant of 2 falls back to 0 and its inputs of 4 are dropped, while variant 1 keeps them.
    // Without a class id the line is refused.
    struct Case {
        const char* line;
        bool ok;
        std::uint32_t ioVariant;
        std::int32_t inputs;
    } cases[] = {
        {"/p/A.vst3;A;V;{X};1;0;", true, 0, 0},
        {"/p/A.vst3;A;V;{X};0;0;2;4;4;", true, 0, 0},
        {"/p/A.vst3;A;V;{X};0;0;1;4;6;", true, 1, 4},
        {"/p/A.vst3;A;V;", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        VST3CacheEntry e;
        ASSERT_EQ(parseVST3Entry(c.line, ';', e), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(e.ioVariant, c.ioVariant);
        EXPECT_EQ(e.inputs, c.inputs);
        // The first 14 characters are path, name and vendor. The tail is left out because it may
        // differ from the input, as with the variant that fell back to 0.
        EXPECT_EQ(joinVST3Entry(e, ';').substr(0, 14), "/p/A.vst3;A;V;");
    }
    // A ":" inside a bundle path stays in the path.
    std::string path, size, mtime;
    // The line is split at its last two colons, and size and mtime stay text.
    ASSERT_TRUE(VST3Factory::parseFileListLine("/opt/a:b/X.vst3:4096:1700000000", path, size, mtime));
    EXPECT_EQ(path, "/opt/a:b/X.vst3");
    EXPECT_EQ(size, "4096");
    EXPECT_EQ(mtime, "1700000000");
    EXPECT_FALSE(VST3Factory::parseFileListLine("no-separators", path, size, mtime));
}

} // namespace kestro::vst3factory_test
