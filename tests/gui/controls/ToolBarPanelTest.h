#pragma once

// A module's own panel under a tool bar named as the module window's second
// one, in a frame with a status line: the table panels that put their bulk
// buttons on that bar.

#include "gui/controls/KToolBar.h"
#include "gui/panels/ModulePanels.h"
#include "tests/gui/controls/GuiTestSupport.h"

#include <wx/sizer.h>

namespace kestro::test {

template <class Panel>
class ToolBarPanelTest : public ::testing::Test {
protected:
    // The panel makeModulePanel gives the module, its controls from firstId.
    void openPanel(Vorbel& module, const wxString& title, const wxSize& size, int firstId) {
        frame = new gui_support::TestFrame(title, size);
        frame->CreateStatusBar(1);
        auto* column = new wxBoxSizer(wxVERTICAL);
        bar = new KToolBar(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, true);
        bar->SetName("secondToolBar");
        column->Add(bar, 0, wxEXPAND);
        gui = dynamic_cast<Panel*>(makeModulePanel(frame, module, frame, firstId));
        ASSERT_NE(gui, nullptr);
        column->Add(gui, 1, wxEXPAND);
        frame->SetSizer(column);
        frame->Layout();
        frame->showNow();
    }
    void TearDown() override {
        if (frame)
            frame->Destroy();
        gui_support::pump(50);
    }

    gui_support::TestFrame* frame = nullptr;
    KToolBar* bar = nullptr;
    Panel* gui = nullptr;
};

} // namespace kestro::test
