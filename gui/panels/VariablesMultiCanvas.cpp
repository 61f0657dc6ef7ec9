/*
 * Draws a bank of values as horizontal marks and lets the mouse change them. Painting and dragging
 * work on copies held in values_, userMin_ and userMax_, so whoever changes the module must call
 * readValue or readRanges and then repaint. One vertical scale from low_ to high_ covers all
 * columns; onPaint maps a value to a height with it and onMouse maps back. Edits go through
 * setValue, which updates the copy, then the module, then notifies the panel.
 */
#include "gui/panels/VariablesMultiCanvas.h"

#include "engine/parameters/Parameter.h"
#include "gui/dialogs/SelectedTextEntryDialog.h"
#include "gui/skin/SkinLook.h"
#include "gui/windows/ContainedGUI.h"
#include "modules/values/VariablesMulti.h"

#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/settings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kestro {

namespace {
namespace variables_canvas {

// One static object shared by all canvases, empty until a test sets it.
VariablesMultiCanvas::Asker& asker() {
    static VariablesMultiCanvas::Asker a;
    return a;
}

// Blocks in a modal dialog. On cancel typed is left untouched and the result is false.
bool askWithDialog(const std::string& name, double current, double& typed) {
    SelectedDoubleEntryDialog dialog(wxString::FromUTF8(name), "Change value", current);
    if (dialog.ShowModal() != wxID_OK)
        return false;
    typed = dialog.value;
    return true;
}

std::string cut(const char* text, std::size_t limit) { return std::string(text).substr(0, limit); }

} // namespace variables_canvas
} // namespace

// Setting an empty function brings the real dialog back, because onMouse tests whether the asker
// is set.
void VariablesMultiCanvas::setAskerForTests(Asker asker) { variables_canvas::asker() = std::move(asker); }

// count_ is declared before the vectors, so it is ready when they are sized from it. It is const:
// the number of columns is fixed for the canvas's lifetime.
VariablesMultiCanvas::VariablesMultiCanvas(wxWindow* parent, VariablesMulti& module, ContainedGUI& panel,
                                           wxFrame* statusFrame)
    : wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, wxSize(500, 300), wxHSCROLL, "canvas"),
      module_(module), panel_(panel), statusFrame_(statusFrame), count_(module.count()),
      userMin_(count_, 0.0), userMax_(count_, 0.0), values_(count_, 0.0) {
    SkinLook::applySkinWindowBackground(this);
    SetScrollRate(10, 0);
    // The width is 40 pixels of labels plus 20 per column: 8 columns give 200 pixels, or 20 scroll
    // steps of 10. The vertical scroll rate is 0, so only the width matters.
    SetVirtualSize(static_cast<int>(count_ * 20 + 40) / 10 * 10, -1);
    for (std::uint32_t i = 0; i < count_; ++i)
        readValue(static_cast<std::int32_t>(i));
    readRanges();
    Bind(wxEVT_PAINT, &VariablesMultiCanvas::onPaint, this);
    // One handler takes all mouse events; those for which it has no branch are accepted without
    // effect.
    for (const auto type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP,
                            wxEVT_MIDDLE_DCLICK, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxEVT_RIGHT_DCLICK, wxEVT_AUX1_DOWN,
                            wxEVT_AUX1_UP, wxEVT_AUX2_DOWN, wxEVT_AUX2_UP, wxEVT_MOTION, wxEVT_ENTER_WINDOW,
                            wxEVT_LEAVE_WINDOW, wxEVT_MOUSEWHEEL})
        Bind(type, &VariablesMultiCanvas::onMouse, this);
}

// wxWidgets does not allow a window to be destroyed while it holds the mouse capture, which can
// happen if the panel closes during a drag.
VariablesMultiCanvas::~VariablesMultiCanvas() {
    if (HasCapture())
        ReleaseMouse();
}

void VariablesMultiCanvas::readValue(std::int32_t id) {
    if (id < 0 || static_cast<std::uint32_t>(id) >= count_)
        return;
    // A column without a parameter shows 0.0.
    double v = 0.0;
    if (Parameter* p = module_.getParameter(id))
        p->getValue(v);
    values_[static_cast<std::size_t>(id)] = v;
}

void VariablesMultiCanvas::readRanges() {
    for (std::uint32_t i = 0; i < count_; ++i) {
        if (Parameter* p = module_.getParameter(static_cast<std::int32_t>(i))) {
            userMin_[i] = p->getUserMin();
            userMax_[i] = p->getUserMax();
        }
    }
    // Bounds of 0 to 1 and -5 to 10 give a common scale of -5 to 10. An empty bank is tested first
    // because min_element would return end(), which must not be dereferenced.
    low_ = count_ ? *std::min_element(userMin_.begin(), userMin_.end()) : 0.0;
    high_ = count_ ? *std::max_element(userMax_.begin(), userMax_.end()) : 0.0;
}

int VariablesMultiCanvas::columnAt(int x) const {
    // x = 75 gives 35 * 0.05 = 1.75, so column 1. The cast rounds towards zero, so x = 39 would
    // also give column 0; the separate test on x keeps the label strip out.
    const int column = static_cast<int>((x - 40) * 0.05);
    return x >= 40 && column >= 0 && static_cast<std::uint32_t>(column) < count_ ? column : -1;
}

void VariablesMultiCanvas::showStatus(const std::string& text, std::size_t limit) {
    if (statusFrame_)
        statusFrame_->SetStatusText(wxString::FromUTF8(text.substr(0, limit)), 0);
}

