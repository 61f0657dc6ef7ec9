#pragma once

#include "gui/windows/ContainedGUI.h"
#include "gui/windows/ControlListener.h"

#include <wx/panel.h>

#include <cstdint>
#include <set>

class StaticText;
class TextBox;
class wxBitmapButton;
class wxFrame;

namespace kestro {

class CheckBox;
class Choice;
class KButton;
class MIDIStepSequencer;
class PlayListGridFrame;
class SequencerCanvas;

// The step sequencer's panel: file, zoom and transport buttons, the tempo
// box and the steps, channel and sequence choices, "Playlist Mode" and the
// play-list editor's button in one row above the step grid. It changes the
// module through its parameters (and the channel's entry of the sequence
// table) and follows changes made elsewhere from the window's refresh.
// GUI thread; the module outlives the panel.
class MIDIStepSequencerGUI : public wxPanel, public ContainedGUI, public ControlListener {
public:
    // Control ids after the module window's counter (220 in a new window).
    enum Control : int {
        TempoCtl = 1,
        SequenceCtl,
        StepsCtl,
        ChannelCtl,
        OpenCtl,
        SaveCtl,
        PlayListModeCtl,
        PlayListCtl,
        ZoomInCtl,
        ZoomOutCtl,
        PlayCtl,
        StopCtl,
    };
    static constexpr int kWindowCounter = 220;

    MIDIStepSequencerGUI(wxWindow* parent, MIDIStepSequencer& module, wxFrame* statusFrame,
                         int base = kWindowCounter);
    ~MIDIStepSequencerGUI() override;

    // ContainedGUI.
    void refreshFromModule(const std::set<int>& changedIds) override;
    // The grid's play cursor.
    void onIdle(double elapsedMs) override;
    // ControlListener: "Playlist Mode" behind the check box.
    Parameter* getParameter(int controlId) override;

    int idOf(Control control) const { return base_ + control; }
    int lastId() const { return base_ + StopCtl; }
    SequencerCanvas* canvas() { return canvas_; }
    PlayListGridFrame* editor() { return editorOpen_ ? editor_ : nullptr; }
    MIDIStepSequencer& module() { return module_; }
    // Told by the editor when it is built and destroyed.
    void setEditorOpen(bool open) { editorOpen_ = open; }

    // Not the toolkit's dialogs, for tests: what the Open and Save buttons do
    // once a path is chosen.
    void openFile(const std::string& path);
    void saveFile(const std::string& path);

private:
    wxBitmapButton* makeButton(Control control, const wxBitmap& picture);
    void addColumn(wxSizer* row, std::int32_t parameterId, wxWindow* control);
    Choice* makeChoice(Control control, std::int32_t parameterId);
    void setAndApply(std::int32_t id, double value);
    void showPlayState();
    void onControl(wxCommandEvent& event);
    void onZoom(wxCommandEvent& event);
    void onPlayStop(wxCommandEvent& event);
    void onOpen(wxCommandEvent& event);
    void onSave(wxCommandEvent& event);
    void redrawCanvas();

    MIDIStepSequencer& module_;
    wxFrame* statusFrame_;
    const int base_;
    wxBitmapButton* play_ = nullptr;
    wxBitmapButton* stop_ = nullptr;
    wxBitmapButton* zoomIn_ = nullptr;
    wxBitmapButton* zoomOut_ = nullptr;
    ::TextBox* tempo_ = nullptr;
    Choice* sequence_ = nullptr;
    Choice* steps_ = nullptr;
    Choice* channel_ = nullptr;
    CheckBox* playListMode_ = nullptr;
    KButton* playListButton_ = nullptr;
    SequencerCanvas* canvas_ = nullptr;
    bool editorOpen_ = false;
    PlayListGridFrame* editor_ = nullptr;
};

} // namespace kestro
