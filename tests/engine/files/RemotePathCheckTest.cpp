#include "engine/files/RemotePathCheck.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kestro {
namespace remote_path_check_test {

namespace fs = std::filesystem;

// A home with the product folder, a folder beside it and links planted in
// the product folder the way an attacker with write access to it would.
class RemotePathCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        product = dir / "data/Kestro/Vorbel";
        outside = dir / "outside";
        fs::create_directories(product + "/presets");
        fs::create_directories(outside);
        std::ofstream(outside + "/existing.wav") << "x";
        fs::create_symlink(outside + "/new.wav", product + "/dangling.wav");
        fs::create_symlink(outside + "/existing.wav", product + "/pointing.wav");
        fs::create_symlink(outside, product + "/away");
        fs::create_symlink("../../../../outside/rel.wav", product + "/presets/relative.wav");
        fs::create_symlink(product + "/loop", product + "/loop");
        fs::create_symlink(product + "/presets", product + "/inner");
    }

    test::TempFolder dir;
    test::ScopedEnv data{"XDG_DATA_HOME", dir / "data"};
    std::string product, outside;
};

TEST_F(RemotePathCheckTest, FinalPathsDecideForReadsAndWrites) {
    struct Case {
        std::string path;
        bool read;
        bool write;
    };
    const Case cases[] = {
        {product + "/presets/a.vprs", true, true},
        {product + "/take.wav", true, true},
        {product + "/inner/b.vprs", true, true},              // a link that stays inside
        {product + "/presets/../c.vprs", true, true},
        {product + "/dangling.wav", false, false},            // points outside, target not made yet
        {product + "/pointing.wav", false, false},
        {product + "/away/new.wav", false, false},
        {product + "/presets/relative.wav", false, false},
        {product + "/loop", false, false},
        {product + "/../x.wav", false, false},
        {"/proc/self/root" + product + "/../../x.wav", false, false},
        {"relative/a.vprs", false, false},
        {"/etc/passwd", false, false},
        // The product's own files are read but never replaced.
        {product + "/vst_x64.cache", true, false},
        {product + "/vadadedidaduAUauhost.log", true, false},
        {product + "/default.vorbel", true, false},
        // The administrator's share folder is read, never written.
        {"/usr/local/share/Kestro/Vorbel/presets/x.vprs", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(acceptRemotePath("presets_load", c.path), c.read);
        EXPECT_EQ(acceptRemoteWritePath("presets_save", c.path), c.write);
    }
}

TEST_F(RemotePathCheckTest, ResolvingFollowsEveryLinkAndKeepsMissingParts) {
    EXPECT_EQ(resolveRemotePath(product + "/dangling.wav"), fs::canonical(outside).string() + "/new.wav");
    EXPECT_EQ(resolveRemotePath(product + "/presets/relative.wav"), fs::canonical(outside).string() + "/rel.wav");
    EXPECT_EQ(resolveRemotePath(product + "/missing/./x/../y"), fs::canonical(product).string() + "/missing/y");
    EXPECT_EQ(resolveRemotePath(product + "/loop"), "");
    EXPECT_EQ(resolveRemotePath("a/b"), "");
}

// A refused path of any length makes one short line.
TEST_F(RemotePathCheckTest, ARefusedLongPathIsLoggedShortened) {
    test::LogCapture log;
    const std::string path = "/" + std::string(10000, 'a');
    EXPECT_FALSE(acceptRemotePath("mediapool_load", path));
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_LT(log.entries()[0].message.size(), 400u);
    EXPECT_NE(log.entries()[0].message.find("(10001 bytes)"), std::string::npos);
}

} // namespace remote_path_check_test
} // namespace kestro
