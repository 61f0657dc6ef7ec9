/*
 * Runs an envelope module's row of controls and the separate curve editor window that it opens on
 * demand. Button and check box events meet in onCommand, while changes on the module's side arrive
 * through refreshFromModule and titleChanged. editor_ ties the two windows together: it is null
 * while no editor is open, so openEditor creates one at most, and both closeEditor and
 * curveEditorClosed clear it.
 */
#include "gui/panels/EnvelopeGUI.h"

#include "engine/parameters/Parameter.h"
#include "gui/controls/CheckBox.h"
#include "gui/controls/KButton.h"
#include "gui/views/CurveViewFrame.h"
#include "modules/envelopes/Envelope.h"

#include <wx/frame.h>
#include <wx/intl.h>
#include <wx/sizer.h>

namespace kestro {

// A basic envelope has its option in parameter 0, others in parameter 1. The id is settled once
// here and then used for reading, writing and refreshing.
EnvelopeGUI::EnvelopeGUI(wxWindow* parent, Envelope& envelope, int firstId)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel"),
      envelope_(envelope),
      firstId_(firstId),
      optionId_(envelope.isBasic() ? 0 : 1),
      title_(envelope.getName()) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    auto* button = new KButton(this, firstId_, _("Edit Envelope"));
    row->Add(button, 0, wxALIGN_CENTRE_VERTICAL | wxLEFT | wxTOP, 5);
    slide_ = new CheckBox(this, firstId_ + 1, _("Slide Mode"));
    row->Add(slide_, 0, wxALIGN_CENTRE_VERTICAL | wxLEFT, 5);
    Parameter* option = envelope_.getParameter(optionId_);
    option_ = new CheckBox(this, firstId_ + 2, wxString::FromUTF8(option ? option->getName() : std::string()));
    bool on = false;
    // Without the parameter the box stays, unticked and with an empty label.
    if (option)
        option->getValue(on);
    option_->SetValue(on);
    row->Add(option_, 0, wxALIGN_CENTRE_VERTICAL | wxLEFT, 5);
    SetSizerAndFit(row);
    Bind(wxEVT_COMMAND_MENU_SELECTED, &EnvelopeGUI::onCommand, this);
    Bind(wxEVT_CHECKBOX, &EnvelopeGUI::onCommand, this);
}

EnvelopeGUI::~EnvelopeGUI() { closeEditor(); }

// The frame goes on a later idle tick: its view must not reach the module,
// nor this panel, in between.
void EnvelopeGUI::closeEditor() {
    if (CurveViewFrame* editor = editor_) {
        // Cleared first, so a second call, such as the destructor's after moduleGoing, finds
        // nothing to close.
        editor_ = nullptr;
        editor->view()->detach();
        editor->Destroy();
    }
}

void EnvelopeGUI::openEditor() {
    if (!editor_) {
        editor_ = new CurveViewFrame(GetParent(), &envelope_, envelope_.getContext(), this, title_);
        editor_->Show();
    }
    editor_->Raise();
}

void EnvelopeGUI::onCommand(wxCommandEvent& event) {
    const int id = event.GetId();
    // The event type is tested along with the id, so an event of another kind that carries one of
    // these ids is still passed on by Skip.
    if (id == firstId_ && event.GetEventType() == wxEVT_COMMAND_MENU_SELECTED) {
        openEditor();
    } else if (id == firstId_ + 1 && event.GetEventType() == wxEVT_CHECKBOX) {
        envelope_.setSlideMode(slide_->GetValue() ? 1 : 0);
    } else if (id == firstId_ + 2 && event.GetEventType() == wxEVT_CHECKBOX) {
        if (Parameter* p = envelope_.getParameter(optionId_)) {
            p->setValue(option_->GetValue());
            applyParameter(&envelope_, p);
        }
    } else {
        event.Skip();
    }
}

void EnvelopeGUI::refreshFromModule(const std::set<int>& changedIds) {
    if (!changedIds.count(optionId_))
        return;
    bool on = false;
    if (Parameter* p = envelope_.getParameter(optionId_))
        p->getValue(on);
    option_->SetValue(on);
}

void EnvelopeGUI::titleChanged(const std::string& title) {
    // Kept even with no editor open, so that one opened later starts with the latest name.
    title_ = title;
    if (editor_)
        editor_->SetTitle(wxString::FromUTF8(title));
}

} // namespace kestro
