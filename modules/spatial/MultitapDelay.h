#pragma once

#include "engine/idle/NonGuiIdleListener.h"
#include "engine/module/KitModule.h"
#include "engine/threads/MutexOLD.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestro {

// "Multi-tap Delay": one signal into a circular buffer of a power-of-two
// length, read back by four taps at audio-rate delays in samples with one of
// six interpolation modes. Resizing and deferred clearing happen off the
// render thread (the idle tick, the DSP change) under the mutex "VMTD";
// the render side only try-locks and outputs silence while it is busy.
class MultitapDelay : public KitModule, public NonGuiIdleListener {
public:
    enum ParameterIds : std::int32_t { SizeId = 0, InterpolationId = 1, ImmediateClearId = 2 };
    enum Inputs : std::uint32_t { AudioIn, Tap1In, Tap2In, Tap3In, Tap4In, ClearIn };
    enum Interpolation : std::int32_t { Truncation, Rounding, Linear, Spline4, Hermite4, Spline6 };
    static constexpr double kDefaultSizeMs = 5000.0;

    // GUI thread.
    MultitapDelay();
    ~MultitapDelay() override;

    void initDSP() override;
    // Processing held off: rebuilds (and empties) the buffer at once.
    void dspInfoChanged() override;
    // Any thread: a size change waits for the idle tick; id -1 resizes now.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // OSC receive thread: "delay_size_set" sets the size; "delay_clear"
    // empties the line now or at the next block.
    void handleOSCMethod(std::int32_t id, const std::vector<OSCArgument>& arguments) override;
    // Main thread, never the render thread.
    void onNonGuiIdle() override;

    // Render thread.
    void process() override;
    void beginSampleMode() override;
    void processSample() override;
    void endSampleMode() override;

    // Main thread: rebuilds the buffer for "Size in ms" (refused sizes put
    // the parameter back).
    void resizeBuffer();
    // Any thread: the buffer length in samples (0 before the first resize).
    std::uint64_t bufferLength() const { return length_.load(std::memory_order_relaxed); }
    bool clearPending() const { return clearPending_.load(std::memory_order_relaxed); }

    // One tap's value for an integer delay n (as unsigned) and fraction f,
    // p the slot of y(0); pure apart from reading the buffer.
    static double tapValue(const Sample* buffer, std::uint32_t mask, std::uint32_t p, double f, std::int32_t mode);

private:
    void zeroBufferLocked();
    void stepLocked(const Sample* in, Sample* out);

    MutexOLD mutex_{"VMTD"};
    std::unique_ptr<Sample[]> buffer_;  // guarded by mutex_
    std::atomic<std::uint64_t> length_{0};
    std::uint32_t mask_ = 0;
    std::uint32_t write_ = 0;
    std::atomic<std::int32_t> interpolation_{Linear};
    std::atomic<std::int32_t> appliedSize_{0};
    std::atomic<bool> resizePending_{false};
    std::atomic<bool> clearPending_{false};
    std::atomic<bool> immediateClear_{false};
    bool sampleModeLocked_ = false;
    bool registered_ = false;
};

} // namespace kestro
