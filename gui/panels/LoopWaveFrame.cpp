#include "gui/panels/LoopWaveFrame.h"

#include "engine/media/KxAudioFile.h"
#include "engine/monitor/AudioDataProvider.h"

#include <wx/dc.h>

#include <algorithm>
#include <cmath>

namespace kestro {

namespace {
namespace loop_wave {
// How near (pixels) a press must be to grab a marker.
constexpr int kGrab = 6;
} // namespace loop_wave
} // namespace

LoopWaveFrame::LoopWaveFrame(wxWindow* parent, WaveViewParent* owner, const wxPoint& position, const wxSize& size)
    : WaveViewFrame(parent, owner, position, size, wxEmptyString, true), loopOwner_(owner) {
    for (const auto type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_MOTION})
        view()->Bind(type, &LoopWaveFrame::onMouse, this);
}

LoopWaveFrame::~LoopWaveFrame() { setAudioContextProvider(nullptr); }

void LoopWaveFrame::forgetOwners() {
    forgetOwner();
    loopOwner_ = nullptr;
}

void LoopWaveFrame::setFile(const KxAudioFile* file) {
    length_ = file ? file->getNumFrames() : 0;
    setAudio(file);
}

void LoopWaveFrame::setAudioContextProvider(AudioContextProvider* provider) {
    if (provider_)
        provider_->removeListener(this);
    provider_ = provider;
    if (provider_)
        provider_->addListener(this);
    view()->Refresh();
}

void LoopWaveFrame::providerNotice(const ProviderNotice& notice) {
    if (notice.kind == ContextProviderGone) {
        if (notice.provider == provider_)
            provider_ = nullptr;
        return;
    }
    if (notice.kind == MarkersMoved && wxIsMainThread())
        view()->Refresh();
}

void LoopWaveFrame::setLoopMarkers(double start, double end) {
    start_ = std::clamp(start, 0.0, 1.0);
    end_ = std::clamp(end, start_, 1.0);
    view()->Refresh();
}

int LoopWaveFrame::xOf(double fraction) const {
    const int width = view()->GetClientSize().x;
    return static_cast<int>(std::lround(fraction * std::max(width - 1, 1)));
}

double LoopWaveFrame::fractionAt(int x) const {
    const int width = view()->GetClientSize().x;
    return std::clamp(static_cast<double>(x) / std::max(width - 1, 1), 0.0, 1.0);
}

void LoopWaveFrame::drawOverlay(wxDC& dc, const wxSize& size) {
    if (!hasData())
        return;
    const int from = xOf(start_);
    const int to = xOf(end_);
    dc.SetPen(wxPen(wxColour(240, 200, 60), 2));
    dc.DrawLine(from, 0, from, size.y);
    dc.DrawLine(to, 0, to, size.y);
    // Handles at the top show where to grab.
    dc.SetBrush(wxBrush(wxColour(240, 200, 60)));
    dc.DrawRectangle(from, 0, 8, 8);
    dc.DrawRectangle(to - 8, 0, 8, 8);
    if (provider_ && provider_->getMarkerCount() > 0) {
        const int x = xOf(provider_->getMarkerPosition(0));
        dc.SetPen(wxPen(wxColour(230, 60, 60), 1));
        dc.DrawLine(x, 0, x, size.y);
    }
}

void LoopWaveFrame::report() {
    if (!loopOwner_ || length_ == 0)
        return;
    const auto start = static_cast<std::int64_t>(std::trunc(start_ * length_));
    const auto end = static_cast<std::int64_t>(std::trunc(end_ * length_)) - 1;
    loopOwner_->loopPointsChanged(start, end);
}

void LoopWaveFrame::onMouse(wxMouseEvent& event) {
    event.Skip();
    if (!hasData())
        return;
    const int x = event.GetX();
    if (event.LeftDown()) {
        const int toStart = std::abs(x - xOf(start_));
        const int toEnd = std::abs(x - xOf(end_));
        if (std::min(toStart, toEnd) <= loop_wave::kGrab)
            drag_ = toStart < toEnd || (toStart == toEnd && x < xOf(start_)) ? kStart : kEnd;
        if (drag_ != kNone && !view()->HasCapture())
            view()->CaptureMouse();
        return;
    }
    if (drag_ == kNone)
        return;
    const double at = fractionAt(x);
    if (drag_ == kStart)
        start_ = std::min(at, end_);
    else
        end_ = std::max(at, start_);
    view()->Refresh();
    if (event.LeftUp()) {
        drag_ = kNone;
        if (view()->HasCapture())
            view()->ReleaseMouse();
        report();
    } else if (live_) {
        report();
    }
}

} // namespace kestro
