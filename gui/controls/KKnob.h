#pragma once

#include "gui/controls/WheelSteps.h"

#include <wx/panel.h>

namespace kestro {

class ControlListener;

// A knob drawn here: a 300° dial from lower left over the top to lower
// right, the set part filled with the skin's body gradient. Dragging up or
// more than 2 pixels right adds 5 (Shift 1), down or more than 2 pixels
// left subtracts; the wheel likewise.
class KKnob : public wxPanel {
public:
    KKnob(wxWindow* parent, wxWindowID id, int value, const wxSize& size);

    void setValue(int v);
    int getValue() const { return value; }
    bool Enable(bool enable = true) override;

    ControlListener* listener = nullptr;

private:
    void onContextMenu(wxContextMenuEvent& event);
    void onMenu(wxCommandEvent& event);
    void onMouse(wxMouseEvent& event);
    void onPaint(wxPaintEvent& event);
    void emitUpdated();

    int width, height;
    bool enabled = true;
    int minValue = 0, maxValue = 255;
    int value;
    int lastX = 0, lastY = 0;
    WheelSteps wheel_;

    wxDECLARE_EVENT_TABLE();
};

} // namespace kestro
