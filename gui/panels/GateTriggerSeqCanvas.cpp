/*
 * Draws a sequencer's steps as a row of boxes and flips a step when its box is toggled. Box i
 * stands for module parameter i and is read again at each paint, so no step states are copied
 * here. Only currentStep is held, and it is set from outside before a repaint.
 */
#include "gui/panels/GateTriggerSeqCanvas.h"

#include "engine/parameters/Parameter.h"
#include "gui/panels/GateTriggerSeqGUI.h"
#include "modules/triggers/GateTriggerSequencer.h"

#include <wx/dc.h>
#include <wx/pen.h>

#include <algorithm>

namespace kestro {

namespace gate_trigger_seq_canvas {

bool stepOn(GateTriggerSequencer& module, int i) {
    bool on = false;
    if (Parameter* p = module.getParameter(i))
        p->getValue(on);
    return on;
}

} // namespace gate_trigger_seq_canvas

// Twenty pixels a step plus ten: 16 steps ask for a width of 330.
GateTriggerSeqCanvas::GateTriggerSeqCanvas(GateTriggerSeqGUI& panel, GateTriggerSequencer& module, int stepCount)
    : StepCanvas(&panel, wxSize(stepCount * 20 + 10, 50)), module_(module), panel_(panel), stepCount_(stepCount) {}

// More steps than fit 640 pixels stay reachable.
int GateTriggerSeqCanvas::reachRight() const { return std::max(StepCanvas::reachRight(), kLeft + kPitch * stepCount_); }

void GateTriggerSeqCanvas::toggle(int box) {
    Parameter* p = module_.getParameter(box);
    if (!p)
        return;
    module_.setParameter(p, !gate_trigger_seq_canvas::stepOn(module_, box));
    panel_.applyParameter(&module_, p);
}

void GateTriggerSeqCanvas::paintBoxes(wxDC& dc) {
    // The running step last, so its neighbours' edges do not cover its
    // green outline.
    for (int i = 0; i < stepCount_; ++i)
        if (i != currentStep)
            drawBox(dc, i, gate_trigger_seq_canvas::stepOn(module_, i));
    // A running step outside the row gets no outline, and the loop above has then already drawn
    // every box.
    if (currentStep >= 0 && currentStep < stepCount_) {
        dc.SetPen(*wxGREEN_PEN);
        drawBox(dc, currentStep, gate_trigger_seq_canvas::stepOn(module_, currentStep));
        dc.SetPen(*wxBLACK_PEN);
    }
}

} // namespace kestro
