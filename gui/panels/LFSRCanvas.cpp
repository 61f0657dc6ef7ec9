/*
 * Draws the tap boxes from the module's parameters at each paint and flips one when its box is
 * toggled, keeping no copy of the tap states here.
 */
#include "gui/panels/LFSRCanvas.h"

#include "engine/parameters/Parameter.h"
#include "gui/panels/LFSRGUI.h"
#include "modules/basic/LFSR.h"

#include <wx/brush.h>
#include <wx/dc.h>

namespace kestro {

namespace lfsr_canvas {

// A tap without a parameter reads as off.
bool tapOn(LFSR& module, int i) {
    bool on = false;
    if (Parameter* p = module.getParameter(LFSR::FirstTapId + i))
        p->getValue(on);
    return on;
}

} // namespace lfsr_canvas

LFSRCanvas::LFSRCanvas(LFSRGUI& panel, LFSR& module)
    : StepCanvas(&panel, wxSize(650, 50)), module_(module), panel_(panel) {}

int LFSRCanvas::boxCount() const { return LFSR::kBits; }

void LFSRCanvas::toggle(int box) {
    Parameter* p = module_.getParameter(LFSR::FirstTapId + box);
    if (!p)
        return;
    module_.setParameter(p, !lfsr_canvas::tapOn(module_, box));
    // The panel is told after the module holds the new value, so what it passes on is current.
    panel_.applyParameter(&module_, p);
}

void LFSRCanvas::paintBoxes(wxDC& dc) {
    std::int32_t length = LFSR::kBits;
    if (Parameter* p = module_.getParameter(LFSR::LengthId))
        p->getValue(length);
    for (int i = 0; i < LFSR::kBits; ++i) {
        // With length 8, boxes 0 to 7 show their taps and the rest are black; the black brush can
        // stay set because the remaining boxes all need it.
        if (i < length) {
            drawBox(dc, i, lfsr_canvas::tapOn(module_, i));
        } else {
            dc.SetBrush(*wxBLACK_BRUSH);
            drawBox(dc, i, false);
        }
    }
}

} // namespace kestro
