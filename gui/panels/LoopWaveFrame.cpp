#include "gui/panels/LoopWaveFrame.h"

#include "engine/media/KxAudioFile.h"
#include "gui/views/WaveView.h"

#include <algorithm>
#include <cmath>

namespace kestro {

LoopWaveFrame::LoopWaveFrame(wxWindow* parent, WaveViewParent* owner, const wxPoint& position, const wxSize& size)
    : WaveViewFrame(parent, this, position, size, wxEmptyString, true), loopOwner_(owner) {}

LoopWaveFrame::~LoopWaveFrame() {
    // The view goes with the frame: its notice must not reach a half-gone frame.
    view()->forgetOwner();
    if (WaveViewParent* owner = loopOwner_) {
        loopOwner_ = nullptr;
        owner->waveViewClosed(view());
    }
}

TLLayerWave& LoopWaveFrame::waveLayer() { return view()->waveLayer(); }

void LoopWaveFrame::setFile(const KxAudioFile* file) {
    length_ = file ? file->getNumFrames() : 0;
    waveLayer().setAudioDataProvider(file ? file->dataProvider() : nullptr);
    redraw();
}

void LoopWaveFrame::setAudioContextProvider(AudioContextProvider* provider) {
    waveLayer().setAudioContextProvider(provider);
    redraw();
}

void LoopWaveFrame::setLoopMarkers(double start, double end) {
    start = std::clamp(start, 0.0, 1.0);
    waveLayer().setSelection(start, std::clamp(end, start, 1.0));
    redraw();
}

double LoopWaveFrame::loopStart() const { return view()->waveLayer().selectionStart(); }

double LoopWaveFrame::loopEnd() const { return view()->waveLayer().selectionEnd(); }

void LoopWaveFrame::setLiveUpdate(bool live) {
    live_ = live;
    waveLayer().setReportWhileDragging(live);
}

void LoopWaveFrame::redraw() { view()->Refresh(false); }

// The layer counts frames over its whole pixel columns; the loop points are
// frames of the file: In at the start, Out the frame before the end.
void LoopWaveFrame::rangeSelected(WaveViewBase*, std::int64_t, std::int64_t) {
    if (!loopOwner_ || length_ == 0)
        return;
    const auto last = static_cast<std::int64_t>(length_) - 1;
    const auto first = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::trunc(loopStart() * length_)), 0, last);
    const auto end = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::trunc(loopEnd() * length_)) - 1, 0, last);
    loopOwner_->rangeSelected(view(), first, end);
}

void LoopWaveFrame::waveViewClosed(WaveViewBase*) {}

} // namespace kestro
