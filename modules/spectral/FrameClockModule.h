#pragma once

#include "engine/clock/ClockListener.h"
#include "engine/module/ClockRegistration.h"
#include "engine/module/KitModule.h"
#include "platform/fft/FFTReal.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace kestro {

// The part FFT and iFFT share: frames on the absolute sample clock. The
// module ticks before every block (on its context's own Clock when it has
// one, else on the instance's pre-block list), drops out when a block went
// by without it being processed, and restarts only at a multiple of the FFT
// size, so every analyser and resynthesiser of a layout meets the same
// instants. It also owns the "Window Type" and "Reset" parameters and the
// transform.
class FrameClockModule : public KitModule, public ClockListener {
public:
    enum ParameterIds : std::int32_t { WindowTypeId = 0, ResetId = 1 };

    ~FrameClockModule() override;

    // GUI thread, processing held off.
    void initDSP() override;
    void preDSPInfoChanged() override;
    void dspInfoChanged() override;
    void start() override;
    // Any thread.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Render thread, before every block.
    void clockTick(std::uint64_t sampleTime, bool preBlock) override;
    // GUI thread, render thread kept out: clears when the signal port (0)
    // loses its cable, or when the last of the frequency and magnitude
    // planes (ports 0 and 1 of the other side) loses its.
    void connectionStateChanged(int direction, std::uint32_t channelId, int disconnected) override;

protected:
    // GUI thread: declares "Window Type" and "Reset".
    explicit FrameClockModule(const ModuleShape& shape);

    // Zeroes the analysis or resynthesis state. Render thread (tick) or GUI
    // thread with the render thread kept out.
    virtual void clear() = 0;
    // GUI thread: sizes the buffers for the geometry below (zeroed).
    virtual void allocate() = 0;
    // Render thread: the rest of the tick once the block before was
    // processed (gap at most one block).
    virtual void frameTick(std::uint64_t sampleTime) = 0;
    // Render thread: frames are being produced (a missed block clears then).
    virtual bool isRunning() const = 0;

    // Render thread, first thing in process(): the block's time.
    void markProcessed() { lastProcessed_ = getCurrentTime(); }
    bool hasTransform() const { return fft_ != nullptr && fft_->isValid(); }
    FFTReal& transform() { return *fft_; }
    // The selected window table, N floats.
    const float* window() const;
    // Render thread: the frames the analysis completes in this block, F for
    // a whole block; a host's short block completes fewer (one at most below
    // the hop), and the frames past them hold older ones.
    std::int32_t framesThisBlock() const;

    // The geometry of the current context, set before allocate().
    std::uint32_t fftSize_ = 0;  // N
    std::uint32_t bins_ = 0;     // M
    std::uint32_t overlap_ = 1;  // O
    std::uint32_t hop_ = 1;      // H
    std::int32_t frames_ = 1;    // F
    double rate_ = 44100.0;      // R

private:
    void takeGeometry();

    std::unique_ptr<FFTReal> ownFFT_;  // when the context has none
    FFTReal* fft_ = nullptr;
    std::atomic<std::int32_t> windowType_{3};
    std::atomic<bool> resetRequest_{false};
    std::uint64_t lastProcessed_ = 0;
    const int signalSide_;  // DirectionInput (FFT) or DirectionOutput (iFFT)
    ClockRegistration clock_{*this, *this, true};
};

} // namespace kestro
