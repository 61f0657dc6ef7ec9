#pragma once

#include "gui/panels/StepCanvas.h"

namespace kestro {

class LFSR;
class LFSRGUI;

// The shift register's 32 tap boxes: a crossed box is an active tap; boxes
// beyond the register length are filled black and still take clicks.
class LFSRCanvas : public StepCanvas {
public:
    LFSRCanvas(LFSRGUI& panel, LFSR& module);

protected:
    int boxCount() const override;
    void toggle(int box) override;
    void paintBoxes(wxDC& dc) override;

private:
    LFSR& module_;
    LFSRGUI& panel_;
};

} // namespace kestro
