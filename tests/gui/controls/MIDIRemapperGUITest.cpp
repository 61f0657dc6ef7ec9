// The multi remappers' table on real modules: one row per source value,
// every row offering parameter 0's targets, "Reset all" on the window's
// tool bar announcing only the rows it changed, real wheel input on a
// row, refreshes (a value outside the list selects nothing) and the
// octave link's box.

#include "engine/parameters/Parameter.h"
#include "gui/controls/KToolBar.h"
#include "gui/panels/MIDIRemapperGUI.h"
#include "gui/panels/ModulePanels.h"
#include "modules/midi/MIDIChannelRemapperMulti.h"
#include "modules/midi/MIDINoteRemapperMulti.h"
#include "tests/gui/controls/TableTestSupport.h"
#include "tests/gui/controls/ToolBarPanelTest.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/sizer.h>

#include <memory>
#include <vector>

namespace kestro::test {
namespace midi_remapper_gui_test {

using namespace gui_support;
using namespace table_support;

constexpr int kFirstId = 7900;

// The note table, logging the changes it is told about.
class LoggingNoteRemapper : public MIDINoteRemapperMulti {
public:
    void parameterChanged(std::int32_t id, Parameter* parameter) override {
        told.push_back(id);
        MIDINoteRemapperMulti::parameterChanged(id, parameter);
    }
    std::vector<std::int32_t> told;
};

class MIDIRemapperGUITest : public ToolBarPanelTest<MIDIRemapperGUI> {
protected:
    void open(Vorbel& module) { openPanel(module, "remapper", wxSize(420, 500), kFirstId); }
    wxChoice* row(int r) { return dynamic_cast<wxChoice*>(gui->FindWindow(kFirstId + 1 + r)); }
};

TEST_F(MIDIRemapperGUITest, ResetAllAnnouncesOnlyTheRowsItChanges) {
    LoggingNoteRemapper module;
    open(module);
    EXPECT_EQ(gui->nextFreeId(), kFirstId + 1 + 129);
    const std::size_t targets = module.getParameter(0)->getChoices().size();
    for (int r = 0; r < 128; ++r) {
        ASSERT_NE(row(r), nullptr) << r;
        EXPECT_EQ(row(r)->GetCount(), targets) << r;
        EXPECT_EQ(row(r)->GetSelection(), r) << r;
    }
    auto* link = dynamic_cast<wxCheckBox*>(gui->FindWindow(kFirstId + 1 + 128));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(gui->getParameter(kFirstId + 1 + 128), module.getParameter(MIDIMultiRemapper::OctaveLinkId));
    EXPECT_EQ(gui->getParameter(kFirstId), nullptr);
    auto* reset = bar->FindWindow(kFirstId);
    ASSERT_NE(reset, nullptr);

    // The identity: nothing to announce.
    module.told.clear();
    clickCentre(reset);
    EXPECT_TRUE(module.told.empty());

    // A real wheel step on row 3 (one entry down), and rows 7 and the link set elsewhere.
    clickCentre(row(3), "", 5);
    std::int32_t v = 0;
    module.getParameter(3)->getValue(v);
    EXPECT_EQ(v, 4);
    EXPECT_EQ(module.told, std::vector<std::int32_t>{3});
    module.getParameter(7)->setValue(std::int32_t{60});
    module.getParameter(MIDIMultiRemapper::OctaveLinkId)->setValue(true);
    gui->refreshFromModule({7, MIDIMultiRemapper::OctaveLinkId});
    EXPECT_EQ(row(7)->GetSelection(), 60);
    EXPECT_FALSE(link->GetValue());  // the box shows what the user clicked only

    module.told.clear();
    clickCentre(reset);
    EXPECT_EQ(module.told, (std::vector<std::int32_t>{3, 7}));
    EXPECT_EQ(row(3)->GetSelection(), 3);
    EXPECT_EQ(row(7)->GetSelection(), 7);
    bool linked = false;
    module.getParameter(MIDIMultiRemapper::OctaveLinkId)->getValue(linked);
    EXPECT_TRUE(linked);

    grabWindow(frame).SaveFile("/tmp/vorbel-remapper.png", wxBITMAP_TYPE_PNG);
}

TEST_F(MIDIRemapperGUITest, ValuesOutsideTheListSelectNothing) {
    MIDIChannelRemapperMulti module;
    open(module);
    EXPECT_EQ(gui->nextFreeId(), kFirstId + 1 + 16);
    EXPECT_EQ(gui->FindWindow(kFirstId + 1 + 16), nullptr);
    EXPECT_EQ(row(15)->GetCount(), module.getParameter(0)->getChoices().size());
    struct Case {
        std::int32_t value;
        int selection;
    };
    for (const Case& c : {Case{200, wxNOT_FOUND}, Case{-1, wxNOT_FOUND}, Case{9, 9}, Case{16, wxNOT_FOUND}}) {
        module.getParameter(5)->setValue(c.value);
        gui->refreshFromModule({5, 99});
        EXPECT_EQ(row(5)->GetSelection(), c.selection) << c.value;
    }
}

} // namespace midi_remapper_gui_test
} // namespace kestro::test
