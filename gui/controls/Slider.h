#pragma once

#include "gui/controls/WheelSteps.h"

#include <wx/slider.h>

namespace kestro {

class ControlListener;

// The native slider with the parameter context menu and wheel steps of 5
// (1 with Shift). Reports wxEVT_COMMAND_SLIDER_UPDATED with integer 0.
class Slider : public wxSlider {
public:
    Slider() = default;
    Slider(wxWindow* parent, wxWindowID id, int value, int maximum, const wxSize& size, long style);

    ControlListener* listener = nullptr;

    // After a context action that answered normalised x (kNoChange: none).
    void moveToNormalized(double x);

private:
    void onContextMenu(wxContextMenuEvent& event);
    void onMenu(wxCommandEvent& event);
    void onMouseWheel(wxMouseEvent& event);
    void emitUpdated();

    WheelSteps wheel_;

    wxDECLARE_DYNAMIC_CLASS(Slider);
    wxDECLARE_EVENT_TABLE();
};

} // namespace kestro
