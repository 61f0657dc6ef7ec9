#pragma once

#include <wx/progdlg.h>

#include <string>

// The progress box of long work on the GUI thread: a title, a message, a
// gauge and always a Cancel button; it hides itself at the maximum. It
// opens centred on the screen at once; Update answers false once Cancel
// was pressed (or the box closed), and from then on every time. The owner
// creates, updates and deletes it. GUI thread.
class ProgressListenerDialog : public wxGenericProgressDialog {
public:
    // Style bits of the toolkit's progress dialog; can-abort (1) and
    // auto-hide (4) are always added.
    ProgressListenerDialog(const std::string& title, const std::string& message, int maximum, int style);
};
