#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestro::graph_fill {

// One table entry to write.
struct PointValue {
    int index;
    double value;
};

enum Function : int { kLinear = 0, kExponential = 1, kLog10 = 2 };

// The ramp of a lookup table of pointCount points between two points: the
// lower index takes startValue and the higher endValue (in that order),
// then the inner points in ascending order, each clamped to -1..1. An
// exponential or log10 ramp between equal values writes only the ends.
std::vector<PointValue> tableRamp(int startPoint, double startValue, int endPoint, double endValue, int function,
                                  int pointCount);

// The same for a 128-entry MIDI curve (values 0..127, whole numbers).
std::vector<PointValue> midiRamp(int startPoint, int startValue, int endPoint, int endValue, int function);

// Pixel columns a drag skipped: from the previous position (lastX, lastY)
// to x at height y, margin being x of point 0. Moves of one column or none
// fill nothing; the slope is whole pixels per column. value = height in
// pixels, clamped to [top, bottom].
std::vector<PointValue> skippedColumns(int lastX, int lastY, int x, int y, int margin, int top, int bottom);

// Entries a drawing stroke skipped on the MIDI curve, from entry lastIndex
// (lastValue) to index (value), clamped to lo..hi.
std::vector<PointValue> skippedEntries(int lastIndex, int lastValue, int index, int value, int lo, int hi);

// The table as clipboard text: every value in its saved form (it pastes
// back as the same value), each followed by ";".
std::string tableText(const std::vector<double>& values);

// Points set by a clipboard text of ";"-separated numbers, for a table of
// pointCount points: pieces that are not whole finite numbers are skipped,
// the rest clamped to -1..1; pieces past the table are ignored.
std::vector<PointValue> parseTableText(const std::string& text, int pointCount);

} // namespace kestro::graph_fill
