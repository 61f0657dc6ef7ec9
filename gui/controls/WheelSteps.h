#pragma once

#include <wx/event.h>

namespace kestro {

// Whole wheel steps of a control. GTK reports touchpads as many small
// rotations; they add up here until they make one wheel delta, so that
// slow scrolling moves a control too. A full delta is one step.
class WheelSteps {
public:
    // The signed count of whole deltas this event completes.
    int take(const wxMouseEvent& event) {
        const int delta = event.GetWheelDelta() > 0 ? event.GetWheelDelta() : 120;
        rest_ += event.GetWheelRotation();
        const int steps = rest_ / delta;
        rest_ -= steps * delta;
        return steps;
    }

private:
    int rest_ = 0;
};

} // namespace kestro
