/*
 * Turns wheel, key, size and scroll events into calls on the layers, in list order. Wheel and key
 * calls go through dispatch, which also records the layer that asked to become active and repaints
 * at most once. Scrolling only stores an offset in scroll_, which drawLayers hands to the layers
 * at the next paint. fitScrollBar runs the other way: the layers' widths and the active layer's
 * anchor set the bar and that offset.
 */
#include "gui/views/TimelineHost.h"

#include <wx/dc.h>
#include <wx/scrolbar.h>

#include <algorithm>

namespace kestro {

TimelineHost::TimelineHost(wxWindow* parent, const wxPoint& position, const wxSize& size, long style)
    : wxWindow(parent, wxID_ANY, position, size, style, "panel") {
    SetBackgroundColour(*wxWHITE);
    // With this style the system doesn't erase the window before a paint, so the paint itself must
    // cover it; wxAutoBufferedPaintDC relies on this too.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_MOUSEWHEEL, &TimelineHost::onWheel, this);
    Bind(wxEVT_KEY_DOWN, &TimelineHost::onKey, this);
    Bind(wxEVT_KEY_UP, &TimelineHost::onKey, this);
}

void TimelineHost::addScrollBar() {
    bar_ = new wxScrollBar(this, kScrollBarId, wxDefaultPosition, wxDefaultSize, wxSB_HORIZONTAL, wxDefaultValidator,
                           "scrollBar");
    const wxSize client = GetClientSize();
    scroll_.resize(client.x, client.y);
    const auto r = scroll_.barRect();
    bar_->SetSize(r.x, r.y, r.width, r.height);
    // Bound only now because onSize uses bar_ without testing it: a size event before the bar
    // exists would dereference null.
    Bind(wxEVT_SIZE, &TimelineHost::onSize, this);
    for (const auto& type : {wxEVT_SCROLL_TOP, wxEVT_SCROLL_BOTTOM, wxEVT_SCROLL_LINEUP, wxEVT_SCROLL_LINEDOWN,
                             wxEVT_SCROLL_PAGEUP, wxEVT_SCROLL_PAGEDOWN, wxEVT_SCROLL_THUMBTRACK,
                             wxEVT_SCROLL_THUMBRELEASE, wxEVT_SCROLL_CHANGED})
        bar_->Bind(type, &TimelineHost::onScroll, this);
}

void TimelineHost::sendKeyToLayers(long keyCode, bool down) {
    if (down)
        dispatch([&](TLLayer& layer) { layer.keyDown(keyCode); });
    else
        dispatch([&](TLLayer& layer) { layer.keyUp(keyCode); });
}

// Meta is the Super key: an Alt that GTK also reports as Meta stays Alt.
std::uint8_t TimelineHost::modifiersOf(const wxMouseEvent& event) {
    std::uint8_t bits = 0;
    if (event.AltDown())
        bits |= TLLayer::ModAlt;
    if (event.ShiftDown())
        bits |= TLLayer::ModShift;
    if (event.ControlDown())
        bits |= TLLayer::ModControl;
    if (event.MetaDown() && !event.AltDown())
        bits |= TLLayer::ModMeta;
    return bits;
}

void TimelineHost::clearCanvas(wxDC& dc) const {
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
}

void TimelineHost::drawLayers(wxDC& dc) {
    const wxRect area(0, 0, scroll_.viewWidth(), scroll_.viewHeight());
    for (TLLayer* layer : layers_)
        layer->draw(dc, area, scroll_.offset(), 0);
}

void TimelineHost::fitScrollBar(bool anchored) {
    std::int32_t widest = 0;
    for (TLLayer* layer : layers_) {
        std::int32_t w = 0, h = 0;
        layer->getExtent(w, h);
        widest = std::max(widest, w);
    }
    const bool anchor = anchored && active_ != nullptr;
    std::int32_t anchorX = 0, anchorY = 0;
    // scroll_ still holds the previous width here. extentChanged below overwrites it, so the
    // anchor has to be asked for first.
    if (anchor)
        active_->getAnchor(anchorX, anchorY, scroll_.extent());
    TimelineScroll::Bar bar;
    // Testing bar_ first leaves the stored extent alone, so a width reported before the bar exists
    // still counts as new afterwards.
    if (!bar_ || !scroll_.extentChanged(widest, anchor, anchorX, bar_->GetThumbPosition(), bar))
        return;
    bar_->SetScrollbar(bar.position, bar.thumb, bar.range, bar.page, true);
}

void TimelineHost::grabMouse() {
    // wx stacks captures; taking it only once means a single release lets go.
    if (!HasCapture())
        CaptureMouse();
}

void TimelineHost::freeMouse() {
    // wx asserts on a release without the capture, so a call with no drag under way does nothing.
    if (HasCapture())
        ReleaseMouse();
}

void TimelineHost::onWheel(wxMouseEvent& event) {
    if (event.GetWheelAxis() == wxMOUSE_WHEEL_HORIZONTAL)
        return;
    // Small rotations (touchpads) add up to whole wheel deltas, a tenth each.
    const double amount = TimelineScroll::wheelAmount(wheel_.take(event), 1);
    // Without this return, zero would fall into the wheelDown branch.
    if (amount == 0.0)
        return;
    beforeWheel(event);
    const std::int32_t x = event.GetX(), y = event.GetY();
    if (amount > 0)
        dispatch([&](TLLayer& layer) { layer.wheelUp(x, y, amount); });
    else
        dispatch([&](TLLayer& layer) { layer.wheelDown(x, y, amount); });
}

void TimelineHost::onKey(wxKeyEvent& event) {
    sendKeyToLayers(event.GetKeyCode(), event.GetEventType() == wxEVT_KEY_DOWN);
    // Skipping lets wx go on to generate the character event for a key press.
    event.Skip();
}

void TimelineHost::onSize(wxSizeEvent& event) {
    const wxSize client = GetClientSize();
    scroll_.resize(client.x, client.y);
    const auto r = scroll_.barRect();
    bar_->SetSize(r.x, r.y, r.width, r.height);
    for (TLLayer* layer : layers_)
        layer->sizeChanged(client.x, client.y);
    Refresh(false);
    event.Skip();
}

void TimelineHost::onScroll(wxScrollEvent&) {
    scroll_.scrolledTo(bar_->GetThumbPosition());
    Refresh(false);
}

} // namespace kestro
