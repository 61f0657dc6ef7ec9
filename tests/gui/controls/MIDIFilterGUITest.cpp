// The check-list filters' panel on real filters: the four bulk buttons on
// the window's tool bar (announcing only the rows they change, "Inverse
// selection" every item row), "Set Range" in either order and with the
// extra row as an end, real clicks on a box, and refreshes.

#include "engine/parameters/Parameter.h"
#include "gui/controls/Choice.h"
#include "gui/controls/KToolBar.h"
#include "gui/panels/MIDIFilterGUI.h"
#include "gui/panels/ModulePanels.h"
#include "gui/panels/SelectRangeDialog.h"
#include "modules/midi/MIDIChannelFilter.h"
#include "modules/midi/MIDINoteFilter.h"
#include "tests/gui/controls/TableTestSupport.h"
#include "tests/gui/controls/ToolBarPanelTest.h"

#include <wx/checkbox.h>
#include <wx/sizer.h>

#include <memory>
#include <vector>

namespace kestro::test {
namespace midi_filter_gui_test {

using namespace gui_support;
using namespace table_support;

constexpr int kFirstId = 8100;

class LoggingNoteFilter : public MIDINoteFilter {
public:
    void parameterChanged(std::int32_t id, Parameter* parameter) override {
        told.push_back(id);
        MIDINoteFilter::parameterChanged(id, parameter);
    }
    std::vector<std::int32_t> told;
};

class MIDIFilterGUITest : public ToolBarPanelTest<MIDIFilterGUI> {
protected:
    void open(Vorbel& module) { openPanel(module, "filter", wxSize(560, 500), kFirstId); }
    bool on(Vorbel& module, int r) {
        bool v = false;
        module.getParameter(r)->getValue(v);
        return v;
    }
    void press(int k) { clickCentre(bar->FindWindow(kFirstId + k)); }
    // "Set Range" with the two rows picked, ended with key.
    void setRange(int from, int to, const std::string& key = "Return") {
        auto ran = whenShown<SelectRangeDialog>([=](SelectRangeDialog& dialog) {
            EXPECT_EQ(dialog.GetTitle(), "Select Range");
            dialog.fromChoice->SetSelection(from);
            dialog.toChoice->SetSelection(to);
            focus(&dialog);
            keys(key);
        });
        press(3);
        waitClosed<SelectRangeDialog>(ran);
    }
};

TEST_F(MIDIFilterGUITest, BulkButtonsAndRanges) {
    LoggingNoteFilter module;
    open(module);
    EXPECT_EQ(gui->nextFreeId(), kFirstId + 4 + 129);
    for (int k = 0; k < 3; ++k)
        EXPECT_LT(bar->FindWindow(kFirstId + k)->GetPosition().x, bar->FindWindow(kFirstId + k + 1)->GetPosition().x);
    auto* extra = dynamic_cast<wxCheckBox*>(gui->FindWindow(kFirstId + 4 + 128));
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(gui->getParameter(kFirstId + 4 + 128), module.getParameter(128));
    EXPECT_EQ(gui->getParameter(kFirstId + 3), nullptr);

    // Select all: only the rows that were off announce.
    press(0);
    module.told.clear();
    module.getParameter(5)->setValue(false);
    module.getParameter(9)->setValue(false);
    press(0);
    EXPECT_EQ(module.told, (std::vector<std::int32_t>{5, 9}));
    module.told.clear();
    press(0);
    EXPECT_TRUE(module.told.empty());
    // Inverse: every item row, never the extra one.
    const bool extraBefore = on(module, 128);
    press(2);
    EXPECT_EQ(module.told.size(), 128u);
    EXPECT_FALSE(on(module, 0));
    EXPECT_EQ(on(module, 128), extraBefore);

    // Set Range in either order selects the same rows; the extra row stays.
    struct Case {
        int from, to, lo, hi;
    };
    for (const Case& c : {Case{10, 20, 10, 20}, Case{20, 10, 10, 20}, Case{128, 100, 100, 127}}) {
        setRange(c.from, c.to);
        for (int r = 0; r < 128; ++r)
            ASSERT_EQ(on(module, r), r >= c.lo && r <= c.hi) << c.from << "-" << c.to << " row " << r;
        EXPECT_EQ(on(module, 128), extraBefore);
    }
    // Escape changes nothing.
    module.told.clear();
    setRange(0, 127, "Escape");
    EXPECT_TRUE(module.told.empty());

    // A real click on a box; the box follows changes made elsewhere.
    auto* box = dynamic_cast<wxCheckBox*>(gui->FindWindow(kFirstId + 4 + 3));
    ASSERT_NE(box, nullptr);
    clickCentre(box);
    EXPECT_TRUE(on(module, 3));
    module.getParameter(128)->setValue(!extraBefore);
    gui->refreshFromModule({128, 500});
    EXPECT_EQ(extra->GetValue(), !extraBefore);

    grabWindow(frame).SaveFile("/tmp/vorbel-filter.png", wxBITMAP_TYPE_PNG);
}

TEST_F(MIDIFilterGUITest, ChannelFilterHasNoExtraRow) {
    MIDIChannelFilter module;
    open(module);
    EXPECT_EQ(gui->nextFreeId(), kFirstId + 4 + 16);
    auto ran = whenShown<SelectRangeDialog>([](SelectRangeDialog& dialog) {
        EXPECT_EQ(dialog.fromChoice->GetSelection(), 0);
        EXPECT_EQ(dialog.toChoice->GetSelection(), 15);
        EXPECT_EQ(dialog.toChoice->GetCount(), 16u);
        focus(&dialog);
        keys("Escape");
    });
    press(3);
    waitClosed<SelectRangeDialog>(ran);
    EXPECT_TRUE(*ran);
}

} // namespace midi_filter_gui_test
} // namespace kestro::test
