#pragma once

#include "gui/controls/StaticText.h"
#include "gui/windows/ContainedGUI.h"
#include "gui/windows/ControlListener.h"

#include <wx/panel.h>

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class wxCheckBox;
class wxFrame;
class wxSlider;
class wxStaticText;

namespace kestro {

class Mixer;
class Parameter;

// A mixer's panel: a column per strip (pan slider, mute and solo boxes, the
// strip's name, a volume slider) and a master section with the master slider
// and a meter per output (readout, clip light, meter); a multi gain shows a
// meter in each strip column instead and no pan, solo or master. Sliders run
// 0 to 255, volume and master upside down (the top is the loudest). Strip
// names change through the name labels and the refresh commands. GUI thread;
// the mixer outlives the panel.
class MixerGUI : public wxPanel, public ContainedGUI, public ControlListener, public ChangeableStaticTextListener {
public:
    // statusFrame: where a moved slider shows its value (may be null).
    // firstId: the first of the 5N + 1 consecutive control ids the panel takes.
    MixerGUI(wxWindow* parent, Mixer& mixer, wxFrame* statusFrame, int firstId);
    ~MixerGUI() override;

    // ContainedGUI.
    void refreshFromModule(const std::set<int>& changedIds) override;
    bool executeCommand(const std::string& command, const std::string& argument) override;
    void onIdle(double elapsedMs) override;
    // ControlListener.
    Parameter* getParameter(int controlId) override;
    // ChangeableStaticTextListener.
    void labelChanged(int controlId, const std::string& text) override;

    int firstId() const { return firstId_; }
    int nextFreeId() const { return firstId_ + 5 * static_cast<int>(strips_) + 1; }
    std::string readout(std::uint32_t output) const;
    bool clipLit(std::uint32_t output) const;
    float meterLevel(std::uint32_t output) const;

    // Slider position of a normalised value n, by kind.
    static int panPosition(double n);
    static int volumePosition(double n);

private:
    enum Kind : std::uint8_t { kSlider = 1, kCheckBox = 2 };
    struct Bound {
        int controlId;
        Kind kind;
        wxWindow* control;
        bool inverted;
    };
    struct MeterGroup {
        wxStaticText* readout = nullptr;
        wxWindow* clip = nullptr;
        wxWindow* meter = nullptr;
        double clipMs = 0.0;  // time left of the lit clip light
        float level = 0.0f;
        float hold = 0.0f;         // the meter's hold mark
        float readoutHold = 0.0f;  // the hold the readout shows
    };

    wxWindow* addStrip(wxWindow* parent, std::uint32_t strip, int gap);
    wxWindow* addMaster(wxWindow* parent);
    wxSizer* addMeterGroup(wxWindow* parent, std::uint32_t output);
    void bind(int controlId, std::int32_t parameterId, Kind kind, wxWindow* control, bool inverted);
    void onSlider(wxCommandEvent& event);
    void onCheckBox(wxCommandEvent& event);
    double normalised(std::int32_t parameterId) const;

    Mixer& mixer_;
    wxFrame* statusFrame_;
    int firstId_;
    std::uint32_t strips_;
    std::uint32_t outputs_;
    bool multiGain_;
    std::map<int, std::int32_t> parameterOfControl_;
    std::map<std::int32_t, Bound> controlOfParameter_;
    std::vector<MeterGroup> meters_;
    std::vector<ChangeableStaticText*> names_;
};

} // namespace kestro
