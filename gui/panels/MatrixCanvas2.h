#pragma once

#include <wx/scrolwin.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kestro {

class Matrix2;
class MatrixGUI2;

// The cross-point grid of a matrix: column 0 holds the output labels, row 0
// the input labels, the cell of input i and output j is column i + 1, row
// j + 1, every cell 20 pixels square. A click on a cell toggles that route
// through its parameter; a double click on a header renames the input or
// output. Keeps its own copy of the cross-points, refreshed by the panel.
// GUI thread; the module outlives the canvas.
class MatrixCanvas2 : public wxScrolledWindow {
public:
    static constexpr int kCellSize = 20;
    static constexpr int kScrollStep = 10;

    MatrixCanvas2(MatrixGUI2* panel, Matrix2& module, int size);

    void readCells();
    // Cell of input in, output out from the module's parameter; false when
    // the value changed.
    bool readCell(int id);
    bool cell(int in, int out) const { return cells_[static_cast<std::size_t>(in * size_ + out)] != 0; }
    void buildLabels();
    const std::string& inputLabel(int k) const { return inputLabels_[static_cast<std::size_t>(k)]; }
    const std::string& outputLabel(int k) const { return outputLabels_[static_cast<std::size_t>(k)]; }

    // At most the first `characters` characters of a UTF-8 text, never
    // splitting one.
    static std::string cutToCharacters(const std::string& text, std::size_t characters);
    // Label k of an N x N matrix without a custom name.
    static std::string numberLabel(int k, int size);

private:
    void onPaint(wxPaintEvent& event);
    void onLeftDown(wxMouseEvent& event);
    void onLeftUp(wxMouseEvent& event);
    void onLeftDoubleClick(wxMouseEvent& event);
    void onCaptureLost(wxMouseCaptureLostEvent& event);
    void toggle(int column, int row);
    void rename(int column, int row);

    std::vector<std::string> inputLabels_;
    std::vector<std::string> outputLabels_;
    std::vector<std::int32_t> cells_;
    Matrix2& module_;
    MatrixGUI2* panel_;
    const int size_;
};

} // namespace kestro
