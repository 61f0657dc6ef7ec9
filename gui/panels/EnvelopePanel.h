#pragma once

#include <wx/panel.h>
#include <wx/timer.h>

#include <map>
#include <vector>

namespace kestro {

class CurveDB;

// The graphical envelope's curve, drawn with the mouse: a left press or drag
// puts points under the pointer (a drag replaces the points it passes over),
// a right click deletes the point under the pointer. y runs 0 to 1 bottom to
// top, x from 0 to the span fixed when a stroke begins (at least 1, else the
// last point's x). The play positions show as vertical cursors.
// GUI thread only; the curve outlives the panel.
class EnvelopePanel : public wxPanel {
public:
    EnvelopePanel(wxWindow* parent, CurveDB& curve, const wxSize& size = wxSize(400, 200));

    // Pixel to curve coordinates and back, over the current span.
    double xAt(int px) const;
    double yAt(int py) const;
    wxPoint pixelOf(double x, double y) const;
    double span() const { return span_; }

private:
    void onPaint(wxPaintEvent& event);
    void onLeftDown(wxMouseEvent& event);
    void onMotion(wxMouseEvent& event);
    void onLeftUp(wxMouseEvent& event);
    void onRightDown(wxMouseEvent& event);
    void onTimer(wxTimerEvent& event);
    void updateSpan();
    void drawTo(const wxPoint& at);

    CurveDB& curve_;
    wxTimer timer_;
    double span_ = 1.0;
    bool drawing_ = false;
    double lastX_ = 0.0;
    std::vector<double> positions_;
};

} // namespace kestro
