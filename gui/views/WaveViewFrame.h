#pragma once

#include <wx/frame.h>

namespace kestro {

class WaveView;
class WaveViewParent;

// A small top-level window holding one WaveView: a pool file, a looper's
// file or a parameter's audio data drawn by its waveform layer. Callers
// open it at (200, 200), 500 x 250, and hand the layer its providers; the
// selection flag shows and edits a selection. Focus goes to the view. The
// owner hears of selections and of the view going. GUI thread.
class WaveViewFrame : public wxFrame {
public:
    WaveViewFrame(wxWindow* parent, WaveViewParent* owner, const wxPoint& position, const wxSize& size,
                  const wxString& title, bool selectionShown);

    WaveView* view() const { return view_; }

private:
    WaveView* view_ = nullptr;
};

} // namespace kestro
