/*
 * Draws one sequence as a grid of steps and notes and edits it with the mouse, directly in the
 * module's grid. A cell above 0 starts a note and holds its velocity, 0 is empty, -1 is a held
 * step and -2 the last held step; editing and painting both depend on this. A button press sets
 * mode_ and the drag's origin, mouse moves act by mode_, and a release clears it. Edits repaint a
 * strip near the mouse, while OnIdle repaints the whole canvas when the play position has moved.
 */
#include "gui/panels/SequencerCanvas.h"

#include "engine/config/Config.h"
#include "engine/midi/NoteNameTable.h"
#include "modules/stepseq/MIDIStepSequencer.h"
#include "plugin/app/SharedTables.h"

#include <wx/dcbuffer.h>
#include <wx/frame.h>
#include <wx/settings.h>

#include <algorithm>
#include <cstdio>

namespace kestro {

namespace {
namespace sequencer_canvas {

constexpr int kSteps = 32;
constexpr int kRows = 128;

// Pens of the lines within the active steps (light) and beyond them (dark).
const wxColour kLight[3] = {wxColour(225, 225, 225), wxColour(175, 175, 175), wxColour(125, 125, 125)};
const wxColour kDark[3] = {wxColour(75, 75, 75), wxColour(50, 50, 50), wxColour(25, 25, 25)};

// Picks the brightest shade for the middle line, the next for the quarter lines at 8 and 24, and
// the dimmest for the others.
int lineShade(int s) { return s == 16 ? 0 : (s == 8 || s == 24) ? 1 : 2; }

} // namespace sequencer_canvas
} // namespace

SequencerCanvas::SequencerCanvas(wxWindow* parent, MIDIStepSequencer& module, wxFrame* statusFrame)
    : wxScrolledWindow(parent, wxID_ANY, wxPoint(0, 0), wxSize(400, 200), wxSUNKEN_BORDER | wxVSCROLL, "panel"),
      module_(module),
      statusFrame_(statusFrame) {
    // wxAutoBufferedPaintDC requires this style. onPaint fills the background itself, which avoids
    // flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetBackgroundColour(*wxBLACK);
    SetScrollbars(0, 16, 0, 129);
    std::int32_t show = 1;
    readConfigInt("StepSequencer.showCursor", show);
    showCursor_ = show != 0;
    Bind(wxEVT_PAINT, &SequencerCanvas::onPaint, this);
    Bind(wxEVT_MOTION, &SequencerCanvas::onMouseMove, this);
    Bind(wxEVT_LEFT_DOWN, &SequencerCanvas::onLeftDown, this);
    Bind(wxEVT_RIGHT_DOWN, &SequencerCanvas::onRightDown, this);
    Bind(wxEVT_MIDDLE_DOWN, &SequencerCanvas::onMiddleDown, this);
    Bind(wxEVT_LEFT_UP, &SequencerCanvas::onMouseUp, this);
    Bind(wxEVT_RIGHT_UP, &SequencerCanvas::onMouseUp, this);
    Bind(wxEVT_MIDDLE_UP, &SequencerCanvas::onMouseUp, this);
    Bind(wxEVT_ERASE_BACKGROUND, &SequencerCanvas::onBackgroundErase, this);
}

// The module may be gone by now (a window deleted after its module): touch nothing of it.
SequencerCanvas::~SequencerCanvas() = default;

// The parameter counts sequences from 1 and the grid from 0: 3 gives index 2. The clamp keeps the
// result a valid index, and a missing parameter gives sequence 0.
int SequencerCanvas::shownSequence() const {
    double v = 1.0;
    if (Parameter* p = module_.getParameter(MIDIStepSequencer::SequenceId))
        p->getValue(v);
    return std::clamp(static_cast<int>(v) - 1, 0, 63);
}

int SequencerCanvas::activeSteps() const {
    std::int32_t v = 32;
    if (Parameter* p = module_.getParameter(MIDIStepSequencer::StepsId))
        p->getValue(v);
    return std::clamp(v, 0, 32);
}

void SequencerCanvas::setZoom(int zoom) {
    zoom_ = zoom;
    // At least one pixel, because cellAt and onPaint divide by the row height.
    rowHeight_ = std::max(1, zoom / 2);
    // The scroll range is in units of 20 pixels with some room to spare. For zoom 32 the rows are
    // 16 high: 16 * 128 / 20 is 102 in integers, times 1.08 gives 110 units, or 2200 pixels for
    // 2048 pixels of rows.
    const int units = zoom == 14 ? 50 : static_cast<int>(rowHeight_ * 128 / 20 * 1.08);
    SetScrollbars(0, 20, 0, units, 0, 0);
    Refresh(false);
}

// Takes unscrolled coordinates. Row 0 is note 127, so row 67 is note 60. step and note may be
// written even when the result is false, so callers must test it before using them as a cell.
bool SequencerCanvas::cellAt(const wxPoint& p, int& step, int& note) const {
    // Tested before dividing: integer division rounds toward zero, so a point just left of or
    // above the grid would otherwise count as step 0 or row 0.
    if (p.x < kLeft || p.y < kTop)
        return false;
    step = (p.x - kLeft) / kStepWidth;
    const int row = (p.y - kTop) / rowHeight_;
    note = 127 - row;
    return step >= 0 && step < sequencer_canvas::kSteps && row >= 0 && row < sequencer_canvas::kRows;
}

// Each edit of cells must be followed by updateUsedNote, because paintNotes skips a row whose note
// is not marked as used.
void SequencerCanvas::write(int step, int note, int value) {
    const int s = shownSequence();
    module_.grid().setCell(s, step, note, static_cast<std::int8_t>(value));
    module_.grid().updateUsedNote(s, note);
}

// The start of the note a cell belongs to, or -1: the walk left over held
// steps stops at step 0.
int SequencerCanvas::noteStart(int step, int note) const {
    const int s = shownSequence();
    for (int j = step; j >= 0; --j) {
        const int cell = module_.grid().cell(s, j, note);
        if (cell > 0)
            return j;
        if (cell == 0)
            return -1;
    }
    return -1;
}

// Any cell of a note will do: the start is looked up first, then the held steps after it are
// cleared up to the next empty cell or new note. An empty cell changes nothing.
void SequencerCanvas::eraseNote(int step, int note) {
    const int start = noteStart(step, note);
    if (start < 0)
        return;
    const int s = shownSequence();
    module_.grid().setCell(s, start, note, 0);
    for (int j = start + 1; j < sequencer_canvas::kSteps && module_.grid().cell(s, j, note) < 0; ++j)
        module_.grid().setCell(s, j, note, 0);
    module_.grid().updateUsedNote(s, note);
    repaintStrip();
}

void SequencerCanvas::status(const std::string& text) {
    if (statusFrame_ && statusFrame_->GetStatusBar())
        statusFrame_->SetStatusText(wxString::FromUTF8(text), 0);
}

// Two rows around the last mouse position, the whole width.
void SequencerCanvas::repaintStrip() {
    RefreshRect(wxRect(0, repaintY_, sequencer_canvas::kSteps * kStepWidth + kLeft, 2 * rowHeight_ + kTop), false);
}

// ---- mouse -------------------------------------------------------------------------------

void SequencerCanvas::onLeftDown(wxMouseEvent& event) {
    // Shift with the left button acts as the middle button, and the mode set there makes the
    // following drag erase too.
    if (event.ShiftDown()) {
        onMiddleDown(event);
        return;
    }
    mode_ = Mode::Draw;
    const wxPoint p = CalcUnscrolledPosition(event.GetPosition());
    lastMouse_ = p;
    // Kept in window coordinates, not unscrolled ones, because RefreshRect expects them.
    repaintY_ = event.GetPosition().y - rowHeight_ * 3 / 4;
    int step = 0, note = 0;
    dragValid_ = cellAt(p, step, note);
    pressStep_ = step;
    pressRow_ = 127 - note;
    if (!dragValid_)
        return;
    // Pressing on an existing note neither changes it nor lets the drag do so.
    const int s = shownSequence();
    if (module_.grid().cell(s, step, note) != 0) {
        dragValid_ = false;
        return;
    }
    write(step, note, 127);
    // freeEnd_ is the first step the new note may not enter: the next occupied cell in this row,
    // or 32. A drag can therefore not overwrite a neighbour.
    freeEnd_ = sequencer_canvas::kSteps;
    for (int j = step + 1; j < sequencer_canvas::kSteps; ++j)
        if (module_.grid().cell(s, j, note) != 0) {
            freeEnd_ = j;
            break;
        }
    // With no room to the right, this makes pressStep_ < step && step < freeEnd_ impossible, so
    // the note stays one step long.
    if (step == 31 || (step + 1 < 32 && module_.grid().cell(s, step + 1, note) != 0))
        freeEnd_ = step;
    repaintStrip();
}

void SequencerCanvas::onRightDown(wxMouseEvent& event) {
    mode_ = Mode::Velocity;
    const wxPoint p = CalcUnscrolledPosition(event.GetPosition());
    lastMouse_ = p;
    repaintY_ = event.GetPosition().y - rowHeight_ * 3 / 4;
    dragValid_ = false;
    int step = 0, note = 0;
    if (!cellAt(p, step, note))
        return;
    pressRow_ = 127 - note;
    // A velocity drag may begin on any step of a note, but the velocity is stored in its first
    // cell, so that is the step remembered.
    const int start = noteStart(step, note);
    if (start >= 0) {
        pressStep_ = start;
        dragValid_ = true;
    }
}

void SequencerCanvas::onMiddleDown(wxMouseEvent& event) {
    mode_ = Mode::Erase;
    const wxPoint p = CalcUnscrolledPosition(event.GetPosition());
    lastMouse_ = p;
    repaintY_ = event.GetPosition().y - rowHeight_ * 3 / 4;
    int step = 0, note = 0;
    if (cellAt(p, step, note))
        eraseNote(step, note);
}

void SequencerCanvas::onMouseUp(wxMouseEvent& event) {
    mode_ = Mode::None;
    event.Skip();
}

void SequencerCanvas::onMouseMove(wxMouseEvent& event) {
    const wxPoint p = CalcUnscrolledPosition(event.GetPosition());
    // Saved before lastMouse_ is overwritten, since the velocity drag works on the distance
    // between two moves.
    const wxPoint previous = lastMouse_;
    lastMouse_ = p;
    repaintY_ = event.GetPosition().y - rowHeight_ * 3 / 4;
    int step = 0, note = 0;
    const bool inside = cellAt(p, step, note);
    const int s = shownSequence();
    switch (mode_) {
    case Mode::Draw: {
        if (!dragValid_ || !inside || !(pressStep_ < step && step < freeEnd_))
            return;
        // The note comes from the pressed row, so moving up or down during the drag does not
        // change the pitch.
        const int n = 127 - pressRow_;
        bool changed = false;
        auto put = [&](int j, int value) {
            if (module_.grid().cell(s, j, n) != value) {
                module_.grid().setCell(s, j, n, static_cast<std::int8_t>(value));
                changed = true;
            }
        };
        // Rewrites the tail on each move, so the note can grow and shrink. Pressed at 4 and
        // dragged to 7, steps 5 and 6 become -1 and 7 becomes -2; back at 5, step 5 becomes -2 and
        // 6 and 7 are cleared.
        for (int j = pressStep_ + 1; j < step; ++j)
            put(j, -1);
        put(step, -2);
        for (int j = step + 1; j < freeEnd_; ++j)
            put(j, 0);
        module_.grid().updateUsedNote(s, n);
        status("");
        if (changed)
            repaintStrip();
        return;
    }
    case Mode::Velocity: {
        if (!dragValid_)
            return;
        const int n = 127 - pressRow_;
        // Screen y grows downward, so moving up raises the velocity by one per pixel: 100 moved up
        // 3 becomes 103. A move that would pass 127 writes nothing.
        const int velocity = module_.grid().cell(s, pressStep_, n) + (previous.y - p.y);
        if (velocity >= 0 && velocity <= 127) {
            write(pressStep_, n, velocity);
            char text[64];
            std::snprintf(text, sizeof text, "%s: %d", "Velocity", velocity);
            status(text);
        }
        if (previous.y != p.y)
            repaintStrip();
        return;
    }
    case Mode::Erase:
        if (inside)
            eraseNote(step, note);
        status("");
        return;
    case Mode::None:
        break;
    }
    // The status text is rebuilt when the pointer enters another cell, not on each pixel of
    // movement.
    if (!inside || (step == lastHoverStep_ && 127 - note == lastHoverRow_))
        return;
    lastHoverStep_ = step;
    lastHoverRow_ = 127 - note;
    // Held steps carry no velocity of their own, so hovering over one reports that of the note's
    // start.
    const int start = noteStart(step, note);
    if (start < 0) {
        status("");
        return;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%s: %d", "Velocity", module_.grid().cell(s, start, note));
    status(text);
}

void SequencerCanvas::OnIdle(double elapsedMs) {
    idleMs_ += elapsedMs;
    // Calls add up until 100 ms have passed, which limits full repaints to about ten a second.
    if (idleMs_ < 100.0)
        return;
    idleMs_ = 0.0;
    const double position = module_.blockStartInBar();
    if (position != drawnPosition_) {
        // onPaint draws the cursor from this stored position, so repaints between two checks put
        // it in the same place.
        drawnPosition_ = position;
        if (showCursor_)
            Refresh(false);
    }
}

// ---- painting -----------------------------------------------------------------------------

void SequencerCanvas::onPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    // Shifts the origin by the scroll position, so the drawing below uses the same unscrolled
    // coordinates as cellAt.
    DoPrepareDC(dc);
    const wxSize client = GetClientSize();
    const int virtualHeight = std::max(GetVirtualSize().y, client.y);
    dc.SetBrush(*wxBLACK_BRUSH);
    dc.SetPen(*wxBLACK_PEN);
    const wxPoint origin = CalcUnscrolledPosition(wxPoint(0, 0));
    dc.DrawRectangle(0, origin.y, client.x > 0 ? client.x : 700, client.y);
    // Only the rows the damaged area touches, from two above to three below.
    const wxRect damaged = GetUpdateRegion().GetBox();
    const int top = CalcUnscrolledPosition(damaged.GetTopLeft()).y;
    const int bottom = CalcUnscrolledPosition(damaged.GetBottomRight()).y;
    // With 16-pixel rows, damage from 320 to 400 pixels below kTop covers rows 20 to 25 and paints
    // 18 to 28. The clamp keeps both within the 128 notes.
    const int firstRow = std::clamp((top - kTop) / rowHeight_ - 2, 0, 127);
    const int lastRow = std::clamp((bottom - kTop) / rowHeight_ + 3, 0, 127);
    paintGrid(dc, firstRow, lastRow);
    paintNotes(dc, firstRow, lastRow);
    if (showCursor_) {
        dc.SetPen(wxPen(*wxGREEN));
        // One unit of position spans 8 steps: 0.5 puts the line at the start of step 4, and 4.0 at
        // the right edge.
        const int x = kLeft + static_cast<int>(drawnPosition_ * 8 * kStepWidth);
        dc.DrawLine(x, 0, x, virtualHeight);
    }
}

void SequencerCanvas::paintGrid(wxDC& dc, int firstRow, int lastRow) {
    using namespace sequencer_canvas;
    const int active = activeSteps();
    const int activeEnd = kLeft + active * kStepWidth;
    const int end = kLeft + kSteps * kStepWidth;
    // One line more than there are rows, to close the bottom edge of the last one.
    for (int i = firstRow; i <= std::min(lastRow + 1, kRows); ++i) {
        const int y = kTop + i * rowHeight_;
        dc.SetPen(wxPen(kLight[0]));
        dc.DrawLine(kLeft, y, activeEnd, y);
        dc.SetPen(wxPen(kDark[0]));
        dc.DrawLine(activeEnd, y, end, y);
    }
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).Smaller());
    dc.SetTextForeground(wxColour("LIGHT GREY"));
    // Note names are left out when a row is under 10 pixels high, where the text would run into
    // its neighbours.
    for (int row = firstRow; row <= lastRow; ++row)
        if (rowHeight_ >= 10)
            dc.DrawText(noteNames[127 - row], 2, kTop + row * rowHeight_ + (rowHeight_ - dc.GetCharHeight()) / 2);
    const int y0 = kTop + firstRow * rowHeight_;
    const int y1 = kTop + (lastRow + 1) * rowHeight_;
    for (int s = 0; s <= kSteps; ++s) {
        // The line that ends the active steps still counts as active, hence s <= active.
        dc.SetPen(wxPen(s <= active ? kLight[lineShade(s)] : kDark[lineShade(s)]));
        dc.DrawLine(kLeft + s * kStepWidth, y0, kLeft + s * kStepWidth, y1);
    }
}

