/*
 * Checks how the ReWire library is found, judged and refused. The version functions are tested as
 * pure text and number conversions, while the open tests pass in a locator that returns a bundle
 * path and then look at the result code. Refused opens must leave the process-wide binding and
 * user count untouched.
 */
#include "platform/rewire/ReWireLibrary.h"

#include "platform/au/BundleLocator.h"
#include "tests/fixtures/CutShortCopy.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/fixtures/TestPaths.h"

#include <gtest/gtest.h>

#include <fstream>

namespace kestro::rewire {
namespace re_wire_library_test {

TEST(ReWireLibraryTest, VersionTextsBecomeBundleVersionNumbers) {
    // The number holds two digits for the major version, one each for minor and patch, then a
    // stage byte and a build byte. So 1.9.3 gives 01, 9, 3, 80, 00, and 1.8.0b2 gives 01, 8, 0,
    // 60, 02. 1.10 fails because its minor part needs two digits, b300 because 300 exceeds a byte;
    // failures give 0.
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"1.8.0", 0x01808000u}, {"1.8", 0x01808000u},  {"1.9.3", 0x01938000u}, {"12.3.4", 0x12348000u},
        {"1.8.0b2", 0x01806002u}, {"1.8d7", 0x01802007u}, {"1.8fc1", 0x01808001u}, {"", 0u},
        {"1.10", 0u},            {"x1.8", 0u},            {"1.8.0 ", 0u},         {"1.8.0b300", 0u},
    };
    for (const auto& [text, version] : cases)
        EXPECT_EQ(ReWireLibrary::parseVersion(text), version) << text;
}

TEST(ReWireLibraryTest, OnlyMajorOneFromMinorEightIsAccepted) {
    // 11.8 guards against looking at the last digit of the major version only, since 11 also ends
    // in 1.
    const std::pair<const char*, bool> cases[] = {{"1.8.0", true}, {"1.9.9", true},  {"1.7.9", false},
                                                  {"2.8.0", false}, {"0.8.0", false}, {"11.8", false}};
    for (const auto& [text, accepted] : cases)
        EXPECT_EQ(ReWireLibrary::versionAccepted(ReWireLibrary::parseVersion(text)), accepted) << text;
}

TEST(ReWireLibraryTest, NothingFoundMeansNotInstalled) {
    OpenRecord record;
    const ReWireLibrary::OpenResult result = ReWireLibrary::open([](const std::string&) { return std::string(); }, record);
    EXPECT_EQ(result.code, ReWireLibrary::kNotInstalled);
    EXPECT_FALSE(result.versionRefused);
    EXPECT_FALSE(ReWireLibrary::isBound());
}

TEST(ReWireLibraryTest, APathThatIsNoFolderCannotBecomeABundle) {
    OpenRecord record;
    // The path exists but is a device and not a folder, so the failure is a different one from
    // finding nothing.
    const auto result = ReWireLibrary::open([](const std::string&) { return std::string("/dev/null"); }, record);
    EXPECT_EQ(result.code, ReWireLibrary::kBundleNotCreated);
    EXPECT_EQ(ReWireLibrary::userCount(), 0);
}

// An installed bundle whose code a copy left cut short is refused with the
// reason; the loader would have mapped it and the host died of SIGBUS.
TEST(ReWireLibraryTest, ABundleWhoseCodeIsCutShortIsRefused) {
    test::TempFolder folder;
    const std::string bundle = folder / "ReWire Debugging.bundle";
    const std::string code = au::BundleLocator::executableOfBundle(bundle);
    test::cutShortCopy(au::BundleLocator::executableOfBundle(vorbel::test::besideTestProgram("formulc.bundle")), code);
    // Version 1.8.0 is one the library check accepts, so the refusal can only come from the code
    // file, and versionRefused must stay false.
    std::ofstream(bundle + "/Contents/Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleVersion</key><string>1.8.0</string></dict></plist>\n";
    test::LogCapture log;
    OpenRecord record;
    const auto result = ReWireLibrary::open([&](const std::string&) { return bundle; }, record);
    EXPECT_EQ(result.code, ReWireLibrary::kEntryPointMissing);
    EXPECT_FALSE(result.versionRefused);
    EXPECT_FALSE(ReWireLibrary::isBound());
    EXPECT_EQ(ReWireLibrary::userCount(), 0);
    bool reported = false;
    // Searching backwards from position 0 matches at the start only, which makes this a prefix
    // test; the details after "cut short: " are left open.
    for (const std::string& line : log.messages())
        reported |= line.rfind("ReWire library not loadable: " + code + ": cut short: ", 0) == 0;
    EXPECT_TRUE(reported);
}

} // namespace re_wire_library_test
} // namespace kestro::rewire
