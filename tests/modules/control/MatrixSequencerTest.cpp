/*
 * Checks a step sequencer that holds a grid of cells and takes a row and a column signal to
 * address one of them. A test sets cell parameters and input signals, runs a block through the
 * driver and reads back value, trigger and gate signals or, with the third constructor argument at
 * 1, note messages. The module keeps its current cell and sounding note from block to block, so
 * parameters and inputs are set before the run that should see them.
 */
#include "modules/control/MatrixSequencer.h"
#include "engine/parameters/Parameter.h"
#include "tests/fixtures/MIDIModuleDriver.h"

#include <cmath>
#include <limits>
#include <set>

namespace kestro {
namespace matrix_sequencer_test {

using test::MIDIDriven;
using test::Msg;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Builds a stepped signal that starts at 0. Each change fills through to the end and the next one
// overwrites that tail, so changes must be listed in ascending order of sample.
std::vector<double> held(int size, std::vector<std::pair<int, double>> changes) {
    std::vector<double> v(static_cast<std::size_t>(size), 0.0);
    for (auto [from, value] : changes)
        for (int i = from; i < size; ++i)
            v[static_cast<std::size_t>(i)] = value;
    return v;
}

TEST(MatrixSequencerTest, StepsWhenTheAddressedCellChangesAndHoldsItsGate) {
    MIDIDriven<MatrixSequencer> m(4, 4, 0);
    EXPECT_EQ(m.getTypeId(), "com.kestro.MatrixSequencer_4");
    m.set(MatrixSequencer::MinId, 10);
    m.set(MatrixSequencer::MaxId, 20);
    // Cells are numbered row * 4 + column, so this is cell 8, and its output is 10 + 0.25 * (20 -
    // 10) = 12.5. The cell below is number 13.
    m.set(MatrixSequencer::cellParameter(2 * 4 + 0, MatrixSequencer::ValueOffset), 0.25);
    m.set(MatrixSequencer::cellParameter(3 * 4 + 1, MatrixSequencer::EnableOffset), 0);
    // Rows: 0 (the current cell: nothing), -2.7 at 3 (row 2), 9 at 6 (ignored),
    // not a number at 7, 1e12 at 8 (ignored), 3.99 at 9 with column 1 (row 3,
    // a disabled cell).
    m.setAudio(0, held(64, {{3, -2.7}, {6, 9}, {7, kNaN}, {8, 1e12}, {9, 3.99}}));
    m.setAudio(1, held(64, {{9, 1.0}}));
    m.run(std::vector<Msg>{});
    const std::vector<double> value = m.audioOut(0), trigger = m.audioOut(1), gate = m.audioOut(2);
    for (int i = 0; i < 64; ++i) {
        const double v = i >= 3 && i < 9 ? 12.5 : 0.0;
        EXPECT_EQ(value[i], v) << i;
        EXPECT_EQ(trigger[i], i == 3 ? 1.0 : 0.0) << i;
        EXPECT_EQ(gate[i], i >= 3 && i < 9 ? 1.0 : 0.0) << i;
    }
    // The position moves to a disabled cell too, though that cell gives no value, trigger or gate.
    EXPECT_EQ(m.activePosition(), MatrixSequencer::cellParameter(13, MatrixSequencer::ActiveOffset));
    bool lit = false;
    m.getParameter(m.activePosition())->getValue(lit);
    EXPECT_TRUE(lit);
    m.getParameter(MatrixSequencer::cellParameter(8, MatrixSequencer::ActiveOffset))->getValue(lit);
    EXPECT_FALSE(lit);
    // The lit flag only mirrors the running position, so it stays out of saved state, unlike the
    // cell's value.
    EXPECT_FALSE(m.getParameter(m.activePosition())->isSaveable());
    EXPECT_TRUE(m.getParameter(MatrixSequencer::cellParameter(13, MatrixSequencer::ValueOffset))->isSaveable());
}

TEST(MatrixSequencerTest, MIDIVariantEndsTheLastNoteAndPlaysTheCell) {
    MIDIDriven<MatrixSequencer> m(8, 8, 1);
    EXPECT_EQ(m.getTypeId(), "com.kestro.MIDIMatrixSequencer_8");
    m.set(MatrixSequencer::cellParameter(1, MatrixSequencer::ValueOffset), 1.0);
    m.set(MatrixSequencer::cellParameter(2, MatrixSequencer::ValueOffset), 0.999);
    m.set(MatrixSequencer::cellParameter(4, MatrixSequencer::EnableOffset), 0);
    // Cell 2 gives 0.999 * 127 = 126.87, cut to 126, and cell 3, left at its default, plays 63.
    // Cell 4 is disabled, so the step at 12 only ends the last note.
    m.setAudio(1, held(64, {{1, 1}, {5, 2}, {9, 3}, {12, 4}}));
    m.run(std::vector<Msg>{});
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{0x90, 127, 127, 1},
                                             {0x90, 127, 0, 5},
                                             {0x90, 126, 127, 5},
                                             {0x90, 126, 0, 9},
                                             {0x90, 63, 127, 9},
                                             {0x90, 63, 0, 12}}));
    std::string text;
    ASSERT_TRUE(m.getValueText(m.getParameter(MatrixSequencer::cellParameter(3, MatrixSequencer::ValueOffset)), text));
    // Note 63 is 5 * 12 + 3, so octaves are numbered with note 60 as C5.
    EXPECT_EQ(text, "D#5");
}

