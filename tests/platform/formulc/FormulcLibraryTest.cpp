#include "platform/formulc/FormulcLibrary.h"

#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/fixtures/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kestro::formulc::test {
namespace formulc_library_test {

constexpr const char* kFailure = "VorbelFunction::init() failure... missing formulc.dll?";

// Every test starts and ends with the usual lookup and no binding.
class FormulcLibraryTest : public ::testing::Test {
protected:
    void SetUp() override { FormulcLibrary::setSearchFolderForTesting(""); }
    void TearDown() override { FormulcLibrary::setSearchFolderForTesting(""); }
};

TEST_F(FormulcLibraryTest, AProgramOutsideABundleFindsTheLibraryBesideItself) {
    EXPECT_EQ(FormulcLibrary::bundlePath(), vorbel::test::besideTestProgram("formulc.bundle"));
    kestro::test::LogCapture log;
    ASSERT_TRUE(FormulcLibrary::bind());
    EXPECT_TRUE(FormulcLibrary::isBound());
    EXPECT_TRUE(log.messages().empty());

    const FormulcLibrary::EntryPoints& f = FormulcLibrary::entryPoints();
    int error = 0;
    CompiledFormula formula = f.translate("x*y+z", "xyz", nullptr, &error);
    ASSERT_EQ(error, -1) << f.error();
    alignas(8) unsigned char memory[FORMULC_AREA_BYTES];
    EXPECT_EQ(f.value2(&formula, nullptr, memory, nullptr, 2.0f, 3.0f, 0.5f), 6.5);
    f.destroy(&formula);
    EXPECT_EQ(formula.program, nullptr);
}

TEST_F(FormulcLibraryTest, AMissingOrIncompleteLibraryLogsAndStaysUnboundUntilFound) {
    kestro::test::TempFolder empty;
    kestro::test::TempFolder noCode;
    std::filesystem::create_directories(noCode / "formulc.bundle/Contents/Resources");
    struct Case {
        std::string folder;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {empty.path(), {kFailure}},
        {noCode.path(), {kFailure}},
        {vorbel::test::besideTestProgram(VORBEL_FAKE_FORMULC_INCOMPLETE),
         {"CFBundleGetFunctionPointerForName failed for formu_valueArrayXYZ", kFailure}},
    };
    for (const Case& c : cases) {
        FormulcLibrary::setSearchFolderForTesting(c.folder);
        kestro::test::LogCapture log;
        EXPECT_FALSE(FormulcLibrary::bind()) << c.folder;
        EXPECT_FALSE(FormulcLibrary::isBound());
        EXPECT_EQ(log.messages(), c.lines) << c.folder;
        for (const std::string& line : c.lines)
            EXPECT_TRUE(log.containsError(line)) << line;
    }
    // The next attempt looks again.
    FormulcLibrary::setSearchFolderForTesting("");
    EXPECT_TRUE(FormulcLibrary::bind());
}

} // namespace formulc_library_test
} // namespace kestro::formulc::test
