/*
 * Draws a matrix's routes as a scrollable grid and turns mouse clicks into route changes and
 * renames. Labels and cross-points are copied from the module, and onPaint draws from those copies
 * alone, so after a change made elsewhere buildLabels or readCell has to run before the repaint. A
 * press captures the mouse and the release toggles the cell under it; a double click on a label
 * leads to rename.
 */
#include "gui/panels/MatrixCanvas2.h"

#include "engine/parameters/Parameter.h"
#include "gui/dialogs/RenameDialog.h"
#include "gui/panels/MatrixGUI2.h"
#include "gui/skin/SkinLook.h"
#include "modules/routing/Matrix2.h"

#include <wx/dcclient.h>
#include <wx/settings.h>

#include <algorithm>
#include <cstdio>

namespace kestro {

namespace {
namespace matrix_canvas2 {

// Shown square: the whole grid up to this size, scrolled beyond it.
constexpr int kMaxShown = 400;

} // namespace matrix_canvas2
} // namespace

// cells_ is declared before size_ and so initialised first, which is why its length comes from the
// size argument and not from size_.
MatrixCanvas2::MatrixCanvas2(MatrixGUI2* panel, Matrix2& module, int size)
    : wxScrolledWindow(panel, wxID_ANY, wxPoint(0, 0),
                       wxSize(std::min((size + 1) * kCellSize, matrix_canvas2::kMaxShown),
                              std::min((size + 1) * kCellSize, matrix_canvas2::kMaxShown)),
                       wxHSCROLL | wxVSCROLL, "panel"),
      cells_(static_cast<std::size_t>(std::max(size, 0) * std::max(size, 0)), 0),
      module_(module),
      panel_(panel),
      size_(std::max(size, 0)) {
    SkinLook::applySkinWindowBackground(this);
    SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).Smaller());
    buildLabels();
    EnableScrolling(true, true);
    // The extent includes the label row and column: 16 inputs give 17 * 20 = 340 pixels, or 34
    // scroll units of 10 pixels.
    const int units = (size_ + 1) * kCellSize / kScrollStep;
    SetScrollbars(kScrollStep, kScrollStep, units, units, 0, 0);
    readCells();
    Bind(wxEVT_PAINT, &MatrixCanvas2::onPaint, this);
    Bind(wxEVT_LEFT_DOWN, &MatrixCanvas2::onLeftDown, this);
    Bind(wxEVT_LEFT_UP, &MatrixCanvas2::onLeftUp, this);
    Bind(wxEVT_LEFT_DCLICK, &MatrixCanvas2::onLeftDoubleClick, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &MatrixCanvas2::onCaptureLost, this);
}

// Steps over one lead byte and its continuation bytes per character, so the cut falls between
// characters. For two characters of "éab" it stops after 3 bytes, since "é" takes two.
std::string MatrixCanvas2::cutToCharacters(const std::string& text, std::size_t characters) {
    std::size_t end = 0;
    for (std::size_t taken = 0; end < text.size() && taken < characters; ++taken) {
        ++end;
        // Continuation bytes belong to the character before them.
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            ++end;
    }
    return text.substr(0, end);
}

// Numbers count from 1 and are padded to equal width: with size 16, k = 4 gives " 5" and k = 11
// gives "12". Sizes outside 10 to 999 get no padding.
std::string MatrixCanvas2::numberLabel(int k, int size) {
    const int width = size >= 10 && size <= 99 ? 2 : size >= 100 && size <= 999 ? 3 : 0;
    char text[24];
    std::snprintf(text, sizeof text, "%*d", width, k + 1);
    return text;
}

void MatrixCanvas2::buildLabels() {
    inputLabels_.clear();
    outputLabels_.clear();
    for (int k = 0; k < size_; ++k) {
        std::string name;
        inputLabels_.push_back(module_.findCustomIOName(k, true, name) ? cutToCharacters(name, 2)
                                                                       : numberLabel(k, size_));
        outputLabels_.push_back(module_.findCustomIOName(k, false, name) ? cutToCharacters(name, 2)
                                                                         : numberLabel(k, size_));
    }
}

// Ids outside the cross-points are refused, as they would index past cells_. A missing parameter
// leaves v at 0, so the cell reads as off. Returns true when the copy changed, which the panel
// uses to decide on a repaint.
bool MatrixCanvas2::readCell(int id) {
    if (id < 0 || id >= size_ * size_)
        return false;
    std::int32_t v = 0;
    if (Parameter* p = module_.getParameter(id))
        p->getValue(v);
    std::int32_t& cell = cells_[static_cast<std::size_t>(id)];
    const bool changed = cell != v;
    cell = v;
    return changed;
}

