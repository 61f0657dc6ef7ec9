#pragma once

#include "engine/module/KitModule.h"
#include "modules/spectral/SpectralPlane.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace kestro {

// Records a stretch of one plane and plays it back in a loop, one position
// per block (each position holds the block's frames). A change of mode
// always starts again at position 0. The store holds five seconds of
// samples divided by M positions and is allocated once per DSP context;
// when it cannot be allocated (or holds no position at all) the module says
// so once in the log and passes its input through.
class SpectralBuffer : public KitModule {
public:
    enum ParameterIds : std::int32_t { ModeId = 0, SizeId = 1 };
    enum Modes : std::int32_t { Bypass = 0, Capture = 1, Playback = 2, ModeCount = 3 };

    // Render thread.
    void process() override;
    // Any thread.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // GUI thread, processing held off.
    void initDSP() override;
    void dspInfoChanged() override;

    std::int32_t capacity() const { return capacity_; }
    std::int32_t limit() const { return limit_.load(std::memory_order_relaxed); }
    std::int32_t position() const { return position_; }
    bool hasStore() const { return store_ != nullptr; }

protected:
    // keepPosition: whether a DSP change keeps the position (the magnitude
    // twin) or starts at 0 (the frequency twin).
    SpectralBuffer(SpectralPlane plane, const char* typeId, const char* typeName, bool keepPosition);

private:
    void allocateStore();
    void readLimit();
    float* slot(std::int32_t frame, std::int32_t position) const;

    SpectralPlane plane_;
    bool keepPosition_;
    std::unique_ptr<float[]> store_;
    std::int32_t capacity_ = 0;
    std::int32_t bins_ = 0;
    std::int32_t frames_ = 0;
    std::atomic<std::int32_t> limit_{0};
    std::atomic<std::int32_t> mode_{Bypass};
    std::int32_t position_ = 0;
    std::int32_t previousMode_ = 3;  // no mode: the first block starts at 0
};

class FrequencyBuffer final : public SpectralBuffer {
public:
    FrequencyBuffer()
        : SpectralBuffer(SpectralPlane::Frequency, "com.kestro.FrequencyBuffer", "Frequency Buffer", false) {}
};

class MagnitudeBuffer final : public SpectralBuffer {
public:
    MagnitudeBuffer()
        : SpectralBuffer(SpectralPlane::Magnitude, "com.kestro.MagnitudeBuffer", "Magnitude Buffer", true) {}
};

} // namespace kestro
