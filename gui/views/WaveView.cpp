#include "gui/views/WaveView.h"

#include <wx/dcbuffer.h>
#include <wx/scrolbar.h>

namespace kestro {

WaveView::WaveView(wxWindow* parent, WaveViewParent* owner, bool selectionShown, const wxPoint& position,
                   const wxSize& size)
    : wxWindow(parent, wxID_ANY, position, size, 0, "panel"), owner_(owner) {
    SetBackgroundColour(*wxWHITE);
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    wave_ = std::make_unique<TLLayerWave>(this, selectionShown);
    layers_.push_back(wave_.get());
    bar_ = new wxScrollBar(this, kScrollBarId, wxDefaultPosition, wxDefaultSize, wxSB_HORIZONTAL, wxDefaultValidator,
                           "scrollBar");
    const wxSize client = GetClientSize();
    scroll_.resize(client.x, client.y);
    const auto r = scroll_.barRect();
    bar_->SetSize(r.x, r.y, r.width, r.height);
    Bind(wxEVT_PAINT, &WaveView::onPaint, this);
    for (const auto& type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_MOTION, wxEVT_LEAVE_WINDOW})
        Bind(type, &WaveView::onMouse, this);
    Bind(wxEVT_MOUSEWHEEL, &WaveView::onWheel, this);
    Bind(wxEVT_KEY_DOWN, &WaveView::onKey, this);
    Bind(wxEVT_KEY_UP, &WaveView::onKey, this);
    Bind(wxEVT_SIZE, &WaveView::onSize, this);
    for (const auto& type : {wxEVT_SCROLL_TOP, wxEVT_SCROLL_BOTTOM, wxEVT_SCROLL_LINEUP, wxEVT_SCROLL_LINEDOWN,
                             wxEVT_SCROLL_PAGEUP, wxEVT_SCROLL_PAGEDOWN, wxEVT_SCROLL_THUMBTRACK,
                             wxEVT_SCROLL_THUMBRELEASE, wxEVT_SCROLL_CHANGED})
        bar_->Bind(type, &WaveView::onScroll, this);
}

WaveView::~WaveView() {
    if (owner_)
        owner_->waveViewClosed(this);
    layers_.clear();
    active_ = nullptr;
    wave_.reset();
}

template <class Op>
void WaveView::dispatch(Op&& op) {
    bool redraw = false;
    for (TLLayer* layer : layers_) {
        op(*layer);
        if (!redraw && layer->needsRedraw())
            redraw = true;
        if (layer->takeActivationRequest())
            active_ = layer;
    }
    if (redraw)
        Refresh(false);
}

// Meta is the Super key: an Alt that GTK also reports as Meta stays Alt.
void WaveView::takeModifiers(const wxMouseEvent& event) {
    std::uint8_t bits = 0;
    if (event.AltDown())
        bits |= TLLayer::ModAlt;
    if (event.ShiftDown())
        bits |= TLLayer::ModShift;
    if (event.ControlDown())
        bits |= TLLayer::ModControl;
    if (event.MetaDown() && !event.AltDown())
        bits |= TLLayer::ModMeta;
    for (TLLayer* layer : layers_)
        layer->setModifiers(bits);
}

void WaveView::sendKey(long keyCode) {
    dispatch([&](TLLayer& layer) { layer.keyDown(keyCode); });
}

void WaveView::paintTo(wxDC& dc) {
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.SetPen(*wxBLACK_PEN);
    const wxRect area(0, 0, scroll_.viewWidth(), scroll_.viewHeight());
    for (TLLayer* layer : layers_)
        layer->draw(dc, area, scroll_.offset(), 0);
}

void WaveView::onPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    if (!paintLock_) {
        paintTo(dc);
        return;
    }
    std::lock_guard<std::mutex> hold(*paintLock_);
    paintTo(dc);
}

void WaveView::onMouse(wxMouseEvent& event) {
    const std::int32_t x = event.GetX(), y = event.GetY();
    takeModifiers(event);
    if (event.Leaving()) {
        // Leaving with the capture ends a drag, as a release there would.
        if (HasCapture())
            dispatch([&](TLLayer& layer) { layer.leftUp(x, y); });
        return;
    }
    if (event.LeftDown())
        dispatch([&](TLLayer& layer) { layer.leftDown(x, y); });
    else if (event.LeftUp())
        dispatch([&](TLLayer& layer) { layer.leftUp(x, y); });
    else if (event.Moving() || event.Dragging())
        dispatch([&](TLLayer& layer) { layer.mouseMovedTo(x, y); });
    event.Skip();
}

void WaveView::onWheel(wxMouseEvent& event) {
    if (event.GetWheelAxis() == wxMOUSE_WHEEL_HORIZONTAL)
        return;
    // Small rotations (touchpads) add up to whole wheel deltas, a tenth each.
    const double amount = TimelineScroll::wheelAmount(wheel_.take(event), 1);
    if (amount == 0.0)
        return;
    takeModifiers(event);
    const std::int32_t x = event.GetX(), y = event.GetY();
    if (amount > 0)
        dispatch([&](TLLayer& layer) { layer.wheelUp(x, y, amount); });
    else
        dispatch([&](TLLayer& layer) { layer.wheelDown(x, y, amount); });
}

void WaveView::onKey(wxKeyEvent& event) {
    const long code = event.GetKeyCode();
    if (event.GetEventType() == wxEVT_KEY_DOWN)
        dispatch([&](TLLayer& layer) { layer.keyDown(code); });
    else
        dispatch([&](TLLayer& layer) { layer.keyUp(code); });
    event.Skip();
}

void WaveView::onSize(wxSizeEvent& event) {
    const wxSize client = GetClientSize();
    scroll_.resize(client.x, client.y);
    const auto r = scroll_.barRect();
    bar_->SetSize(r.x, r.y, r.width, r.height);
    for (TLLayer* layer : layers_)
        layer->sizeChanged(client.x, client.y);
    Refresh(false);
    event.Skip();
}

void WaveView::onScroll(wxScrollEvent&) {
    scroll_.scrolledTo(bar_->GetThumbPosition());
    Refresh(false);
}

void WaveView::extentChanged() {
    std::int32_t widest = 0;
    for (TLLayer* layer : layers_) {
        std::int32_t w = 0, h = 0;
        layer->getExtent(w, h);
        widest = std::max(widest, w);
    }
    std::int32_t anchorX = 0, anchorY = 0;
    if (active_)
        active_->getAnchor(anchorX, anchorY, scroll_.extent());
    TimelineScroll::Bar bar;
    if (!bar_ || !scroll_.extentChanged(widest, active_ != nullptr, anchorX, bar_->GetThumbPosition(), bar))
        return;
    bar_->SetScrollbar(bar.position, bar.thumb, bar.range, bar.page, true);
}

void WaveView::captureMouse() {
    if (!HasCapture())
        CaptureMouse();
}

void WaveView::releaseMouse() {
    if (HasCapture())
        ReleaseMouse();
}

void WaveView::setCursor(const wxCursor& cursor) { SetCursor(cursor); }

void WaveView::rangeSelected(std::int64_t first, std::int64_t last) {
    if (owner_)
        owner_->rangeSelected(this, first, last);
}

void WaveView::refresh() { Refresh(false); }

} // namespace kestro
