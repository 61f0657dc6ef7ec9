// The locked parameters and parameter properties dialogs on a display,
// their buttons clicked and their fields typed into: entries moved between
// the tree and the list in parameter order, flags written on OK only; the
// user range in values or decibels, the mutation percentage, Reset, the
// preset rewrite; and the module window's Lock and Params opening them.

#include "engine/module/Preset.h"
#include "engine/module/ParameterDecl.h"
#include "engine/parameters/Parameter.h"
#include "engine/util/StringUtils.h"
#include "gui/controls/CheckBox.h"
#include "gui/controls/KButton.h"
#include "gui/controls/StaticText.h"
#include "gui/controls/TextBox.h"
#include "gui/dialogs/LockedParametersDialog.h"
#include "gui/dialogs/ParameterPropertiesDialog.h"
#include "gui/windows/GUIContainer.h"
#include "tests/fixtures/ProbeModule.h"
#include "tests/gui/controls/GuiTestSupport.h"
#include "tests/gui/controls/ModalTimeout.h"

#include <wx/listctrl.h>
#include <wx/treectrl.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kestro::test {
namespace parameter_dialogs_test {

using namespace gui_support;

// Parameters 1, 3 and 7 unlocked, 2 and 5 locked; a text parameter (4), a
// media-pool shortcut (6) and an unnamed one (8) besides.
class Module : public ProbeModule {
public:
    Module() {
        applyName("Locks");
        for (const int id : {1, 2, 3, 5, 7}) {
            const std::string name = "P" + std::to_string(id);
            names_.push_back(name);
        }
        int k = 0;
        for (const int id : {1, 2, 3, 5, 7})
            declareParameter(*this, id, NumberDecl{.name = names_[static_cast<std::size_t>(k++)].c_str(), .value = 5.0,
                                                   .min = 0.0, .max = 10.0, .step = 0.5});
        declareParameter(*this, 4, TextDecl{.name = "Text"});
        declareParameter(*this, 6, NumberDecl{.name = "Shortcut", .gui = GuiMediaPoolShortcut});
        declareParameter(*this, 8, NumberDecl{.name = ""});
        declareParameter(*this, 9, NumberDecl{.name = "Gain", .value = 1.0, .min = 0.0, .max = 2.0,
                                              .curve = CurveCubeGain});
        getParameter(2)->setLockedForRandom(true);
        getParameter(5)->setLockedForRandom(true);
    }

private:
    std::vector<std::string> names_;
};

std::vector<int> ids(const std::vector<Parameter*>& ps) {
    std::vector<int> out;
    for (Parameter* p : ps)
        out.push_back(p->getId());
    return out;
}

// Runs body inside the dialog's modal loop once it is on the screen; ends a
// run that hangs.
int runModal(wxDialog& dialog, std::function<void()> body) {
    bool done = false;
    auto* timer = new wxTimer;
    timer->Bind(wxEVT_TIMER, [&, timer](wxTimerEvent&) {
        if (done || !dialog.IsShownOnScreen())
            return;
        done = true;
        timer->Stop();
        focus(&dialog);
        body();
    });
    timer->Start(20);
    const ModalTimeout hung(dialog, 30000);
    const int code = dialog.ShowModal();
    timer->Stop();
    delete timer;
    return code;
}

void selectRows(wxListCtrl* list, const std::vector<long>& rows) {
    for (long row = 0; row < list->GetItemCount(); ++row)
        list->SetItemState(row, 0, wxLIST_STATE_SELECTED);
    for (long row : rows)
        list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
}

wxTreeItemId child(wxTreeCtrl* tree, int index) {
    wxTreeItemIdValue cookie;
    wxTreeItemId c = tree->GetFirstChild(tree->GetRootItem(), cookie);
    for (int i = 0; i < index && c.IsOk(); ++i)
        c = tree->GetNextChild(tree->GetRootItem(), cookie);
    return c;
}

TEST(LockedParametersDialog, ShowsWhatRandomisationVisitsAndMovesInParameterOrder) {
    Module m;
    LockedParametersDialog dialog(nullptr, m);
    EXPECT_EQ(dialog.GetTitle(), "Locked Parameters");
    EXPECT_EQ(dialog.tree->GetItemText(dialog.tree->GetRootItem()), "Locks");
    // Text, shortcut and built-in parameters never appear; the unnamed one does.
    EXPECT_EQ(ids(dialog.treeParameters()), (std::vector<int>{1, 3, 7, 8, 9}));
    EXPECT_EQ(ids(dialog.listParameters()), (std::vector<int>{2, 5}));
    EXPECT_FALSE(dialog.addButton->IsEnabled());
    EXPECT_FALSE(dialog.removeButton->IsEnabled());
    EXPECT_TRUE(dialog.addAllButton->IsEnabled());
    EXPECT_TRUE(dialog.removeAllButton->IsEnabled());

    const int code = runModal(dialog, [&] {
        // 5 and 2 back into 1, 3, 7: in parameter order.
        selectRows(dialog.list, {1, 0});
        EXPECT_TRUE(dialog.removeButton->IsEnabled());
        clickCentre(dialog.removeButton);
        EXPECT_TRUE(pumpUntil([&] { return dialog.listParameters().empty(); }));
        EXPECT_EQ(ids(dialog.treeParameters()), (std::vector<int>{1, 2, 3, 5, 7, 8, 9}));
        EXPECT_FALSE(dialog.removeAllButton->IsEnabled());
        // The root selected with an entry: only the entry moves.
        dialog.tree->UnselectAll();
        dialog.tree->SelectItem(dialog.tree->GetRootItem());
        dialog.tree->SelectItem(child(dialog.tree, 2));
        EXPECT_TRUE(dialog.addButton->IsEnabled());
        clickCentre(dialog.addButton);
        EXPECT_TRUE(pumpUntil([&] { return dialog.listParameters().size() == 1; }));
        EXPECT_EQ(ids(dialog.listParameters()), (std::vector<int>{3}));
        clickCentre(dialog.FindWindow(wxID_CANCEL));
    });
    EXPECT_EQ(code, wxID_CANCEL);
    // Cancel wrote nothing.
    EXPECT_TRUE(m.getParameter(2)->isLockedForRandom());
    EXPECT_TRUE(m.getParameter(5)->isLockedForRandom());
    EXPECT_FALSE(m.getParameter(3)->isLockedForRandom());
}

TEST(LockedParametersDialog, OKUnlocksWhatLeftAndLocksWhatIsInTheList) {
    Module m;
    LockedParametersDialog dialog(nullptr, m);
    const int code = runModal(dialog, [&] {
        // 2 out and back in again stays locked; 5 out is unlocked; Add All locks the rest.
        selectRows(dialog.list, {0});
        clickCentre(dialog.removeButton);
        EXPECT_TRUE(pumpUntil([&] { return ids(dialog.listParameters()) == std::vector<int>{5}; }));
        dialog.tree->UnselectAll();
        dialog.tree->SelectItem(child(dialog.tree, 1));  // 2
        clickCentre(dialog.addButton);
        EXPECT_TRUE(pumpUntil([&] { return ids(dialog.listParameters()) == std::vector<int>{5, 2}; }));
        selectRows(dialog.list, {0});
        clickCentre(dialog.removeButton);
        EXPECT_TRUE(pumpUntil([&] { return ids(dialog.listParameters()) == std::vector<int>{2}; }));
        keys("Return");
    });
    EXPECT_EQ(code, wxID_OK);
    EXPECT_TRUE(m.getParameter(2)->isLockedForRandom());
    EXPECT_FALSE(m.getParameter(5)->isLockedForRandom());
    EXPECT_FALSE(m.getParameter(1)->isLockedForRandom());

    // All locked: only the root in the tree.
    LockedParametersDialog all(nullptr, m);
    all.addAll();
    EXPECT_TRUE(all.treeParameters().empty());
    EXPECT_FALSE(all.addAllButton->IsEnabled());
    all.confirm();
    LockedParametersDialog again(nullptr, m);
    EXPECT_TRUE(again.treeParameters().empty());
    EXPECT_FALSE(again.addAllButton->IsEnabled());
    EXPECT_TRUE(again.removeAllButton->IsEnabled());
}

class Properties : public ::testing::Test {
protected:
    Parameter* p(int id) { return m.getParameter(id); }
    int row(int id) {
        const std::vector<Parameter*>& rows = dialog->parameters();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i]->getId() == id)
                return static_cast<int>(i);
        return -1;
    }
    // Fields typed as a person types them (without Return, which is OK
    // here), each waited for, then a button clicked.
    void type(::TextBox* box, const std::string& value) {
        box->SetFocus();
        pump(60);
        keys("ctrl+a");
        xdo("type --delay 20 -- '" + value + "'");
        EXPECT_TRUE(pumpUntil([&] { return box->GetValue().ToStdString() == value; })) << value;
    }
    void fill(const char* low, const char* high, const char* percent) {
        type(dialog->minField, low);
        type(dialog->maxField, high);
        type(dialog->mutationField, percent);
    }
    std::string text(::TextBox* box) { return box->GetValue().ToStdString(); }
    // What a field or label shows, as a number (the decimal separator is the locale's).
    static double num(const wxString& shown) {
        double v = std::nan("");
        KStringToDouble(shown.utf8_str(), v);
        return v;
    }
    static double num(::TextBox* box) { return num(box->GetValue()); }
    void click(KButton* button, std::function<bool()> seen) {
        clickCentre(button);
        EXPECT_TRUE(pumpUntil(seen));
    }

    Module m;
    std::unique_ptr<ParameterPropertiesDialog> dialog;
};

