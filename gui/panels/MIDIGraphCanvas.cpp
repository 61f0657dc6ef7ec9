/*
 * Draws a 128-entry curve and lets the user reshape it with the mouse or from a dialog. points_
 * caches the pixel height of each entry; entryChanged fills it from the parameters and drawStep
 * sets it directly during a stroke. onSize and onPaint keep the geometry that both drawing and hit
 * testing use. Edits pass through write, which sets the module's parameter and then tells the
 * owning panel.
 */
#include "gui/panels/MIDIGraphCanvas.h"

#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
#include "gui/panels/GraphFill.h"
#include "gui/panels/MIDIGraphParamsDialog.h"
#include "gui/skin/SkinLook.h"
#include "gui/windows/ContainedGUI.h"

#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/intl.h>
#include <wx/settings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kestro {

MIDIGraphCanvas::MIDIGraphCanvas(wxWindow* parent, ContainedGUI& panel, Vorbel& module, wxFrame* statusFrame)
    : wxPanel(parent, wxID_ANY, wxPoint(0, 0), wxSize(188, 208), 0, "panel"),
      module_(module),
      statusFrame_(statusFrame),
      panel_(panel),
      pointName_(_("Point").utf8_str().data()) {
    SkinLook::applySkinWindowBackground(this);
    SetMinSize(wxSize(188, 208));
    for (int i = 0; i < 128; ++i)
        entryChanged(i);
    Bind(wxEVT_PAINT, &MIDIGraphCanvas::onPaint, this);
    Bind(wxEVT_SIZE, &MIDIGraphCanvas::onSize, this);
    for (const auto& type :
         {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP, wxEVT_MIDDLE_DCLICK,
          wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxEVT_RIGHT_DCLICK, wxEVT_AUX1_DOWN, wxEVT_AUX1_UP, wxEVT_AUX1_DCLICK,
          wxEVT_AUX2_DOWN, wxEVT_AUX2_UP, wxEVT_AUX2_DCLICK, wxEVT_MOTION, wxEVT_ENTER_WINDOW, wxEVT_LEAVE_WINDOW,
          wxEVT_MOUSEWHEEL})
        Bind(type, &MIDIGraphCanvas::onMouse, this);
}

// wxWidgets requires a window to give up the mouse capture before it is destroyed, which matters
// if the canvas closes in the middle of a stroke.
MIDIGraphCanvas::~MIDIGraphCanvas() {
    if (HasCapture())
        ReleaseMouse();
}

// Maps a value to a pixel row below the 20-pixel top margin. With a height of 128, value 127 lands
// on 20 and value 0 on 148, which is bottomY_.
float MIDIGraphCanvas::yOfValue(double value) const {
    return static_cast<float>(graphHeight_ * (value / (valueMin_ - valueMax_) + 1.0) + 20.0);
}

void MIDIGraphCanvas::entryChanged(int id) {
    if (id < 0 || id > 127)
        return;
    Parameter* p = module_.getParameter(id);
    // The normalized value gives the same scale as yOfValue; an entry without a parameter lies on
    // the bottom line.
    const double n = p ? p->valueToNormalized() : 0.0;
    points_[static_cast<std::size_t>(id)] = static_cast<float>(graphHeight_ * (1.0 - n) + 20.0);
}

void MIDIGraphCanvas::status(const std::string& text) {
    if (statusFrame_)
        statusFrame_->SetStatusText(wxString::FromUTF8(text.substr(0, 30)), 0);
}

void MIDIGraphCanvas::onSize(wxSizeEvent& event) {
    const wxSize size = event.GetSize();
    bottomY_ = size.y - 60;
    graphWidth_ = size.x - leftMargin_ - 30;
    graphHeight_ = size.y - 80;
    // A window 80 pixels high or less leaves no graph, and the inverse becomes 0 instead of a
    // division by zero.
    inverseHeight_ = graphHeight_ > 0 ? 1.0 / graphHeight_ : 0.0;
    // The cached rows depend on graphHeight_, so they are computed again after it is set.
    for (int i = 0; i < 128; ++i)
        entryChanged(i);
    Refresh(false);
    event.Skip();
}

void MIDIGraphCanvas::onPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
    dc.SetFont(*wxSMALL_FONT);
    const int ch = dc.GetCharHeight();
    const int cw = dc.GetCharWidth();
    // The margin follows the font, whose width is known here through the device context, so the
    // graph width is corrected before anything is drawn with it.
    if (7 * cw != leftMargin_) {
        leftMargin_ = 7 * cw;
        graphWidth_ = GetClientSize().x - 30 - leftMargin_;
    }
    dc.DrawText(wxString::Format("%d -", static_cast<int>(labelMin_)), 0,
                static_cast<int>(20 - ch / 2.0 + graphHeight_));
    dc.DrawText(wxString::Format("%d -", static_cast<int>(labelMax_)), 0, static_cast<int>(20 - ch / 2.0));
    dc.DrawText("|", static_cast<int>(leftMargin_ - 0.1 * cw), bottomY_ - 2 * ch + 30);
    dc.DrawText("0", static_cast<int>(leftMargin_ - 0.25 * cw), bottomY_ - ch + 30);
    dc.DrawText("|", static_cast<int>(graphWidth_ + leftMargin_ - 0.1 * cw), bottomY_ - 2 * ch + 30);
    dc.DrawText("127", static_cast<int>(graphWidth_ + leftMargin_ - 1.5 * cw), bottomY_ - ch + 30);
    // One entry takes 1/128 of the width. indexAt uses the same step, and the two must agree for
    // the pointer to hit the entry drawn under it.
    const double s = graphWidth_ * 0.0078125;
    dc.DrawPoint(leftMargin_, static_cast<int>(points_[0]));
    for (int i = 0; i < 127; ++i)
        dc.DrawLine(static_cast<int>(i * s + leftMargin_), static_cast<int>(points_[static_cast<std::size_t>(i)]),
                    static_cast<int>((i + 1) * s + leftMargin_),
                    static_cast<int>(points_[static_cast<std::size_t>(i + 1)]));
}

