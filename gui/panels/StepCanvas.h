#pragma once

#include <wx/panel.h>

class wxDC;
class wxMouseCaptureLostEvent;
class wxMouseEvent;
class wxPaintEvent;

namespace kestro {

// A row of clickable boxes: box i is 19 pixels wide from (5 + 19 i, 5),
// neighbours sharing an edge. A left click toggles the box of its column
// (the height of the click plays no part). What the boxes mean, how they
// are drawn and what a toggle writes is the subclass's. GUI thread.
class StepCanvas : public wxPanel {
public:
    static constexpr int kLeft = 5;
    static constexpr int kTop = 5;
    static constexpr int kPitch = 19;

    StepCanvas(wxWindow* parent, const wxSize& size);
    ~StepCanvas() override;

    // The box under x (0-based), or -1 right of the last reachable column.
    // x left of the first box counts as box 0.
    static int boxAt(int x, int reachRight);
    // Simulates a left click at x: toggles the box there, if any.
    void clickAt(int x);

protected:
    // Boxes 0 .. count - 1 take clicks.
    virtual int boxCount() const = 0;
    // The right-most x that still selects a box.
    virtual int reachRight() const;
    virtual void toggle(int box) = 0;
    // The background is cleared and the black pen selected before.
    virtual void paintBoxes(wxDC& dc) = 0;
    // Box i's outline with the selected pen and brush; crossed draws both
    // diagonals.
    static void drawBox(wxDC& dc, int i, bool crossed);

private:
    void onPaint(wxPaintEvent& event);
    void onLeftDown(wxMouseEvent& event);
    void onLeftUp(wxMouseEvent& event);
    void onCaptureLost(wxMouseCaptureLostEvent& event);
};

} // namespace kestro