TEST_F(Properties, RangesPercentagesAndResetOnTheSelectedParameters) {
    dialog = std::make_unique<ParameterPropertiesDialog>(nullptr, m);
    EXPECT_EQ(dialog->GetTitle(), "Parameters properties");
    EXPECT_EQ(ids(dialog->parameters()), (std::vector<int>{1, 2, 3, 5, 7, 9})) << "no text, shortcut or unnamed";
    EXPECT_FALSE(dialog->minField->IsEnabled());
    EXPECT_FALSE(dialog->applyButton->IsEnabled());
    const int code = runModal(*dialog, [&] {
        selectRows(dialog->list, {row(1)});
        EXPECT_TRUE(pumpUntil([&] { return dialog->minField->IsEnabled(); }));
        EXPECT_EQ(num(dialog->minField), 0.0);
        EXPECT_EQ(num(dialog->maxField), 10.0);
        EXPECT_EQ(num(dialog->mutationField), 10.0);
        EXPECT_EQ(num(dialog->incrementLabel->GetLabel()), 0.5);
        EXPECT_FALSE(dialog->applyAllButton->IsEnabled()) << "no presets";
        // Percentages beyond 0..100 are held there; 8 and 2 swap.
        fill("8", "2", "150");
        click(dialog->applyButton, [&] { return p(1)->getMutationFactor() == 1.0; });
        EXPECT_EQ(p(1)->getUserMin(), 2.0);
        EXPECT_EQ(p(1)->getUserMax(), 8.0);
        EXPECT_EQ(num(dialog->minField), 2.0);
        EXPECT_EQ(num(dialog->maxField), 8.0);
        EXPECT_EQ(num(dialog->mutationField), 100.0);
        fill("-3", "20", "-5");
        click(dialog->applyButton, [&] { return p(1)->getMutationFactor() == 0.0; });
        EXPECT_EQ(num(dialog->mutationField), 0.0);
        EXPECT_EQ(p(1)->getUserMin(), 0.0) << "raised to the hard minimum";
        EXPECT_EQ(p(1)->getUserMax(), 10.0) << "lowered to the hard maximum";
        // A range wholly above the current one: the maximum goes first.
        fill("0", "1", "10");
        click(dialog->applyButton, [&] { return p(1)->getUserMax() == 1.0; });
        fill("5", "8", "10");
        click(dialog->applyButton, [&] { return p(1)->getUserMax() == 8.0; });
        EXPECT_EQ(p(1)->getUserMin(), 5.0);
        // Lock, then Reset: factor 0.1, unlocked, the hard range.
        clickCentre(dialog->lockedBox);
        click(dialog->applyButton, [&] { return p(1)->isLockedForRandom(); });
        click(dialog->resetButton, [&] { return !p(1)->isLockedForRandom(); });
        EXPECT_EQ(p(1)->getMutationFactor(), 0.1);
        EXPECT_EQ(p(1)->getUserMin(), 0.0);
        EXPECT_EQ(p(1)->getUserMax(), 10.0);
        EXPECT_EQ(num(dialog->mutationField), 10.0);
        EXPECT_FALSE(dialog->lockedBox->GetValue());

        // Two selected: the fields stay the first's, Apply writes both.
        selectRows(dialog->list, {row(1), row(3)});
        fill("2", "4", "20");
        click(dialog->applyButton, [&] { return p(3)->getUserMax() == 4.0; });
        EXPECT_EQ(p(1)->getUserMax(), 4.0);
        EXPECT_EQ(p(3)->getUserMin(), 2.0);
        // The last deselected clears and disables the fields.
        selectRows(dialog->list, {});
        EXPECT_TRUE(pumpUntil([&] { return !dialog->minField->IsEnabled(); }));
        EXPECT_EQ(text(dialog->minField), "0");
        EXPECT_EQ(text(dialog->mutationField), "0");
        clickCentre(dialog->FindWindow(wxID_CANCEL));
    });
    EXPECT_EQ(code, wxID_CANCEL);
}

