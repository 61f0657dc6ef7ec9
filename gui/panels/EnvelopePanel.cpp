/*
 * Turns mouse strokes into points of a curve and paints that curve with the play positions over
 * it. Painting, drawing and hit tests share span_, the x range that the inner width stands for. It
 * is recomputed when a stroke starts or ends and after a deletion, but not during a drag, so the
 * scale does not shift under the pointer. A timer polls the play positions and asks for a repaint
 * only when they have changed.
 */
#include "gui/panels/EnvelopePanel.h"

#include "engine/module/CurveDB.h"

#include <wx/dcbuffer.h>

#include <algorithm>
#include <cmath>

namespace kestro {

namespace {
namespace envelope_panel {
constexpr int kMargin = 6;
constexpr int kGrip = 6;  // pixels around a point that a right click reaches
constexpr int kRefreshMs = 100;
} // namespace envelope_panel
} // namespace

EnvelopePanel::EnvelopePanel(wxWindow* parent, CurveDB& curve, const wxSize& size)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, size, wxFULL_REPAINT_ON_RESIZE), curve_(curve), timer_(this) {
    // wxAutoBufferedPaintDC needs this style. The system then erases no background, so onPaint has
    // to fill the whole area itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetMinSize(size);
    updateSpan();
    Bind(wxEVT_PAINT, &EnvelopePanel::onPaint, this);
    Bind(wxEVT_LEFT_DOWN, &EnvelopePanel::onLeftDown, this);
    Bind(wxEVT_MOTION, &EnvelopePanel::onMotion, this);
    Bind(wxEVT_LEFT_UP, &EnvelopePanel::onLeftUp, this);
    Bind(wxEVT_RIGHT_DOWN, &EnvelopePanel::onRightDown, this);
    // After a lost capture the release may never arrive, so the stroke ends here. wxWidgets
    // expects a window that captures the mouse to handle this event.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { drawing_ = false; });
    Bind(wxEVT_TIMER, &EnvelopePanel::onTimer, this);
    timer_.Start(envelope_panel::kRefreshMs);
}

// The map is ordered by x, so its last key is the largest. A curve ending at 4 gives a span of 4;
// an empty one, or one ending at 0.5, gives 1, which keeps pixelOf from dividing by zero.
void EnvelopePanel::updateSpan() {
    const std::map<double, double>& points = curve_.getCurves();
    const double last = points.empty() ? 0.0 : points.rbegin()->first;
    span_ = std::isfinite(last) && last > 1.0 ? last : 1.0;
}

// At a client width of 412 the inner width is 400, so with a span of 2 pixel 206 gives 200 / 400 *
// 2 = 1. Pixels outside the margins clamp to the ends, and the width of at least 1 covers a window
// smaller than its margins.
double EnvelopePanel::xAt(int px) const {
    const int w = std::max(1, GetClientSize().x - 2 * envelope_panel::kMargin);
    return std::clamp(static_cast<double>(px - envelope_panel::kMargin) / w, 0.0, 1.0) * span_;
}

// Pixel rows grow downwards, hence the inversion: at a client height of 200, row 6 gives 1, row
// 100 gives 0.5 and row 194 gives 0.
double EnvelopePanel::yAt(int py) const {
    const int h = std::max(1, GetClientSize().y - 2 * envelope_panel::kMargin);
    return std::clamp(1.0 - static_cast<double>(py - envelope_panel::kMargin) / h, 0.0, 1.0);
}

// Inverse of xAt and yAt up to rounding, but without their clamping: an x beyond the span lands
// right of the margin.
wxPoint EnvelopePanel::pixelOf(double x, double y) const {
    const int w = std::max(1, GetClientSize().x - 2 * envelope_panel::kMargin);
    const int h = std::max(1, GetClientSize().y - 2 * envelope_panel::kMargin);
    return wxPoint(envelope_panel::kMargin + static_cast<int>(std::lround(x / span_ * w)),
                   envelope_panel::kMargin + static_cast<int>(std::lround((1.0 - y) * h)));
}

