#include "gui/views/CurveView.h"

#include "engine/instance/VorbelContext.h"
#include "gui/views/CurveViewFrame.h"

#include <wx/dcbuffer.h>
#include <wx/scrolbar.h>

#include <cstdio>

namespace kestro {

namespace {
namespace curve_view {

const std::map<double, double>& noPoints() {
    static const std::map<double, double> empty;
    return empty;
}

} // namespace curve_view
} // namespace

CurveView::CurveView(CurveViewFrame* frame, CurveDB* curve, VorbelContext* context, CurveEditorOwner* owner)
    : wxWindow(frame, wxID_ANY, wxPoint(0, 0), frame->GetClientSize(), wxWANTS_CHARS, "panel"),
      curve_(curve),
      context_(context),
      owner_(owner),
      frame_(frame) {
    SetBackgroundColour(*wxWHITE);
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    graph_ = std::make_unique<TLLayerGraph>(this);
    layers_.push_back(graph_.get());
    bar_ = new wxScrollBar(this, kScrollBarId, wxDefaultPosition, wxDefaultSize, wxSB_HORIZONTAL, wxDefaultValidator,
                           "scrollBar");
    const wxSize client = GetClientSize();
    scroll_.resize(client.x, client.y);
    const auto r = scroll_.barRect();
    bar_->SetSize(r.x, r.y, r.width, r.height);
    Bind(wxEVT_PAINT, &CurveView::onPaint, this);
    for (const auto& type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_MOTION, wxEVT_LEAVE_WINDOW})
        Bind(type, &CurveView::onMouse, this);
    Bind(wxEVT_MOUSEWHEEL, &CurveView::onWheel, this);
    Bind(wxEVT_KEY_DOWN, &CurveView::onKey, this);
    Bind(wxEVT_KEY_UP, &CurveView::onKey, this);
    Bind(wxEVT_SIZE, &CurveView::onSize, this);
    for (const auto& type : {wxEVT_SCROLL_TOP, wxEVT_SCROLL_BOTTOM, wxEVT_SCROLL_LINEUP, wxEVT_SCROLL_LINEDOWN,
                             wxEVT_SCROLL_PAGEUP, wxEVT_SCROLL_PAGEDOWN, wxEVT_SCROLL_THUMBTRACK,
                             wxEVT_SCROLL_THUMBRELEASE, wxEVT_SCROLL_CHANGED})
        bar_->Bind(type, &CurveView::onScroll, this);
    if (context_)
        context_->addGuiIdleListener(this);
}

CurveView::~CurveView() {
    if (HasCapture())
        ReleaseMouse();
    if (CurveEditorOwner* owner = owner_) {
        owner_ = nullptr;
        owner->curveEditorClosed();
    }
    detach();
    layers_.clear();
    active_ = nullptr;
    graph_.reset();
}

void CurveView::detach() {
    if (context_)
        context_->removeGuiIdleListener(this);
    context_ = nullptr;
    curve_ = nullptr;
    owner_ = nullptr;
}