void VariablesMultiCanvas::onPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    // Shifts the origin by the scroll offset, so everything below is drawn in canvas coordinates,
    // the same ones onMouse uses. The scale labels therefore scroll along with the marks.
    DoPrepareDC(dc);
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
    dc.SetPen(wxPen(*wxBLACK, 1));
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).Smaller());
    // Kept for onMouse, which must convert heights with the same number the marks were drawn with.
    height_ = GetClientSize().y;
    const int h = height_;
    const int ch = dc.GetCharHeight();
    const double span = high_ - low_;
    char text[64];
    auto label = [&](const char* format, double value, int y) {
        std::snprintf(text, sizeof text, format, value);
        dc.DrawText(wxString::FromUTF8(variables_canvas::cut(text, 14)), 0, y);
    };
    label("%.2f", high_, 0);
    // Half the text height is taken off to centre the label on its level: with h 200 and ch 12 the
    // three quarter labels start at 44, 94 and 144.
    label("%.2f -", low_ + span * 0.75, static_cast<int>(h * 0.25 - ch * 0.5));
    label("%.2f -", low_ + span * 0.5, static_cast<int>((h - ch) * 0.5));
    label("%.2f -", low_ + span * 0.25, static_cast<int>(h * 0.75 - ch * 0.5));
    label("%.2f _", low_, h - ch);
    // An empty range (all bounds equal) draws every mark at the bottom.
    for (std::uint32_t i = 0; i < count_; ++i) {
        // With h 200 and a scale of 0 to 10, a value of 2.5 gives level 50 and y 150.
        const double level = span > 0 ? h * (values_[i] - low_) / span : 0.0;
        // Converting a double that is NaN or too large to int is undefined, so non-finite levels
        // become 0 and the others are limited before the cast.
        const int y = h - static_cast<int>(std::isfinite(level) ? std::clamp(level, -1e6, 1e6) : 0.0);
        dc.DrawLine(40 + 20 * static_cast<int>(i), y, 60 + 20 * static_cast<int>(i), y);
    }
}

// column must be a valid index; both callers have already turned away the -1 from columnAt. The
// copy is updated first, so the mark moves on the next paint even if there is no parameter.
void VariablesMultiCanvas::setValue(int column, double value) {
    values_[static_cast<std::size_t>(column)] = value;
    Parameter* p = module_.getParameter(column);
    if (!p)
        return;
    module_.setParameter(p, value);
    panel_.applyParameter(&module_, p);
}

void VariablesMultiCanvas::onMouse(wxMouseEvent& event) {
    // Scrolled right by 100 pixels, a pointer at x 50 is at canvas x 150, which is column 5.
    const wxPoint at = CalcUnscrolledPosition(event.GetPosition());
    const int column = columnAt(at.x);
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_LEFT_DOWN) {
        // The capture keeps motion events coming when the pointer leaves the window, and marks the
        // drag for the motion branch below. The press alone changes no value.
        if (!HasCapture())
            CaptureMouse();
    } else if (type == wxEVT_LEFT_UP) {
        // The second press of a double-click arrives as a double-click event and takes no capture,
        // so its release gets here with nothing to release.
        if (HasCapture())
            ReleaseMouse();
    } else if (type == wxEVT_MOTION && !event.ButtonIsDown(wxMOUSE_BTN_ANY)) {
        if (column < 0)
            return;
        // Hovering asks the module for its own formatted text, while a drag prints the plain
        // number.
        std::string value;
        module_.getValueText(module_.getParameter(column), value);
        char text[160];
        std::snprintf(text, sizeof text, "%s %d : %s", "Value", column, value.c_str());
        showStatus(text, 126);
    } else if (type == wxEVT_MOTION && HasCapture()) {
        if (column < 0)
            return;
        // With the capture held, the pointer may be above or below the window; it then counts as
        // the top or bottom edge.
        const double y = std::clamp(static_cast<double>(at.y), 0.0, static_cast<double>(height_));
        // Inverse of the mapping in onPaint: height 200, y 50 and a scale of 0 to 10 give 7.5.
        double value = low_ + (high_ - low_) * (height_ - y) / height_;
        // The scale covers all columns, so a height can lie outside the range of this one. A
        // column limited to 0 to 1 gets 1 from that 7.5.
        value = std::clamp(value, userMin_[static_cast<std::size_t>(column)],
                           userMax_[static_cast<std::size_t>(column)]);
        setValue(column, value);
        char text[160];
        std::snprintf(text, sizeof text, "%s %d : %f", "Value", column, value);
        showStatus(text, 126);
        Refresh();
    } else if (type == wxEVT_LEFT_DCLICK) {
        if (column < 0)
            return;
        Parameter* p = module_.getParameter(column);
        const double current = values_[static_cast<std::size_t>(column)];
        // Starting from the current value means that an asker that returns true without writing
        // anything changes nothing.
        double typed = current;
        // The conditional yields a temporary function object; binding it to a const reference
        // keeps it alive to the end of the branch.
        const auto& ask = variables_canvas::asker() ? variables_canvas::asker() : Asker(&variables_canvas::askWithDialog);
        if (!p || !ask(p->getName(), current, typed))
            return;
        // Unlike a drag, a number outside the range is dropped, not limited: 12 in a range of 0 to
        // 10 leaves the old value. The negated comparisons refuse NaN as well.
        if (typed == current || !(typed >= userMin_[static_cast<std::size_t>(column)]) ||
            !(typed <= userMax_[static_cast<std::size_t>(column)]))
            return;
        setValue(column, typed);
        Refresh();
    }
}

} // namespace kestro
