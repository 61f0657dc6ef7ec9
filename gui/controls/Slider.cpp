/*
 * Adds a parameter context menu and wheel stepping to the native slider. Both set the position
 * directly; the wheel also sends the slider event itself, because SetValue does not. A context
 * action's answer goes through moveToNormalized, which turns it into a position.
 */
#include "gui/controls/Slider.h"

#include "gui/actions/ParameterContextActions.h"

#include <algorithm>

namespace kestro {

wxIMPLEMENT_DYNAMIC_CLASS(Slider, wxSlider);

wxBEGIN_EVENT_TABLE(Slider, wxSlider)
    EVT_CONTEXT_MENU(Slider::onContextMenu)
    EVT_MENU_RANGE(4000, 4004, Slider::onMenu)
    EVT_MOUSEWHEEL(Slider::onMouseWheel)
wxEND_EVENT_TABLE()

Slider::Slider(wxWindow* parent, wxWindowID id, int value, int maximum, const wxSize& size, long style)
    : wxSlider(parent, id, value, 0, maximum, wxDefaultPosition, size, style, wxDefaultValidator, "slider") {
    SetRange(0, maximum);
    SetPageSize(1);
}

void Slider::onContextMenu(wxContextMenuEvent& event) {
    popUpParameterContextMenu(this, ContextMenuKind::Continuous, listener, event);
}

// The range test is written negated so that NaN is turned away as well.
void Slider::moveToNormalized(double x) {
    // An action that changed nothing answers the largest double: no move.
    if (x == kNoChange || !(x >= 0.0 && x <= 1.0))
        return;
    const bool vertical = (GetWindowStyle() & wxSL_VERTICAL) != 0;
    // A vertical slider has its minimum at the top, so x is mirrored: 0.25 gives 63 on a
    // horizontal slider and 191 on a vertical one.
    SetValue(static_cast<int>((vertical ? 1.0 - x : x) * 255));
}

void Slider::onMenu(wxCommandEvent& event) {
    double result = kNoChange;
    if (!listener || !runParameterContextAction(ContextMenuKind::Continuous, listener, GetId(), event.GetId(), result))
        return;
    // The other ids in the range run their action but leave the slider where it is.
    if (event.GetId() == 4000 || event.GetId() == 4001)
        moveToNormalized(result);
}

void Slider::emitUpdated() {
    wxCommandEvent updated(wxEVT_COMMAND_SLIDER_UPDATED, GetId());
    updated.SetEventObject(this);
    updated.SetInt(0);
    GetEventHandler()->ProcessEvent(updated);
}

void Slider::onMouseWheel(wxMouseEvent& event) {
    // Consumed: GTK's scale would scroll itself as well.
    if (event.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL)
        return;
    const int step = event.ShiftDown() ? 1 : 5;
    const int q = wheel_.take(event);
    const long orientation = GetWindowStyle() & (wxSL_VERTICAL | wxSL_INVERSE);
    // Wheel up should move the thumb up. On a plain vertical slider that means a smaller value;
    // horizontal or inverted ones count upwards.
    const int sign = orientation == wxSL_VERTICAL ? -1 : 1;
    int position = GetValue();
    if (q > 0)
        position += sign * step;
    else if (q < 0)
        position -= sign * step;
    position = std::max(GetMin(), std::min(GetMax(), position));
    SetValue(position);
    emitUpdated();
    Refresh(true);
}

} // namespace kestro