template <class Op>
void CurveView::forward(Op&& op, std::uint32_t mouseStateAfter, bool setMouseState) {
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

// Meta is the Super key: an Alt that GTK also reports as Meta stays Alt.
std::uint8_t CurveView::modifiersOf(const wxMouseEvent& event) const {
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

// The zoom and delete keys come to the view from wherever the frame's
// focus went.
void CurveView::focusFrame() { SetFocus(); }

void CurveView::sendKey(long keyCode, bool down) {
    if (down)
        forward([&](TLLayer& layer) { layer.keyDown(keyCode); }, 0, false);
    else
        forward([&](TLLayer& layer) { layer.keyUp(keyCode); }, 0, false);
}

void CurveView::paintTo(wxDC& dc) {
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    const wxRect area(0, 0, scroll_.viewWidth(), scroll_.viewHeight());
    for (TLLayer* layer : layers_)
        layer->draw(dc, area, scroll_.offset(), 0);
}

void CurveView::onPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    if (paintSuspended_)
        return;
    paintTo(dc);
}

void CurveView::onMouse(wxMouseEvent& event) {
    const std::int32_t x = event.GetX(), y = event.GetY();
    const std::uint8_t modifiers = modifiersOf(event);
    const auto up = [&] {
        forward(
            [&](TLLayer& layer) {
                layer.leftUp(x, y);
                layer.setModifiers(modifiers);
            },
            TLLayer::LeftReleased, true);
        focusFrame();
    };
    if (event.Leaving()) {
        // Leaving with the capture ends a drag, as a release there would.
        if (HasCapture())
            up();
        return;
    }
    if (event.LeftDown()) {
        forward(
            [&](TLLayer& layer) {
                layer.setModifiers(modifiers);
                layer.leftDown(x, y);
            },
            TLLayer::LeftDown, true);
        focusFrame();
    } else if (event.LeftUp()) {
        up();
    } else if (event.LeftDClick()) {
        forward([&](TLLayer& layer) { layer.leftDoubleClick(x, y); }, 0, false);
    } else if (event.Moving() || event.Dragging()) {
        const std::uint32_t state = TLLayer::Moved | (event.Dragging() ? std::uint32_t{TLLayer::Dragging} : 0u) |
                                    (event.LeftIsDown() ? std::uint32_t{TLLayer::LeftDown} : 0u);
        forward([&](TLLayer& layer) { layer.mouseMovedTo(x, y); }, state, true);
    }
    event.Skip();
}

void CurveView::onWheel(wxMouseEvent& event) {
    if (event.GetWheelAxis() == wxMOUSE_WHEEL_HORIZONTAL)
        return;
    // Small rotations (touchpads) add up to whole wheel deltas, a tenth each.
    const double amount = TimelineScroll::wheelAmount(wheel_.take(event), 1);
    if (amount == 0.0)
        return;
    const std::int32_t x = event.GetX(), y = event.GetY();
    if (amount > 0)
        forward([&](TLLayer& layer) { layer.wheelUp(x, y, amount); }, 0, false);
    else
        forward([&](TLLayer& layer) { layer.wheelDown(x, y, amount); }, 0, false);
}

void CurveView::onKey(wxKeyEvent& event) {
    sendKey(event.GetKeyCode(), event.GetEventType() == wxEVT_KEY_DOWN);
    event.Skip();
}

void CurveView::onSize(wxSizeEvent& event) {
    const wxSize client = GetClientSize();
    scroll_.resize(client.x, client.y);
    const auto r = scroll_.barRect();
    bar_->SetSize(r.x, r.y, r.width, r.height);
    for (TLLayer* layer : layers_)
        layer->sizeChanged(client.x, client.y);
    Refresh(false);
    event.Skip();
}

void CurveView::onScroll(wxScrollEvent&) {
    scroll_.scrolledTo(bar_->GetThumbPosition());
    Refresh(false);
}

void CurveView::OnIdle(double elapsedMs) {
    idleTime_ += elapsedMs;
    if (idleTime_ <= 50.0)
        return;
    idleTime_ = 0.0;
    for (TLLayer* layer : layers_) {
        layer->idle(elapsedMs);
        if (layer->needsRedraw()) {
            Refresh(false);
            break;
        }
    }
}

void CurveView::extentChanged() {
    std::int32_t widest = 0;
    for (TLLayer* layer : layers_) {
        std::int32_t w = 0, h = 0;
        layer->getExtent(w, h);
        widest = std::max(widest, w);
    }
    TimelineScroll::Bar bar;
    if (!bar_ || !scroll_.extentChanged(widest, false, 0, bar_->GetThumbPosition(), bar))
        return;
    bar_->SetScrollbar(bar.position, bar.thumb, bar.range, bar.page, true);
}

void CurveView::captureMouse() {
    if (!HasCapture())
        CaptureMouse();
}

void CurveView::releaseMouse() {
    if (HasCapture())
        ReleaseMouse();
}

void CurveView::setCursor(const wxCursor& cursor) { SetCursor(cursor); }

void CurveView::showValues(double x, double y) {
    char text[32];
    std::snprintf(text, sizeof text, "x: %f y: %f", x, y);
    // Setting the status text paints; the canvas waits until it is set.
    paintSuspended_ = true;
    frame_->SetStatusText(wxString::FromUTF8(text), 0);
    paintSuspended_ = false;
}

const std::map<double, double>& CurveView::getCurves() { return curve_ ? curve_->getCurves() : curve_view::noPoints(); }

double CurveView::getPosition() { return curve_ ? curve_->getPosition() : 0.0; }

void CurveView::getPositions(std::vector<double>& positions) {
    if (curve_)
        curve_->getPositions(positions);
}

bool CurveView::hasMultiplePositions() { return curve_ && curve_->hasMultiplePositions(); }

void CurveView::addPoint(double x, double y) {
    if (curve_)
        curve_->addPoint(x, y);
}

void CurveView::deletePoint(double x) {
    if (curve_)
        curve_->deletePoint(x);
}

void CurveView::setSlideMode(std::uint8_t mode) {
    if (curve_)
        curve_->setSlideMode(mode);
}

std::uint8_t CurveView::isSlideMode() { return curve_ ? curve_->isSlideMode() : 0; }

} // namespace kestro
