/*
 * Connects one waveform layer to the window. Pointer events pass their modifier bits to the layers
 * first, then reach them through dispatch; the layer calls back through the overrides at the end
 * for capture, cursor, repaint and scroll range. Selected ranges go on to the owner.
 */
#include "gui/views/WaveView.h"

#include <wx/dcbuffer.h>

namespace kestro {

WaveView::WaveView(wxWindow* parent, WaveViewParent* owner, bool selectionShown, const wxPoint& position,
                   const wxSize& size)
    : TimelineHost(parent, position, size, 0), owner_(owner) {
    wave_ = std::make_unique<TLLayerWave>(this, selectionShown);
    layers_.push_back(wave_.get());
    addScrollBar();
    Bind(wxEVT_PAINT, &WaveView::onPaint, this);
    for (const auto& type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_MOTION, wxEVT_LEAVE_WINDOW})
        Bind(type, &WaveView::onMouse, this);
}

WaveView::~WaveView() {
    // The owner is told while the layer still exists. The raw pointers go next, so the host's list
    // never holds a destroyed layer.
    if (owner_)
        owner_->waveViewClosed(this);
    layers_.clear();
    active_ = nullptr;
    wave_.reset();
}

void WaveView::takeModifiers(const wxMouseEvent& event) {
    const std::uint8_t bits = modifiersOf(event);
    for (TLLayer* layer : layers_)
        layer->setModifiers(bits);
}

void WaveView::sendKey(long keyCode) { sendKeyToLayers(keyCode, true); }

void WaveView::paintTo(wxDC& dc) {
    clearCanvas(dc);
    dc.SetPen(*wxBLACK_PEN);
    drawLayers(dc);
}

void WaveView::onPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    if (!paintLock_) {
        paintTo(dc);
        return;
    }
    // Held for the whole drawing. std::mutex isn't recursive, so nothing called from paintTo may
    // lock it again, nor may a thread holding it force a paint.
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
    // Lets wx continue its default handling, such as taking focus on a click.
    event.Skip();
}

void WaveView::extentChanged() { fitScrollBar(true); }

void WaveView::captureMouse() { grabMouse(); }

void WaveView::releaseMouse() { freeMouse(); }

void WaveView::setCursor(const wxCursor& cursor) { SetCursor(cursor); }

void WaveView::rangeSelected(std::int64_t first, std::int64_t last) {
    if (owner_)
        owner_->rangeSelected(this, first, last);
}

void WaveView::refresh() { Refresh(false); }

} // namespace kestro
