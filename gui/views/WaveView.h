#pragma once

#include "gui/views/TLLayerWave.h"
#include "gui/controls/WheelSteps.h"
#include "gui/views/TimelineScroll.h"
#include "gui/views/WaveViewParent.h"

#include <wx/window.h>

#include <memory>
#include <mutex>
#include <vector>

class wxScrollBar;
class wxScrollEvent;

namespace kestro {

// A window that hosts timeline layers, its waveform layer first: it hands
// them paint, pointer, wheel and key events, keeps a horizontal scroll bar
// (in steps of 10 pixels, along the bottom 16 pixels) in step with the
// widest layer, and answers the waveform layer's requests. Selections go to
// the owner, when there is one. GUI thread.
class WaveView : public wxWindow, public WaveViewBase, public TLLayerWaveParent {
public:
    static constexpr int kScrollBarId = 1020;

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

    wxScrollBar* scrollBar() { return bar_; }
    const TimelineScroll& scroll() const { return scroll_; }

private:
    // Calls op on every layer in order; repaints once when any asked.
    template <class Op>
    void dispatch(Op&& op);
    void takeModifiers(const wxMouseEvent& event);
    void onPaint(wxPaintEvent& event);
    void onMouse(wxMouseEvent& event);
    void onWheel(wxMouseEvent& event);
    void onKey(wxKeyEvent& event);
    void onSize(wxSizeEvent& event);
    void onScroll(wxScrollEvent& event);

    WaveViewParent* owner_;
    std::unique_ptr<TLLayerWave> wave_;
    std::vector<TLLayer*> layers_;
    TLLayer* active_ = nullptr;
    wxScrollBar* bar_ = nullptr;
    TimelineScroll scroll_;
    WheelSteps wheel_;
    std::mutex* paintLock_ = nullptr;
};

} // namespace kestro