int MIDIGraphCanvas::indexAt(int x) const {
    // A window narrower or lower than the margins has no graph to point at.
    if (graphWidth_ < 1 || graphHeight_ < 1 || x < leftMargin_)
        return -1;
    // With a margin of 42 and a width of 256 an entry is 2 pixels wide, so x 142 gives entry 50,
    // while x 298 gives 128 and is refused.
    const int i = static_cast<int>((x - leftMargin_) / (graphWidth_ * 0.0078125));
    return i <= 127 ? i : -1;
}

void MIDIGraphCanvas::onMouse(wxMouseEvent& event) {
    if (event.LeftDClick()) {
        // Shown once the press is over (see the lookup canvas).
        if (HasCapture())
            ReleaseMouse();
        // The stroke is ended first, and CallAfter opens the modal dialog once this mouse handler
        // has returned.
        lastIndex_ = lastValue_ = -1;
        CallAfter([this] { runDialog(); });
        return;
    }
    if (event.LeftDown() && !HasCapture())
        CaptureMouse();
    else if (event.LeftUp() && HasCapture())
        ReleaseMouse();
    const wxPoint at = event.GetPosition();
    // Moving means motion with no button down, which just reports the entry. Drawing needs the
    // capture too, so a drag begun outside the canvas changes nothing.
    if (event.Moving()) {
        const int i = indexAt(at.x);
        if (at.y >= 20 && i >= 0 && at.y <= bottomY_) {
            std::string text;
            module_.getValueText(module_.getParameter(i), text);
            status(pointName_ + " " + std::to_string(i) + ": " + text);
        }
    } else if (event.Dragging() && HasCapture()) {
        drawStep(at.x, at.y);
    }
    // Forgetting the last entry keeps the next stroke from being joined to this one by a line.
    if (event.LeftUp())
        lastIndex_ = lastValue_ = -1;
}

void MIDIGraphCanvas::drawStep(int x, int y) {
    const int i = indexAt(x);
    if (i < 0)
        return;
    // Dragging above or below the graph holds the value at its limit; the inner max keeps the
    // bounds in the order std::clamp requires.
    const int yc = std::clamp(y, 20, std::max(20, bottomY_));
    char text[32];
    std::snprintf(text, sizeof text, "%s %d: %d", pointName_.c_str(), i,
                  static_cast<int>((labelMax_ - labelMin_) * (1.0 - (yc - 20) * inverseHeight_) + labelMin_));
    status(text);
    // With a height of 128, row 84 gives 127 * 0.5 = 63.5, cut to 63. The point is then placed
    // from 63, at 84.5, so the curve shows the stored value and not the raw pointer position.
    const int a = static_cast<int>((valueMax_ - valueMin_) * ((20 - yc) * inverseHeight_ + 1.0) + valueMin_);
    points_[static_cast<std::size_t>(i)] = yOfValue(a);
    // A fast stroke can jump over entries between two mouse events. Those are filled in from the
    // previous entry, and the one under the pointer is written last.
    if (lastIndex_ != -1 && lastValue_ != -1)
        for (const graph_fill::PointValue& skipped :
             graph_fill::skippedEntries(lastIndex_, lastValue_, i, a, static_cast<int>(valueMin_),
                                        static_cast<int>(valueMax_))) {
            points_[static_cast<std::size_t>(skipped.index)] = yOfValue(skipped.value);
            write(skipped.index, static_cast<int>(skipped.value), false);
        }
    write(i, a, true);
    lastIndex_ = i;
    lastValue_ = a;
    Refresh(false);
}

void MIDIGraphCanvas::write(int i, int value, bool asFloat) {
    Parameter* p = module_.getParameter(i);
    if (!p)
        return;
    // The cast selects the setParameter overload: float for the entry under the pointer, integer
    // for filled entries and dialog ramps.
    if (asFloat)
        module_.setParameter(p, static_cast<float>(value));
    else
        module_.setParameter(p, static_cast<std::int32_t>(value));
    panel_.applyParameter(&module_, p);
}

void MIDIGraphCanvas::runDialog() {
    MIDIGraphParamsDialog dialog(this);
    if (dialog.ShowModal() != wxID_OK)
        return;
    // Unlike drawStep, this leaves points_ alone, so the new shape shows once entryChanged has run
    // for these entries.
    for (const graph_fill::PointValue& entry : graph_fill::midiRamp(dialog.startPoint, dialog.startValue,
                                                                    dialog.endPoint, dialog.endValue, dialog.function))
        write(entry.index, static_cast<int>(entry.value), false);
    Refresh(false);
}

} // namespace kestro
