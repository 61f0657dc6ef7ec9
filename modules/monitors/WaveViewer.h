#pragma once

#include "engine/idle/GuiIdleListener.h"
#include "engine/idle/GuiIdleRegistration.h"
#include "engine/idle/NonGuiIdleRegistration.h"
#include "engine/module/KitModule.h"
#include "engine/monitor/AudioDataProvider.h"
#include "engine/threads/MutexOLD.h"
#include "modules/routing/BufferSizeRule.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace kestro {

// Passes its audio inputs through and keeps the last "Size in ms" of them
// in a capture ring that its window shows as a waveform. The gated form has
// two more inputs: it records only while "Capture Gate" is exactly 1,
// restarting at the ring's first frame at every opening, and "Clear Contents
// Trigger" at 1 asks for the ring to be zeroed. The render side only tries
// the ring's lock ("WVM"): a busy lock skips the capture of that block,
// never the pass-through.
class WaveViewer : public KitModule, public NonGuiIdleListener, public GuiIdleListener {
public:
    enum ParameterIds : std::int32_t { SizeId = 0 };
    static constexpr double kMinMs = 0.00001;
    static constexpr double kMaxMs = 360000.0;
    static constexpr double kDefaultMs = 1000.0;
    static constexpr double kViewRefreshMs = 50.0;

    // GUI thread.
    explicit WaveViewer(unsigned channels = 1, bool gated = false);
    ~WaveViewer() override;

    void updateChannelNames() override;
    void initDSP() override;
    void dspInfoChanged() override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Render thread.
    void process() override;
    // Main thread: one job per call: a new size, new data, a clear.
    void onNonGuiIdle() override;
    // GUI thread: tells the views of new data at most every 50 ms.
    void OnIdle(double elapsedMs) override;

    // The ring as the views see it; null before initDSP.
    AudioDataProvider* provider() { return provider_.get(); }

    std::uint32_t channelCount() const { return channels_; }
    bool isGated() const { return gated_; }
    // Tests.
    std::uint32_t ringLength() const { return length_.load(std::memory_order_relaxed); }
    double allocatedMs() const { return allocatedMs_; }
    const double* ringRow(std::uint32_t channel) const;
    MutexOLD& captureLock() { return lock_; }

private:
    class RingProvider : public AudioDataProvider {
    public:
        explicit RingProvider(WaveViewer& viewer) : viewer_(viewer) {}
        std::uint32_t getFrameCount() const override;
        std::uint32_t getChannelCount() const override { return viewer_.channels_; }
        const double* getChannelData(std::uint32_t channel) const override { return viewer_.ringRow(channel); }

    private:
        WaveViewer& viewer_;
    };

    void applySize();
    void notifyViews();
    void clearRing();
    bool captureFree(std::int32_t frames);
    bool captureGated(std::int32_t frames);
    void passThrough(std::int32_t frames);

    const std::uint32_t channels_;
    const bool gated_;
    BufferSizeRule sizeRule_{kMinMs, kMaxMs};
    MutexOLD lock_{"WVM"};
    // Rows of capacity_ frames, one per channel; replaced under lock_.
    std::unique_ptr<double[]> ring_;
    std::size_t capacity_ = 0;
    std::atomic<std::uint32_t> length_{0};  // frames in use, at most capacity_
    std::atomic<std::uint32_t> write_{0};   // next frame to write
    double allocatedMs_ = 0.0;              // GUI thread
    double idleMs_ = 0.0;                   // GUI thread
    bool previousGate_ = false;             // render thread
    std::atomic<bool> sizeChanged_{false};
    std::atomic<bool> newData_{false};
    std::atomic<bool> clearRequested_{false};
    std::unique_ptr<RingProvider> provider_;
    NonGuiIdleRegistration idle_{this};
    GuiIdleRegistration guiIdle_{this};
};

} // namespace kestro
