#pragma once

#include <wx/panel.h>
#include <wx/scrolwin.h>

#include <string>
#include <vector>

class wxFrame;

namespace kestro {

class ContainedGUI;
class Vorbel;

// The FIR table's drawing area: one pixel column per impulse point from
// x = 40, the whole height spanning each point's normalised range (top =
// 1). Hover names the column's point at any height, dragging draws as on
// the lookup canvas. GUI thread; module and panel outlive the canvas.
class BaseGraphCanvas2 : public wxScrolled<wxPanel> {
public:
    static constexpr int kLeft = 40;

    BaseGraphCanvas2(wxWindow* parent, ContainedGUI& panel, Vorbel& module, wxFrame* statusFrame, int pointCount);
    ~BaseGraphCanvas2() override;

    void pointChanged(int id);
    double pointLevel(int i) const { return pointLevel_[static_cast<std::size_t>(i)]; }
    int canvasHeight() const { return canvasHeight_; }

private:
    void onPaint(wxPaintEvent& event);
    void onMouseEvent(wxMouseEvent& event);
    void dragStep(int x, int y);
    void writeLevel(int i, double level);
    void status(const std::string& text);

    ContainedGUI& panel_;
    Vorbel& module_;
    wxFrame* statusFrame_;
    std::vector<double> pointLevel_;
    int canvasHeight_ = 400;
    int lastDragX_ = -1;
    int lastDragY_ = -1;
    int pointCount_;
    std::string pointName_;
};

} // namespace kestro
