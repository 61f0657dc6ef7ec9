/*
 * Sets the pad above a check box for the origin and keeps both in step with the module. A click on
 * the box goes through onOriginChecked, which rewrites the parameters and then the pad; changes
 * made elsewhere arrive through refreshFromModule, which updates the box and the pad from the
 * parameters.
 */
#include "gui/panels/XYGUI.h"

#include "engine/parameters/Parameter.h"
#include "gui/controls/CheckBox.h"
#include "gui/panels/XYCanvas.h"
#include "gui/skin/SkinLook.h"
#include "modules/control/XY.h"

#include <wx/sizer.h>

namespace kestro {

XYGUI::XYGUI(wxWindow* parent, XY& module, wxFrame* statusFrame, int firstId)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxSize(300, 300), wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      module_(module), originId_(firstId) {
    SkinLook::applySkinWindowBackground(this);
    auto* grid = new wxFlexGridSizer(1, 5, 5);
    grid->SetFlexibleDirection(wxBOTH);
    canvas_ = new XYCanvas(this, module, statusFrame);
    grid->Add(canvas_);
    Parameter* originParameter = module.getParameter(XY::OriginId);
    origin_ = new CheckBox(this, firstId,
                           wxString::FromUTF8(originParameter ? originParameter->getName() : std::string()));
    bool origin = false;
    if (originParameter)
        originParameter->getValue(origin);
    origin_->SetValue(origin);
    grid->Add(origin_, 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxLEFT, 5);
    origin_->Bind(wxEVT_CHECKBOX, &XYGUI::onOriginChecked, this, firstId);
    SetSizer(grid);
    SetSize(grid->GetMinSize());
}

void XYGUI::onOriginChecked(wxCommandEvent& event) {
    Parameter* origin = module_.getParameter(XY::OriginId);
    Parameter* y = module_.getParameter(XY::YId);
    if (!origin)
        return;
    const bool bottomLeft = event.IsChecked();
    origin->setValue(bottomLeft);
    // The point stays where it is: "Y" is measured from the other corner now.
    if (y) {
        // A mirrored value keeps the pixel: with the top origin, Y = 0.2 is row 50, and with the
        // bottom origin 0.8 is row 250 - 200 = 50. If no value is read, 0.5 mirrors to itself.
        double v = 0.5;
        y->getValue(v);
        y->setValue(1.0 - v);
        applyParameter(&module_, y);
    }
    applyParameter(&module_, origin);
    // Only the flag changes here, as the pixel position is still right.
    canvas_->setOrigin(bottomLeft);
    canvas_->showStatus();
    canvas_->Refresh(true);
}

void XYGUI::refreshFromModule(const std::set<int>& changedIds) {
    if (changedIds.count(XY::OriginId)) {
        bool origin = false;
        if (Parameter* p = module_.getParameter(XY::OriginId))
            p->getValue(origin);
        // The origin goes in before readPoint below, which uses it to place the row.
        canvas_->setOrigin(origin);
        origin_->SetValue(origin);
    }
    if (changedIds.count(XY::XId) || changedIds.count(XY::YId) || changedIds.count(XY::OriginId)) {
        canvas_->readPoint();
        canvas_->Refresh(true);
        canvas_->showStatus();
    }
}

} // namespace kestro
