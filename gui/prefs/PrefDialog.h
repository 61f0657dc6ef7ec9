#pragma once

#include "gui/dialogs/ModalDialog.h"

#include <vector>

class wxNotebook;
class wxPanel;

namespace kestro {

class Patchbay;
class PrefPane;
class VorbelInstance;

// The Preferences dialog: a notebook of pages and the Cancel and Apply
// buttons. Nothing is written while it is open; Apply writes the changed
// fields page by page, flushes the store once when anything changed and
// ends the dialog with wxID_OK. GUI thread, run modally by its builder.
class PrefDialog : public ModalDialog {
public:
    static constexpr int kNotebookId = 10000;

    // The whole dialog with its seven pages. instance and view may be null
    // (no DSP reset, no event, no patchbay to update).
    PrefDialog(wxWindow* parent, VorbelInstance* instance, Patchbay* view);

    // Appends a page as the last tab, not selected.
    void addPane(PrefPane* pane);
    void apply();

    std::vector<PrefPane*> panes;
    wxNotebook* notebook = nullptr;

private:
    void onApply(wxCommandEvent& event);
    void onCancel(wxCommandEvent& event);

    wxDECLARE_EVENT_TABLE();
};

} // namespace kestro
