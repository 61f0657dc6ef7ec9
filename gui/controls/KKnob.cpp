/*
 * Draws a round knob and changes its value by dragging, by wheel or through the parameter context
 * menu. Drag and wheel input share one path: add or subtract a step, clamp to the range, and send
 * a slider event when the value really changed. The event does not carry the value, so receivers
 * ask getValue. setValue is the silent way in, which lets the owner show a parameter's value
 * without an event coming back.
 */
#include "gui/controls/KKnob.h"

#include "gui/actions/ParameterContextActions.h"
#include "gui/skin/SkinLook.h"
#include "plugin/app/services/Skin.h"

#include <wx/dcclient.h>
#include <wx/graphics.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace kestro {

wxBEGIN_EVENT_TABLE(KKnob, wxPanel)
    EVT_CONTEXT_MENU(KKnob::onContextMenu)
    EVT_LEFT_DOWN(KKnob::onMouse)
    EVT_LEFT_UP(KKnob::onMouse)
    EVT_MOTION(KKnob::onMouse)
    EVT_MOUSEWHEEL(KKnob::onMouse)
    EVT_PAINT(KKnob::onPaint)
    EVT_MENU_RANGE(4000, 4004, KKnob::onMenu)
wxEND_EVENT_TABLE()

KKnob::KKnob(wxWindow* parent, wxWindowID id, int v, const wxSize& size)
    : wxPanel(parent, id, wxDefaultPosition, wxDefaultSize, wxNO_BORDER | wxTAB_TRAVERSAL, "panel"),
      width(size.GetWidth()), height(size.GetHeight()), value(v) {
    SetSize(size);
    SetMinSize(size);
    SkinLook::applySkinWindowBackground(this);
}

// Stored unclamped: the caller keeps v within minValue and maxValue, which the angle in onPaint
// relies on.
void KKnob::setValue(int v) {
    value = v;
    Refresh(false);
}

bool KKnob::Enable(bool enable) {
    const bool changed = wxPanel::Enable(enable);
    enabled = enable;
    // Ends a drag in progress; the disabled knob ignores the button release that would otherwise
    // free the mouse.
    if (!enable && HasCapture())
        ReleaseMouse();
    Refresh(false);
    return changed;
}

void KKnob::onContextMenu(wxContextMenuEvent& event) {
    popUpParameterContextMenu(this, ContextMenuKind::Continuous, listener, event);
}

void KKnob::onMenu(wxCommandEvent& event) {
    // The panel moves the knob through the parameter's change notification.
    double ignored = kNoChange;
    if (listener)
        runParameterContextAction(ContextMenuKind::Continuous, listener, GetId(), event.GetId(), ignored);
}

void KKnob::emitUpdated() {
    wxCommandEvent updated(wxEVT_COMMAND_SLIDER_UPDATED, GetId());
    updated.SetEventObject(this);
    updated.SetInt(0);
    GetEventHandler()->ProcessEvent(updated);
}

void KKnob::onMouse(wxMouseEvent& event) {
    if (!enabled) {
        Refresh(false);
        return;
    }
    const int step = event.ShiftDown() ? 1 : 5;
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_LEFT_DOWN) {
        lastX = event.GetX();
        lastY = event.GetY();
        if (!HasCapture()) {
            CaptureMouse();
            SetFocus();
        }
    } else if (type == wxEVT_MOTION && event.Dragging()) {
        const int x = event.GetX(), y = event.GetY();
        const int before = value;
        // One step per motion event, however far the mouse went. Vertical movement to the upper
        // side wins: up and left together still adds. Sideways movement of 1 or 2 pixels is
        // ignored, so a shaky vertical drag does not turn back.
        if (y < lastY || x > lastX + 2)
            value += step;
        else if (y > lastY || x < lastX - 2)
            value -= step;
        // Clamping before the comparison keeps the ends quiet: 253 + 5 becomes 255 and is
        // reported, the next step up stays at 255 and is not.
        value = std::max(minValue, std::min(maxValue, value));
        // Updated on each drag event, so the distances above are between two events and not from
        // the press.
        lastX = x;
        lastY = y;
        if (value != before) {
            Refresh(false);
            emitUpdated();
        }
    } else if (type == wxEVT_LEFT_UP) {
        if (HasCapture())
            ReleaseMouse();
    } else if (type == wxEVT_MOUSEWHEEL) {
        if (event.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL)
            return;
        const int q = wheel_.take(event);
        const int before = value;
        // Just the sign of q counts, so one wheel event moves the value by at most one step.
        if (q > 0)
            value += step;
        else if (q < 0)
            value -= step;
        value = std::max(minValue, std::min(maxValue, value));
        if (value != before) {
            emitUpdated();
            Refresh(false);
        }
    }
}

void KKnob::onPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
    if (!gc)
        return;
    const double s = std::min(width, height);
    const double h = s / 2.0;
    // The band lies between the two radii around (h, h): a 40 by 40 knob has radii 18 and 12, a
    // band 6 pixels wide. In an oblong window the dial keeps to the top left square.
    const double R = 0.45f * s, r = 0.3f * s;
    const double d = maxValue > minValue ? static_cast<double>(value - minValue) / (maxValue - minValue) : 0.0;
    float phi = 120.0f + 300.0f * static_cast<float>(d);
    // Angles run clockwise from the right, as y points down. Value 128 of 0 to 255 gives about
    // 270.6°, nearly the top; 255 gives 420°, brought back to 60°, the end of the dial.
    if (phi > 360.0f)
        phi -= 360.0f;
    auto rad = [](double degrees) { return degrees * M_PI / 180.0; };
    // From here on value is the angle in radians and hides the member of that name.
    const double start = rad(120.0), value = rad(phi), end = rad(60.0);

    // Both outlines: the set part (120° to φ) and the rest (φ to 60°).
    auto outline = [&](double from, double to) {
        // Outer arc forward, a line inwards, inner arc backwards, then closed: the opposite
        // directions make one ring segment.
        wxGraphicsPath path = gc->CreatePath();
        path.AddArc(h, h, R, from, to, true);
        path.AddLineToPoint(h + r * std::cos(to), h + r * std::sin(to));
        path.AddArc(h, h, r, to, from, false);
        path.CloseSubpath();
        return path;
    };
    // Too thin a band is left unfilled: value 3 of 255 gives 0.012 and has no fill, value 4 gives
    // 0.016 and has one.
    if (d >= 0.015) {
        // The band between 120° and φ, filled with the gradient along x.
        const wxColour top = SkinLook::toWxColour(Skin::kBodyColourTop);
        const wxColour bottom = SkinLook::toWxColour(Skin::kBodyColourTop + 1);
        gc->SetBrush(gc->CreateLinearGradientBrush(h - R, h + R, h + R, h + R, top, bottom));
        gc->SetPen(*wxTRANSPARENT_PEN);
        gc->FillPath(outline(start, value));
    }
    gc->SetBrush(*wxTRANSPARENT_BRUSH);
    gc->SetPen(wxPen(*wxBLACK, 1));
    gc->StrokePath(outline(start, value));
    gc->StrokePath(outline(value, end));
}

} // namespace kestro
