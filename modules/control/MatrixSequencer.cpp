/*
 * Follows a row and a column position through a grid and acts only when the addressed cell
 * changes. process and processSample hand the positions to addressed, which updates the current
 * cell, and call step when it reports a move; step then ends the old note, moves the lit parameter
 * and produces the new value or note. The value and gate are held between steps in members that
 * fill the samples in between. parameterChanged copies settings into atomics, so the render code
 * reads those rather than looking up parameters. A changed setting is heard at the next step, not
 * on the value already held.
 */
#include "modules/control/MatrixSequencer.h"

#include "engine/midi/NoteNameTable.h"
#include "engine/module/NumberedTypeId.h"
#include "engine/parameters/Parameter.h"
#include "engine/util/StringUtils.h"
#include "modules/maths/IntegerConversion.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kestro {

namespace {
namespace matrix {

constexpr const char* kAudioInputs[] = {"Row Position", "Column Position"};
constexpr const char* kAudioOutputs[] = {"Value", "Event Trigger", "Event Gate"};

ModuleShape shapeOf(unsigned variant) {
    if (variant == MatrixSequencer::MIDI)
        return {.typeId = "com.kestro.MIDIMatrixSequencer", .typeName = "Matrix Sequencer",
                .ports = {.sampleIn = 2, .midiOut = 1}, .inputNames = kAudioInputs};
    return {.typeId = "com.kestro.MatrixSequencer", .typeName = "Matrix Sequencer",
            .ports = {.sampleIn = 2, .sampleOut = 3}, .capabilitiesOn = CapSampleMode, .inputNames = kAudioInputs,
            .outputNames = kAudioOutputs};
}

// The magnitude of a position's integer part; false when it addresses
// nothing (not a number, or beyond 32 bits).
bool positionOf(double x, std::uint32_t& out) {
    // Written as a negated comparison so that a value that is not a number fails it too. The bound
    // also keeps the conversion below in range: -2.7 truncates to -2 and gives 2.
    if (!(std::fabs(x) < 2147483648.0))
        return false;
    out = static_cast<std::uint32_t>(std::fabs(std::trunc(x)));
    return true;
}

} // namespace matrix
} // namespace

// Zero rows or columns become 1, so there is at least one cell and the starting position 0, 0 is
// valid. cells_ is sized from rows_ and columns_, which must stay declared before it.
MatrixSequencer::MatrixSequencer(unsigned rows, unsigned columns, unsigned variant)
    : KitModule(matrix::shapeOf(variant)),
      rows_(std::max(1u, rows)),
      columns_(std::max(1u, columns)),
      variant_(variant == MIDI ? MIDI : Audio),
      cells_(std::make_unique<Cell[]>(static_cast<std::size_t>(rows_) * columns_)) {
    setTypeId(numberedTypeId(isMIDI() ? "MIDIMatrixSequencer" : "MatrixSequencer", columns_));
    if (isMIDI()) {
        declare(MinId, NumberDecl{.name = "Min Note", .value = 0.0, .min = 0.0, .max = 127.0, .precision = 0,
                                  .gui = GuiTextBox});
        declare(MaxId, NumberDecl{.name = "Max Note", .value = 127.0, .min = 0.0, .max = 127.0, .precision = 0,
                                  .gui = GuiTextBox});
    } else {
        declare(MinId, NumberDecl{.name = "Min Value", .value = 0.0, .min = -kFloatRange, .max = kFloatRange,
                                  .gui = GuiTextBox});
        declare(MaxId, NumberDecl{.name = "Max Value", .value = 1.0, .min = -kFloatRange, .max = kFloatRange,
                                  .gui = GuiTextBox});
    }
    for (unsigned r = 0; r < rows_; ++r) {
        for (unsigned c = 0; c < columns_; ++c) {
            // With 4 columns, R2 C3 is cell 1 x 4 + 2 = 6, whose parameters are 80, 81 and 82.
            const std::uint32_t k = r * columns_ + c;
            char base[32];
            std::snprintf(base, sizeof base, "R%u C%u", r + 1, c + 1);
            const std::string b = base;
            declare(cellParameter(k, EnableOffset), FlagDecl{.name = (b + " Enable").c_str(), .value = true});
            declare(cellParameter(k, ValueOffset),
                    NumberDecl{.name = (b + " Value").c_str(), .value = 0.5, .min = 0.0, .max = 1.0, .gui = GuiKnob});
            // The lit state follows the running position, so it is kept out of saved state.
            if (Parameter* p = declare(cellParameter(k, ActiveOffset),
                                       FlagDecl{.name = (b + " Active Pos").c_str(), .gui = GuiLED}))
                p->setSaveable(false);
        }
    }
}

