#pragma once

#include "gui/panels/StepCanvas.h"

namespace kestro {

class GateTriggerSeqGUI;
class GateTriggerSequencer;

// The sequencer's step boxes: a crossed box is an active step; the step
// the module played last is outlined green.
class GateTriggerSeqCanvas : public StepCanvas {
public:
    GateTriggerSeqCanvas(GateTriggerSeqGUI& panel, GateTriggerSequencer& module, int stepCount);

    int currentStep = 0;

protected:
    int boxCount() const override { return stepCount_; }
    int reachRight() const override;
    void toggle(int box) override;
    void paintBoxes(wxDC& dc) override;

private:
    GateTriggerSequencer& module_;
    GateTriggerSeqGUI& panel_;
    int stepCount_;
};

} // namespace kestro
