#pragma once

#include <wx/window.h>

namespace kestro {

class WaveViewContained;

// Draws what its panel reads from the providers (channels stacked, lowest
// to highest sample per column, markers as lines, the loop shaded) and
// turns a drag into a region for the panel. GUI thread.
class WaveViewCanvas : public wxWindow {
public:
    explicit WaveViewCanvas(WaveViewContained* panel);

private:
    void onPaint(wxPaintEvent& event);
    void onMouse(wxMouseEvent& event);

    WaveViewContained* panel_;
    int anchor_ = -1;
    int current_ = -1;
};

} // namespace kestro
