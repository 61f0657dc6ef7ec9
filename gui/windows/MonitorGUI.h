#pragma once

#include "engine/group/VorbelGroupListener.h"
#include "engine/idle/GuiIdleListener.h"

#include <wx/frame.h>

#include <cstdint>
#include <string>
#include <vector>

class StaticText;
class wxScrolledWindow;

namespace kestro {

class LED2;
class PeakMeter;
class PortMeter;
class Vorbel;
class VorbelContext;
class VorbelGroup;

// The controls of one audio port: clip indicator, meter and the texts of
// the held peak and the last sample of largest magnitude.
struct AudioColumn {
    LED2* led = nullptr;
    PeakMeter* meter = nullptr;
    StaticText* peakText = nullptr;
    StaticText* label = nullptr;
    StaticText* valueText = nullptr;
    float shownValue = 0.0f;
    float shownPeak = 0.0f;
    float meterLevel = 0.0f;

    // Builds the five controls into a vertical box.
    wxSizer* build(wxWindow* panel, const wxString& labelText);
    // Reads and clears the port's record; false when it had nothing new.
    bool poll(PortMeter* record, double elapsedMs, int valueDecimals);

    // "-oo" at or below 1e-6, else the signed dB of peak.
    static std::string peakLabel(float peak);
    // Magnitudes from here on are written in the exponent form.
    static constexpr double kLargestFixedValue = 1e6;

    // The value text with that many decimals, the two float limits shown
    // as infinities.
    static std::string valueLabel(float value, int decimals);
};

struct MIDIColumn {
    LED2* leds[16] = {};
    StaticText* label = nullptr;
};

// A free-standing window showing a module's ports live: per audio port a
// meter, clip indicator, held peak and last value; per MIDI port one light
// per channel. One per module; the module meters its ports while it is
// open. It closes when the module is deleted (checked by UID on every
// tick, so a group deleted above it is noticed too) and when the module is
// a group that rebuilds its ports. GUI thread.
class MonitorGUI : public wxFrame, public GuiIdleListener, public VorbelGroupListener {
public:
    enum Ids { kCloseId = 5101 };

    // x, y both -1: centred (kept below y = 50) and the place written back.
    MonitorGUI(wxWindow* parent, Vorbel* module, std::uint32_t audioInputs, std::uint32_t audioOutputs,
               std::uint32_t midiInputs, std::uint32_t midiOutputs, int& x, int& y);
    ~MonitorGUI() override;

    void OnIdle(double elapsedMs) override;
    void groupChanged(const VorbelGroupEvent& event) override;

    // Tests.
    const std::vector<AudioColumn>& audioInputs() const { return audioInputColumns_; }
    const std::vector<AudioColumn>& audioOutputs() const { return audioOutputColumns_; }
    const std::vector<MIDIColumn>& midiInputs() const { return midiInputColumns_; }
    const std::vector<MIDIColumn>& midiOutputs() const { return midiOutputColumns_; }
    bool isModuleGone() const { return moduleGone_; }

private:
    void onClose(wxCommandEvent& event);
    // The module is gone or rebuilt: stop metering and close.
    void closeForModule(bool moduleAlive);
    bool moduleAlive() const;
    void pollMIDI(MIDIColumn& column, bool input, std::uint32_t index, double elapsedMs);

    Vorbel* module_;
    VorbelContext* context_ = nullptr;
    VorbelGroup* parentGroup_ = nullptr;
    std::string parentGroupUID_;
    std::string moduleUID_;
    bool moduleGone_ = false;
    bool listeningToSelf_ = false;
    std::vector<AudioColumn> audioInputColumns_, audioOutputColumns_;
    std::vector<MIDIColumn> midiInputColumns_, midiOutputColumns_;
    wxScrolledWindow* panel_ = nullptr;
};

} // namespace kestro