void MatrixCanvas2::readCells() {
    for (int id = 0; id < size_ * size_; ++id)
        readCell(id);
}

void MatrixCanvas2::onPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    // Shifts the origin by the scroll position, so everything below draws in whole-grid
    // coordinates.
    DoPrepareDC(dc);
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
    dc.SetFont(GetFont());
    dc.SetTextForeground(*wxBLACK);
    const int e = (size_ + 1) * kCellSize;
    for (int k = 0; k < size_; ++k) {
        const int d = (k + 1) * kCellSize;
        dc.DrawLine(0, d, e, d);
        dc.DrawText(wxString::FromUTF8(outputLabels_[static_cast<std::size_t>(k)]), 4, d);
        dc.DrawLine(d, 0, d, e);
        dc.DrawText(wxString::FromUTF8(inputLabels_[static_cast<std::size_t>(k)]), d + 4, 4);
    }
    for (int in = 0; in < size_; ++in)
        for (int out = 0; out < size_; ++out)
            if (cell(in, out))
                dc.DrawText("X", kCellSize * (in + 1) + 6, kCellSize * (out + 1) + 2);
}

// The capture brings the release to onLeftUp even when the pointer has left the window by then. It
// also records that a press began here, which onLeftUp requires.
void MatrixCanvas2::onLeftDown(wxMouseEvent&) {
    if (!HasCapture())
        CaptureMouse();
}

void MatrixCanvas2::onLeftUp(wxMouseEvent& event) {
    if (!HasCapture())
        return;
    const wxPoint at = CalcUnscrolledPosition(event.GetPosition());
    ReleaseMouse();
    if (at.x >= 0 && at.y >= 0)
        toggle(at.x / kCellSize, at.y / kCellSize);
}

// wxWidgets expects a window that captures the mouse to handle this event. There is nothing to
// undo, since the capture itself is the only press state.
void MatrixCanvas2::onCaptureLost(wxMouseCaptureLostEvent&) {}

void MatrixCanvas2::toggle(int column, int row) {
    if (column < 1 || column > size_ || row < 1 || row > size_)
        return;
    // Same order as cell(): input times size plus output. In a 4 x 4 matrix a click at (65, 45) is
    // column 3, row 2, so the id is 2 * 4 + 1 = 9.
    const int id = (column - 1) * size_ + (row - 1);
    Parameter* p = module_.getParameter(id);
    if (!p)
        return;
    std::int32_t& cell = cells_[static_cast<std::size_t>(id)];
    cell = cell ? 0 : 1;
    module_.setParameter(p, cell);
    panel_->applyParameter(&module_, p);
    Refresh();
}

void MatrixCanvas2::onLeftDoubleClick(wxMouseEvent& event) {
    // The dialog opens once the press is over: shown in the middle of it,
    // the toolkit would wait for a release it never sees.
    if (HasCapture())
        ReleaseMouse();
    const wxPoint at = CalcUnscrolledPosition(event.GetPosition());
    // Integer division truncates toward zero, so -5 / 20 would give 0 and pass for a label row or
    // column.
    if (at.x < 0 || at.y < 0)
        return;
    const int column = at.x / kCellSize;
    const int row = at.y / kCellSize;
    CallAfter([this, column, row] { rename(column, row); });
}

void MatrixCanvas2::rename(int column, int row) {
    bool input = false;
    int index = -1;
    if (row == 0 && column >= 1)
        input = true, index = column - 1;
    else if (column == 0 && row >= 1)
        index = row - 1;
    // The corner and the cross-points leave index at -1, so a double click there ends here.
    if (index < 0 || index >= size_)
        return;
    std::string text = (input ? inputLabels_ : outputLabels_)[static_cast<std::size_t>(index)];
    // The label holds at most two characters of a custom name, so the full name, where one exists,
    // replaces it as the text to edit.
    module_.findCustomIOName(index, input, text);
    RenameDialog dialog(this, wxString::FromUTF8(text));
    if (dialog.ShowModal() != wxID_OK)
        return;
    const std::string name = dialog.value.utf8_str().data();
    module_.setIOName(index, input, name);
    (input ? inputLabels_ : outputLabels_)[static_cast<std::size_t>(index)] = cutToCharacters(name, 2);
    Refresh();
}

} // namespace kestro
