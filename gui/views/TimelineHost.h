#pragma once

#include "gui/controls/WheelSteps.h"
#include "gui/views/TLLayer.h"
#include "gui/views/TimelineScroll.h"

#include <wx/window.h>

#include <cstdint>
#include <vector>

class wxScrollBar;
class wxScrollEvent;

namespace kestro {

// A window that hosts timeline layers: it hands them wheel and key events
// and its size, and keeps a horizontal scroll bar (in steps of 10 pixels,
// along the bottom 16 pixels) in step with the widest layer. Its owner adds
// the layers, the painting and the pointer handling. GUI thread.
class TimelineHost : public wxWindow {
public:
    static constexpr int kScrollBarId = 1020;

    TimelineHost(wxWindow* parent, const wxPoint& position, const wxSize& size, long style);

    wxScrollBar* scrollBar() { return bar_; }
    const TimelineScroll& scroll() const { return scroll_; }

protected:
    // Adds the scroll bar once the layers are there; from then on sizes and
    // scrolling reach them.
    void addScrollBar();

    // Calls op on every layer in order (then hands each mouseStateAfter when
    // setMouseState); repaints once when any asked.
    template <class Op>
    void dispatch(Op&& op, std::uint32_t mouseStateAfter = 0, bool setMouseState = false) {
        bool redraw = false;
        for (TLLayer* layer : layers_) {
            op(*layer);
            if (!redraw && layer->needsRedraw())
                redraw = true;
            if (layer->takeActivationRequest())
                active_ = layer;
            if (setMouseState)
                layer->setMouseState(mouseStateAfter);
        }
        if (redraw)
            Refresh(false);
    }

    void sendKeyToLayers(long keyCode, bool down);
    // The layers' modifier bits of a pointer event.
    static std::uint8_t modifiersOf(const wxMouseEvent& event);
    void clearCanvas(wxDC& dc) const;
    void drawLayers(wxDC& dc);
    // The widest layer sets the bar; anchored, the active layer's anchor
    // stays in view.
    void fitScrollBar(bool anchored);
    void grabMouse();
    void freeMouse();
    // A wheel step is about to reach the layers.
    virtual void beforeWheel(const wxMouseEvent&) {}

    std::vector<TLLayer*> layers_;
    TLLayer* active_ = nullptr;

private:
    void onWheel(wxMouseEvent& event);
    void onKey(wxKeyEvent& event);
    void onSize(wxSizeEvent& event);
    void onScroll(wxScrollEvent& event);

    wxScrollBar* bar_ = nullptr;
    TimelineScroll scroll_;
    WheelSteps wheel_;
};

} // namespace kestro
