#pragma once

#include "engine/idle/GuiIdleListener.h"

#include <wx/scrolwin.h>

#include <string>

class wxFrame;

namespace kestro {

class MIDIStepSequencer;

// The step grid of the step sequencer's panel: the shown sequence
// ("Sequence" - 1) as 128 note rows (note 127 at the top) by 32 step
// columns. The left button draws a note (127) and drags it longer, the
// right button drags its velocity (one unit a pixel, upward louder), the
// middle button or Shift with the left erases it; hovering shows the
// velocity of the note under the mouse in the module window's status line.
// A green line follows the sequencer's position, redrawn at most ten times
// a second. Edits write the module's cells and note flags at once and
// repaint a strip of rows.
//
// GUI thread; the module outlives the canvas.
class SequencerCanvas : public wxScrolledWindow, public GuiIdleListener {
public:
    static constexpr int kLeft = 28;
    static constexpr int kTop = 5;
    static constexpr int kStepWidth = 16;

    // statusFrame: the module window whose status line shows hover and edit
    // texts (may be null).
    SequencerCanvas(wxWindow* parent, MIDIStepSequencer& module, wxFrame* statusFrame);
    ~SequencerCanvas() override;

    // Zoom z: rows z / 2 pixels high; resets the vertical scrolling and repaints.
    void setZoom(int zoom);
    int zoom() const { return zoom_; }
    int rowHeight() const { return rowHeight_; }
    bool showsCursor() const { return showCursor_; }

    // GuiIdleListener, driven by the panel's idle tick (the module window's,
    // so it never outlives the window): the play cursor, checked every 100 ms.
    void OnIdle(double elapsedMs) override;

    // The cell under a point of the virtual area; false outside the grid.
    bool cellAt(const wxPoint& virtualPoint, int& step, int& note) const;

private:
    enum class Mode { None, Draw, Velocity, Erase };

    int shownSequence() const;
    int activeSteps() const;
    void write(int step, int note, int value);
    int noteStart(int step, int note) const;
    void eraseNote(int step, int note);
    void status(const std::string& text);
    void repaintStrip();

    void onPaint(wxPaintEvent& event);
    void onMouseMove(wxMouseEvent& event);
    void onLeftDown(wxMouseEvent& event);
    void onRightDown(wxMouseEvent& event);
    void onMiddleDown(wxMouseEvent& event);
    void onMouseUp(wxMouseEvent& event);
    void onBackgroundErase(wxEraseEvent& event) {}

    void paintGrid(wxDC& dc, int firstRow, int lastRow);
    void paintNotes(wxDC& dc, int firstRow, int lastRow);

    MIDIStepSequencer& module_;
    wxFrame* statusFrame_;
    int zoom_ = 32;
    int rowHeight_ = 16;
    bool showCursor_ = true;
    Mode mode_ = Mode::None;
    int pressStep_ = -1;
    int pressRow_ = -1;
    bool dragValid_ = false;
    int freeEnd_ = 32;
    wxPoint lastMouse_{-1, -1};
    int lastHoverStep_ = -1;
    int lastHoverRow_ = -1;
    int repaintY_ = 0;
    double idleMs_ = 0.0;
    double drawnPosition_ = 0.0;
};

} // namespace kestro
