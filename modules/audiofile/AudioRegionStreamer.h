#pragma once

#include "engine/core/Sample.h"

#include <cstddef>
#include <cstdint>

namespace kestro {

// One stretch of a loop timeline (quarter notes) mapped linearly onto the
// frames [firstFrame, lastFrame] of a file held in memory, or silence.
struct AudioRegion {
    std::int32_t mute = 0;            // not 0: silence
    double length = 0.0;
    double start = 0.0;
    const Sample* left = nullptr;
    const Sample* right = nullptr;    // null for one channel
    double firstFrame = 0.0;
    double lastFrame = 0.0;
    double rateRatio = 1.0;
};

// Two windowed grain heads over one channel: the grains start where the
// timeline says, but are read at the file's own rate times a pitch factor.
class OLAStretcher {
public:
    explicit OLAStretcher(float declickFactor) : declickFactor_(declickFactor) {}
    void setGrainSize(float grain);
    void setRateFactor(double factor) { rateFactor_ = factor; }
    void render(const Sample* x, Sample* out, std::int32_t count, std::int32_t transition, double position,
                double step, double lastFrame, double rateRatio);

private:
    double grainSize_ = 800.0;
    double phaseStep_ = 3.14159265358979323846 / 800.0;
    double headOffset_ = 400.0;
    double counterA_ = 0.0;
    double grainNumber_ = 0.0;
    double counterB_ = -400.0;
    double rateFactor_ = 1.0;
    double headA_ = 0.0;
    double headB_ = 0.0;
    bool restart_ = true;
    float gain_ = 1.0f;
    float declickFactor_;
};

// Renders the span of a looping timeline of regions that one block covers.
// Storage is fixed when it is made; rendering allocates nothing.
class AudioRegionStreamer {
public:
    enum Mode : std::int32_t { Interpolated = 0, OverlapAdd = 1, Silent = 2 };
    static constexpr std::size_t kMaxSegments = 100;
    // 256 bars, each followed by a silence.
    static constexpr std::size_t kMaxRegions = 512;

    explicit AudioRegionStreamer(double sampleRate);

    void setMode(std::int32_t mode) { mode_ = mode; }
    void setInterpolation(std::int32_t type) { interpolation_ = type; }
    void setGrainSize(float grain);
    void setPitch(float cents);
    // Regions laid end to end from 0; more than kMaxRegions are cut off.
    void setRegions(const AudioRegion* regions, std::size_t count);
    // No timeline (length 0) until regions are set again.
    void clearRegions();
    double getReadPosition() const { return readPosition_; }
    double timelineLength() const { return timelineLength_; }
    float declickFactor() const { return declickFactor_; }

    // Renders [position, position + duration) into frames frames of each
    // output that is not null; what cannot be rendered is written silent.
    void setPosition(Sample* left, Sample* right, std::int32_t frames, double duration, double position);

    // The sample of row x at position p by interpolation type (0..5).
    static double interpolate(const Sample* x, double p, std::int32_t type);

private:
    struct Segment {
        const AudioRegion* region = nullptr;
        double position = 0.0;
        double length = 0.0;
        bool startsAtZero = false;
    };
    void render(const Sample* x, Sample* out, std::int32_t count, double position, double step, float& gain) const;
    std::size_t regionIndexAt(double position) const;

    std::int32_t mode_ = Interpolated;
    std::int32_t interpolation_ = 0;
    double timelineLength_ = 0.0;
    Segment segments_[kMaxSegments];
    AudioRegion regions_[kMaxRegions];
    std::size_t regionCount_ = 0;
    float declickFactor_;
    OLAStretcher leftStretcher_;
    OLAStretcher rightStretcher_;
    const AudioRegion* lastRegion_ = nullptr;
    std::int32_t lastMode_ = 0;
    float declickGain_ = 1.0f;
    std::int32_t transition_ = 0;
    double readPosition_ = 0.0;
    bool overrunLogged_ = false;
};

} // namespace kestro
