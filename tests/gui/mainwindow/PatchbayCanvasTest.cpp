// The patchbay as the main window's canvas, on a display (label gui):
// modules added through the history at the click point and drawn as
// boxes, the scene's selection and keys, and a release that leaves the
// instance with no pointer to the canvas.

#include "editing/CommandHistory.h"
#include "editing/EditSelection.h"
#include "engine/group/VorbelGroup.h"
#include "engine/instance/VorbelInstance.h"
#include "engine/module/Vorbel.h"
#include "gui/mainwindow/VorbelMainWindow.h"
#include "gui/patchbay/Body.h"
#include "gui/patchbay/PatchbayCanvas.h"
#include "gui/patchbay/Scene.h"
#include "persistence/VorbelDocument.h"
#include "tests/gui/controls/GuiTestSupport.h"
#include "tests/gui/mainwindow/PatchbayWindowFixture.h"
#include "tools/vorbelctl/HeadlessSession.h"

#include <wx/frame.h>

#include <chrono>
#include <set>

namespace kestro::test::patchbay_canvas_test {

using gui_support::pump;

constexpr const char* kType = "com.kestro.Constant";

class PatchbayCanvasOnDisplay : public PatchbayWindowFixture {
protected:
    // The one module added since before.
    Vorbel* addedSince(const std::set<std::string>& before) {
        for (const std::string& uid : moduleIds())
            if (!before.count(uid))
                return top()->findChild(uid);
        return nullptr;
    }
    bool hasBox(const std::string& uid) {
        for (GLObject* child : canvas->scene().children)
            if (auto* body = dynamic_cast<Body*>(child); body && body->module->getUID() == uid)
                return true;
        return false;
    }
};

TEST_F(PatchbayCanvasOnDisplay, AddsAtTheClickPointThroughTheHistoryAndShowsTheBoxes) {
    ASSERT_NE(canvas, nullptr);
    ASSERT_TRUE(canvas->sceneSetUp());
    EXPECT_EQ(canvas->editorView(), history()->context().view);
    const wxSize size = canvas->GetClientSize();
    // Zoom 1, no pan: the scene origin at the canvas centre, y up.
    const double x0 = 500 - size.GetWidth() / 2.0, y0 = size.GetHeight() / 2.0 - 100;
    const struct {
        bool drop;
        double x, y;
    } cases[] = {{true, x0, y0}, {false, x0, y0}, {false, x0 + 20, y0 - 20}};
    std::vector<std::string> added;
    for (const auto& c : cases) {
        const std::set<std::string> before = moduleIds();
        ASSERT_TRUE(c.drop ? canvas->addModuleAt(kType, wxPoint(500, 100)) : canvas->addModule(kType, 20, 20));
        Vorbel* module = addedSince(before);
        ASSERT_NE(module, nullptr);
        ASSERT_NE(module->getGeometry(0), nullptr);
        EXPECT_NEAR(module->getGeometry(0)->x, c.x, 1.0);
        EXPECT_NEAR(module->getGeometry(0)->y, c.y, 1.0);
        EXPECT_TRUE(hasBox(module->getUID()));
        added.push_back(module->getUID());
    }
    history()->undo();
    EXPECT_FALSE(hasBox(added.back()));
    EXPECT_EQ(moduleIds().count(added.back()), 0u);
}

TEST_F(PatchbayCanvasOnDisplay, SelectionKeysAndHighlightAreTheScenes) {
    ASSERT_NE(canvas, nullptr);
    const std::set<std::string> before = moduleIds();
    ASSERT_TRUE(canvas->addModuleAt(kType, wxPoint(300, 300)));
    Vorbel* module = addedSince(before);
    ASSERT_NE(module, nullptr);
    const std::string uid = module->getUID();

    EXPECT_TRUE(canvas->sceneKey(0, 27));  // Escape
    EditSelection selection;
    canvas->collectSelection(selection);
    EXPECT_TRUE(selection.boxes.empty());

    canvas->highlightByName(module->getName());
    selection = {};
    canvas->collectSelection(selection);
    ASSERT_EQ(selection.boxes.size(), 1u);
    EXPECT_EQ(selection.boxes[0].uid, uid);

    // Delete through the scene, undone through the history.
    EXPECT_TRUE(canvas->sceneKey(0, 127));
    EXPECT_EQ(moduleIds(), before);
    EXPECT_FALSE(hasBox(uid));
    history()->undo();
    EXPECT_TRUE(moduleIds().count(uid));
    EXPECT_TRUE(hasBox(uid));
    // Nothing selected: Delete is left to the window.
    canvas->sceneKey(0, 27);
    EXPECT_FALSE(canvas->sceneKey(0, 127));

    // Select all is Command A; a plain A is not the scene's.
    EXPECT_FALSE(canvas->sceneKey(0, 'A'));
    EXPECT_TRUE(canvas->sceneKey(8, 'A'));
    selection = {};
    canvas->collectSelection(selection);
    EXPECT_GE(selection.boxes.size(), 1u);

    canvas->setHideCables(true);
    EXPECT_TRUE(canvas->scene().hideCables);
    canvas->setHideCables(false);
    EXPECT_FALSE(canvas->scene().hideCables);
    EXPECT_FALSE(canvas->moduleCommand(999));
}

TEST_F(PatchbayCanvasOnDisplay, ClosingTheWindowLeavesNoPointerToTheCanvas) {
    ASSERT_NE(canvas, nullptr);
    ASSERT_EQ(instance->patchbay, static_cast<PatchbayInterface*>(canvas));
    window->close();
    pump(50);
    EXPECT_EQ(instance->patchbay, nullptr);
    EXPECT_EQ(history()->context().view, nullptr);
}

} // namespace kestro::test::patchbay_canvas_test