// A gain shown in dB: -6 and 3 dB store 10^(-6/20) and 10^(3/20); 12 dB
// (above the cube gain's 10) keeps the bound; a stored 0 shows -99999.
TEST_F(Properties, GainRangesAreEnteredInDecibels) {
    ASSERT_TRUE(p(9)->setUserMin(0.0));
    dialog = std::make_unique<ParameterPropertiesDialog>(nullptr, m);
    const int code = runModal(*dialog, [&] {
        selectRows(dialog->list, {row(9)});
        EXPECT_TRUE(pumpUntil([&] { return dialog->minField->IsEnabled(); }));
        EXPECT_EQ(num(dialog->minField), -99999.0);
        EXPECT_NEAR(num(dialog->hardMaxLabel->GetLabel()), 20.0 * std::log10(2.0), 1e-6) << "%f writes six places";
        fill("-6", "3", "10");
        click(dialog->applyButton, [&] { return p(9)->getUserMin() > 0.0; });
        EXPECT_NEAR(p(9)->getUserMin(), std::pow(10.0, -0.3), 1e-12);
        EXPECT_NEAR(p(9)->getUserMax(), std::pow(10.0, 0.15), 1e-12);
        const double kept = p(9)->getUserMax();
        fill("-6", "12", "10");
        click(dialog->applyButton, [&] { return text(dialog->maxField) != "12"; });
        EXPECT_EQ(p(9)->getUserMax(), kept);
        keys("Return");
    });
    EXPECT_EQ(code, wxID_OK);
}

