#pragma once

#include "gui/windows/ContainedGUI.h"

#include <wx/panel.h>

#include <cstdint>
#include <set>

class wxFrame;
class wxMenu;

namespace kestro {

class DisplayGraphCanvas;
class KButton;
class KToolBar;
class SpectralUsingGraph;

// The graph analyzer's panel: one colour menu per channel on the module
// window's tool bar ("Chan n colour", items 256 + 16 ch + 0..3), "Freeze"
// for one channel (id firstId), and the analyzed spectra, copied from the
// module every 75 ms of idle time while shown, the module's peaks cleared
// after each copy. Frozen, the copying stops and the spectrum can be
// dragged out. A change of the module's bin count (another FFT size) gives
// the panel a new canvas of that many bins, the channels' pens kept. GUI
// thread; the module outlives the panel.
class SpectralDisplayGraphGUI : public wxPanel, public ContainedGUI {
public:
    SpectralDisplayGraphGUI(wxWindow* parent, SpectralUsingGraph& module, wxFrame* statusFrame, int firstId,
                            KToolBar* toolBar);

    void refreshFromModule(const std::set<int>& changedIds) override;
    void onIdle(double elapsedMs) override;

    DisplayGraphCanvas* canvas() { return canvas_; }
    bool isPaused() const { return paused_; }
    bool isTogglePending() const { return pending_; }
    wxMenu* colourMenu(std::int32_t channel);
    // The handlers, also for tests.
    void onFreeze(wxCommandEvent& event);
    void onColourMenu(wxCommandEvent& event);

private:
    void copySpectra();
    // A canvas of the module's current bin count, in place of the old one.
    void followBinCount();

    SpectralUsingGraph& module_;
    wxFrame* statusFrame_;
    int firstId_;
    std::int32_t bins_;
    DisplayGraphCanvas* canvas_ = nullptr;
    double idle_ = 0.0;
    bool paused_ = false;
    bool pending_ = false;
};

} // namespace kestro
