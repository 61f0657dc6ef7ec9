/*
 * Draws a "+" on a square pad and turns mouse presses and drags into two parameter values between
 * 0 and 1. onMouse hands positions to moveTo, which clamps them, sets both parameters, has the
 * panel apply them and repaints; readPoint goes the opposite way, from parameters to pixels. Both
 * share the pixel position and the origin flag, so the flag must be current before either runs.
 */
#include "gui/panels/XYCanvas.h"

#include "engine/parameters/Parameter.h"
#include "gui/panels/XYGUI.h"
#include "gui/skin/SkinLook.h"
#include "modules/control/XY.h"

#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/settings.h>

#include <algorithm>
#include <cstdio>

namespace kestro {

XYCanvas::XYCanvas(XYGUI* panel, XY& module, wxFrame* statusFrame)
    : wxPanel(panel, wxID_ANY, wxPoint(0, 0), wxSize(260, 260), 0, "panel"),
      panel_(panel), module_(module), statusFrame_(statusFrame),
      x_(module.getParameter(XY::XId)), y_(module.getParameter(XY::YId)) {
    SkinLook::applySkinWindowBackground(this);
    bool origin = false;
    if (Parameter* o = module.getParameter(XY::OriginId))
        o->getValue(origin);
    bottomLeft_ = origin;
    // Needs bottomLeft_ first, because the row of the point depends on the origin.
    readPoint();
    Bind(wxEVT_PAINT, &XYCanvas::onPaint, this);
    for (const auto type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_DCLICK, wxEVT_LEFT_UP, wxEVT_MOTION})
        Bind(type, &XYCanvas::onMouse, this);
}

XYCanvas::~XYCanvas() {
    if (HasCapture())
        ReleaseMouse();
}

void XYCanvas::readPoint() {
    float x = 0.5f, y = 0.5f;
    if (x_)
        x_->getValue(x);
    if (y_)
        y_->getValue(y);
    // The product is cut to a whole pixel, so 0.5 gives 125, and the clamp keeps values outside 0
    // to 1 on the pad.
    px_ = std::clamp(static_cast<int>(static_cast<float>(kEdge) * x), 0, kEdge);
    const int fromOrigin = std::clamp(static_cast<int>(static_cast<float>(kEdge) * y), 0, kEdge);
    py_ = bottomLeft_ ? kEdge - fromOrigin : fromOrigin;
}

// One pixel is 1/250 = 0.004. From the bottom left, row 50 gives (250 - 50) x 0.004 = 0.8.
double XYCanvas::yOfPoint() const { return (bottomLeft_ ? kEdge - py_ : py_) * 0.004; }

void XYCanvas::showStatus() {
    if (!statusFrame_ || !statusFrame_->GetStatusBar())
        return;
    char text[64];
    std::snprintf(text, sizeof text, " X: %.3f Y: %.3f", px_ * 0.004, yOfPoint());
    statusFrame_->SetStatusText(text, 0);
}

void XYCanvas::onPaint(wxPaintEvent& event) {
    wxPaintDC dc(this);
    dc.SetPen(*wxBLACK_PEN);
    dc.SetFont(*wxNORMAL_FONT);
    dc.SetTextForeground(*wxBLACK);
    dc.DrawText("+", px_, py_);
    // The hit test in onMark uses this size; until the first paint it is zero and just the exact
    // pixel counts.
    charWidth_ = dc.GetCharWidth();
    charHeight_ = dc.GetCharHeight();
    showStatus();
    event.Skip();
}

bool XYCanvas::onMark(int x, int y) const {
    return x >= px_ && x <= px_ + charWidth_ && y >= py_ && y <= py_ + charHeight_;
}

void XYCanvas::moveTo(int x, int y) {
    px_ = std::clamp(x, 0, kEdge);
    py_ = std::clamp(y, 0, kEdge);
    if (x_) {
        x_->setValue(static_cast<double>(static_cast<float>(px_ * 0.004)));
        panel_->applyParameter(&module_, x_);
    }
    if (y_) {
        y_->setValue(static_cast<double>(static_cast<float>(yOfPoint())));
        panel_->applyParameter(&module_, y_);
    }
    showStatus();
    Refresh(true);
}

void XYCanvas::onMouse(wxMouseEvent& event) {
    const wxPoint at = event.GetPosition();
    // A quick second press comes as a double click: a press all the same.
    if (event.LeftDown() || event.LeftDClick()) {
        if (!HasCapture())
            CaptureMouse();
        dragging_ = true;
        // A press on the mark leaves it alone, or its upper left corner would jump to the cursor.
        if (!onMark(at.x, at.y))
            moveTo(at.x, at.y);
    } else if (event.LeftUp()) {
        if (HasCapture())
            ReleaseMouse();
        dragging_ = false;
    }
    if (event.Dragging() && HasCapture() && event.ButtonIsDown(wxMOUSE_BTN_ANY)) {
        if (onMark(at.x, at.y))
            dragging_ = true;
        if (dragging_)
            moveTo(at.x, at.y);
    }
    event.Skip();
}

} // namespace kestro
