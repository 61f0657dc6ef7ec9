/*
 * Shows a round lamp that is switched on or off, or lit for a limited time. setLit and flash just
 * mark it for redraw; tick does the repaint, so several changes between two ticks cost one.
 */
#include "gui/controls/LED2.h"

#include <wx/dcbuffer.h>

namespace kestro {

LED2::LED2(wxWindow* parent, const wxColour& colour, const wxSize& size)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, size, wxBORDER_NONE), colour_(colour) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetMinSize(size);
    Bind(wxEVT_PAINT, &LED2::onPaint, this);
}

// Also ends a running flash, whose countdown would otherwise switch the lamp off later.
void LED2::setLit(bool lit) {
    on_ = lit;
    flashing_ = false;
    redraw = true;
}

void LED2::flash(double ms) {
    flashing_ = true;
    countdownMs_ = ms;
    on_ = true;
    redraw = true;
}

void LED2::tick(double elapsedMs) {
    if (flashing_) {
        countdownMs_ -= elapsedMs;
        // flash(100) with ticks of 40 leaves 60, 20, then -20: the third tick turns it off.
        if (countdownMs_ <= 0.0) {
            flashing_ = false;
            on_ = false;
            redraw = true;
        }
    }
    if (redraw) {
        Refresh(true);
        redraw = false;
    }
}

void LED2::onPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(wxBrush(GetParent() ? GetParent()->GetBackgroundColour() : GetBackgroundColour()));
    dc.Clear();
    const wxColour fill = on_ ? colour_ : *wxBLACK;
    dc.SetPen(wxPen(fill));
    dc.SetBrush(wxBrush(fill));
    // As wide as the window less a pixel each side, centred vertically.
    const wxSize size = GetClientSize();
    const int cx = size.GetWidth() / 2;
    const int cy = size.GetHeight() / 2;
    // For 12 by 12, cx and cy are 6: a circle of 10 at (1, 1).
    dc.DrawEllipse(1, cy - cx + 1, 2 * cx - 2, 2 * cx - 2);
}

} // namespace kestro
