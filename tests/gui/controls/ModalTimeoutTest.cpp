// The dialog tests' hang guard: it ends a modal run that hangs, and once
// its scope has gone it fires no more. A guard left running (a one-shot
// timer holding a reference to a dialog on the test's stack) fired 20 s
// later in whatever test ran the loop then, on the dialog's freed memory,
// and crashed the program when the tests ran in one process.

#include "tests/gui/controls/GuiTestSupport.h"
#include "tests/gui/controls/ModalTimeout.h"

namespace kestro::test {
namespace modal_timeout_test {

using namespace gui_support;

// Counts the guard's questions.
class WatchedDialog : public wxDialog {
public:
    WatchedDialog() : wxDialog(nullptr, wxID_ANY, "watched") {}
    bool IsModal() const override {
        ++asked;
        return wxDialog::IsModal();
    }
    mutable int asked = 0;
};

TEST(ModalTimeout, EndsARunThatHangsAsMinusOne) {
    WatchedDialog dialog;
    const ModalTimeout hung(dialog, 300);
    EXPECT_EQ(dialog.ShowModal(), -1);
}

TEST(ModalTimeout, FiresNoMoreOnceItsScopeHasGone) {
    WatchedDialog dialog;
    {
        const ModalTimeout hung(dialog, 100);
    }
    pump(400);
    EXPECT_EQ(dialog.asked, 0);
}

} // namespace modal_timeout_test
} // namespace kestro::test
