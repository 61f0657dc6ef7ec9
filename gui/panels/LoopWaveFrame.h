#pragma once

#include "gui/views/WaveViewFrame.h"
#include "gui/views/WaveViewParent.h"

#include <cstdint>

namespace kestro {

class AudioContextProvider;
class KxAudioFile;
class TLLayerWave;

// The looper's waveform window: the file drawn by the waveform layer, the
// loop as its selection (edges dragged, or Shift-dragged anew), the play
// marker from the looper's context provider. The owner hears the loop in
// frames of the file, while the mouse drags (live update) or on release.
// GUI thread.
class LoopWaveFrame : public WaveViewFrame, public WaveViewParent {
public:
    LoopWaveFrame(wxWindow* parent, WaveViewParent* owner, const wxPoint& position, const wxSize& size);
    ~LoopWaveFrame() override;

    // The file drawn, its frames measured; null draws nothing.
    void setFile(const KxAudioFile* file);
    std::uint32_t length() const { return length_; }
    bool hasData() const { return length_ > 0; }
    void setAudioContextProvider(AudioContextProvider* provider);
    // The loop as fractions of the file.
    void setLoopMarkers(double start, double end);
    double loopStart() const;
    double loopEnd() const;
    void setLiveUpdate(bool live);
    bool liveUpdate() const { return live_; }
    // The owner is going: it hears nothing more.
    void forgetOwners() { loopOwner_ = nullptr; }
    void redraw();
    TLLayerWave& waveLayer();

    // The view's selection reports, turned into frames of the file.
    void rangeSelected(WaveViewBase* view, std::int64_t first, std::int64_t last) override;
    void waveViewClosed(WaveViewBase* view) override;

private:
    WaveViewParent* loopOwner_;
    std::uint32_t length_ = 0;
    bool live_ = false;
};

} // namespace kestro
