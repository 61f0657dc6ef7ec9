/*
 * Hosts one curve layer in a scrolling canvas and stands between it and the module's curve. Mouse
 * events go to the layer through dispatch; its edits come back as addPoint and deletePoint calls,
 * which are passed on to the CurveDB. Idle calls let the layer look at the play position and ask
 * for a repaint. After detach the curve pointer is null, so reads give empty or zero answers and
 * edits are dropped.
 */
#include "gui/views/CurveView.h"

#include "engine/instance/VorbelContext.h"
#include "gui/views/CurveViewFrame.h"

#include <wx/dcbuffer.h>

#include <cstdio>

namespace kestro {

namespace {
namespace curve_view {

// getCurves returns a reference, so the empty map has to outlive the call.
const std::map<double, double>& noPoints() {
    static const std::map<double, double> empty;
    return empty;
}

} // namespace curve_view
} // namespace

CurveView::CurveView(CurveViewFrame* frame, CurveDB* curve, VorbelContext* context, CurveEditorOwner* owner)
    : TimelineHost(frame, wxPoint(0, 0), frame->GetClientSize(), wxWANTS_CHARS),
      curve_(curve),
      context_(context),
      owner_(owner),
      frame_(frame) {
    // The layer calls getCurves from its own constructor, so curve_ has to be set before this
    // line. graph_ owns the layer; layers_ holds a bare pointer to it.
    graph_ = std::make_unique<TLLayerGraph>(this);
    layers_.push_back(graph_.get());
    addScrollBar();
    Bind(wxEVT_PAINT, &CurveView::onPaint, this);
    for (const auto& type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_MOTION, wxEVT_LEAVE_WINDOW})
        Bind(type, &CurveView::onMouse, this);
    if (context_)
        context_->addGuiIdleListener(this);
}

CurveView::~CurveView() {
    if (HasCapture())
        ReleaseMouse();
    // The pointer is cleared before the call, so nothing the owner does in reply can lead to a
    // second notice. After detach there is no owner left to tell.
    if (CurveEditorOwner* owner = owner_) {
        owner_ = nullptr;
        owner->curveEditorClosed();
    }
    detach();
    // The base class is destroyed after this body, so its list and active pointer must not keep
    // naming the layer that reset frees.
    layers_.clear();
    active_ = nullptr;
    graph_.reset();
}

// May run twice, as it does when the module detaches first and the destructor follows: the null
// context skips the second removal.
void CurveView::detach() {
    if (context_)
        context_->removeGuiIdleListener(this);
    context_ = nullptr;
    curve_ = nullptr;
    owner_ = nullptr;
}

// The zoom and delete keys come to the view from wherever the frame's
// focus went.
void CurveView::focusFrame() { SetFocus(); }

void CurveView::sendKey(long keyCode, bool down) { sendKeyToLayers(keyCode, down); }

void CurveView::paintTo(wxDC& dc) {
    clearCanvas(dc);
    drawLayers(dc);
}

void CurveView::onPaint(wxPaintEvent&) {
    // Created even when painting is suspended: a wx paint handler has to make a paint DC, or the
    // window keeps being asked to paint.
    wxAutoBufferedPaintDC dc(this);
    if (paintSuspended_)
        return;
    paintTo(dc);
}

void CurveView::onMouse(wxMouseEvent& event) {
    const std::int32_t x = event.GetX(), y = event.GetY();
    const std::uint8_t modifiers = modifiersOf(event);
    const auto up = [&] {
        dispatch(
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
        dispatch(
            [&](TLLayer& layer) {
                // Modifiers go in before the press, because the layer reads them in leftDown to
                // choose between toggling a point and selecting it alone.
                layer.setModifiers(modifiers);
                layer.leftDown(x, y);
            },
            TLLayer::LeftDown, true);
        focusFrame();
    } else if (event.LeftUp()) {
        up();
    } else if (event.LeftDClick()) {
        dispatch([&](TLLayer& layer) { layer.leftDoubleClick(x, y); });
    } else if (event.Moving() || event.Dragging()) {
        // A drag with the left button held gives 0x20 | 0x10 | 0x02 = 0x32; the layer's
        // mouseMovedTo moves nothing unless the last two bits are both set.
        const std::uint32_t state = TLLayer::Moved | (event.Dragging() ? std::uint32_t{TLLayer::Dragging} : 0u) |
                                    (event.LeftIsDown() ? std::uint32_t{TLLayer::LeftDown} : 0u);
        dispatch([&](TLLayer& layer) { layer.mouseMovedTo(x, y); }, state, true);
    }
    event.Skip();
}

void CurveView::OnIdle(double elapsedMs) {
    idleTime_ += elapsedMs;
    if (idleTime_ <= 50.0)
        return;
    // With calls 20 ms apart the sum goes 20, 40, 60, so every third call gets through; a sum of
    // exactly 50 still waits.
    idleTime_ = 0.0;
    for (TLLayer* layer : layers_) {
        layer->idle(elapsedMs);
        if (layer->needsRedraw()) {
            Refresh(false);
            break;
        }
    }
}

void CurveView::extentChanged() { fitScrollBar(false); }

void CurveView::captureMouse() { grabMouse(); }

void CurveView::releaseMouse() { freeMouse(); }

void CurveView::setCursor(const wxCursor& cursor) { SetCursor(cursor); }

void CurveView::showValues(double x, double y) {
    // snprintf writes at most 31 characters and the terminator, so very large values are cut
    // short.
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
