#pragma once

#include "engine/media/MediaPoolUser.h"
#include "gui/windows/ContainedGUI.h"
#include "gui/windows/ControlListener.h"

#include <wx/panel.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>

class wxFrame;

namespace kestro {

class Choice;
class GraphCanvas;
class GraphDropTarget;
class KToolBar;
class SpectralUsingGraph;

// The curve buttons both drawn-curve panels share.
enum class CurveCommand { AllToMin, AllToMax, Inverse };
// Applies the command to the per-bin parameters 0 .. bins - 1 (and tells
// every reached owner); "Inverse" in decibels turns x dB into -100 - x dB,
// in the linear scale m into max - m. after(bin, value) follows each bin.
void applyCurveCommand(SpectralUsingGraph& module, std::int32_t bins, CurveCommand command, bool decibels,
                       const std::function<void(std::int32_t, float)>& after = {});

// "All to min", "All to max", "Inverse" with ids firstId .. firstId + 2 on
// the tool bar; their clicks go to handler.
void addCurveButtons(KToolBar& toolBar, int firstId, const std::function<void(wxCommandEvent&)>& handler);
// Passes each changed parameter's normalised value to store(id, value);
// true when there was one.
bool passChangedParameters(SpectralUsingGraph& module, const std::set<int>& changedIds,
                           const std::function<void(std::int32_t, float)>& store);

// The panel of Spectral Graph and Bin Delay: "All to min", "All to max",
// "Inverse" on the module window's tool bar, the PVOC file row when the
// module has "PVOC File", and the drawn curve. Ids: firstId .. firstId + 4
// (the three buttons, the file choice, "Select file(s)"). A change of the
// module's bin count (another FFT size) gives the panel a new canvas of
// that many bins on its next idle tick. GUI thread; the module outlives
// the panel.
class SpectralGraphGUI : public wxPanel, public ContainedGUI, public MediaPoolUser, public ControlListener {
public:
    static constexpr std::int32_t kPVOCFileId = 608192;

    SpectralGraphGUI(wxWindow* parent, SpectralUsingGraph& module, wxFrame* statusFrame, int firstId,
                     KToolBar* toolBar);
    ~SpectralGraphGUI() override;

    void refreshFromModule(const std::set<int>& changedIds) override;
    void onIdle(double elapsedMs) override;
    void mediaFileAdded(const std::string& path, const std::string& shortcut, int kind) override;
    void mediaFileRemoved(const std::string& path, const std::string& shortcut, int kind) override;
    Parameter* getParameter(int controlId) override;

    GraphCanvas* canvas() { return canvas_; }
    Choice* fileChoice() { return file_; }
    GraphDropTarget* dropTarget() { return drop_; }

private:
    // A canvas of the module's bin count, the curve from the parameters.
    GraphCanvas* makeCanvas();
    void onCurveCommand(wxCommandEvent& event);
    void onFileControl(wxCommandEvent& event);

    SpectralUsingGraph& module_;
    wxFrame* statusFrame_;
    int firstId_;
    std::int32_t bins_;
    GraphCanvas* canvas_ = nullptr;
    Choice* file_ = nullptr;
    GraphDropTarget* drop_ = nullptr;  // owned by the panel as its drop target
};

} // namespace kestro