TEST_F(Properties, AllPresetsFormsRewriteEveryPresetsRecord) {
    m.addPreset(false, false);
    m.addPreset(false, false);
    dialog = std::make_unique<ParameterPropertiesDialog>(nullptr, m);
    const int code = runModal(*dialog, [&] {
        selectRows(dialog->list, {row(7)});
        EXPECT_TRUE(pumpUntil([&] { return dialog->applyAllButton->IsEnabled(); }));
        fill("1", "9", "30");
        clickCentre(dialog->lockedBox);
        click(dialog->applyAllButton, [&] { return p(7)->getUserMax() == 9.0; });
        for (const auto& preset : m.getPresets()) {
            ASSERT_TRUE(preset->hasRecord(7));
            const ParameterPresetRecord& r = preset->getRecord(7);
            EXPECT_EQ(r.userMin, 1.0);
            EXPECT_EQ(r.userMax, 9.0);
            EXPECT_DOUBLE_EQ(r.mutationFactor, 0.3);
            EXPECT_TRUE(r.lockedForRandom);
        }
        click(dialog->resetAllButton, [&] { return p(7)->getUserMax() == 10.0; });
        for (const auto& preset : m.getPresets()) {
            const ParameterPresetRecord& r = preset->getRecord(7);
            EXPECT_EQ(r.userMin, 0.0);
            EXPECT_EQ(r.userMax, 10.0);
            EXPECT_DOUBLE_EQ(r.mutationFactor, 0.1);
            EXPECT_FALSE(r.lockedForRandom);
        }
        clickCentre(dialog->FindWindow(wxID_CANCEL));
    });
    EXPECT_EQ(code, wxID_CANCEL);
}

