/*
 * Draws one normalised level per module parameter as a polyline and lets the mouse redraw it.
 * pointLevel_ holds the levels between paints: the constructor fills it through pointChanged, a
 * stroke overwrites it through writeLevel, and onPaint reads it. A drag runs from onMouseEvent to
 * dragStep and on to writeLevel, which also sets the module's parameter and hands it to the panel.
 * Mouse rows are converted with canvasHeight_, the height of the latest paint, so a stroke is
 * measured against the picture on screen.
 */
#include "gui/panels/BaseGraphCanvas2.h"

#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
#include "gui/panels/GraphFill.h"
#include "gui/skin/SkinLook.h"
#include "gui/windows/ContainedGUI.h"

#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/intl.h>
#include <wx/settings.h>

#include <algorithm>
#include <cstdio>

namespace kestro {

BaseGraphCanvas2::BaseGraphCanvas2(wxWindow* parent, ContainedGUI& panel, Vorbel& module, wxFrame* statusFrame,
                                   int pointCount)
    : wxScrolled<wxPanel>(parent, wxID_ANY, wxDefaultPosition, wxSize(580, 400), wxHSCROLL, "panel"),
      panel_(panel),
      module_(module),
      statusFrame_(statusFrame),
      pointLevel_(static_cast<std::size_t>(std::max(0, pointCount)), 0.0),
      pointCount_(std::max(0, pointCount)),
      pointName_(_("Point").utf8_str().data()) {
    SkinLook::applySkinWindowBackground(this);
    // Scroll units are 10 pixels wide, and the 80 covers kLeft plus a margin on the right: 1000
    // points give 108 units, or 1080 pixels, for a curve ending near x = 1040.
    SetScrollbars(10, 0, (pointCount_ + 80) / 10, 0);
    for (int i = 0; i < pointCount_; ++i)
        pointChanged(i);
    Bind(wxEVT_PAINT, &BaseGraphCanvas2::onPaint, this);
    for (const auto& type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP,
                             wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxEVT_MOTION, wxEVT_ENTER_WINDOW, wxEVT_LEAVE_WINDOW})
        Bind(type, &BaseGraphCanvas2::onMouseEvent, this);
}

BaseGraphCanvas2::~BaseGraphCanvas2() {
    // A window must give up the mouse before it is destroyed, even when it dies in the middle of a
    // stroke.
    if (HasCapture())
        ReleaseMouse();
    SetDropTarget(nullptr);
}

// Reloads one cached level but does not repaint; the caller has to refresh the canvas. A missing
// parameter counts as level 0.
void BaseGraphCanvas2::pointChanged(int id) {
    if (id < 0 || id >= pointCount_)
        return;
    Parameter* p = module_.getParameter(id);
    pointLevel_[static_cast<std::size_t>(id)] = p ? p->valueToNormalized() : 0.0;
}

void BaseGraphCanvas2::status(const std::string& text) {
    if (statusFrame_)
        statusFrame_->SetStatusText(wxString::FromUTF8(text.substr(0, 30)), 0);
}

void BaseGraphCanvas2::onPaint(wxPaintEvent& event) {
    wxPaintDC dc(this);
    // Shifts the origin by the scroll offset, so columns are drawn in the same unscrolled
    // coordinates that onMouseEvent computes.
    DoPrepareDC(dc);
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
    dc.SetFont(*wxSMALL_FONT);
    canvasHeight_ = GetClientSize().y;
    const int h = canvasHeight_;
    const int ch = dc.GetCharHeight();
    dc.DrawText("-1.0 _", 0, h - ch);
    dc.DrawText("-0.5 -", 0, static_cast<int>(0.75 * h - 0.5 * ch));
    dc.DrawText("0.0 -", 0, static_cast<int>(0.5 * (h - ch)));
    dc.DrawText("0.5 -", 0, static_cast<int>(0.25 * h - 0.5 * ch));
    dc.DrawText("1.0", 0, 0);
    // Rows grow downwards while levels grow upwards: with h = 400, level 0.25 lands on row 300.
    auto yOf = [&](int i) { return h - static_cast<int>(h * pointLevel_[static_cast<std::size_t>(i)]); };
    // A single point has no line segment, so the dot is what makes it visible.
    if (pointCount_ > 0)
        dc.DrawPoint(kLeft, yOf(0));
    for (int i = 0; i + 1 < pointCount_; ++i)
        dc.DrawLine(kLeft + i, yOf(i), kLeft + i + 1, yOf(i + 1));
    event.Skip();
}

void BaseGraphCanvas2::onMouseEvent(wxMouseEvent& event) {
    if (event.LeftDown() && !HasCapture())
        CaptureMouse();
    else if (event.LeftUp() && HasCapture())
        ReleaseMouse();
    // Moving() is motion without a button, Dragging() motion with one held. The capture test
    // ignores drags that did not start with a left press here.
    if (event.Moving() || event.Dragging()) {
        const wxPoint at = CalcUnscrolledPosition(event.GetPosition());
        const int i = at.x - kLeft;
        if (event.Moving()) {
            if (canvasHeight_ >= 1 && i >= 0 && i < pointCount_) {
                std::string text;
                module_.getValueText(module_.getParameter(i), text);
                status(pointName_ + " " + std::to_string(i) + ": " + text);
            }
        } else if (HasCapture()) {
            dragStep(at.x, at.y);
        }
    }
    if (event.LeftUp())
        lastDragX_ = lastDragY_ = -1;
}

// Does not check i, so callers must pass an index below pointCount_.
void BaseGraphCanvas2::writeLevel(int i, double level) {
    pointLevel_[static_cast<std::size_t>(i)] = level;
    Parameter* p = module_.getParameter(i);
    double value = 0.0;
    if (!p || !p->normalizedToValue(value, level))
        return;
    module_.setParameter(p, value);
    panel_.applyParameter(&module_, p);
}

void BaseGraphCanvas2::dragStep(int x, int y) {
    const int i = x - kLeft;
    // A canvas without height has no levels to draw.
    const int h = canvasHeight_;
    // Leaving the columns keeps the last drag position, so a stroke that comes back is joined to
    // the point where it left.
    if (h < 1 || i < 0 || i >= pointCount_)
        return;
    // The captured mouse also reports rows outside the window; they are pinned to level 1 or 0.
    // Row 100 of 400 gives 0.75.
    const int yc = std::clamp(y, 0, h);
    const double level = static_cast<double>(h - yc) / h;
    char text[64];
    std::snprintf(text, sizeof text, "%s %d : %f", pointName_.c_str(), i, level);
    status(text);
    writeLevel(i, level);
    if (lastDragX_ != -1 && lastDragY_ != -1)
        for (const graph_fill::PointValue& skipped :
             graph_fill::skippedColumns(lastDragX_, lastDragY_, x, yc, kLeft, 0, h))
            writeLevel(skipped.index, (h - skipped.value) / h);
    lastDragX_ = x;
    lastDragY_ = y;
    Refresh(false);
}

} // namespace kestro
