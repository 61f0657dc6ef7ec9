#pragma once

#include "engine/monitor/ProviderNotice.h"
#include "gui/media/WaveViewFrame.h"

#include <atomic>
#include <cstdint>

class wxMouseEvent;

namespace kestro {

class AudioContextProvider;

// A wave window with a loop region the user drags (start and end markers
// as fractions of the file) and the play marker of a context provider.
// The owner hears of the region while the mouse drags (live update) or
// when it is released. GUI thread, but for the provider's notices.
class LoopWaveFrame : public WaveViewFrame, public AudioContextProviderListener {
public:
    LoopWaveFrame(wxWindow* parent, WaveViewParent* owner, const wxPoint& position, const wxSize& size);
    ~LoopWaveFrame() override;

    // The file drawn, its frames measured; null draws nothing.
    void setFile(const KxAudioFile* file);
    std::uint32_t length() const { return length_; }
    void setAudioContextProvider(AudioContextProvider* provider);
    void setLoopMarkers(double start, double end);
    double loopStart() const { return start_; }
    double loopEnd() const { return end_; }
    void setLiveUpdate(bool live) { live_ = live; }
    bool liveUpdate() const { return live_; }
    // The owner is going: it hears nothing more.
    void forgetOwners();
    // The x of a fraction on the canvas, and the other way round.
    int xOf(double fraction) const;
    double fractionAt(int x) const;

    // AudioContextProviderListener.
    void providerNotice(const ProviderNotice& notice) override;

protected:
    void drawOverlay(wxDC& dc, const wxSize& size) override;

private:
    enum Drag { kNone, kStart, kEnd };
    void onMouse(wxMouseEvent& event);
    void report();

    WaveViewParent* loopOwner_;
    AudioContextProvider* provider_ = nullptr;
    std::uint32_t length_ = 0;
    double start_ = 0.0, end_ = 1.0;
    bool live_ = false;
    Drag drag_ = kNone;
    std::atomic<bool> markerMoved_{false};
};

} // namespace kestro
