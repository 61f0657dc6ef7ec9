// The wxWidgets toolkit where it cannot start (label unit, no display
// needed): without a display named, and with a display that cannot be
// reached, the plug-in's start goes on headless with the headless toolkit's
// line, the instance count stays right and the application object starts.

#include "gui/toolkit/WxToolkit.h"
#include "engine/files/HeadlessMessageBox.h"
#include "platform/toolkit/HeadlessToolkit.h"
#include "platform/toolkit/NamedDisplay.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/ScopedEnv.h"
#include "tests/gui/toolkit/ToolkitTestApp.h"

#include <clocale>
#include <filesystem>
#include <string>

namespace kestro::test {
namespace wx_toolkit_fallback_test {

class WxToolkitWithoutDisplay : public ToolkitInPluginFixture {
protected:
    std::size_t noStartLines() const {
        std::size_t count = 0;
        for (const std::string& message : log.messages())
            if (message.find(WxToolkit::kNoStartMessage) != std::string::npos)
                ++count;
        return count;
    }

    LogCapture log;
    ScopedEnv noWayland{"WAYLAND_DISPLAY", std::nullopt};
};

TEST_F(WxToolkitWithoutDisplay, NoDisplayNamedLeavesTheHeadlessToolkit) {
    ScopedEnv display("DISPLAY", std::nullopt);
    EXPECT_EQ(namedDisplay(), "");
    EXPECT_EQ(WxToolkit::installForDisplay(), nullptr);
    EXPECT_NE(dynamic_cast<HeadlessToolkit*>(&GuiToolkit::get()), nullptr);

    ASSERT_TRUE(startInstance());
    ASSERT_TRUE(startInstance());
    EXPECT_EQ(ToolkitInPlugin::instanceCount(), 2);
    EXPECT_EQ(apps.made, 1);
    EXPECT_EQ(apps.onInit, 1);
    ToolkitInPlugin::release();
    ToolkitInPlugin::release();
    EXPECT_EQ(ToolkitInPlugin::instanceCount(), 0);
    EXPECT_EQ(apps.onExit, 1);
    EXPECT_EQ(apps.deleted, 1);
}

TEST_F(WxToolkitWithoutDisplay, ADisplayGoneBeforeTheStartMakesItHeadless) {
    ScopedEnv display("DISPLAY", std::nullopt);
    WxToolkit toolkit;
    GuiToolkit::install(&toolkit);

    ASSERT_TRUE(startInstance());
    EXPECT_TRUE(toolkit.headless());
    EXPECT_FALSE(toolkit.running());
    EXPECT_TRUE(toolkit.isEmbedded());
    EXPECT_EQ(ToolkitInPlugin::instanceCount(), 1);
    EXPECT_EQ(apps.onInit, 1);
    EXPECT_EQ(log.count(HeadlessToolkit::kNoToolkitMessage), 1u);
    EXPECT_EQ(noStartLines(), 0u);
    ToolkitInPlugin::release();
    EXPECT_EQ(ToolkitInPlugin::instanceCount(), 0);
}

TEST_F(WxToolkitWithoutDisplay, AnUnreachableDisplayFallsBackWithOneLine) {
    ASSERT_FALSE(std::filesystem::exists("/tmp/.X11-unix/X987"));
    ScopedEnv display("DISPLAY", std::string(":987"));
    const std::string localeBefore = std::setlocale(LC_ALL, nullptr);
    WxToolkit* toolkit = WxToolkit::installForDisplay();
    ASSERT_NE(toolkit, nullptr);
    EXPECT_EQ(&GuiToolkit::get(), toolkit);

    // The start fails inside wxWidgets, cleanly: the instance is counted in
    // and its application object starts all the same.
    ASSERT_TRUE(startInstance());
    EXPECT_TRUE(toolkit->headless());
    EXPECT_FALSE(toolkit->running());
    EXPECT_EQ(ToolkitInPlugin::instanceCount(), 1);
    EXPECT_TRUE(ToolkitInPlugin::startedOnce());
    EXPECT_EQ(apps.onInit, 1);
    EXPECT_EQ(noStartLines(), 1u);
    EXPECT_TRUE(log.containsError(std::string(WxToolkit::kNoStartMessage) + ":987"));
    EXPECT_EQ(log.count(HeadlessToolkit::kNoToolkitMessage), 1u);
    EXPECT_EQ(std::string(std::setlocale(LC_ALL, nullptr)), localeBefore);
    // Messages stay with the headless box.
    EXPECT_NE(dynamic_cast<HeadlessMessageBox*>(&messageBox()), nullptr);

    // A second instance shares the start; after both closed the next start
    // stays headless without trying wxWidgets again.
    ASSERT_TRUE(startInstance());
    EXPECT_EQ(ToolkitInPlugin::instanceCount(), 2);
    ToolkitInPlugin::release();
    ToolkitInPlugin::release();
    EXPECT_EQ(ToolkitInPlugin::instanceCount(), 0);
    EXPECT_EQ(apps.onExit, 1);
    ASSERT_TRUE(startInstance());
    EXPECT_EQ(ToolkitInPlugin::instanceCount(), 1);
    EXPECT_EQ(apps.onInit, 2);
    EXPECT_EQ(noStartLines(), 1u);
    ToolkitInPlugin::release();
    EXPECT_EQ(apps.deleted, 2);
}

} // namespace wx_toolkit_fallback_test
} // namespace kestro::test
