#pragma once

#include "gui/views/TLLayerWave.h"
#include "gui/views/TimelineHost.h"
#include "gui/views/WaveViewParent.h"

#include <memory>
#include <mutex>

namespace kestro {

// A timeline host whose waveform layer comes first: it hands the layers
// paint and pointer events, keeps the active layer's anchor in view as the
// extent changes, and answers the waveform layer's requests. Selections go to
// the owner, when there is one. GUI thread.
class WaveView : public TimelineHost, public WaveViewBase, public TLLayerWaveParent {
public:
    WaveView(wxWindow* parent, WaveViewParent* owner, bool selectionShown, const wxPoint& position = wxDefaultPosition,
             const wxSize& size = wxDefaultSize);
    ~WaveView() override;

    TLLayerWave& waveLayer() { return *wave_; }
    // The owner is going: it hears nothing more.
    void forgetOwner() { owner_ = nullptr; }
    // A lock every drawing holds (the owner's over the layer's data).
    void setPaintLock(std::mutex* lock) { paintLock_ = lock; }
    // The "+" and "-" buttons: a key code for every layer.
    void sendKey(long keyCode);
    // Draws every layer on dc as a paint would.
    void paintTo(wxDC& dc);

    void extentChanged() override;
    void captureMouse() override;
    void releaseMouse() override;
    void setCursor(const wxCursor& cursor) override;
    void rangeSelected(std::int64_t first, std::int64_t last) override;
    void refresh() override;

private:
    void takeModifiers(const wxMouseEvent& event);
    void beforeWheel(const wxMouseEvent& event) override { takeModifiers(event); }
    void onPaint(wxPaintEvent& event);
    void onMouse(wxMouseEvent& event);

    WaveViewParent* owner_;
    std::unique_ptr<TLLayerWave> wave_;
    std::mutex* paintLock_ = nullptr;
};

} // namespace kestro
