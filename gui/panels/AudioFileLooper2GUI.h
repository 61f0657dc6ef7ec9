#pragma once

#include "engine/media/MediaPoolUser.h"
#include "gui/views/WaveViewParent.h"
#include "gui/windows/ContainedGUI.h"
#include "gui/windows/ControlListener.h"

#include <wx/panel.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>

class TextBox;
class wxFrame;

namespace kestro {

class AudioFileLooper2;
class Choice;
class LoopWaveFrame;
class Slider;

// The Looper's panel: its parameters in three columns, "Add files" and
// dropped files into the media pool, and "Edit loop points", a wave
// window in which the loop region of the selected file is dragged. Holds
// no Looper state: controls write parameters and are redrawn from them.
// GUI thread; the module outlives the panel.
class AudioFileLooper2GUI : public wxPanel,
                            public ContainedGUI,
                            public MediaPoolUser,
                            public ControlListener,
                            public WaveViewParent {
public:
    // Controls, numbered as their ids: firstId + (k - 1).
    enum Control : int {
        kFile = 1, kAddFiles, kMasterSlider, kMasterText, kNumerator, kDenominator, kTempoText, kBeatsSlider,
        kBeatsText, kEditLoop, kUpdateChoice, kMeterChoice, kStretchChoice, kInterpolationChoice, kFileSlider,
        kFileText, kPitchSlider, kPitchText, kGrainSlider, kGrainText, kControlCount = kGrainText
    };

    AudioFileLooper2GUI(wxWindow* parent, AudioFileLooper2& module, wxFrame* statusFrame, int firstId);
    ~AudioFileLooper2GUI() override;

    // ContainedGUI.
    void refreshFromModule(const std::set<int>& changedIds) override;
    void titleChanged(const std::string& title) override;
    // MediaPoolUser.
    void mediaFileAdded(const std::string& path, const std::string& shortcut, int kind) override;
    void mediaFileRemoved(const std::string& path, const std::string& shortcut, int kind) override;
    // ControlListener.
    Parameter* getParameter(int controlId) override;
    // WaveViewParent.
    void rangeSelected(WaveViewBase* view, std::int64_t start, std::int64_t end) override;
    void waveViewClosed(WaveViewBase* view) override;

    void updateWaveViewTitle();
    // "Edit loop points": opens the wave window or brings it to the front.
    void editLoopPoints();
    LoopWaveFrame* waveWindow() const { return wave_; }
    wxWindow* control(Control k) const { return controls_[static_cast<std::size_t>(k)]; }
    int idOf(Control k) const { return firstId_ + k - 1; }
    // dB text of a linear gain (-99999.0 for silence).
    static std::string decibelText(double gain);

private:
    wxWindow* add(Control k, wxWindow* window);
    Choice* makeChoice(Control k, std::int32_t parameter, int width, const char* cacheName = nullptr);
    Slider* makeSlider(Control k, std::int32_t parameter, int width);
    TextBox* makeText(Control k);
    std::int32_t parameterOf(Control k) const;
    Control sliderOf(std::int32_t parameter) const;
    Control textOf(std::int32_t parameter) const;
    void showText(Control box, std::int32_t parameter);
    void showSlider(Control slider, std::int32_t parameter);
    void selectByText(Choice* choice, std::int32_t parameter);
    void syncFileChoice();
    void showLoopMarkers();
    void showWaveFile();
    void status(std::int32_t parameter);
    void setAndApply(std::int32_t parameter, double value);
    void onChoice(wxCommandEvent& event);
    void onSlider(wxCommandEvent& event);
    void onText(wxCommandEvent& event);
    void onButton(wxCommandEvent& event);
    void commitText(Control box);

    AudioFileLooper2& module_;
    wxFrame* statusFrame_;
    int firstId_;
    LoopWaveFrame* wave_ = nullptr;
    bool waveOpen_ = false;
    std::array<wxWindow*, kControlCount + 1> controls_{};
};

} // namespace kestro
