/*
 * Joins a matrix module to its grid canvas and to at most two option check boxes. The options are
 * found by id, straight after the N x N cross-points, and a matrix without one gets no box for it.
 * User changes go from a box or the canvas to the parameter and on through applyParameter; changes
 * made elsewhere come back as ids in refreshFromModule, which updates the canvas's copy or the
 * box.
 */
#include "gui/panels/MatrixGUI2.h"

#include "engine/parameters/Parameter.h"
#include "gui/controls/CheckBox.h"
#include "gui/panels/MatrixCanvas2.h"
#include "gui/skin/SkinLook.h"
#include "modules/routing/Matrix2.h"

#include <wx/sizer.h>

namespace kestro {

MatrixGUI2::MatrixGUI2(wxWindow* parent, Matrix2& module, int firstId)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxSize(220, 220), wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      module_(module),
      firstOptionId_(module.getCount() * module.getCount()),
      secondOptionId_(module.getCount() * module.getCount() + 1),
      size_(module.getCount()),
      nextId_(firstId) {
    SkinLook::applySkinWindowBackground(this);
    canvas_ = new MatrixCanvas2(this, module_, size_);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(canvas_, 1, wxEXPAND | wxALL, 5);
    firstBox_ = addOption(firstOptionId_, firstControlId_);
    if (firstBox_)
        column->Add(firstBox_, 0, wxLEFT | wxALIGN_CENTER_HORIZONTAL, 5);
    secondBox_ = addOption(secondOptionId_, secondControlId_);
    if (secondBox_)
        column->Add(secondBox_, 0, wxLEFT | wxALIGN_CENTER_HORIZONTAL, 5);
    SetSizer(column);
    column->SetSizeHints(this);
}

// A control id is taken from nextId_ only when the parameter exists. Without the first option, the
// second box would get firstId, and the missing box's control id stays -1, which getParameter
// refuses to match.
CheckBox* MatrixGUI2::addOption(std::int32_t parameterId, int& controlId) {
    Parameter* p = module_.getParameter(parameterId);
    if (!p)
        return nullptr;
    controlId = nextId_++;
    auto* box = new CheckBox(this, controlId, wxString::FromUTF8(p->getName()));
    bool on = false;
    p->getValue(on);
    box->SetValue(on);
    box->listener = this;
    box->Bind(wxEVT_CHECKBOX, &MatrixGUI2::onCheckBox, this, controlId);
    return box;
}

Parameter* MatrixGUI2::getParameter(int controlId) {
    if (controlId == firstControlId_ && firstControlId_ >= 0)
        return module_.getParameter(firstOptionId_);
    if (controlId == secondControlId_ && secondControlId_ >= 0)
        return module_.getParameter(secondOptionId_);
    return nullptr;
}

void MatrixGUI2::onCheckBox(wxCommandEvent& event) {
    CheckBox* box = event.GetId() == firstControlId_    ? firstBox_
                    : event.GetId() == secondControlId_ ? secondBox_
                                                        : nullptr;
    Parameter* p = box ? getParameter(event.GetId()) : nullptr;
    if (!p)
        return;
    p->setValue(box->GetValue());
    applyParameter(&module_, p);
}

void MatrixGUI2::refreshFromModule(const std::set<int>& changedIds) {
    bool repaint = false;
    for (int id : changedIds) {
        if (id >= 0 && id < size_ * size_) {
            // readCell stands first so that it runs for each cross-point id. Placed after repaint,
            // it would be skipped by || once one cell had changed, leaving the later copies stale.
            repaint = canvas_->readCell(id) || repaint;
            continue;
        }
        CheckBox* box = id == firstOptionId_ ? firstBox_ : id == secondOptionId_ ? secondBox_ : nullptr;
        Parameter* p = box ? module_.getParameter(id) : nullptr;
        bool on = false;
        if (p && p->getValue(on))
            box->SetValue(on);
    }
    if (repaint)
        canvas_->Refresh();
}

bool MatrixGUI2::executeCommand(const std::string& command, const std::string&) {
    static const std::string prefix = "MATRIXGUI_";
    // The prefix test must come first: once it holds, the command is at least that long, and
    // substr cannot throw for a start past the end.
    if (command.compare(0, prefix.size(), prefix) != 0 || command.substr(prefix.size()) != "IONames_Refresh")
        return false;
    canvas_->buildLabels();
    canvas_->Refresh();
    return true;
}

} // namespace kestro
