/*
 * Brings up a real main window inside a plain frame for each test and drives it through its
 * canvas. SetUp builds outward from the session to the instance, frame and window, then redraws
 * until the canvas reports its scene set up. TearDown destroys the window before the session. The
 * helpers read the layout and command history afresh on each call, so a test can compare the state
 * before and after a command.
 */
#pragma once

// The main window with the patchbay as its canvas, on a display, over a
// headless session: the scene is set up by the first paints.

#include "editing/CommandHistory.h"
#include "engine/group/VorbelGroup.h"
#include "engine/instance/VorbelInstance.h"
#include "gui/groups/GroupConfigDialog.h"
#include "gui/groups/GroupPropertiesAsker.h"
#include "gui/mainwindow/MainWindowDialogs.h"
#include "gui/mainwindow/VorbelMainWindow.h"
#include "gui/patchbay/PatchbayCanvas.h"
#include "persistence/VorbelDocument.h"
#include "tests/gui/controls/GuiTestSupport.h"
#include "tools/vorbelctl/HeadlessSession.h"

#include <wx/frame.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kestro::test {

class PatchbayWindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        session = std::make_unique<vorbelctl::HeadlessSession>();
        instance = session->instance();
        // Must come before buildGUI, because the canvas taken from the window afterwards is cast
        // to PatchbayCanvas.
        VorbelMainWindow::setCanvasMaker(PatchbayCanvas::maker());
        frame = new wxFrame(nullptr, wxID_ANY, "patchbay test", wxPoint(400, 50), wxSize(800, 600));
        window = new VorbelMainWindow(instance, frame, VorbelMainWindow::kWindowId, wxPoint(0, 0), wxSize(800, 600),
                                      0, "panel");
        instance->mainWindow = window;
        window->buildGUI(-1);
        window->Show(true);
        frame->Show(true);
        canvas = dynamic_cast<PatchbayCanvas*>(window->canvas());
        // The scene is filled by the first paint.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // A null canvas skips the loop, which would otherwise dereference it, and goes straight to
        // the assertion below.
        while (canvas && !canvas->sceneSetUp() && std::chrono::steady_clock::now() < end) {
            canvas->redraw();
            gui_support::pump(20);
        }
        ASSERT_NE(canvas, nullptr);
    }
    void TearDown() override {
        setMainWindowDialogsForTests({});
        // Deleting the frame destroys the window in it, which must happen while the session behind
        // the instance is still alive.
        delete frame;
        gui_support::pump(50);
        VorbelMainWindow::setCanvasMaker({});
        instance->mainWindow = nullptr;
        session.reset();
    }
    CommandHistory* history() { return dynamic_cast<CommandHistory*>(instance->getCommandProcessor()); }
    VorbelGroup* top() { return session->document()->getLayout(); }
    std::set<std::string> moduleIds() {
        std::vector<std::string> ids;
        top()->getChildIds(ids);
        return {ids.begin(), ids.end()};
    }
    // Groups the selection through the patchbay's command, the Group
    // Properties dialog answered with OK (what it proposes); how many such
    // dialogs were shown.
    int groupSelectionTakingTheProposal() {
        int asked = 0;
        GroupPropertiesAsker::setShownHookForTests([&asked](GroupConfigDialog& dialog) {
            ++asked;
            // The show event arrives before the modal loop runs, so the click is put off with
            // CallAfter until that loop handles events.
            dialog.Bind(wxEVT_SHOW, [&dialog](wxShowEvent& event) {
                event.Skip();
                if (event.IsShown())
                    dialog.CallAfter([&dialog] {
                        gui_support::clickCentre(wxWindow::FindWindowById(wxID_OK, &dialog));
                        // Still modal here means the click did not close the dialog; ending it
                        // keeps menuCommand from blocking.
                        if (dialog.IsModal())
                            dialog.EndModal(wxID_CANCEL);
                    });
            });
        });
        canvas->menuCommand(PatchbayCanvas::kGroupSelection);
        // The hook holds a reference to the local asked, so it has to be removed before returning.
        GroupPropertiesAsker::setShownHookForTests({});
        return asked;
    }

    std::unique_ptr<vorbelctl::HeadlessSession> session;
    VorbelInstance* instance = nullptr;
    wxFrame* frame = nullptr;
    VorbelMainWindow* window = nullptr;
    PatchbayCanvas* canvas = nullptr;
};

} // namespace kestro::test
