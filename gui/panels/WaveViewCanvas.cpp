/*
 * Paints a waveform and turns a mouse drag into a region. Each paint asks the panel afresh for the
 * loop and the peaks, so no audio data is kept here. The only state is the drag, anchor_ and
 * current_ in window pixels, both -1 when there is none; onMouse changes them and onPaint shades
 * the band between them.
 */
#include "gui/panels/WaveViewCanvas.h"

#include "gui/panels/WaveViewContained.h"

#include <wx/dcbuffer.h>

#include <algorithm>

namespace kestro {

WaveViewCanvas::WaveViewCanvas(WaveViewContained* panel)
    : wxWindow(panel, wxID_ANY, wxDefaultPosition, wxSize(400, 160), wxFULL_REPAINT_ON_RESIZE, "waveView"),
      panel_(panel) {
    // wxAutoBufferedPaintDC requires this style; onPaint clears the whole area itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &WaveViewCanvas::onPaint, this);
    for (const auto& type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_MOTION})
        Bind(type, &WaveViewCanvas::onMouse, this);
    // The system may take the capture away, and then no button release follows. The drag is
    // forgotten without reporting a region.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { anchor_ = current_ = -1; });
}

void WaveViewCanvas::onPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    if (size.x <= 0 || size.y <= 0)
        return;
    double from = 0.0;
    double to = 0.0;
    dc.SetPen(*wxTRANSPARENT_PEN);
    if (panel_->loopRegion(from, to)) {
        dc.SetBrush(wxBrush(wxColour(200, 220, 255)));
        // The region is given as fractions of the width: 0.25 to 0.75 of 400 pixels starts at 100
        // and is 200 wide. A very short loop still gets one pixel.
        dc.DrawRectangle(static_cast<int>(from * size.x), 0, std::max(1, static_cast<int>((to - from) * size.x)),
                         size.y);
    }
    if (anchor_ >= 0 && current_ >= 0 && anchor_ != current_) {
        dc.SetBrush(wxBrush(wxColour(255, 230, 160)));
        dc.DrawRectangle(std::min(anchor_, current_), 0, std::abs(current_ - anchor_), size.y);
    }
    WaveViewContained::Peaks peaks;
    panel_->readPeaks(size.x, peaks);
    const int count = static_cast<int>(peaks.channels.size());
    dc.SetPen(wxPen(wxColour(30, 60, 140)));
    for (int c = 0; c < count; ++c) {
        const auto& columns = peaks.channels[static_cast<std::size_t>(c)];
        // Each channel gets an equal lane. With two channels and a height of 160, the second has
        // top 80, half 40 and middle 120, so a sample of 1.0 is drawn at 81, one pixel inside the
        // lane.
        const double top = static_cast<double>(size.y) * c / count;
        const double half = static_cast<double>(size.y) / count / 2.0;
        const double middle = top + half;
        for (std::size_t x = 0; x < columns.size(); ++x) {
            const float lo = std::clamp(columns[x].first, -1.0f, 1.0f);
            const float hi = std::clamp(columns[x].second, -1.0f, 1.0f);
            const int y0 = static_cast<int>(middle - hi * (half - 1.0));
            const int y1 = static_cast<int>(middle - lo * (half - 1.0));
            // DrawLine leaves out its end point, so one is added; without it a silent column,
            // where y0 equals y1, would draw nothing.
            dc.DrawLine(static_cast<int>(x), y0, static_cast<int>(x), y1 + 1);
        }
        dc.SetPen(wxPen(wxColour(160, 160, 160)));
        if (c > 0)
            dc.DrawLine(0, static_cast<int>(top), size.x, static_cast<int>(top));
        dc.SetPen(wxPen(wxColour(30, 60, 140)));
    }
    // Play marker green, record marker red.
    const wxColour markerColours[] = {wxColour(0, 160, 0), wxColour(220, 0, 0)};
    for (std::size_t m = 0; m < peaks.markers.size(); ++m) {
        const float at = peaks.markers[m];
        // Skips markers at 0 or below, beyond 1, and NaN, for which the first comparison is false.
        if (!(at > 0.0f) || at > 1.0f)
            continue;
        dc.SetPen(wxPen(markerColours[m % 2]));
        const int x = static_cast<int>(at * size.x);
        dc.DrawLine(x, 0, x, size.y);
    }
}

void WaveViewCanvas::onMouse(wxMouseEvent& event) {
    const int width = GetClientSize().x;
    // The inner max keeps the upper limit from falling below the lower one, which clamp does not
    // allow.
    const int x = std::clamp(event.GetX(), 0, std::max(width, 0));
    if (event.LeftDown()) {
        if (!HasCapture())
            CaptureMouse();
        anchor_ = current_ = x;
    } else if (event.Dragging() && anchor_ >= 0) {
        current_ = x;
        Refresh();
    } else if (event.LeftUp() && anchor_ >= 0) {
        if (HasCapture())
            ReleaseMouse();
        // The drag is cleared before the panel is called, so a repaint caused by that call shows
        // no band.
        const int a = anchor_;
        anchor_ = current_ = -1;
        // The ends are passed as dragged: a drag to the left gives a larger first value, and a
        // plain click gives two equal ones.
        panel_->selectRegion(a, x, width);
        Refresh();
    }
}

} // namespace kestro
