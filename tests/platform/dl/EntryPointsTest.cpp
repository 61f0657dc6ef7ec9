#include "platform/au/BundleLocator.h"
#include "platform/dl/ElfImage.h"
#include "platform/dl/EntryPoints.h"
#include "tests/fixtures/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kestro {
namespace {

// A shared object a copy left cut short is refused with the reason, as the
// plug-in's forwarder opens its builds: the loader would map pages past
// the file's end and the host die of SIGBUS.
TEST(EntryPoints, ALibraryCutShortIsRefusedBeforeTheLoaderMapsIt) {
    const std::filesystem::path library =
        au::BundleLocator::executableOfBundle(vorbel::test::besideTestProgram("formulc.bundle"));
    ASSERT_TRUE(std::filesystem::is_regular_file(library)) << library;
    EXPECT_EQ(ElfImage::cutShort(library.string()), "");

    const auto dir = std::filesystem::temp_directory_path() / "EntryPoints.ALibraryCutShort";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    struct Case {
        std::uintmax_t keep;
        const char* reason;
    };
    const Case cases[] = {
        {100, "cut short: its program headers end past the file's 100 bytes"},
        {4096, "cut short: a segment ends at byte "},
        {32768, "cut short: a segment ends at byte "},
    };
    for (const Case& c : cases) {
        const auto copy = dir / ("cut-" + std::to_string(c.keep) + ".so");
        std::filesystem::copy_file(library, copy);
        std::filesystem::resize_file(copy, c.keep);
        EXPECT_EQ(ElfImage::cutShort(copy.string()).rfind(c.reason, 0), 0u) << ElfImage::cutShort(copy.string());
        void* translate = reinterpret_cast<void*>(1);
        const EntryPoint entries[] = {{"formu_translate", &translate}};
        const std::string failure = openEntryPoints(copy.string().c_str(), entries);
        EXPECT_EQ(failure.rfind("cannot load " + copy.string() + ": " + c.reason, 0), 0u) << failure;
        EXPECT_EQ(translate, nullptr);
    }

    // What is no ELF file is left to the loader, which says why.
    std::ofstream(dir / "text.so") << "not a library\n";
    EXPECT_EQ(ElfImage::cutShort((dir / "text.so").string()), "");
    EXPECT_EQ(ElfImage::cutShort((dir / "missing.so").string()), "");
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace kestro
