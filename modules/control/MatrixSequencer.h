#pragma once

#include "engine/core/RelaxedAtomic.h"
#include "engine/module/KitModule.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kestro {

// A grid of cells, each switched on or off and holding a value 0..1. Two
// audio inputs address a row and a column at every sample; when the
// addressed cell changes the module steps: it lights the cell's "Active
// Pos" and, for an enabled cell, outputs Min + (Max - Min) x value with a
// one-sample trigger and a held gate (audio variant), or plays that value as
// a note on MIDI channel 1 (MIDI variant), ending the previous note first.
// Positions whose magnitude is out of the grid, beyond 32 bits or not a
// number never move the current cell.
//
// Cell k = row x columns + column owns parameters 20 + 10k (Enable),
// 21 + 10k (Value) and 22 + 10k (Active Pos, not saved).
//
// Type identifiers "com.kestro.MatrixSequencer_<columns>" and
// "com.kestro.MIDIMatrixSequencer_<columns>"; display name "Matrix Sequencer".
class MatrixSequencer : public KitModule {
public:
    enum Variant : unsigned { Audio = 0, MIDI = 1 };
    enum ParameterIds : std::int32_t { MinId = 0, MaxId = 1, CellBase = 20, CellStride = 10 };
    enum CellParameter : std::int32_t { EnableOffset = 0, ValueOffset = 1, ActiveOffset = 2 };
    enum Inputs : std::uint32_t { RowIn, ColumnIn };
    enum Outputs : std::uint32_t { ValueOut, TriggerOut, GateOut };

    MatrixSequencer(unsigned rows = 4, unsigned columns = 4, unsigned variant = Audio);

    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    bool getValueText(Parameter* parameter, std::string& out) override;
    // Render thread.
    void process() override;
    void processSample() override;

    unsigned rows() const { return rows_; }
    unsigned columns() const { return columns_; }
    bool isMIDI() const { return variant_ == MIDI; }
    static std::int32_t cellParameter(std::uint32_t cell, CellParameter which) {
        return CellBase + CellStride * static_cast<std::int32_t>(cell) + which;
    }
    std::int32_t activePosition() const { return activePosition_; }

private:
    struct Cell {
        RelaxedAtomic<double> value{0.0};
        RelaxedAtomic<bool> enabled{false};
    };

    // One sample: true when the addressed cell changed.
    bool addressed(double row, double column);
    void step(std::int32_t offset, double& value, double& trigger, double& gate);
    void readCell(std::uint32_t cell);
    double mapped(double cellValue) const;

    const unsigned rows_;
    const unsigned columns_;
    const unsigned variant_;
    std::unique_ptr<Cell[]> cells_;
    RelaxedAtomic<double> minimum_{0.0};
    RelaxedAtomic<double> maximum_{1.0};
    double lastValue_ = 0.0;
    double gate_ = 0.0;
    std::uint32_t row_ = 0;
    std::uint32_t column_ = 0;
    std::int32_t activePosition_ = -1;
    std::int32_t lastNote_ = -1;
};

} // namespace kestro
