/*
 * Asks for the two ends of a ramp, their values and the curve between them. OK passes the texts of
 * the controls to readFields, which stores the numbers in members and returns the code that closes
 * the dialog. An entry that is refused closes it just as Cancel does, so the caller may use the
 * members only after wxID_OK.
 */
#include "gui/panels/GraphGUIParamsDialog.h"

#include "engine/util/StringUtils.h"
#include "gui/controls/Choice.h"
#include "gui/controls/KButton.h"
#include "gui/controls/StaticText.h"
#include "gui/controls/TextBox.h"
#include "gui/skin/SkinLook.h"

#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace kestro {

namespace {
namespace graph_params_dialog {

// A whole base-10 integer in int range.
bool wholeInt(const std::string& text, int& out) {
    // strtol turns an empty text into 0 without an error, so it has to be refused beforehand.
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // Where long is wider than int, strtol reports no error for 3000000000, so the int limits are
    // tested as well.
    if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX)
        return false;
    out = static_cast<int>(v);
    return true;
}

} // namespace graph_params_dialog
} // namespace

GraphGUIParamsDialog::GraphGUIParamsDialog(wxWindow* parent, int count)
    : ModalDialog(parent, _("Graph Settings"), wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX), pointCount(count) {
    auto* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel");
    SkinLook::applySkinWindowBackground(panel);
    auto* grid = new wxFlexGridSizer(4, 5, 5);
    auto label = [&](const wxString& text) { grid->Add(new StaticText(panel, wxID_ANY, text), 0, wxALIGN_CENTRE_VERTICAL); };
    auto box = [&](const wxString& text) {
        auto* t = new TextBox(panel, wxID_ANY, text, wxSize(90, -1), 0);
        grid->Add(t, 0, wxEXPAND);
        return t;
    };
    label(_("Start Point "));
    startPointBox = box("0");
    label(_("Value "));
    startValueBox = box("-1.0");
    label(_("End Point "));
    // The defaults describe a straight rise over the whole table; with a count of 128 the end
    // point is 127.
    endPointBox = box(wxString::Format("%d", pointCount - 1));
    label(_("Value "));
    endValueBox = box("1.0");
    label(_("Function "));
    // The order must match graph_fill::Function, because the selected index is handed on as the
    // function.
    const wxString functions[] = {"linear", "exponential", "log10"};
    functionChoice = new Choice(panel, wxID_ANY, wxDefaultSize, 3, functions);
    functionChoice->SetSelection(0);
    grid->Add(functionChoice, 0, wxEXPAND);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new KButton(panel, wxID_CANCEL, _("Cancel")), 0, wxALIGN_CENTRE | wxALL, 5);
    buttons->Add(new KButton(panel, wxID_OK, _("OK")), 0, wxALIGN_CENTRE | wxALL, 5);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(grid, 0, wxALL, 5);
    column->Add(buttons, 0, wxALIGN_CENTRE | wxALL, 5);
    panel->SetSizer(column);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(panel, 1, wxEXPAND);
    SetSizerAndFit(outer);
    CentreOnParent();
    keepBelowMenuStrip();
    // The handlers sit on the dialog: command events rise from the buttons through the panel to
    // it.
    Bind(wxEVT_COMMAND_MENU_SELECTED, &GraphGUIParamsDialog::onOK, this, wxID_OK);
    Bind(wxEVT_COMMAND_MENU_SELECTED, &GraphGUIParamsDialog::onCancel, this, wxID_CANCEL);
}

// Fills the members even when it refuses, so after wxID_CANCEL they can hold a mix of new and old
// numbers. A start point above the end point is accepted.
int GraphGUIParamsDialog::readFields(const std::string& start, const std::string& startText, const std::string& end,
                                     const std::string& endText, int function) {
    using namespace graph_params_dialog;
    // A text that is no number refuses the dialog as much as one out of range.
    const bool parsed = wholeInt(start, startPoint) & wholeInt(end, endPoint) &
                        KStringToDouble(startText.c_str(), startValue) & KStringToDouble(endText.c_str(), endValue);
    fillFunction = function;
    auto inTable = [&](int p) { return p >= 0 && p < pointCount; };
    // NaN fails both comparisons and is therefore refused too.
    auto inRange = [](double v) { return v >= -1.0 && v <= 1.0; };
    if (!parsed || !inTable(startPoint) || !inTable(endPoint) || !inRange(startValue) || !inRange(endValue))
        return wxID_CANCEL;
    return wxID_OK;
}

void GraphGUIParamsDialog::onOK(wxCommandEvent&) {
    EndModal(readFields(startPointBox->GetValue().ToStdString(), startValueBox->GetValue().ToStdString(),
                        endPointBox->GetValue().ToStdString(), endValueBox->GetValue().ToStdString(),
                        functionChoice->GetSelection()));
}

void GraphGUIParamsDialog::onCancel(wxCommandEvent&) { EndModal(wxID_CANCEL); }

} // namespace kestro