void MatrixSequencer::readCell(std::uint32_t cell) {
    cells_[cell].enabled = value(cellParameter(cell, EnableOffset), true);
    cells_[cell].value = value(cellParameter(cell, ValueOffset), 0.5);
}

void MatrixSequencer::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    const std::uint32_t count = rows_ * columns_;
    // A bulk change names no single parameter, so both limits and every cell are read again.
    if (id == ParamAllChanged) {
        minimum_ = value(MinId, 0.0);
        maximum_ = value(MaxId, isMIDI() ? 127.0 : 1.0);
        for (std::uint32_t k = 0; k < count; ++k)
            readCell(k);
        return;
    }
    if (id == MinId)
        minimum_ = value(MinId, 0.0);
    else if (id == MaxId)
        maximum_ = value(MaxId, isMIDI() ? 127.0 : 1.0);
    else if (id >= CellBase) {
        // Undoes cellParameter: 81 gives cell (81 - 20) / 10 = 6 and remainder 1, its value. The
        // cell index is checked before cells_ is touched, and a change to an Active Pos, such as
        // step makes, matches neither branch.
        const std::uint32_t k = static_cast<std::uint32_t>((id - CellBase) / CellStride);
        const std::int32_t which = (id - CellBase) % CellStride;
        if (k < count && which == EnableOffset)
            cells_[k].enabled = value(id, true);
        else if (k < count && which == ValueOffset)
            cells_[k].value = value(id, 0.5);
    }
}

// A maximum below the minimum turns the scale round: with 10 and 0, a cell value of 0.25 gives 10
// - 2.5 = 7.5.
double MatrixSequencer::mapped(double cellValue) const {
    const double lo = minimum_;
    const double hi = maximum_;
    return lo + (hi - lo) * cellValue;
}

// Shows a cell's value as it will be played, mapped into the Min and Max range, instead of the
// stored 0..1. In the MIDI variant the clamp keeps the index within the 128 notes.
bool MatrixSequencer::getValueText(Parameter* parameter, std::string& out) {
    if (parameter && parameter->getId() >= CellBase &&
        (parameter->getId() - CellBase) % CellStride == ValueOffset) {
        double v = 0.0;
        parameter->getValue(v);
        const double w = mapped(v);
        if (isMIDI()) {
            out = noteNames[std::clamp(saturatedInt32(w), 0, 127)];
        } else {
            KDoubleToString(out, true, w);
        }
        return true;
    }
    return ParameterSource::getValueText(parameter, out);
}

// Row and column are judged separately, so in a 4 x 4 grid row 9 with column 2 keeps the current
// row and still moves to column 2. The cell starts at 0, 0, so addressing that one first is no
// change and causes no step.
bool MatrixSequencer::addressed(double row, double column) {
    std::uint32_t r = 0;
    std::uint32_t c = 0;
    bool changed = false;
    if (matrix::positionOf(row, r) && r != row_ && r < rows_) {
        row_ = r;
        changed = true;
    }
    if (matrix::positionOf(column, c) && c != column_ && c < columns_) {
        column_ = c;
        changed = true;
    }
    return changed;
}

