// The wxWidgets toolkit on a display (label gui: run under xvfb-run -a).
// Started through the plug-in's own path (ToolkitInPlugin, as the flavours
// call it), cleaned up when the last instance closes and started again in
// the same process, with a window made each time.

#include "gui/toolkit/WxToolkit.h"
#include "engine/files/HeadlessMessageBox.h"
#include "platform/toolkit/HeadlessToolkit.h"
#include "platform/toolkit/NamedDisplay.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/gui/toolkit/ToolkitTestApp.h"

#include <wx/app.h>
#include <wx/display.h>
#include <wx/frame.h>

#include <clocale>
#include <string>

namespace kestro::test {
namespace wx_toolkit_display_test {

class WxToolkitOnDisplay : public ToolkitInPluginFixture {
protected:
    void SetUp() override {
        ToolkitInPluginFixture::SetUp();
        ASSERT_FALSE(namedDisplay().empty())
            << "needs a display: run under xvfb-run -a, with VORBEL_TEST_DISPLAY=1 (which ctest sets) so the "
               "test main keeps DISPLAY";
    }
    LogCapture log;
};

// A top-level window shown and destroyed again: the toolkit is really up.
void showAWindow() {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Vorbel toolkit test");
    frame->Show();
    EXPECT_NE(frame->GetHandle(), nullptr);
    EXPECT_TRUE(frame->IsShown());
    frame->Destroy();
}

std::size_t linesStartingWith(const LogCapture& log, const std::string& prefix) {
    std::size_t lines = 0;
    for (const std::string& message : log.messages())
        lines += message.rfind(prefix, 0) == 0;
    return lines;
}

TEST_F(WxToolkitOnDisplay, StartsCleansUpAndStartsAgainThroughThePluginPath) {
    const std::string localeBefore = std::setlocale(LC_ALL, nullptr);
    WxToolkit* toolkit = WxToolkit::installForDisplay();
    ASSERT_NE(toolkit, nullptr);

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        bool needsOnInit = false;
        ASSERT_TRUE(ToolkitInPlugin::init(needsOnInit));
        ASSERT_TRUE(needsOnInit);
        ASSERT_TRUE(toolkit->running());
        EXPECT_FALSE(toolkit->headless());
        EXPECT_TRUE(toolkit->isEmbedded());
        ASSERT_NE(wxTheApp, nullptr);
        EXPECT_GE(wxDisplay::GetCount(), 1u);
        EXPECT_GT(wxDisplay(0u).GetGeometry().GetWidth(), 0);
        EXPECT_EQ(std::string(std::setlocale(LC_ALL, nullptr)), localeBefore);
        // Messages now open the toolkit's box.
        EXPECT_NE(dynamic_cast<WxMessageBox*>(&messageBox()), nullptr);

        // The application object's OnInit, as the flavour runs it.
        ASSERT_TRUE(ToolkitInPlugin::callOnInit());
        EXPECT_EQ(apps.onInit, round);
        EXPECT_EQ(ToolkitInPlugin::instanceCount(), 1);

        // A second instance shares the toolkit.
        bool secondNeedsOnInit = false;
        ASSERT_TRUE(ToolkitInPlugin::init(secondNeedsOnInit));
        EXPECT_FALSE(secondNeedsOnInit);
        EXPECT_EQ(ToolkitInPlugin::instanceCount(), 2);

        showAWindow();

        ToolkitInPlugin::release();
        EXPECT_TRUE(toolkit->running());
        ToolkitInPlugin::release();
        EXPECT_EQ(ToolkitInPlugin::instanceCount(), 0);
        EXPECT_FALSE(toolkit->running());
        EXPECT_EQ(wxTheApp, nullptr);
        EXPECT_NE(dynamic_cast<HeadlessMessageBox*>(&messageBox()), nullptr);
        EXPECT_EQ(apps.onExit, round);
        EXPECT_EQ(apps.deleted, round);
    }
    EXPECT_EQ(apps.made, 2);
    std::size_t startLines = 0;
    for (const std::string& message : log.messages())
        if (message.rfind(WxToolkit::kStartedMessage, 0) == 0)
            ++startLines;
    EXPECT_EQ(startLines, 2u);
    EXPECT_EQ(log.count(HeadlessToolkit::kNoToolkitMessage), 0u);
}

// Another copy of the plug-in in the process (the other sample-size
// variant: its own toolkit object, the same wxWidgets libraries) finds the
// toolkit running: it neither starts it again nor cleans it up.
TEST_F(WxToolkitOnDisplay, AnotherCopyUsesTheRunningToolkitAndLeavesItRunning) {
    WxToolkit* toolkit = WxToolkit::installForDisplay();
    ASSERT_NE(toolkit, nullptr);
    bool needsOnInit = false;
    ASSERT_TRUE(ToolkitInPlugin::init(needsOnInit));
    ASSERT_TRUE(ToolkitInPlugin::callOnInit());
    wxAppConsole* const running = wxTheApp;
    ASSERT_NE(running, nullptr);

    WxToolkit otherCopy;
    otherCopy.setEmbedded(true);
    ASSERT_TRUE(otherCopy.initializeApp());
    EXPECT_TRUE(otherCopy.initializeModules());
    EXPECT_TRUE(otherCopy.running());
    EXPECT_FALSE(otherCopy.headless());
    EXPECT_EQ(wxTheApp, running);
    EXPECT_EQ(linesStartingWith(log, WxToolkit::kBorrowedMessage), 1u);
    showAWindow();

    otherCopy.cleanUpApp();
    EXPECT_FALSE(otherCopy.running());
    EXPECT_EQ(wxTheApp, running);
    EXPECT_TRUE(toolkit->running());
    showAWindow();

    ToolkitInPlugin::release();
    EXPECT_EQ(wxTheApp, nullptr);
    EXPECT_EQ(linesStartingWith(log, WxToolkit::kStartedMessage), 1u);
}

} // namespace wx_toolkit_display_test
} // namespace kestro::test
