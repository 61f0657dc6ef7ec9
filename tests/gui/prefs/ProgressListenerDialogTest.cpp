// The progress box: Cancel and auto-hide whatever style it is given, and
// every update after Cancel answering false; the media pool's long loads
// stopped through it.

#include "gui/dialogs/ProgressListenerDialog.h"
#include "gui/media/MediaLoadProgress.h"
#include "tests/gui/controls/GuiTestSupport.h"

#include <wx/button.h>

namespace kestro::test::progress_dialog_test {

using namespace gui_support;

TEST(ProgressListenerDialog, StyleZeroStillShowsCancelAndHidesAtItsMaximum) {
    auto* box = new ProgressListenerDialog("Working", "Processing: ", 10, 0);
    pump(100);
    EXPECT_TRUE(box->IsShown());
    EXPECT_EQ(box->GetTitle(), "Working");
    wxWindow* cancel = wxWindow::FindWindowById(wxID_CANCEL, box);
    ASSERT_NE(cancel, nullptr);
    EXPECT_TRUE(cancel->IsShown());
    EXPECT_TRUE(box->Update(5, "Processing: a"));
    EXPECT_TRUE(box->IsShown());
    EXPECT_TRUE(box->Update(10, wxString()));
    pump(50);
    EXPECT_FALSE(box->IsShown());
    delete box;
}

TEST(ProgressListenerDialog, AfterCancelEveryUpdateAnswersFalse) {
    auto* box = new ProgressListenerDialog("Working", "path", 100, 0);
    pump(200);
    EXPECT_TRUE(box->Update(1, wxString()));
    wxWindow* cancel = wxWindow::FindWindowById(wxID_CANCEL, box);
    ASSERT_NE(cancel, nullptr);
    // A person's click, handled by the box's own yield in the next update.
    clickCentre(cancel);
    bool answered = true;
    for (int i = 0; i < 50 && answered; ++i) {
        answered = box->Update(2 + i, wxString());
        pump(20);
    }
    EXPECT_FALSE(answered);
    for (int value : {60, 70, 100})
        EXPECT_FALSE(box->Update(value, wxString())) << value;
    delete box;
}

TEST(ProgressListenerDialog, TheMediaPoolsBoxStopsALoadWhenCancelled) {
    // GUI thread: a box, stopped by its Cancel button.
    auto progress = MediaLoadProgress::instance().make("/media/long.wav", 1000000);
    ASSERT_NE(progress, nullptr);
    pump(200);
    EXPECT_TRUE(progress->update(32768));
    wxWindow* box = wxWindow::FindWindowByLabel("MediaPool loading...");
    ASSERT_NE(box, nullptr);
    wxWindow* cancel = wxWindow::FindWindowById(wxID_CANCEL, box);
    ASSERT_NE(cancel, nullptr);
    clickCentre(cancel);
    bool answered = true;
    for (int i = 0; i < 50 && answered; ++i) {
        answered = progress->update(65536 + i);
        pump(20);
    }
    EXPECT_FALSE(answered);
    progress.reset();
    pump(50);
    EXPECT_EQ(wxWindow::FindWindowByLabel("MediaPool loading..."), nullptr);
}

} // namespace kestro::test::progress_dialog_test
