#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>

namespace kestro {

// The position of a file player running free or following a source, over
// the frames of its blocks: quarter notes on a line from an anchor, at the
// tempo times the speed. The line bends at each tempo entry where the
// entry falls, inside a block too, and starts again at the loop start
// where the loop end falls. Positions come from the anchor and a whole
// count of frames, so they do not drift however many blocks go by. Render
// thread; nothing allocates.
class TempoLine {
public:
    // An event this close before a block's end (in frames) plays at the
    // start of the next block: the frame it lies on in exact arithmetic.
    static constexpr double kMargin = 1e-6;

    struct Block {
        double end;   // the position at the block's end
        double bpm;   // the file's tempo there, without the speed
        bool wrapped; // the loop end fell in the block
    };

    // Whether the line runs through position at the current block start with
    // these settings, as the last block left it.
    bool holds(double position, double bpm, double speed, double sampleRate) const {
        return running_ && position == end_ && bpm == bpm_ && speed == speed_ && sampleRate == sampleRate_;
    }
    // Starts the line at position at the current block start. Going on from
    // where the last block ended, the next window starts where that one
    // stopped.
    void start(double position, double bpm, double speed, double sampleRate);
    // Following a source: starts the line at the source's position and tempo
    // at the current block start. A position within a block of b frames of
    // where the line ended (the source changed its tempo inside the last
    // block, or rounds its position otherwise) goes on from where the last
    // window stopped, so that no event is lost or played twice; what the
    // source passed over comes at the block start. False when the source
    // moved elsewhere (a relocation, a loop it does not publish).
    bool follow(double position, double bpm, double sampleRate, std::int32_t b);
    void stop() { running_ = false; }
    // Where the last block's window stopped.
    double windowEnd() const { return windowEnd_; }

    // No entries: the line keeps the tempo it starts with, a followed source's.
    static const std::map<double, double> kNoTempos;

    struct NoWrap {
        void operator()(double) const {}
    };
    // One block of b frames. segment(from, to, startFrame, quartersPerFrame,
    // turnFrame) gets each straight part of the window in order: the
    // positions from <= p < to, from lying startFrame frames into the block,
    // in the turn of the loop that started turnFrame frames into it (0 before
    // a wrap). Looping, the loop end's own events close each turn, which goes
    // on from loopStart; wrap(turnFrame) hears of each wrap before its turn.
    template <class Segment, class Wrap = NoWrap>
    Block advance(const std::map<double, double>& tempos, std::int32_t b, bool looping, double loopStart,
                  double loopEnd, Segment&& segment, Wrap&& wrap = Wrap{});

private:
    double quarterAt(double frame) const {
        return anchorQ_ + (static_cast<double>(framesSince_) - anchorFrame_ + frame) * quartersPerFrame_;
    }
    double frameOf(double q) const {
        return (q - anchorQ_) / quartersPerFrame_ + anchorFrame_ - static_cast<double>(framesSince_);
    }
    // Starts the line at position; goesOn keeps the last window's end.
    void restart(double position, double bpm, double speed, double sampleRate, bool goesOn);
    void anchor(double q, double frame, double bpm);
    static double tempoAtLoopStart(const std::map<double, double>& tempos, double loopStart, double current);

    bool running_ = false;
    double anchorQ_ = 0.0;
    double anchorFrame_ = 0.0;     // into the block the anchor lies in
    std::int64_t framesSince_ = 0; // from that block's start to the current one's
    double quartersPerFrame_ = 0.0;
    double bpm_ = 120.0, speed_ = 1.0, sampleRate_ = 0.0;
    double end_ = 0.0;       // the position the last block ended on
    double windowEnd_ = 0.0; // where its window stopped, kMargin frames before
    double blockQuarters_ = 0.0; // the last block's length at the tempo it ended on
};

template <class Segment, class Wrap>
TempoLine::Block TempoLine::advance(const std::map<double, double>& tempos, std::int32_t b, bool looping,
                                    double loopStart, double loopEnd, Segment&& segment, Wrap&& wrap) {
    const double last = b - kMargin;
    double from = windowEnd_;
    double turnFrame = 0.0;
    auto next = tempos.lower_bound(from);
    bool wrapped = false;
    for (std::int32_t turn = 0;;) {
        const double to = quarterAt(last);
        const bool wraps = looping && from <= loopEnd && loopEnd < to;
        const double stop = wraps ? loopEnd : to;
        while (next != tempos.end() && next->first < stop && !(next->second > 0 && std::isfinite(next->second)))
            ++next;
        if (next != tempos.end() && next->first < stop) {
            segment(from, next->first, frameOf(from), quartersPerFrame_, turnFrame);
            anchor(next->first, frameOf(next->first), next->second);
            from = next->first;
            ++next;
            continue;
        }
        if (!wraps) {
            segment(from, to, frameOf(from), quartersPerFrame_, turnFrame);
            // A followed source that fell back keeps what was played.
            windowEnd_ = std::max(from, to);
            break;
        }
        // A window longer than the loop goes round as often as it covers, at most once a frame.
        if (turn++ == b) {
            running_ = false;
            return {loopStart, bpm_, true};
        }
        // A note ending on the file's last tick ends in the turn it belongs to.
        segment(from, std::nextafter(loopEnd, std::numeric_limits<double>::infinity()), frameOf(from),
                quartersPerFrame_, turnFrame);
        wrapped = true;
        turnFrame = frameOf(loopEnd);
        wrap(turnFrame);
        anchor(loopStart, turnFrame, tempoAtLoopStart(tempos, loopStart, bpm_));
        from = loopStart;
        next = tempos.lower_bound(loopStart);
    }
    end_ = quarterAt(b);
    framesSince_ += b;
    blockQuarters_ = b * quartersPerFrame_;
    return {end_, bpm_, wrapped};
}

} // namespace kestro