// Bounds the parameter refuses (both beyond one end of 0..10, however far)
// leave every preset's record with the range the parameter kept, the hard
// range here, not the typed one.
TEST_F(Properties, AllPresetsTakeTheRangeTheParameterKept) {
    m.addPreset(false, false);
    m.addPreset(false, false);
    dialog = std::make_unique<ParameterPropertiesDialog>(nullptr, m);
    const int code = runModal(*dialog, [&] {
        selectRows(dialog->list, {row(7)});
        EXPECT_TRUE(pumpUntil([&] { return dialog->applyAllButton->IsEnabled(); }));
        const struct {
            const char *low, *high;
        } cases[] = {{"20", "30"}, {"-30", "-20"}, {"1e999", "1e999"}, {"-1e999", "-1e999"}};
        int percent = 20;
        for (const auto& c : cases) {
            dialog->minField->ChangeValue(c.low);
            dialog->maxField->ChangeValue(c.high);
            dialog->mutationField->ChangeValue(std::to_string(percent));
            click(dialog->applyAllButton,
                  [&] { return std::abs(p(7)->getMutationFactor() - percent / 100.0) < 1e-12; });
            EXPECT_EQ(p(7)->getUserMin(), 0.0) << c.low;
            EXPECT_EQ(p(7)->getUserMax(), 10.0) << c.high;
            for (const auto& preset : m.getPresets()) {
                ASSERT_TRUE(preset->hasRecord(7));
                const ParameterPresetRecord& r = preset->getRecord(7);
                EXPECT_EQ(r.userMin, 0.0) << c.low << " " << c.high;
                EXPECT_EQ(r.userMax, 10.0) << c.low << " " << c.high;
                EXPECT_DOUBLE_EQ(r.mutationFactor, percent / 100.0);
            }
            percent += 10;
        }
        clickCentre(dialog->FindWindow(wxID_CANCEL));
    });
    EXPECT_EQ(code, wxID_CANCEL);
}

} // namespace parameter_dialogs_test
} // namespace kestro::test

#include "gui/dialogs/DeletePresetsDialog.h"
#include "gui/dialogs/PresetsDialog.h"
#include "gui/dialogs/PresetsDialogDropTarget.h"

