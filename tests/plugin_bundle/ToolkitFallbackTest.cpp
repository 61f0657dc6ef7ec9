// The bundle's choice of GUI toolkit as a fresh host process sees it: with
// no display, and with a display that cannot be reached, the plug-in runs
// headless and renders; the unreachable display costs one line, no crash,
// no hang and no abort; without a display the toolkit is not even loaded.

#include "tests/fixtures/TestPaths.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/plugin_bundle/HostRun.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kestro::test {
namespace toolkit_fallback_test {

namespace fs = std::filesystem;

const std::string kShellBundle = vorbel::test::besideTestProgram(VORBEL_SHELL_BUNDLE);
const std::string kNoStartLine = "GUI toolkit: wxWidgets did not start, the plug-in runs without it; display ";

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

ChildRun renderOnDisplay(const TempFolder& home, const std::vector<std::string>& display) {
    std::vector<std::string> env = {"HOME=" + home.path()};
    env.insert(env.end(), display.begin(), display.end());
    return runHost(vorbel::test::besideTestProgram(VORBEL_AUHOST),
                   {"render", kShellBundle, "--flavour", "effect", "--layout",
                    kShellBundle + "/Contents/Resources/layouts/defaultAU.vorbel", "--seconds", "0.25", "--out",
                    home / "out.wav"},
                   env, home.path());
}

TEST(ToolkitFallbackTest, WithoutADisplayTheBundleRendersHeadless) {
    // The test program runs without DISPLAY and WAYLAND_DISPLAY.
    ASSERT_EQ(std::getenv("DISPLAY"), nullptr);
    TempFolder home;
    const ChildRun run = renderOnDisplay(home, {});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_GT(fs::file_size(home / "out.wav"), 44u);
    EXPECT_EQ(occurrences(run.output, kNoStartLine), 0u) << run.output;
}

TEST(ToolkitFallbackTest, AnUnreachableDisplayCostsOneLineAndTheBundleStillRenders) {
    TempFolder home;
    // No X server listens on display 987 here.
    ASSERT_FALSE(fs::exists("/tmp/.X11-unix/X987"));
    const ChildRun run = renderOnDisplay(home, {"DISPLAY=:987"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_GT(fs::file_size(home / "out.wav"), 44u);
#if VORBEL_GUI_TOOLKIT
    EXPECT_EQ(occurrences(run.output, kNoStartLine + ":987\n"), 1u) << run.output;
#else
    EXPECT_EQ(occurrences(run.output, kNoStartLine), 0u) << run.output;
#endif
}

// The bundle opens its build without the editor unless a display is named,
// so that a render without one never maps wxWidgets and GTK. The loader's
// own account (LD_DEBUG=files) lists every library the process opens.
TEST(ToolkitFallbackTest, OnlyANamedDisplayLoadsTheToolkit) {
    struct Case {
        const char* what;
        std::vector<std::string> display;
        bool toolkit;
    };
    const Case cases[] = {
        {"no display", {}, false},
#if VORBEL_GUI_TOOLKIT
        {"a display named", {"DISPLAY=:987"}, true},
#else
        {"a display named", {"DISPLAY=:987"}, false},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder home;
        std::vector<std::string> env = c.display;
        env.push_back("LD_DEBUG=files");
        const ChildRun run = renderOnDisplay(home, env);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_GT(fs::file_size(home / "out.wav"), 44u);
        EXPECT_EQ(occurrences(run.output, "file=libwx_baseu") > 0, c.toolkit) << run.output.substr(0, 4000);
        EXPECT_EQ(occurrences(run.output, "file=libgtk-3") > 0, c.toolkit);
    }
}

#if VORBEL_GUI_TOOLKIT
// A bundle whose display build cannot be opened (here it is missing) still
// renders with a display named: the headless build, after one line saying
// what could not be loaded.
TEST(ToolkitFallbackTest, WithoutItsDisplayBuildTheBundleRendersHeadless) {
    const std::string name = VORBEL_SHELL_BUNDLE_NAME;
    TempFolder home;
    const fs::path bundle = fs::path(home.path()) / (name + ".component");
    const fs::path code = bundle / "Contents" / "x86_64-linux";
    fs::create_directories(code);
    for (const char* part : {"Info.plist", "Resources"})
        fs::create_symlink(fs::path(kShellBundle) / "Contents" / part, bundle / "Contents" / part);
    for (const std::string& file : {name + ".so", name + "Headless.so"})
        fs::copy_file(fs::path(kShellBundle) / "Contents" / "x86_64-linux" / file, code / file);
    const ChildRun run = runHost(vorbel::test::besideTestProgram(VORBEL_AUHOST),
                                 {"render", bundle.string(), "--flavour", "effect", "--layout",
                                  kShellBundle + "/Contents/Resources/layouts/defaultAU.vorbel", "--seconds", "0.25",
                                  "--out", home / "out.wav"},
                                 {"HOME=" + home.path(), "DISPLAY=:987"}, home.path());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_GT(fs::file_size(home / "out.wav"), 44u);
    // The host may name the folder another way (through a link, say): the
    // line is told by its start and the build it names.
    EXPECT_EQ(occurrences(run.output, name + ": cannot load "), 1u) << run.output;
    EXPECT_NE(run.output.find("/" + name + "Display.so: "), std::string::npos) << run.output;
    EXPECT_EQ(occurrences(run.output, kNoStartLine), 0u) << run.output;
}
#endif

} // namespace toolkit_fallback_test
} // namespace kestro::test
