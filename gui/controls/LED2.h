#pragma once

#include <wx/colour.h>
#include <wx/window.h>

namespace kestro {

// A round indicator: a circle of diameter 10 at (1, 1) in its colour when
// on, black when off. A flash lights it for a countdown that the owner's
// idle tick runs down (tick). GUI thread.
class LED2 : public wxWindow {
public:
    LED2(wxWindow* parent, const wxColour& colour, const wxSize& size = wxSize(12, 12));

    void setLit(bool lit);
    bool isOn() const { return on_; }
    // Lit for ms milliseconds of ticks.
    void flash(double ms);
    bool isFlashing() const { return flashing_; }
    // Runs the flash down by elapsedMs and redraws when marked.
    void tick(double elapsedMs);

    bool redraw = false;

private:
    void onPaint(wxPaintEvent& event);

    wxColour colour_;
    bool on_ = false;
    bool flashing_ = false;
    double countdownMs_ = 0.0;
};

} // namespace kestro
