/*
 * Turns left clicks on a row of boxes into toggle calls and sets up the paint context for the
 * subclass. A press goes through clickAt, which finds the box with boxAt, checks it against
 * boxCount, toggles it and requests a repaint; painting then ends in paintBoxes. The mouse is
 * captured from press to release, but the press alone selects.
 */
#include "gui/panels/StepCanvas.h"

#include "gui/skin/SkinLook.h"

#include <wx/dcclient.h>
#include <wx/pen.h>

#include <algorithm>

namespace kestro {

StepCanvas::StepCanvas(wxWindow* parent, const wxSize& size)
    : wxPanel(parent, wxID_ANY, wxPoint(0, 0), size, 0, "panel") {
    SkinLook::applySkinWindowBackground(this);
    SetMinSize(size);
    Bind(wxEVT_PAINT, &StepCanvas::onPaint, this);
    Bind(wxEVT_LEFT_DOWN, &StepCanvas::onLeftDown, this);
    Bind(wxEVT_LEFT_UP, &StepCanvas::onLeftUp, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &StepCanvas::onCaptureLost, this);
}

StepCanvas::~StepCanvas() {
    // wxWidgets requires a window to give up the capture before it is destroyed.
    if (HasCapture())
        ReleaseMouse();
}

int StepCanvas::boxAt(int x, int reachRight) {
    // For x = 0 the product below is about -0.26, which the cast truncates to box 0. At x = 23 it
    // is 0.95, still box 0; x = 24 gives box 1.
    x = std::max(x, 0);
    if (x > reachRight)
        return -1;
    // 1/19, rounded up a little: the first x of each box lands on it.
    return static_cast<int>((x - kLeft) * 0.05263158);
}

int StepCanvas::reachRight() const { return 640; }

void StepCanvas::clickAt(int x) {
    const int box = boxAt(x, reachRight());
    if (box < 0 || box >= boxCount())
        return;
    toggle(box);
    Refresh();
}

void StepCanvas::drawBox(wxDC& dc, int i, bool crossed) {
    const int left = kLeft + kPitch * i;
    const int right = left + kPitch;
    const int bottom = kTop + kPitch;
    // The extra pixel makes neighbours share an edge: box 0 spans x 5 to 24, and box 1 starts at
    // 24.
    dc.DrawRectangle(left, kTop, kPitch + 1, kPitch + 1);
    if (crossed) {
        dc.DrawLine(left, kTop, right, bottom);
        dc.DrawLine(left, bottom, right, kTop);
    }
}

void StepCanvas::onPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    PrepareDC(dc);
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
    paintBoxes(dc);
}

void StepCanvas::onLeftDown(wxMouseEvent& event) {
    if (!HasCapture())
        CaptureMouse();
    clickAt(event.GetX());
}

void StepCanvas::onLeftUp(wxMouseEvent&) {
    if (HasCapture())
        ReleaseMouse();
}

// Empty but needed: wxWidgets asserts when a window that captured the mouse does not handle this
// event.
void StepCanvas::onCaptureLost(wxMouseCaptureLostEvent&) {}

} // namespace kestro
