#pragma once

#include "gui/windows/ContainedGUI.h"
#include "gui/windows/ControlListener.h"

#include <wx/panel.h>

#include <cstdint>
#include <set>
#include <string>

class StaticText;
class TextBox;
class wxBitmapButton;
class wxFrame;

namespace kestro {

class CheckBox;
class Choice;
class Slider;
class SyncTransport;

// The Sync Transport's panel: tape-recorder buttons, the position as
// bar.beat.tick and as a slider across the loop, the in and out points as
// bar.beat.tick and quarter notes, loop mode, tempo and metre. It acts
// through the transport's parameters and position operations and follows
// the transport from the copy each block publishes. GUI thread; the module
// outlives the panel.
class SyncTransportGUI : public wxPanel, public ContainedGUI, public ControlListener {
public:
    // Control ids, after the window's counter value n: n + 1 + index.
    enum Control : int {
        SliderCtl,
        PositionCtl,
        LoopCtl,
        PlayCtl,
        PauseCtl,
        StopCtl,
        HomeCtl,
        RewindCtl,
        FFCtl,
        EndCtl,
        NumeratorCtl,
        DenominatorCtl,
        InTextCtl,
        OutTextCtl,
        InPPQCtl,
        OutPPQCtl,
        TempoCtl,
        ControlCount
    };

    // statusFrame: where "Playing", "Paused" and "Stopped" are shown (may be null).
    SyncTransportGUI(wxWindow* parent, SyncTransport& module, wxFrame* statusFrame, int firstId);
    ~SyncTransportGUI() override;

    // ContainedGUI.
    void refreshFromModule(const std::set<int>& changedIds) override;
    void onIdle(double elapsedMs) override;
    // ControlListener.
    Parameter* getParameter(int controlId) override;

    int idOf(Control control) const { return firstId_ + 1 + control; }

private:
    wxBitmapButton* makeButton(Control control, const char* image);
    void setAndApply(std::int32_t id, bool value);
    void showPoints();
    void status(const char* text);
    void onControl(wxCommandEvent& event);
    void onSlider(wxCommandEvent& event);
    void onScroll(wxScrollEvent& event);
    void enterTempo();
    void enterPoint(bool in, bool music);

    SyncTransport& module_;
    wxFrame* statusFrame_;
    const int firstId_;
    bool paused_ = false;
    bool sliderBusy_ = false;
    bool programmatic_ = false;
    double idleMs_ = 0.0;
    std::string shownPosition_;

    Slider* slider_ = nullptr;
    StaticText* position_ = nullptr;
    CheckBox* loop_ = nullptr;
    wxBitmapButton* play_ = nullptr;
    wxBitmapButton* pause_ = nullptr;
    wxBitmapButton* stop_ = nullptr;
    Choice* numerator_ = nullptr;
    Choice* denominator_ = nullptr;
    TextBox* inText_ = nullptr;
    TextBox* outText_ = nullptr;
    TextBox* inPPQ_ = nullptr;
    TextBox* outPPQ_ = nullptr;
    TextBox* tempo_ = nullptr;
};

} // namespace kestro
