#pragma once

#include "engine/media/MediaPoolUser.h"
#include "gui/views/WaveViewParent.h"
#include "gui/windows/ContainedGUI.h"
#include "gui/windows/ControlListener.h"

#include <wx/panel.h>
#include <wx/scrolwin.h>

#include <map>
#include <set>
#include <string>
#include <vector>

class wxFlexGridSizer;
class wxSizer;
class wxTextCtrl;
class wxTextUrlEvent;

namespace kestro {

class LED2;
class Parameter;
class Vorbel;
class WaveViewFrame;

// The panel most modules show: one row per parameter the module shows
// (id 0 and above, a GUI kind other than none), built once from the
// parameter descriptions: the name and the kind's control and, for
// sliders, a text box taking a typed value (in dB for gain curves).
// "Num Columns" rows stand side by side; every row takes as many grid
// cells as the widest kind needs. A control sets its parameter at once;
// refreshFromModule shows changes made elsewhere. A command button whose
// parameter's "commandType" is "WaveView" opens (or raises) one waveform
// window per parameter on the parameter's "AudioDataProvider". GUI thread.
class GenericPanel : public wxScrolled<wxPanel>,
                     public ContainedGUI,
                     public ControlListener,
                     public MediaPoolUser,
                     public WaveViewParent {
public:
    // Control ids: kFirstControl + row for the control, kFirstText + row
    // for its text box.
    static constexpr int kFirstControl = 3000;
    static constexpr int kFirstText = 5000;

    GenericPanel(Vorbel& module, wxWindow* parent);
    ~GenericPanel() override;

    // ContainedGUI.
    void refreshFromModule(const std::set<int>& changedIds) override;
    void onIdle(double elapsedMs) override;
    // "choice_reset" with a parameter id refills that choice row.
    bool executeCommand(const std::string& command, const std::string& argument) override;
    // ControlListener.
    Parameter* getParameter(int controlId) override;
    // MediaPoolUser: the media choice rows of the file's kind follow the pool.
    void mediaFileAdded(const std::string& path, const std::string& shortcut, int kind) override;
    void mediaFileRemoved(const std::string& path, const std::string& shortcut, int kind) override;
    // Files dropped on the panel: each loaded into the media pool once; every
    // media choice takes the first newly loaded file of its kind.
    bool dropFiles(const std::vector<std::string>& paths);
    bool hasMediaChoices() const;
    // WaveViewParent: a selection changes nothing; a closed window is forgotten.
    void rangeSelected(WaveViewBase* view, std::int64_t first, std::int64_t last) override {}
    void waveViewClosed(WaveViewBase* view) override;
    // The open waveform window of a parameter, or null.
    WaveViewFrame* waveView(std::int32_t parameterId) const;

    std::size_t rowCount() const { return rows_.size(); }
    // Columns of the row grid: "Num Columns" times the widest row's cells.
    int gridColumns() const;

    // Grid cells a row of a GUI kind fills.
    static int cellsOfKind(int kind);
    // A gain curve's value as dB, else the parameter's own text.
    static std::string gainText(const Parameter& p);

private:
    struct Row {
        Parameter* parameter = nullptr;
        int kind = 0;
        wxWindow* control = nullptr;
        wxTextCtrl* text = nullptr;
        LED2* led = nullptr;
    };

    void addRow(Parameter* p, int maxCells);
    wxWindow* makeControl(Row& row, int id, wxSizer*& cell);
    void refreshRow(Row& row);
    void refreshChoice(Row& row);
    void refreshSlider(Row& row);
    Row* rowOf(int controlId);
    void onSlider(wxCommandEvent& event);
    void onCheck(wxCommandEvent& event);
    void onChoice(wxCommandEvent& event);
    void onText(wxCommandEvent& event);
    void onButton(wxCommandEvent& event);
    void onTextUrl(wxTextUrlEvent& event);
    // True when the button's parameter asks for a waveform window.
    bool openWaveView(Parameter& p);
    void typedIntoSliderBox(Row& row);
    void typedIntoTextBox(Row& row);
    void showStatus(const Parameter& p);
    wxFrame* statusFrame();

    Vorbel& module_;
    // Where the rows are: the panel itself, which scrolls them.
    wxWindow* scrolled_ = nullptr;
    wxFlexGridSizer* grid_ = nullptr;
    std::vector<Row> rows_;
    // Parameter ids of the media choice rows, by media kind.
    std::vector<int> mediaIds_[3];
    std::map<std::int32_t, WaveViewFrame*> waveViews_;
};

} // namespace kestro
