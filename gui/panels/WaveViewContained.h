#pragma once

#include "engine/monitor/AudioDataProvider.h"
#include "gui/views/WaveViewParent.h"
#include "gui/windows/ContainedGUI.h"
#include "gui/windows/ControlListener.h"

#include <wx/panel.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

namespace kestro {

class BasicAudioBuffer2;
class KToolBar;
class TLLayerWave;
class WaveView;

// The waveform panel inside a module window: a WaveView whose waveform
// layer draws the provider's channels and markers, "+" and "-" zoom buttons
// (on the window's second tool bar when given), and below it parameter 0's
// box; with a buffer module also the interpolation choice (1), the file
// (4), "Send command" (5) and the check boxes 6 and 7, and the selection
// is the buffer's loop ("In Point" 2 and "Out Point" 3, in frames).
//
// The providers' data may change on an idle thread: the layer reads them
// through a relay that the panel opens only on the GUI thread. A change
// closes the relay at once (under the panel's lock, which every drawing
// holds) and the next GUI idle tick hands the layer the new data. GUI
// thread otherwise; the module and providers outlive the panel, or tell it
// they are gone.
class WaveViewContained : public wxPanel, public ContainedGUI, public ControlListener, public WaveViewParent {
public:
    WaveViewContained(wxWindow* parent, AudioDataProvider* data, Vorbel* module, BasicAudioBuffer2* buffer,
                      AudioContextProvider* context, int firstId, KToolBar* toolBar = nullptr);
    ~WaveViewContained() override;

    void refreshFromModule(const std::set<int>& changedIds) override;
    void onIdle(double elapsedMs) override;
    Parameter* getParameter(int controlId) override;

    // The view's selection: the buffer's loop, when there is a buffer.
    void rangeSelected(WaveViewBase* view, std::int64_t first, std::int64_t last) override;
    void waveViewClosed(WaveViewBase* view) override {}

    WaveView* view() { return view_; }
    TLLayerWave& waveLayer();
    wxWindow* controlOf(std::int32_t parameterId);
    wxWindow* zoomButton(bool in) { return in ? zoomIn_ : zoomOut_; }
    int nextFreeId() const { return nextId_; }

private:
    // What the layer reads: the source while it is usable, nothing while
    // its data change. Its getters run with the panel's lock held.
    class Relay : public AudioDataProvider, public AudioDataProviderListener {
    public:
        explicit Relay(WaveViewContained& panel) : panel_(panel) {}
        std::uint32_t getFrameCount() const override;
        std::uint32_t getChannelCount() const override;
        const double* getChannelData(std::uint32_t channel) const override;
        void providerNotice(const ProviderNotice& notice) override;

    private:
        WaveViewContained& panel_;
    };
    friend class Relay;

    void handOver();
    void addControl(wxSizer* grid, std::int32_t parameterId);
    void showValue(std::int32_t parameterId);
    void showLoop();
    void onText(wxCommandEvent& event);
    void onChoice(wxCommandEvent& event);
    void onCheckBox(wxCommandEvent& event);
    void onButton(wxCommandEvent& event);

    Vorbel* module_;
    BasicAudioBuffer2* buffer_;
    std::mutex dataLock_;
    AudioDataProvider* source_ = nullptr;  // under dataLock_
    bool usable_ = false;                  // under dataLock_
    std::atomic<bool> changed_{false};
    Relay relay_{*this};
    WaveView* view_ = nullptr;
    wxWindow* zoomIn_ = nullptr;
    wxWindow* zoomOut_ = nullptr;
    int zoomInId_ = 0;
    int zoomOutId_ = 0;
    std::map<int, std::int32_t> parameterByControl_;
    std::map<std::int32_t, wxWindow*> controlByParameter_;
    int nextId_;
};

} // namespace kestro