void EnvelopePanel::drawTo(const wxPoint& at) {
    const double x = xAt(at.x);
    // The stroke replaces what it passes over since the last point it put.
    std::vector<double> passed;
    // Ordering the two ends lets a leftward stroke work like a rightward one. The ends themselves
    // are excluded: going from 0.2 to 0.5 removes a point at 0.3 but keeps the one just placed at
    // 0.2.
    const double lo = std::min(lastX_, x);
    const double hi = std::max(lastX_, x);
    // The keys are collected first and deleted afterwards, since removing a point during the walk
    // could invalidate the loop's iterator.
    for (const auto& [px, py] : curve_.getCurves())
        if (px > lo && px < hi)
            passed.push_back(px);
    for (double px : passed)
        curve_.deletePoint(px);
    curve_.addPoint(x, yAt(at.y));
    lastX_ = x;
    Refresh();
}

void EnvelopePanel::onLeftDown(wxMouseEvent& event) {
    updateSpan();
    drawing_ = true;
    // Starting from the press's own x leaves the first drawTo an empty range, so a plain click
    // removes no points in passing.
    lastX_ = xAt(event.GetX());
    if (!HasCapture())
        CaptureMouse();
    drawTo(event.GetPosition());
}

void EnvelopePanel::onMotion(wxMouseEvent& event) {
    if (drawing_ && event.LeftIsDown())
        drawTo(event.GetPosition());
}

void EnvelopePanel::onLeftUp(wxMouseEvent&) {
    drawing_ = false;
    if (HasCapture())
        ReleaseMouse();
    updateSpan();
    Refresh();
}

void EnvelopePanel::onRightDown(wxMouseEvent& event) {
    const wxPoint at = event.GetPosition();
    double nearest = 0.0;
    // Starts one past the grip, so only points within it can win. The distance is the larger of
    // the two offsets, which makes the reach a square: 6 right and 6 down still hits, 7 in either
    // direction misses. On a tie the point with the smaller x is taken.
    int best = envelope_panel::kGrip + 1;
    for (const auto& [x, y] : curve_.getCurves()) {
        const wxPoint p = pixelOf(x, y);
        const int d = std::max(std::abs(p.x - at.x), std::abs(p.y - at.y));
        if (d < best) {
            best = d;
            nearest = x;
        }
    }
    if (best <= envelope_panel::kGrip) {
        curve_.deletePoint(nearest);
        updateSpan();
        Refresh();
    }
}

void EnvelopePanel::onTimer(wxTimerEvent&) {
    std::vector<double> now;
    curve_.getPositions(now);
    if (now != positions_) {
        positions_.swap(now);
        Refresh();
    }
}

void EnvelopePanel::onPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(wxBrush(wxColour(24, 28, 36)));
    dc.Clear();
    const wxSize size = GetClientSize();
    dc.SetPen(wxPen(wxColour(60, 66, 80)));
    // Guide lines at y = 0, 0.25, 0.5, 0.75 and 1.
    for (int k = 0; k <= 4; ++k) {
        const wxPoint a = pixelOf(0.0, k / 4.0);
        dc.DrawLine(a.x, a.y, size.x - envelope_panel::kMargin, a.y);
    }
    const std::map<double, double>& points = curve_.getCurves();
    dc.SetPen(wxPen(wxColour(120, 220, 120), 2));
    wxPoint previous;
    bool first = true;
    for (const auto& [x, y] : points) {
        const wxPoint p = pixelOf(x, y);
        if (!first)
            dc.DrawLine(previous, p);
        previous = p;
        first = false;
    }
    // The last value is carried on to the right margin, so even a single point shows as a line. An
    // empty curve draws none.
    if (!first)
        dc.DrawLine(previous.x, previous.y, size.x - envelope_panel::kMargin, previous.y);
    dc.SetBrush(wxBrush(wxColour(240, 240, 240)));
    dc.SetPen(*wxTRANSPARENT_PEN);
    for (const auto& [x, y] : points) {
        const wxPoint p = pixelOf(x, y);
        dc.DrawRectangle(p.x - 2, p.y - 2, 5, 5);
    }
    dc.SetPen(wxPen(wxColour(240, 160, 40)));
    for (double x : positions_) {
        // pixelOf does not clamp, and a non-finite x has no meaningful pixel, so such positions
        // are left out here.
        if (!std::isfinite(x) || x < 0.0 || x > span_)
            continue;
        const wxPoint p = pixelOf(x, 0.0);
        dc.DrawLine(p.x, envelope_panel::kMargin, p.x, size.y - envelope_panel::kMargin);
    }
}

} // namespace kestro
