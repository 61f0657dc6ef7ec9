#pragma once

#include "engine/module/Vorbel.h"
#include "gui/panels/ModulePanels.h"
#include "tests/gui/controls/GuiTestSupport.h"

#include <wx/gdicmn.h>

// A module's own panel shown as its module window holds it: in a frame of
// its own with a status bar. The panel tests of several modules open and
// close theirs this way.

namespace kestro::test::gui_support {

// Makes frame and the module's panel (its controls' ids from firstId) and
// shows them; null, with frame made but not shown, when the module's panel
// is not a Panel.
template <class Panel>
Panel* openModulePanel(TestFrame*& frame, Vorbel& module, const char* title, wxSize size, int firstId) {
    frame = new TestFrame(title, size);
    frame->CreateStatusBar(1);
    auto* panel = dynamic_cast<Panel*>(makeModulePanel(frame, module, frame, firstId));
    if (panel)
        frame->showNow();
    return panel;
}

// Destroys frame, when made, and lets the toolkit finish with it.
inline void closeModulePanel(TestFrame*& frame) {
    if (frame)
        frame->Destroy();
    frame = nullptr;
    pump(50);
}

} // namespace kestro::test::gui_support
