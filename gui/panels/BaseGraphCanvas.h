#pragma once

#include <wx/panel.h>
#include <wx/scrolwin.h>

#include <string>
#include <vector>

class wxFrame;

namespace kestro {

class ContainedGUI;
class Vorbel;

// The drawing area of a lookup table: one pixel column per point (ids 0 to
// pointCount - 1, values -1..1), 20 free pixels above the curve and 60
// below it for the axis. Hovering shows a point, dragging draws the curve
// (columns the pointer skipped filled along a line), a double-click opens
// "Graph Settings". Every edit is a parameter change propagated by the
// owning panel. GUI thread; module and panel outlive the canvas.
class BaseGraphCanvas : public wxScrolled<wxPanel> {
public:
    BaseGraphCanvas(wxWindow* parent, ContainedGUI& panel, Vorbel& module, wxFrame* statusFrame, int pointCount);
    ~BaseGraphCanvas() override;

    // The vertex of point id again from its parameter (after a change
    // elsewhere).
    void pointChanged(int id);

    float pointY(int i) const { return pointY_[static_cast<std::size_t>(i)]; }
    int leftMargin() const { return leftMargin_; }
    int plotHeight() const { return plotHeight_; }
    int pointCount() const { return pointCount_; }

private:
    void onPaint(wxPaintEvent& event);
    void onMouseEvent(wxMouseEvent& event);
    void hover(int x, int y);
    void dragStep(int x, int y);
    void runFillDialog();
    void writePoint(int i, double value, bool single);
    void status(const std::string& text);
    double normalised(int i) const;
    float yOf(double n) const { return static_cast<float>((1.0 - n) * plotHeight_ + 20.0); }

    ContainedGUI& panel_;
    Vorbel& module_;
    wxFrame* statusFrame_;
    std::vector<float> pointY_;
    int lastDragX_ = -1;
    int lastDragY_ = -1;
    int leftMargin_ = 0;
    float valueMin_ = -1.0f;
    float labelMin_ = -1.0f;
    float valueMax_ = 1.0f;
    float labelMax_ = 1.0f;
    std::string pointName_;
    int pointCount_;
    int plotHeight_ = 240;
};

} // namespace kestro
