/*
 * Draws a table of parameters as a curve and turns mouse strokes or a fill dialog into parameter
 * changes. pointY_ caches the pixel height of each point: yOf derives it from the parameter, while
 * a drag stores the pointer's height directly. onPaint refreshes that cache when the window height
 * changes and also sets leftMargin_, which hover and dragStep need to turn an x position into a
 * point index. Edits pass through writePoint, which sets the parameter and has the panel propagate
 * it.
 */
#include "gui/panels/BaseGraphCanvas.h"

#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
#include "gui/panels/GraphFill.h"
#include "gui/panels/GraphGUIParamsDialog.h"
#include "gui/skin/SkinLook.h"
#include "gui/windows/ContainedGUI.h"

#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/intl.h>
#include <wx/settings.h>

#include <algorithm>
#include <cstdio>

namespace kestro {

BaseGraphCanvas::BaseGraphCanvas(wxWindow* parent, ContainedGUI& panel, Vorbel& module, wxFrame* statusFrame,
                                 int pointCount)
    : wxScrolled<wxPanel>(parent, wxID_ANY, wxDefaultPosition, wxSize(572, 320), wxHSCROLL, "panel"),
      panel_(panel),
      module_(module),
      statusFrame_(statusFrame),
      pointY_(static_cast<std::size_t>(std::max(0, pointCount)), 0.0f),
      pointName_(_("Point").utf8_str().data()),
      pointCount_(std::max(0, pointCount)) {
    SkinLook::applySkinWindowBackground(this);
    // Scrolls sideways only, in units of 10 pixels, with 80 pixels added for the margin: 512
    // points give 59 units.
    SetScrollbars(10, 0, (pointCount_ + 80) / 10, 0);
    for (int i = 0; i < pointCount_; ++i)
        pointY_[static_cast<std::size_t>(i)] = yOf(normalised(i));
    Bind(wxEVT_PAINT, &BaseGraphCanvas::onPaint, this);
    for (const auto& type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP,
                             wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxEVT_MOTION, wxEVT_ENTER_WINDOW, wxEVT_LEAVE_WINDOW})
        Bind(type, &BaseGraphCanvas::onMouseEvent, this);
}

BaseGraphCanvas::~BaseGraphCanvas() {
    // A window must not be destroyed while it holds the mouse capture.
    if (HasCapture())
        ReleaseMouse();
}

double BaseGraphCanvas::normalised(int i) const {
    Parameter* p = module_.getParameter(i);
    // A point without a parameter is drawn at mid-height.
    return p ? p->valueToNormalized() : 0.5;
}

// Updates the cached height only; repainting is left to the caller. Ids outside the table are
// ignored.
void BaseGraphCanvas::pointChanged(int id) {
    if (id >= 0 && id < pointCount_)
        pointY_[static_cast<std::size_t>(id)] = yOf(normalised(id));
}

void BaseGraphCanvas::status(const std::string& text) {
    if (statusFrame_)
        statusFrame_->SetStatusText(wxString::FromUTF8(text.substr(0, 62)), 0);
}

void BaseGraphCanvas::onPaint(wxPaintEvent& event) {
    wxPaintDC dc(this);
    // Shifts the origin by the scroll position, so the drawing below uses unscrolled coordinates.
    DoPrepareDC(dc);
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
    dc.SetFont(*wxSMALL_FONT);
    const int h = GetClientSize().y;
    // The 80 pixels are the 20 above and 60 below the plot. A new height makes every cached point
    // stale, so all are computed again.
    if (h - 80 != plotHeight_) {
        plotHeight_ = h - 80;
        for (int i = 0; i < pointCount_; ++i)
            pointY_[static_cast<std::size_t>(i)] = yOf(normalised(i));
    }
    const int cw = dc.GetCharWidth();
    const int ch = dc.GetCharHeight();
    // Depends on the font, so it is known only from the first paint on.
    leftMargin_ = 7 * cw;
    const float r = valueMax_ - valueMin_;
    const double ph = plotHeight_;
    auto label = [&](double value, double y) {
        dc.DrawText(wxString::Format("%f -", value), 0, static_cast<int>(y - 0.5 * ch));
    };
    // With a plot height of 240, the five labels from -1 to 1 stand at y 260, 200, 140, 80 and 20.
    label(labelMin_, ph + 20);
    label(labelMin_ + 0.25 * r, 0.75 * ph + 20);
    label(labelMin_ + 0.5 * r, 0.5 * ph + 20);
    label(labelMin_ + 0.75 * r, 0.25 * ph + 20);
    label(labelMax_, 20);
    const int b = plotHeight_ + 50;
    dc.DrawText("|", static_cast<int>(leftMargin_ - 0.1 * cw), b - 2 * ch);
    dc.DrawText("0", static_cast<int>(leftMargin_ - 0.25 * cw), b - ch);
    if (pointCount_ >= 64) {
        // One tick per full 64 points, spread evenly to the end: 512 points give ticks at 64, 128
        // and so on to 512, while 200 points give 66, 133 and 200.
        const int k = pointCount_ / 64;
        const float s = 1.0f / static_cast<float>(k);
        for (int m = 1; m <= k; ++m) {
            const float p = static_cast<float>(pointCount_) * static_cast<float>(m) * s;
            dc.DrawText("|", static_cast<int>(leftMargin_ + p - 0.1 * cw), b - 2 * ch);
            const wxString text = wxString::Format("%d", static_cast<int>(p));
            dc.DrawText(text, static_cast<int>(leftMargin_ + p - 0.5 * text.length() * cw), b - ch);
        }
    }
    const int y0 = static_cast<int>(0.5 * ph + 20);
    dc.DrawLine(leftMargin_, y0, leftMargin_ + pointCount_, y0);
    // Lines need two points, so a table with a single point would otherwise show nothing.
    if (pointCount_ > 0)
        dc.DrawPoint(leftMargin_, static_cast<int>(pointY_[0]));
    for (int i = 1; i < pointCount_; ++i)
        dc.DrawLine(leftMargin_ + i - 1, static_cast<int>(pointY_[static_cast<std::size_t>(i - 1)]), leftMargin_ + i,
                    static_cast<int>(pointY_[static_cast<std::size_t>(i)]));
    event.Skip();
}

