// Modal dialogs driven by real keys: Return, keypad Enter, Escape and
// Ctrl+. (with a skinned Cancel button), the rename dialog's selection, and
// the value dialogs' formatting and parsing tables.

#include "gui/controls/KButton.h"
#include "gui/dialogs/RenameDialog.h"
#include "gui/dialogs/SelectedTextEntryDialog.h"
#include "gui/dialogs/SingleChoiceDialog.h"
#include "tests/gui/controls/GuiTestSupport.h"

#include <wx/sizer.h>

#include <cmath>

namespace kestro::test {
namespace dialog_test {

using namespace gui_support;

// Types keys into the dialog that is shown by the time the timer fires.
void typeInto(wxDialog* dialog, const std::string& names) {
    // ShowModal blocks its caller, so the keys are scheduled before it and sent from inside the
    // modal loop. The names are captured by copy because this function has returned by then; the
    // dialog is captured as a pointer and must still exist when the timer fires.
    after(500, [dialog, names] {
        focus(dialog);
        keys(names);
    });
}

TEST(Dialogs, ReturnAndKeypadEnterConfirmWithTheText) {
    for (const char* key : {"Return", "KP_Enter"}) {
        SCOPED_TRACE(key);
        TextEntryDialog dialog(nullptr, "Prompt", "Caption", "old");
        // Ctrl+A selects "old" first, so the typed letters replace it instead of being added to
        // it.
        typeInto(&dialog, std::string("ctrl+a n e w ") + key);
        EXPECT_EQ(dialog.ShowModal(), wxID_OK);
        EXPECT_EQ(dialog.value, "new");
    }
}

TEST(Dialogs, EmptyTextIsConfirmedAsEmpty) {
    TextEntryDialog dialog(nullptr, "Prompt", "Caption", "old");
    typeInto(&dialog, "ctrl+a BackSpace Return");
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    EXPECT_EQ(dialog.value, "");
}

TEST(Dialogs, EscapeCancelsAndKeepsTheValue) {
    TextEntryDialog dialog(nullptr, "Prompt", "Caption", "old");
    // The x changes the field before Escape, so an unchanged value shows that edited text is not
    // taken over on cancel.
    typeInto(&dialog, "x Escape");
    EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
    EXPECT_EQ(dialog.value, "old");
}

TEST(Dialogs, CtrlPeriodCancelsWithANativeButton) {
    TextEntryDialog dialog(nullptr, "Prompt", "Caption", "old");
    typeInto(&dialog, "ctrl+period");
    EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
}

// A dialog whose Cancel is a skinned button: Escape and Ctrl+. click it.
TEST(Dialogs, EscapeAndCtrlPeriodClickASkinnedCancel) {
    for (const char* key : {"Escape", "ctrl+period"}) {
        SCOPED_TRACE(key);
        ModalDialog dialog(nullptr, "Skinned", wxDEFAULT_DIALOG_STYLE);
        auto* sizer = new wxBoxSizer(wxHORIZONTAL);
        auto* cancel = new KButton(&dialog, wxID_CANCEL, "Cancel");
        auto* ok = new KButton(&dialog, wxID_OK, "OK");
        sizer->Add(cancel, 0, wxALL, 10);
        sizer->Add(ok, 0, wxALL, 10);
        dialog.SetSizerAndFit(sizer);
        // The result wxID_CANCEL alone would not tell how the dialog was closed. Counting commands
        // whose source is the Cancel button shows that the key went through that button, exactly
        // once.
        int cancelClicks = 0;
        dialog.Bind(wxEVT_COMMAND_MENU_SELECTED, [&](wxCommandEvent& e) {
            if (e.GetId() == wxID_CANCEL && e.GetEventObject() == cancel)
                ++cancelClicks;
            // This handler ends the modal loop with the id of the button, which is the value
            // ShowModal returns below.
            dialog.EndModal(e.GetId());
        });
        typeInto(&dialog, key);
        EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
        EXPECT_EQ(cancelClicks, 1);
    }
}

TEST(Dialogs, MultipleFieldsComeBackInOrder) {
    MultipleTextEntryDialog dialog(nullptr, "Reposition Point", {"x", "y"}, {"1", "2"});
    EXPECT_EQ(dialog.selectIndex, -1);
    ASSERT_EQ(dialog.textCtrls.size(), 2u);
    // Field ids run upwards from kFieldId in field order, so the second field has kFieldId + 1.
    EXPECT_EQ(dialog.textCtrls[1]->GetId(), TextEntryDialog::kFieldId + 1);
    // The first field has the focus with its text selected.
    typeInto(&dialog, "3 Tab ctrl+a 4 Return");
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    EXPECT_EQ(dialog.values, (std::vector<wxString>{"3", "4"}));
}

TEST(Dialogs, RenameSelectsTheWholeNameSoTypingReplacesIt) {
    RenameDialog dialog(nullptr, "Oscillator");
    EXPECT_EQ(dialog.GetTitle(), "Rename");
    // No Ctrl+A here: unless the dialog itself selects the whole name, part of "Oscillator" would
    // remain around the typed letters.
    typeInto(&dialog, "L F O Return");
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    EXPECT_EQ(dialog.value, "LFO");
}

TEST(Dialogs, NumberDialogsParseOnReturn) {
    SelectedDoubleEntryDialog number("Gain", "Change value", 0.5);
    // The comma is typed as the decimal separator and must give 1.5.
    typeInto(&number, "1 comma 5 Return");
    EXPECT_EQ(number.ShowModal(), wxID_OK);
    EXPECT_DOUBLE_EQ(number.value, 1.5);

    SelectedIntegerEntryDialog count("Add Presets", "Number of presets");
    EXPECT_EQ(count.textCtrl->GetValue(), "16");
    // Text with an x in it is not a number: Return still confirms, and the value stays at the
    // default 16.
    typeInto(&count, "x Return");
    EXPECT_EQ(count.ShowModal(), wxID_OK);
    EXPECT_EQ(count.value, 16);
}

TEST(Dialogs, DoubleTextAndParsingTables) {
    // Zero has its own short form and 0.5 gets six decimals, while very large and very small
    // values switch to an exponent with sixteen decimals; 2 to the power of -22 is about 2.38e-07.
    const struct {
        double value;
        const char* text;
    } shown[] = {{0.0, "0.0"}, {0.5, "0.500000"}, {2e12, "2.0000000000000000e+12"}, // the shared number text writes large whole values so
                 {1e12 + 0.5, "1.0000000000005000e+12"}, {std::ldexp(1.0, -22), "2.3841857910156250e-07"}};
    for (const auto& c : shown)
        EXPECT_EQ(SelectedDoubleEntryDialog::format(c.value), c.text) << c.value;

    const struct {
        const char* text;
        bool ok;
        double value;
    } typed[] = {{"1,5", true, 1.5}, {"1.5e2", true, 150}, {"abc", false, 0}, {"", false, 0}, {"12 ", false, 0}};
    for (const auto& c : typed) {
        // Starts at -1, which no row expects as a result, so a failed parse that wrote to its
        // output would show.
        double value = -1;
        EXPECT_EQ(SelectedDoubleEntryDialog::parse(c.text, value), c.ok) << c.text;
        EXPECT_DOUBLE_EQ(value, c.ok ? c.value : -1) << c.text;
    }

    // Leading blanks and a plus sign are accepted, trailing characters are not. 3000000000 is well
    // formed but above the 32-bit maximum of 2147483647, so it must fail rather than wrap round.
    const struct {
        const char* text;
        bool ok;
        std::int32_t value;
    } counts[] = {{" 12", true, 12}, {"+12", true, 12}, {"-3", true, -3}, {"12 ", false, 0},
                  {"12a", false, 0}, {"", false, 0}, {"99999999999999999999", false, 0}, {"3000000000", false, 0}};
    for (const auto& c : counts) {
        std::int32_t value = 16;
        EXPECT_EQ(SelectedIntegerEntryDialog::parse(c.text, value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : 16) << c.text;
    }
}

TEST(Dialogs, SingleChoiceDoubleClickAndEmptyList) {
    SingleChoiceDialog empty(nullptr, "Title", "Message", {});
    typeInto(&empty, "Return");
    EXPECT_EQ(empty.ShowModal(), wxID_OK);
    // With no entries there is nothing to select, so confirming returns OK with index -1.
    EXPECT_EQ(empty.selection, -1);
    EXPECT_GE(empty.GetPosition().y, 50);

    SingleChoiceDialog list(nullptr, "Title", "Message", {"a", "b", "c"});
    after(500, [&list] {
        const wxRect row = list.listBox->GetScreenRect();
        // The second entry: a row of the list's item height down.
        const int itemHeight = list.listBox->GetCharHeight() + 8;
        // One and a half item heights below the top is the middle of the second row: with a height
        // of 24 that is 36 pixels down. The double click alone must select index 1 and confirm, as
        // no key follows.
        xdo("mousemove " + std::to_string(row.x + 20) + " " + std::to_string(row.y + itemHeight + itemHeight / 2) +
            " click --repeat 2 --delay 60 1");
        pump(200);
    });
    EXPECT_EQ(list.ShowModal(), wxID_OK);
    EXPECT_EQ(list.selection, 1);
}

} // namespace dialog_test
} // namespace kestro::test