namespace kestro::test {
namespace presets_dialogs_test {

using namespace gui_support;
using parameter_dialogs_test::runModal;

// A module with presets named A, B, ... (the first read-only).
class Presets : public ProbeModule {
public:
    explicit Presets(int count) {
        applyName("Presets");
        declareParameter(*this, 0, NumberDecl{.name = "Level"});
        for (int i = 0; i < count; ++i) {
            addPreset(i == 0, false);
            renamePreset(static_cast<std::uint32_t>(i), std::string(1, static_cast<char>('A' + i)));
        }
    }
    std::string names() {
        std::string out;
        for (const auto& p : getPresets())
            out += p->name + (p->readOnly ? "*" : "");
        return out;
    }
};

std::string rows(wxListCtrl* list) {
    std::string out;
    for (long row = 0; row < list->GetItemCount(); ++row)
        out += list->GetItemText(row).ToStdString() + (list->GetItemText(row, 1) == "X" ? "*" : "");
    return out;
}

// A point of the list's item area on a row: its first or its last pixel line.
wxPoint onRow(wxListCtrl* list, long row, bool low) {
    wxRect rect;
    list->GetItemRect(row, rect);
    // The item area is the list's tallest child, below the header.
    int areaTop = 0, tallest = 0;
    for (wxWindow* child : list->GetChildren())
        if (child->GetSize().y > tallest) {
            tallest = child->GetSize().y;
            areaTop = child->GetPosition().y;
        }
    const int itemTop = rect.y - areaTop;
    return wxPoint(rect.x + 10, low ? itemTop + rect.height - 2 : itemTop + 1);
}

TEST(PresetsDialog, DropsPlaceTheDraggedPresetsAtTheRowTheyFallOn) {
    struct Case {
        int presets;
        std::vector<long> dragged;
        long row;
        bool low;
        const char* order;
    };
    const Case cases[] = {
        {4, {1}, 2, false, "A*CBD"}, {4, {1}, 2, true, "A*CDB"}, {4, {3}, 1, false, "A*DBC"},
        {4, {3}, 1, true, "A*BDC"},  {5, {3, 4}, 1, false, "A*EDBC"}, {5, {0, 1}, 3, false, "CDA*BE"},
        {4, {1}, 3, true, "A*CDB"},  // the last row keeps P: the preset ends last
    };
    for (const Case& c : cases) {
        Presets m(c.presets);
        PresetsDialog dialog(nullptr, m);
        for (long row : c.dragged)
            dialog.list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        const std::string text = dialog.takeDragText();
        const wxPoint at = onRow(dialog.list, c.row, c.low);
        EXPECT_TRUE(dialog.drop(at.x, at.y, text));
        EXPECT_EQ(rows(dialog.list), c.order) << text << " on row " << c.row << (c.low ? " low" : "");
    }
    // Rows 2 and 3 holding presets 2 and 3: the drag text.
    Presets m(5);
    PresetsDialog dialog(nullptr, m);
    dialog.list->SetItemState(3, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    dialog.list->SetItemState(2, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    EXPECT_EQ(dialog.takeDragText(), "2,2-3,3-");
    EXPECT_EQ(dialog.list->GetSelectedItemCount(), 0);
    // Another program's text: a pair moves its preset; anything else, or an
    // index outside the list, changes nothing.
    const wxPoint first = onRow(dialog.list, 0, false);
    for (const char* text : {"hello", "0,9-", "0,-1-", "1,2,3-", ""})
        EXPECT_TRUE(dialog.drop(first.x, first.y, text)) << text;
    EXPECT_EQ(rows(dialog.list), "A*BCDE");
    EXPECT_TRUE(dialog.drop(first.x, first.y, "0,2-"));
    EXPECT_EQ(rows(dialog.list), "CA*BDE");
}

TEST(PresetsDialog, OKReordersOnceAndTogglesReadOnlyCancelChangesNothing) {
    Presets m(3);
    {
        PresetsDialog dialog(nullptr, m);
        const int code = runModal(dialog, [&] {
            dialog.list->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
            auto* toggle = dialog.FindWindow(PresetsDialog::kToggleId);
            clickCentre(toggle);
            EXPECT_TRUE(pumpUntil([&] { return rows(dialog.list) == "A*B*C"; })) << rows(dialog.list);
            const std::string text = dialog.takeDragText();
            const wxPoint at = onRow(dialog.list, 0, false);
            dialog.drop(at.x, at.y, text);
            clickCentre(dialog.FindWindow(wxID_CANCEL));
        });
        EXPECT_EQ(code, wxID_CANCEL);
        EXPECT_EQ(m.names(), "A*BC") << "Cancel: nothing changes";
    }
    PresetsDialog dialog(nullptr, m);
    const int code = runModal(dialog, [&] {
        // Twice on one row restores it; once on another marks it.
        dialog.list->SetItemState(2, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        dialog.toggleReadOnly();
        dialog.toggleReadOnly();
        dialog.list->SetItemState(2, 0, wxLIST_STATE_SELECTED);
        dialog.list->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        dialog.toggleReadOnly();
        const std::string text = dialog.takeDragText();
        const wxPoint at = onRow(dialog.list, 2, true);
        dialog.drop(at.x, at.y, text);
        EXPECT_EQ(rows(dialog.list), "BCA");
        keys("Return");
    });
    EXPECT_EQ(code, wxID_OK);
    EXPECT_EQ(m.names(), "BCA");
}

// The dialog's own drop target, telling where the drag last passed over.
class WatchedDropTarget : public PresetsDialogDropTarget {
public:
    using PresetsDialogDropTarget::PresetsDialogDropTarget;
    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult def) override {
        lastY.store(y);
        return PresetsDialogDropTarget::OnDragOver(x, y, def);
    }
    std::atomic<int> lastY{-1};
};

// A drag made with the mouse: pressed on a row, moved over another and
// released there goes through the toolkit's drag and drop to the list.
TEST(PresetsDialog, AMouseDragMovesTheRowWhereTheButtonIsReleased) {
    struct Case {
        long from, to;
        bool low;
        const char* order;
    };
    // From the drop() table above.
    for (const Case& c : {Case{3, 1, false, "A*DBC"}, Case{1, 2, true, "A*CDB"}}) {
        Presets m(4);
        std::atomic<bool> began{false}, dragging{false}, released{false};
        PresetsDialog dialog(nullptr, m);
        ASSERT_NE(dynamic_cast<PresetsDialogDropTarget*>(dialog.list->GetDropTarget()), nullptr);
        auto* target = new WatchedDropTarget(dialog);
        dialog.list->SetDropTarget(target);
        dialog.list->Bind(wxEVT_LIST_BEGIN_DRAG, [&](wxListEvent& e) {
            began = true;
            e.Skip();
        });
        const int code = runModal(dialog, [&] {
            wxRect from, to;
            dialog.list->GetItemRect(c.from, from);
            dialog.list->GetItemRect(c.to, to);
            const wxPoint start = onScreen(dialog.list, from.x + 10, from.y + from.height / 2);
            // The drop target's points are the item area's, below the header.
            const wxPoint area = onRow(dialog.list, c.to, c.low);
            const int areaTop = to.y + 1 - onRow(dialog.list, c.to, false).y;
            const wxPoint drop = onScreen(dialog.list, area.x, area.y + areaTop);
            // The drag's own loop runs inside the list's motion handler, so
            // the pointer is driven from another thread, each step once the
            // program has shown it saw the one before; timers run in that loop.
            using Clock = std::chrono::steady_clock;
            std::atomic<Clock::rep> releasedAt{0};
            const auto now = [] { return Clock::now().time_since_epoch().count(); };
            const Clock::rep grace = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(5)).count();
            wxTimer watch;
            watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
                dragging = began.load();
                // A drag still going long after the release is cancelled, so that the test can tell.
                const Clock::rep at = releasedAt.load();
                if (at && now() - at > grace)
                    xdo("key Escape");
            });
            watch.Start(20);
            std::thread hand([&] {
                auto move = [](int x, int y) { xdo("mousemove " + std::to_string(x) + " " + std::to_string(y)); };
                auto rest = [] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); };
                move(start.x, start.y);
                xdo("mousedown 1");
                // Small steps on the row until the drag has begun.
                for (int step = 1; !dragging.load() && step < 500; ++step) {
                    move(start.x + step % 2, start.y + (step / 2) % 3);
                    rest();
                }
                // Over the drop point until the target has reported it there.
                for (int step = 0; dragging.load() && target->lastY.load() != area.y && step < 500; ++step) {
                    move(drop.x + step % 2, drop.y);
                    rest();
                }
                xdo("mouseup 1");
                releasedAt = now();
                released = true;
            });
            EXPECT_TRUE(pumpUntil([&] { return released.load(); }, 40000));
            hand.join();
            watch.Stop();
            EXPECT_TRUE(began.load()) << "the list began a drag";
            EXPECT_EQ(target->lastY.load(), area.y) << "the drag passed over the drop point";
            EXPECT_TRUE(pumpUntil([&] { return rows(dialog.list) == c.order; }, 5000)) << rows(dialog.list);
            clickCentre(dialog.FindWindow(wxID_OK));
        });
        EXPECT_EQ(code, wxID_OK);
        EXPECT_EQ(m.names(), c.order) << "OK hands the dragged order to the module";
    }
}