void MatrixSequencer::step(std::int32_t offset, double& out, double& trigger, double& gate) {
    // The old note ends before the new one starts, at the same offset, so moving between cells
    // that map to the same note plays it again. The note-on below needs two free places, which
    // leaves one for this event if the cell moves again within the block.
    if (isMIDI() && lastNote_ >= 0) {
        MIDIEvent off;
        off.status = 0x90;
        off.data1 = static_cast<std::uint8_t>(lastNote_);
        off.offset = offset;
        if (midiOut[0].size() < midiOut[0].capacity())  // no allocation here: a step a sample may fill it
            midiOut[0].push_back(off);
        lastNote_ = -1;
    }
    // The old light goes out before the new one comes on, so these updates never show two cells
    // lit. The position is -1 until the first step, when there is nothing to clear.
    if (activePosition_ >= 0) {
        if (Parameter* p = getParameter(activePosition_)) {
            setParameter(p, false);
            fireParameterUpdate(p, true);
        }
    }
    const std::uint32_t k = row_ * columns_ + column_;
    activePosition_ = cellParameter(k, ActiveOffset);
    if (Parameter* p = getParameter(activePosition_)) {
        setParameter(p, true);
        fireParameterUpdate(p, true);
    }
    const bool enabled = cells_[k].enabled;
    const double v = mapped(cells_[k].value);
    // lastNote_ is set only when a note-on really goes out; a disabled cell or a full port leaves
    // it at -1, and the next step then sends no note-off.
    if (isMIDI()) {
        // A note-on goes out only with room left for its note-off, so a full
        // port never ends up holding the one without the other.
        if (enabled && midiOut[0].size() + 2 <= midiOut[0].capacity()) {
            // Min and Max Note may hold anything a layout stored: a note is a byte.
            lastNote_ = std::clamp(saturatedInt32(v), 0, 127);
            MIDIEvent on;
            on.status = 0x90;
            on.data1 = static_cast<std::uint8_t>(lastNote_);
            on.data2 = 127;
            on.offset = offset;
            midiOut[0].push_back(on);
        }
        return;
    }
    // Held values are cleared first, so a disabled cell gives 0 on all three outputs, even if the
    // minimum is not 0. For an enabled cell the members carry the value and gate on to later
    // samples, while the trigger goes only to this one.
    lastValue_ = 0.0;
    gate_ = 0.0;
    out = trigger = gate = 0.0;
    if (enabled) {
        lastValue_ = v;
        gate_ = 1.0;
        out = v;
        trigger = gate = 1.0;
    }
}

void MatrixSequencer::process() {
    const std::int32_t n = dspInfo->bufferSize;
    for (std::int32_t i = 0; i < n; ++i) {
        // Without a step the sample repeats the held value and gate with no trigger. Between two
        // enabled cells the gate stays at 1, so only the trigger marks the move.
        double value = lastValue_;
        double trigger = 0.0;
        double gate = gate_;
        if (addressed(static_cast<double>(sampleIn[RowIn][i]), static_cast<double>(sampleIn[ColumnIn][i])))
            step(i, value, trigger, gate);
        if (!isMIDI()) {
            sampleOut[ValueOut][i] = static_cast<Sample>(value);
            sampleOut[TriggerOut][i] = static_cast<Sample>(trigger);
            sampleOut[GateOut][i] = static_cast<Sample>(gate);
        }
    }
}

void MatrixSequencer::processSample() {
    if (isMIDI())
        return;
    double value = lastValue_;
    double trigger = 0.0;
    double gate = gate_;
    // The offset 0 goes unused here, since step needs it only for MIDI events and that variant has
    // returned above.
    if (addressed(static_cast<double>(sampleInValues[RowIn]), static_cast<double>(sampleInValues[ColumnIn])))
        step(0, value, trigger, gate);
    sampleOutValues[ValueOut] = static_cast<Sample>(value);
    sampleOutValues[TriggerOut] = static_cast<Sample>(trigger);
    sampleOutValues[GateOut] = static_cast<Sample>(gate);
}

} // namespace kestro