void SequencerCanvas::paintNotes(wxDC& dc, int firstRow, int lastRow) {
    const int s = shownSequence();
    // Shapes are two pixels lower than the row and start one pixel down, which leaves the grid
    // lines visible.
    const int r = rowHeight_ - 2;
    const int h = rowHeight_ / 2 - 1;
    const int w = kStepWidth;
    const int m = w / 2;
    for (int row = firstRow; row <= lastRow; ++row) {
        const int note = 127 - row;
        if (!module_.grid().noteUsed(s, note))
            continue;
        const float* rgb = noteColours[note];
        const int y = kTop + row * rowHeight_ + 1;
        for (int j = 0; j < 32; ++j) {
            const int v = module_.grid().cell(s, j, note);
            if (v <= 0)
                continue;
            // Brightness follows velocity: a colour factor of 0.5 gives 100 at velocity 100, and
            // results above 255 are cut off.
            auto channel = [&](float c) { return static_cast<unsigned char>(std::clamp(2.0f * v * c, 0.0f, 255.0f)); };
            const wxColour colour(channel(rgb[0]), channel(rgb[1]), channel(rgb[2]));
            dc.SetPen(wxPen(colour));
            dc.SetBrush(wxBrush(colour));
            const int x = kLeft + j * kStepWidth;
            // A start with no held step after it, or in the last column, is drawn as a single
            // diamond.
            if (j == 31 || module_.grid().cell(s, j + 1, note) >= 0) {
                const wxPoint lone[] = {{0, h}, {m, r}, {w, h}, {m, 0}};
                dc.DrawPolygon(4, lone, x, y);
                continue;
            }
            // Pointed on the left and flat on the right, so that it joins the rectangle or end
            // shape that follows.
            const wxPoint start[] = {{0, h}, {m, r}, {w, r}, {w, 0}, {m, 0}};
            dc.DrawPolygon(5, start, x, y);
            // Cells 4 to 7 holding 100, -1, -1, -2 give u = 2: the rectangle covers steps 5 and 6,
            // and the end shape goes on endStep 7.
            int u = 0;
            while (j + 1 + u < 32 && module_.grid().cell(s, j + 1 + u, note) == -1)
                ++u;
            if (u > 0)
                dc.DrawRectangle(x + w, y, u * w, r + 1);
            const int endStep = j + u + 1;
            if (endStep < 32 && module_.grid().cell(s, endStep, note) < 0) {
                const wxPoint last[] = {{0, 0}, {0, r}, {m, r}, {w, h}, {m, 0}};
                dc.DrawPolygon(5, last, kLeft + endStep * kStepWidth, y);
            }
            // The steps up to endStep are dealt with, and the loop's own increment moves on to the
            // one after it.
            j = endStep;
        }
    }
}

} // namespace kestro
