// The polyphony dialog on a display: its defaults, the retrigger box that
// only a single voice enables, and the three ways out.

#include "gui/controls/CheckBox.h"
#include "gui/controls/Choice.h"
#include "gui/controls/KButton.h"
#include "gui/mainwindow/PolyphonyConfigDialog.h"
#include "tests/gui/controls/GuiTestSupport.h"
#include "tests/gui/controls/ModalTimeout.h"

#include <wx/spinctrl.h>

namespace kestro::test::polyphony_dialog_test {

using gui_support::after;
using gui_support::clickCentre;
using gui_support::pump;

// The code a modal run ends with when the button with id is clicked.
int endWithClickOn(int id) {
    PolyphonyConfigDialog dialog(nullptr, nullptr);
    // Scheduled before ShowModal, which blocks until the dialog ends; the click comes 400 ms
    // later, inside the modal loop.
    after(400, [&] {
        if (wxWindow* button = wxWindow::FindWindowById(id, &dialog))
            clickCentre(button);
    });
    // Declared after the dialog, so it is destroyed first and does not outlive the dialog it was
    // given.
    const gui_support::ModalTimeout hung(dialog, 5000);
    return dialog.ShowModal();
}

TEST(PolyphonyDialog, APlainGroupGetsTheDefaults) {
    PolyphonyConfigDialog dialog(nullptr, nullptr);
    EXPECT_EQ(dialog.GetTitle(), "Polyphonic Adapter");
    EXPECT_EQ(dialog.voices(), 12);
    EXPECT_EQ(dialog.noteProtection(), 0);
    EXPECT_EQ(dialog.stealingPriority(), 0);
    EXPECT_FALSE(dialog.retrigger());
    EXPECT_FALSE(dialog.retriggerCheck->IsEnabled());
    EXPECT_EQ(dialog.noteProtectionChoice->GetCount(), 4u);
    // Indices start at 0, so with four entries index 3 is the last one.
    EXPECT_EQ(dialog.noteProtectionChoice->GetString(3), "Highest");
    EXPECT_EQ(dialog.stealingPriorityChoice->GetCount(), 5u);
    EXPECT_EQ(dialog.stealingPriorityChoice->GetString(2), "Closest to new");
    wxWindow* unpoly = wxWindow::FindWindowById(PolyphonyConfigDialog::kUnPolyphonize, &dialog);
    ASSERT_NE(unpoly, nullptr);
    EXPECT_FALSE(unpoly->IsEnabled());
    EXPECT_GE(dialog.GetPosition().y, 50);
}

TEST(PolyphonyDialog, OnlyASingleVoiceEnablesRetriggerAndKeepsItsTick) {
    PolyphonyConfigDialog dialog(nullptr, nullptr);
    // Setting a wxSpinCtrl from code sends no event, so a hand-made one follows, as a user's edit
    // would cause; the dialog updates the retrigger box in response to it.
    const auto change = [&](int value) {
        dialog.voicesSpin->SetValue(value);
        wxSpinEvent event(wxEVT_SPINCTRL, PolyphonyConfigDialog::kVoicesId);
        event.SetPosition(value);
        dialog.GetEventHandler()->ProcessEvent(event);
    };
    change(4);
    EXPECT_FALSE(dialog.retriggerCheck->IsEnabled());
    change(1);
    EXPECT_TRUE(dialog.retriggerCheck->IsEnabled());
    dialog.retriggerCheck->SetValue(true);
    change(4);
    EXPECT_FALSE(dialog.retriggerCheck->IsEnabled());
    // The box was ticked at 1 voice; going back to 4 disables it, but retrigger() still reports
    // the tick.
    EXPECT_TRUE(dialog.retrigger());
    // The spin control keeps the count inside 1..128.
    dialog.voicesSpin->SetValue(500);
    EXPECT_EQ(dialog.voices(), 128);
}

TEST(PolyphonyDialog, ButtonsEndTheRunWithTheirCodes) {
    // Each call makes its own dialog. With null arguments the un-polyphonize button is disabled,
    // as the first test checks, so only OK and Cancel are clicked here.
    EXPECT_EQ(endWithClickOn(wxID_OK), wxID_OK);
    EXPECT_EQ(endWithClickOn(wxID_CANCEL), wxID_CANCEL);
}

} // namespace kestro::test::polyphony_dialog_test
