/*
 * Builds the window around an empty notebook, fixes its size, then fills it with pages and keeps a
 * list of them. A click on Apply walks that list, lets each page write its own fields, and closes
 * the dialog; Cancel closes it without calling any page. The pages therefore hold all pending
 * edits, and the dialog only needs to know whether something changed.
 */
#include "gui/prefs/PrefDialog.h"

#include "engine/config/Config.h"
#include "engine/instance/VorbelInstance.h"
#include "gui/controls/KButton.h"
#include "gui/prefs/AUPane.h"
#include "gui/prefs/DSPPane.h"
#include "gui/prefs/DiskIOPane.h"
#include "gui/prefs/MIDIPane.h"
#include "gui/prefs/RewirePane.h"
#include "gui/prefs/UIPane.h"
#include "gui/prefs/VSTPane.h"
#include "gui/skin/SkinLook.h"
#include "platform/log/TraceLog.h"

#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>

namespace kestro {

// KButton clicks arrive as menu commands with the button's id.
wxBEGIN_EVENT_TABLE(PrefDialog, ModalDialog)
    EVT_MENU(wxID_OK, PrefDialog::onApply)
    EVT_MENU(wxID_CANCEL, PrefDialog::onCancel)
wxEND_EVENT_TABLE()

PrefDialog::PrefDialog(wxWindow* parent, VorbelInstance* instance, Patchbay* view)
    : ModalDialog(parent, _("Preferences"), wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
    auto* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
    SkinLook::applySkinWindowBackground(panel);

    notebook = new wxNotebook(panel, kNotebookId, wxDefaultPosition, wxSize(550, 375), 0, "notebook");
    notebook->SetFont(*wxSMALL_FONT);
    auto* notebookSizer = new wxBoxSizer(wxVERTICAL);
    notebookSizer->Add(notebook, 1, wxEXPAND | wxALL, 5);
    // A floor for the notebook's area, which feeds into the minimum size taken from top below.
    notebookSizer->SetMinSize(500, 350);

    auto* cancel = new KButton(panel, wxID_CANCEL, _("Cancel"));
    auto* applyButton = new KButton(panel, wxID_OK, _("Apply"));
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(cancel, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    buttons->Add(applyButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(notebookSizer, 1, wxEXPAND | wxALL, 5);
    top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 5);
    panel->SetSizer(top);

    // Sized before any page exists: the notebook, not the pages, sets the
    // size, and the dialog may grow but not shrink below it.
    const wxSize needed = top->GetMinSize();
    SetMinClientSize(needed);
    SetClientSize(needed);
    // The dialog itself is given no sizer here, so the panel that fills it is sized by hand.
    panel->SetSize(top->ComputeFittingClientSize(panel));
    CentreOnParent(wxBOTH);
    keepBelowMenuStrip();

    // Fetched once for the DSP page, and null when there is no instance.
    DSPInfo* info = instance ? instance->getDSPInfo() : nullptr;
    // The order of these calls is both the order of the tabs and the order in which apply visits
    // the pages.
    addPane(new UIPane(notebook, view));
    addPane(new VSTPane(notebook));
    addPane(new AUPane(notebook));
    addPane(new RewirePane(notebook));
    addPane(new DiskIOPane(notebook));
    addPane(new DSPPane(notebook, info, instance));
    addPane(new MIDIPane(notebook, instance));
}

void PrefDialog::addPane(PrefPane* pane) {
    // The page must have been created as a child of the notebook, which then destroys it. The
    // panes list holds plain pointers and owns nothing.
    notebook->AddPage(pane, pane->title, false);
    panes.push_back(pane);
}

void PrefDialog::apply() {
    bool changed = false;
    // The page's apply is called before changed is looked at, so one changed page does not keep
    // the later ones from being written.
    for (PrefPane* pane : panes)
        changed = pane->apply() || changed;
    if (changed) {
        TraceLog::info("Preferences.apply change detected");
        flushConfig();
    }
    EndModal(wxID_OK);
}

void PrefDialog::onApply(wxCommandEvent&) { apply(); }

void PrefDialog::onCancel(wxCommandEvent&) { EndModal(wxID_CANCEL); }

} // namespace kestro
