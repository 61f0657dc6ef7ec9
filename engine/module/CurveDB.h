#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace kestro {

// The data side of the curve editor: the points of a breakpoint curve (x to
// y, unique x ascending) and the play positions drawn as cursors. A module
// with a drawn curve implements it; the editor's canvas reads and edits the
// points through it on the GUI thread.
class CurveDB {
public:
    virtual ~CurveDB() = default;
    // GUI thread: the points, read without a lock (changes come from this thread).
    virtual const std::map<double, double>& getCurves() = 0;
    // Any thread: one play position (x).
    virtual double getPosition() = 0;
    // Any thread: appends one play position per channel.
    virtual void getPositions(std::vector<double>& positions) = 0;
    virtual bool hasMultiplePositions() = 0;
    // GUI thread.
    virtual void addPoint(double x, double y) = 0;
    virtual void deletePoint(double x) = 0;
    virtual void setSlideMode(std::uint8_t mode) = 0;
    virtual std::uint8_t isSlideMode() = 0;
};

} // namespace kestro
