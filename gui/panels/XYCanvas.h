#pragma once

#include <wx/panel.h>

class wxFrame;
class wxMouseEvent;
class wxPaintEvent;

namespace kestro {

class Parameter;
class XY;
class XYGUI;

// The XY pad: a 251-pixel square (0 .. 250) with a "+" at the point.
// Clicking away from the mark moves the point there, grabbing the mark and
// dragging moves it along; each move sets "X" = px x 0.004 and "Y" from the
// chosen origin and shows them in the window's status line. GUI thread.
class XYCanvas : public wxPanel {
public:
    static constexpr int kEdge = 250;

    XYCanvas(XYGUI* panel, XY& module, wxFrame* statusFrame);
    ~XYCanvas() override;

    // The point again from "X" and "Y" (after they changed elsewhere).
    void readPoint();
    void setOrigin(bool bottomLeft) { bottomLeft_ = bottomLeft; }
    void showStatus();

    int px() const { return px_; }
    int py() const { return py_; }

private:
    void onPaint(wxPaintEvent& event);
    void onMouse(wxMouseEvent& event);
    void moveTo(int x, int y);
    bool onMark(int x, int y) const;
    double yOfPoint() const;

    XYGUI* panel_;
    XY& module_;
    wxFrame* statusFrame_;
    Parameter* x_;
    Parameter* y_;
    int px_ = 125;
    int py_ = 125;
    int charWidth_ = 0;
    int charHeight_ = 0;
    bool dragging_ = false;
    bool bottomLeft_ = false;
};

} // namespace kestro