TEST(MatrixSequencerTest, NotesStayBytesWhateverMinAndMaxHold) {
    struct Case {
        double min, max, value;
        int note;
    };
    // 300 and -50 are clamped to 127 and 0, and a NaN bound gives 0. A reversed range still
    // interpolates: 100 + 1.0 * (20 - 100) = 20.
    const Case cases[] = {{0, 300, 1.0, 127}, {-50, 127, 0.0, 0}, {kNaN, 127, 0.5, 0}, {1e300, 1e300, 0.5, 127},
                          {100, 20, 1.0, 20}};
    for (const Case& c : cases) {
        MIDIDriven<MatrixSequencer> m(4, 4, 1);
        m.set(MatrixSequencer::MinId, c.min);
        m.set(MatrixSequencer::MaxId, c.max);
        m.set(MatrixSequencer::cellParameter(1, MatrixSequencer::ValueOffset), c.value);
        m.setAudio(1, 1.0);
        m.run(std::vector<Msg>{});
        // A new module stands on cell 0 with no note to end, so the step to cell 1 sends a lone
        // note-on.
        ASSERT_EQ(m.outMsgs().size(), 1u);
        EXPECT_EQ(m.outMsgs()[0].data1, c.note) << c.min << " " << c.max;
    }
}

TEST(MatrixSequencerTest, RowAndColumnChangingTogetherStepOnce) {
    MIDIDriven<MatrixSequencer> m(4, 4, 0);
    m.setAudio(0, held(64, {{10, 1}}));
    // Column 9 at sample 20 lies outside the grid and must not add a second trigger.
    m.setAudio(1, held(64, {{10, 1}, {20, 9}}));
    m.run(std::vector<Msg>{});
    const std::vector<double> trigger = m.audioOut(1);
    EXPECT_EQ(std::count(trigger.begin(), trigger.end(), 1.0), 1);
    EXPECT_EQ(trigger[10], 1.0);
}

// A column input that moves every sample steps twice an event a sample, more
// than the output port holds in a long block. What is dropped must never be
// the note-off of a note-on that went out: once the steps stop on an empty
// cell, nothing sounds.
TEST(MatrixSequencerTest, MIDIFloodThatFillsThePortLeavesNoNoteSounding) {
    MIDIDriven<MatrixSequencer> m(4, 4, 1);
    m.changeContext(4096);
    m.set(MatrixSequencer::cellParameter(2, MatrixSequencer::ValueOffset), 0.2);  // note 25
    m.set(MatrixSequencer::cellParameter(3, MatrixSequencer::ValueOffset), 0.9);  // note 114
    m.set(MatrixSequencer::cellParameter(0, MatrixSequencer::EnableOffset), 0);
    // Kept across all three runs, since a note started in one block may end in a later one.
    std::set<int> sounding;
    auto run = [&] {
        m.run(std::vector<Msg>{});
        for (const MIDIEvent& e : m.out()) {
            if (e.status == 0x90 && e.data2 > 0)
                sounding.insert(e.data1);
            else
                sounding.erase(e.data1);
        }
    };
    m.setAudio(1, 1.0);
    run();
    // Columns 3 and 2 in turn for 1024 samples, then column 3.
    std::vector<double> columns(4096, 3.0);
    // Samples 0 to 1024 each change the column: 1025 steps of a note-off and a note-on make 2050
    // events, just over a port room of 2048.
    for (std::size_t i = 1; i < 1024; i += 2)
        columns[i] = 2.0;
    m.setAudio(1, columns);
    run();
    // Column 0 leads to the disabled cell, so this block can only end what still sounds.
    m.setAudio(1, 0.0);
    run();
    EXPECT_EQ(sounding, std::set<int>{});
}

} // namespace matrix_sequencer_test
} // namespace kestro
