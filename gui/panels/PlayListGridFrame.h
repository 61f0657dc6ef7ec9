#pragma once

#include <wx/frame.h>
#include <wx/timer.h>

class TextBox;
class wxGrid;

namespace kestro {

class MIDIStepSequencer;
class MIDIStepSequencerGUI;

// The play list editor: the list's length, first and last event, default
// tempo and step count above a grid with one column per event and one row
// per channel, tempo and step count. Every edit goes straight into the
// module's play list; the status line follows the event now playing four
// times a second. GUI thread; the panel that opened it outlives it (the
// panel destroys it first).
class PlayListGridFrame : public wxFrame {
public:
    enum Id : int {
        TimerId = 2002,
        LengthId,
        StartId,
        EndId,
        TempoId,
        SetTempoId,
        StepsId,
        SetStepsId,
        ResetId,
    };

    PlayListGridFrame(MIDIStepSequencerGUI* panel, MIDIStepSequencer& module);
    ~PlayListGridFrame() override;

    wxGrid* grid() { return grid_; }
    // The panel is going: it no longer hears of this window, whose timer stops.
    void forgetPanel();
    // The timer's work, for tests.
    void showCurrentEvent();

private:
    void onCommand(wxCommandEvent& event);
    void setLength();
    void setRange(bool start);
    void showRange();
    void setAllTempos();
    void setAllSteps();
    void resetEvents();

    MIDIStepSequencerGUI* panel_;
    MIDIStepSequencer& module_;
    wxTimer timer_;
    wxGrid* grid_ = nullptr;
    ::TextBox* length_ = nullptr;
    ::TextBox* start_ = nullptr;
    ::TextBox* end_ = nullptr;
    ::TextBox* tempo_ = nullptr;
    ::TextBox* steps_ = nullptr;
};

} // namespace kestro
