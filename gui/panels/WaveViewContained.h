#pragma once

#include "engine/monitor/AudioDataProvider.h"
#include "gui/windows/ContainedGUI.h"
#include "gui/windows/ControlListener.h"

#include <wx/panel.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace kestro {

class BasicAudioBuffer2;
class WaveViewCanvas;

// The waveform panel inside a module window: the provider's channels as
// peaks, its markers, the loop as a shaded region; a region dragged in the
// waveform becomes "In Point" and "Out Point" (parameters 2 and 3, in
// frames). With a module it shows parameter 0's box; with a buffer module
// also the interpolation choice (1), the file (4), "Send command" (5) and
// the check boxes 6 and 7. Notices may come from idle threads: they only
// take the panel's lock and ask for a redraw on the next GUI idle tick.
// GUI thread otherwise; the module and providers outlive the panel, or
// tell it they are gone.
class WaveViewContained : public wxPanel, public ContainedGUI, public ControlListener {
public:
    // One pair of lowest and highest sample per column, per channel.
    struct Peaks {
        std::vector<std::vector<std::pair<float, float>>> channels;
        std::uint32_t frames = 0;
        std::vector<float> markers;
    };

    WaveViewContained(wxWindow* parent, AudioDataProvider* data, Vorbel* module, BasicAudioBuffer2* buffer,
                      AudioContextProvider* context, int firstId);
    ~WaveViewContained() override;

    void refreshFromModule(const std::set<int>& changedIds) override;
    void onIdle(double elapsedMs) override;
    Parameter* getParameter(int controlId) override;

    // The waveform over width columns; empty while the data change.
    void readPeaks(int width, Peaks& out);
    // The loop as fractions of the frames; false without a buffer module.
    bool loopRegion(double& from, double& to);
    // A region dragged from column a to column b of width columns.
    void selectRegion(int a, int b, int width);

    WaveViewCanvas* canvas() { return canvas_; }
    wxWindow* controlOf(std::int32_t parameterId);
    int nextFreeId() const { return nextId_; }

private:
    struct DataSide : AudioDataProviderListener {
        WaveViewContained* view = nullptr;
        void providerNotice(const ProviderNotice& notice) override { view->dataNotice(notice); }
    };
    struct ContextSide : AudioContextProviderListener {
        WaveViewContained* view = nullptr;
        void providerNotice(const ProviderNotice& notice) override { view->contextNotice(notice); }
    };

    void dataNotice(const ProviderNotice& notice);
    void contextNotice(const ProviderNotice& notice);
    void addControl(wxSizer* grid, std::int32_t parameterId);
    void showValue(std::int32_t parameterId);
    void onText(wxCommandEvent& event);
    void onChoice(wxCommandEvent& event);
    void onCheckBox(wxCommandEvent& event);
    void onButton(wxCommandEvent& event);

    Vorbel* module_;
    BasicAudioBuffer2* buffer_;
    std::mutex dataLock_;
    AudioDataProvider* data_ = nullptr;        // under dataLock_
    AudioContextProvider* context_ = nullptr;  // under dataLock_
    bool dataUsable_ = true;                   // under dataLock_
    std::atomic<bool> redraw_{false};
    DataSide dataSide_;
    ContextSide contextSide_;
    WaveViewCanvas* canvas_ = nullptr;
    std::map<int, std::int32_t> parameterByControl_;
    std::map<std::int32_t, wxWindow*> controlByParameter_;
    int nextId_;
};

} // namespace kestro
