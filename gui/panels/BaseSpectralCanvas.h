#pragma once

#include <wx/scrolwin.h>

#include <cstdint>
#include <string>
#include <vector>

class wxDC;
class wxFrame;
class wxMouseEvent;

namespace kestro {

class SpectralUsingGraph;

// The drawing area of the per-bin curve panels: a value axis on the left
// (linear, or decibels from "-oo" to "0"), a logarithmic frequency axis
// along the bottom and one column per bin. Curves are kept in display
// units: 20 (top row) to 260 (bottom row) whatever the height, so a resize
// needs no conversion. Subclasses draw their curves and handle the mouse.
// GUI thread; the module outlives the canvas.
class BaseSpectralCanvas : public wxScrolledWindow {
public:
    enum Scale { Linear = 0, Decibels = 1 };

    BaseSpectralCanvas(wxWindow* parent, SpectralUsingGraph& module);
    ~BaseSpectralCanvas() override;

    // The window whose status line takes the readouts; may be null.
    void setStatusTarget(wxFrame* frame) { status_ = frame; }

    // The bin shown in pixel column j of the graph (0 .. n - 1).
    std::int32_t binForColumn(std::int32_t column) const;
    // Display units from a normalised value: as the panel fills the canvas,
    // and as a refresh from the module stores it (at the current height).
    float unitAtConstruction(double normalised) const;
    float unitAtRefresh(double normalised) const;
    // The pixel row of a display unit, and the value a row stands for.
    int rowOfUnit(float unit) const;
    float valueOfRow(int row) const;
    // The display unit of a pixel row.
    float unitOfRow(int row) const;

    std::int32_t bins() const { return n_; }
    Scale scale() const { return scale_; }
    int graphLeft() const { return left_; }
    int graphWidth() const { return width_; }
    int graphHeight() const { return height_; }
    // The x of the start of column i.
    int columnX(std::int32_t i) const;
    // The texts of the frequency axis labels, left to right.
    std::vector<std::string> frequencyLabels() const;

protected:
    virtual void drawCurves(wxDC& dc) = 0;
    // One display store as the polyline over the columns.
    void drawStore(wxDC& dc, const std::vector<float>& store);
    // The unscrolled position of a mouse event.
    wxPoint unscrolled(const wxMouseEvent& event) const;
    std::int32_t columnAt(int x) const;
    void showStatus(const std::string& text);
    // "(b) fHz: " and the value in the scale's form.
    std::string readout(std::int32_t bin, double value, bool fromRow) const;
    // A motion without a button over the graph: the readout of the bin
    // under the pointer, its value read at flat index offset + bin.
    void hoverReadout(const wxPoint& at, std::int32_t offset);
    // Strokes: a left press takes the mouse, every motion with a button
    // held writes the row under the pointer into the bin under it (and
    // into store), filling the bins a fast stroke passed over.
    void strokeMouse(wxMouseEvent& event, std::vector<float>& store);

    SpectralUsingGraph& module_;
    wxFrame* status_ = nullptr;

private:
    void onPaint(wxPaintEvent& event);
    void onSize(wxSizeEvent& event);
    void drawAxes(wxDC& dc, int charWidth, int charHeight);
    // lo, step of the logarithmic axis (log2 Hz); false below two segments.
    bool logAxis(double& lo, double& step, double& segments) const;
    void drawingStep(int x, int y, std::vector<float>& store);
    void fillBetween(int x, int yc, std::int32_t previous, std::int32_t current, std::vector<float>& store);
    void writeBin(std::int32_t bin, int row, std::vector<float>* store);

    std::int32_t n_;
    int left_ = 30;
    int width_;
    int height_ = 240;
    float inverseHeight_ = 1.0f / 240.0f;
    Scale scale_;
    float top_;
    float maximum_;
    int lastX_ = -1;
    int lastY_ = -1;
};

} // namespace kestro
