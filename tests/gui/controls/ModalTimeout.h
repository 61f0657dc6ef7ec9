#pragma once

// Ends a dialog's modal run (as -1) that still runs ms milliseconds from
// now, so a hung run fails its test instead of hanging the program. It
// stops with its scope: declared after the dialog it goes first, and never
// fires on a dialog that has gone. A free-running timer would, in whatever
// test runs the loop by then, on memory the dialog no longer holds.

#include <wx/dialog.h>
#include <wx/timer.h>

namespace kestro::test::gui_support {

class ModalTimeout {
public:
    ModalTimeout(wxDialog& dialog, int ms) : dialog_(dialog) {
        timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            if (dialog_.IsModal())
                dialog_.EndModal(-1);
        });
        timer_.StartOnce(ms);
    }
    ModalTimeout(const ModalTimeout&) = delete;
    ModalTimeout& operator=(const ModalTimeout&) = delete;

private:
    wxDialog& dialog_;
    wxTimer timer_;  // its destructor stops it
};

} // namespace kestro::test::gui_support