void BaseGraphCanvas::onMouseEvent(wxMouseEvent& event) {
    if (event.LeftDClick()) {
        // Shown once the press is over: a dialog opened in the middle of it
        // leaves the toolkit waiting for a release it never sees.
        if (HasCapture())
            ReleaseMouse();
        lastDragX_ = lastDragY_ = -1;
        CallAfter([this] { runFillDialog(); });
        return;
    }
    // Captured so that the stroke continues, and its release is seen, when the pointer leaves the
    // window.
    if (event.LeftDown() && !HasCapture())
        CaptureMouse();
    else if (event.LeftUp() && HasCapture())
        ReleaseMouse();
    if (event.Moving() || event.Dragging()) {
        // Mouse positions are relative to the visible part; unscrolled they match the coordinates
        // used in onPaint.
        const wxPoint at = CalcUnscrolledPosition(event.GetPosition());
        if (event.Moving())
            hover(at.x, at.y);
        else if (HasCapture())
            dragStep(at.x, at.y);
    }
    // Forgets the last position, so the next stroke is not joined to this one by a line.
    if (event.LeftUp())
        lastDragX_ = lastDragY_ = -1;
}

void BaseGraphCanvas::hover(int x, int y) {
    // A window lower than the margins leaves no plot to point at.
    if (plotHeight_ < 1)
        return;
    const int i = x - leftMargin_;
    if (y < 20 || y > plotHeight_ + 20 || i < 0 || i >= pointCount_)
        return;
    std::string text;
    module_.getValueText(module_.getParameter(i), text);
    status(pointName_ + " " + std::to_string(i) + ": " + text);
}

// Sets the point under the pointer and those skipped since the previous event. Outside the columns
// it returns without touching the last position, so a stroke that comes back is joined from there.
void BaseGraphCanvas::dragStep(int x, int y) {
    const int i = x - leftMargin_;
    if (plotHeight_ < 1 || i < 0 || i >= pointCount_)
        return;
    const int top = 20;
    const int bottom = plotHeight_ + 20;
    // A pointer above or below the plot draws at the limit instead of being ignored.
    const int yc = std::clamp(y, top, bottom);
    // With a plot height of 240, y 80 gives 1 - 60 / 240 = 0.75, which is written as -1 + 2 * 0.75
    // = 0.5.
    const double level = 1.0 - static_cast<double>(yc - 20) / plotHeight_;
    char text[96];
    std::snprintf(text, sizeof text, "%s %d : %f", pointName_.c_str(), i, labelMin_ + (labelMax_ - labelMin_) * level);
    status(text);
    pointY_[static_cast<std::size_t>(i)] = static_cast<float>(yc);
    // -1 marks the start of a stroke, where there is nothing to join.
    if (lastDragX_ != -1 && lastDragY_ != -1) {
        for (const graph_fill::PointValue& skipped :
             graph_fill::skippedColumns(lastDragX_, lastDragY_, x, yc, leftMargin_, top, bottom)) {
            pointY_[static_cast<std::size_t>(skipped.index)] = static_cast<float>(skipped.value);
            // The skipped value is a pixel height, so it is converted in the same way as the
            // pointer's own.
            const double n = 1.0 - (skipped.value - 20.0) / plotHeight_;
            writePoint(skipped.index, valueMin_ + (valueMax_ - valueMin_) * n, true);
        }
    }
    writePoint(i, valueMin_ + (valueMax_ - valueMin_) * level, true);
    lastDragX_ = x;
    // The clamped height is kept, so the next joining line starts inside the plot.
    lastDragY_ = yc;
    Refresh(false);
}

// Clamps to the table's range, then picks the float or double form of setParameter: drags use
// float, the fill dialog double. The cached height is not touched here.
void BaseGraphCanvas::writePoint(int i, double value, bool single) {
    Parameter* p = module_.getParameter(i);
    if (!p)
        return;
    value = std::clamp(value, -1.0, 1.0);
    if (single)
        module_.setParameter(p, static_cast<float>(value));
    else
        module_.setParameter(p, value);
    panel_.applyParameter(&module_, p);
}

void BaseGraphCanvas::runFillDialog() {
    GraphGUIParamsDialog dialog(this, pointCount_);
    if (dialog.ShowModal() != wxID_OK)
        return;
    for (const graph_fill::PointValue& point :
         graph_fill::tableRamp(dialog.startPoint, dialog.startValue, dialog.endPoint, dialog.endValue,
                               dialog.fillFunction, pointCount_)) {
        writePoint(point.index, point.value, false);
        // Reads the height back from the parameter, because writePoint leaves the cache alone.
        pointChanged(point.index);
    }
    // One repaint for the whole ramp; the background need not be erased, as onPaint clears it.
    Refresh(false);
}

} // namespace kestro
