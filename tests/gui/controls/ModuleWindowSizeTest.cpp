// A module window's size as it opens: with no stored size it shows all of
// its panel (the clock's 40-point labels and its button row, Clip's own
// fields), also once the toolkit has drawn it; a stored size is kept.

#include "engine/module/ModuleWindows.h"
#include "gui/windows/GUIContainer.h"
#include "gui/windows/WxModuleWindows.h"
#include "modules/basic/Clip.h"
#include "modules/control/VorbelClock.h"
#include "tests/gui/controls/GuiTestSupport.h"

#include <wx/sizer.h>

#include <memory>

namespace kestro::test {
namespace module_window_size_test {

using namespace gui_support;

class WindowSizes : public ::testing::Test {
protected:
    // The generic panel comes from the installed windows, as in the editor.
    void SetUp() override { ModuleWindows::install(&WxModuleWindows::instance()); }
    void TearDown() override {
        close();
        ModuleWindows::install(nullptr);
    }
    // Before its module goes, as the module closes it.
    void close() {
        if (window)
            WxModuleWindows::instance().destroy(window);
        window = nullptr;
        pump(100);
    }
    // Shown as the editor shows it, and its first idle tick after drawing.
    GUIContainer* open(Vorbel& module, const Geometry& stored) {
        window = WxModuleWindows::instance().createContainer(module, stored, nullptr);
        window->show(true);
        pump(300);
        window->OnIdle(0.0);
        pump(200);
        return window;
    }
    // The panel has at least the room its rows take, and the window is
    // no smaller than what its sizer fits.
    void expectWhole(const char* what) {
        wxWindow* panel = window->panelWindow();
        ASSERT_NE(panel, nullptr) << what;
        ASSERT_NE(panel->GetSizer(), nullptr) << what;
        const wxSize rows = panel->GetSizer()->CalcMin();
        const wxSize room = panel->GetClientSize();
        EXPECT_GE(room.GetWidth(), rows.GetWidth()) << what;
        EXPECT_GE(room.GetHeight(), rows.GetHeight()) << what;
        const wxSize fits = window->GetSizer()->ComputeFittingWindowSize(window);
        EXPECT_GE(window->GetSize().GetWidth(), fits.GetWidth()) << what;
        EXPECT_GE(window->GetSize().GetHeight(), fits.GetHeight()) << what;
    }
    GUIContainer* window = nullptr;
};

TEST_F(WindowSizes, WithoutAStoredSizeThePanelShowsWhole) {
    {
        VorbelClock clock;
        open(clock, Geometry{300.0f, 200.0f, 0.0f, 0.0f});
        expectWhole("clock");
        close();
    }
    Clip clip;
    open(clip, Geometry{300.0f, 200.0f, 0.0f, 0.0f});
    expectWhole("clip");
    close();
}

TEST_F(WindowSizes, AStoredSizeIsKept) {
    struct Case {
        bool clock;
        int w, h;
    };
    // Larger than either panel needs.
    const Case cases[] = {{true, 640, 420}, {false, 520, 300}};
    for (const Case& c : cases) {
        std::unique_ptr<Vorbel> module;
        if (c.clock)
            module = std::make_unique<VorbelClock>();
        else
            module = std::make_unique<Clip>();
        open(*module, Geometry{300.0f, 200.0f, static_cast<float>(c.w), static_cast<float>(c.h)});
        EXPECT_EQ(window->GetSize(), wxSize(c.w, c.h)) << c.w << " x " << c.h;
        close();
    }
}

} // namespace module_window_size_test
} // namespace kestro::test
