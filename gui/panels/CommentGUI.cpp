/*
 * Edits a module's comment parameter in a multi-line text box and opens links clicked in it. Each
 * text change reaches onTextEvent, which stores the text and announces the update;
 * refreshFromModule carries changes the other way. Both directions meet in the comparison of box
 * and parameter, which ends the cycle when the texts agree.
 */
#include "gui/panels/CommentGUI.h"

#include "engine/parameters/Parameter.h"
#include "engine/util/UrlOpener.h"
#include "gui/controls/StaticText.h"
#include "gui/controls/TextBox.h"
#include "gui/skin/SkinLook.h"
#include "modules/routing/VorbelComment.h"

#include <wx/sizer.h>

namespace kestro {

namespace {
namespace comment_gui {

std::string textOf(Parameter* p) {
    std::string text;
    if (p)
        p->getValueAsString(text);
    return text;
}

} // namespace comment_gui
} // namespace

CommentGUI::CommentGUI(wxWindow* parent, VorbelComment& module, int controlId)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      module_(module),
      controlId_(controlId) {
    SkinLook::applySkinWindowBackground(this);
    Parameter* p = module_.getParameter(VorbelComment::CommentId);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(new StaticText(this, wxID_ANY, wxString::FromUTF8(p ? p->getName() : std::string())), 0,
                wxLEFT | wxTOP | wxRIGHT, 5);
    textBox_ = new TextBox(this, controlId_, wxEmptyString, wxSize(300, 190),
                           wxTE_MULTILINE | wxTE_RICH2 | wxTE_PROCESS_ENTER | wxTE_AUTO_URL);
    column->Add(textBox_, 1, wxEXPAND | wxALL, 5);
    textBox_->Bind(wxEVT_TEXT_ENTER, &CommentGUI::onTextEvent, this, controlId_);
    textBox_->Bind(EVT_TEXTBOX_COMMIT, &CommentGUI::onTextEvent, this, controlId_);
    textBox_->Bind(wxEVT_TEXT, &CommentGUI::onTextEvent, this, controlId_);
    // Bound on the panel rather than the box: link events are command events and travel up to the
    // parent.
    Bind(wxEVT_TEXT_URL, &CommentGUI::onTextURL, this, controlId_);
    const std::string text = comment_gui::textOf(p);
    // The handlers are already bound, so this raises a text event; onTextEvent finds the texts
    // equal and stops.
    if (!text.empty())
        textBox_->SetValue(wxString::FromUTF8(text));
    focusControl = textBox_;
    SetSizer(column);
    column->SetSizeHints(this);
}

void CommentGUI::onTextEvent(wxCommandEvent& event) {
    if (event.GetId() != controlId_)
        return;
    auto* box = dynamic_cast<wxTextCtrl*>(event.GetEventObject());
    if (!box)
        box = textBox_;
    // Enter is ours: one line break where the caret is (its own text event
    // sets the parameter; this run then finds the texts equal).
    if (event.GetEventType() == wxEVT_TEXT_ENTER)
        box->WriteText("\n");
    Parameter* p = module_.getParameter(VorbelComment::CommentId);
    if (!p)
        return;
    const std::string typed = box->GetValue().utf8_str().data();
    // Without this test, the text event raised by SetValue in refreshFromModule would announce
    // another update.
    if (typed == comment_gui::textOf(p))
        return;
    p->setValue(typed);
    module_.fireParameterUpdate(p, true);
}

void CommentGUI::onTextURL(wxTextUrlEvent& event) {
    // The toolkit sends this event for other mouse actions over a link as well, such as plain
    // motion; a left press is what opens it.
    if (!event.GetMouseEvent().LeftDown())
        return;
    wxWindow* owner = FindWindow(event.GetId());
    auto* box = dynamic_cast<wxTextCtrl*>(owner);
    if (!box)
        return;
    const wxString text = box->GetValue();
    const long start = event.GetURLStart();
    const long end = event.GetURLEnd();
    // The toolkit's end is the position after the link.
    wxString link;
    if (start >= 0 && static_cast<std::size_t>(start) < text.length() && end > start)
        link = text.Mid(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    openURL(link.utf8_str().data());
    event.Skip();
}

// An empty set changes nothing here, unlike in BoundBoxesPanel, where it refreshes both boxes.
void CommentGUI::refreshFromModule(const std::set<int>& changedIds) {
    if (!changedIds.count(VorbelComment::CommentId))
        return;
    // SetValue moves the caret, so its position is saved and put back, limited to the new length:
    // caret 12 in a text now 8 characters long ends at 8.
    const long caret = textBox_->GetInsertionPoint();
    textBox_->SetValue(wxString::FromUTF8(comment_gui::textOf(module_.getParameter(VorbelComment::CommentId))));
    textBox_->SetInsertionPoint(std::min(caret, textBox_->GetLastPosition()));
}

} // namespace kestro