TEST(DeletePresetsDialog, DeletesTheTakenRowsFromTheLargestDownOnOKOnly) {
    Presets m(5);
    {
        DeletePresetsDialog dialog(nullptr, m);
        const int code = runModal(dialog, [&] {
            dialog.list->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
            clickCentre(dialog.FindWindow(DeletePresetsDialog::kDeleteId));
            EXPECT_TRUE(pumpUntil([&] { return dialog.list->GetItemCount() == 4; }));
            keys("Escape");
        });
        EXPECT_EQ(code, wxID_CANCEL);
        EXPECT_EQ(m.names(), "A*BCDE");
    }
    DeletePresetsDialog dialog(nullptr, m);
    const int code = runModal(dialog, [&] {
        dialog.list->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        dialog.list->SetItemState(3, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        clickCentre(dialog.FindWindow(DeletePresetsDialog::kDeleteId));
        EXPECT_TRUE(pumpUntil([&] { return dialog.list->GetItemCount() == 3; }));
        EXPECT_EQ(dialog.deletedIndexes, (std::set<std::int32_t>{1, 3}));
        keys("Return");
    });
    EXPECT_EQ(code, wxID_OK);
    EXPECT_EQ(m.names(), "A*CE");
}

} // namespace presets_dialogs_test
} // namespace kestro::test
