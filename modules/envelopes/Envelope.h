#pragma once

#include "engine/idle/NonGuiIdleListener.h"
#include "engine/module/CurveDB.h"
#include "engine/module/KitModule.h"
#include "engine/threads/MutexOLD.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kestro {

// "Graphical Envelope": a drawn breakpoint curve (x to y), saved as the
// attribute "mapContents". The triggered variant runs through it in time
// after a trigger of exactly 1.0 (x in seconds at "Speed" 1), each segment
// ramping linearly from the value actually reached; the basic variant maps
// four positions (in samples, x = position / rate) to the curve's y.
//
// The curve is guarded by the mutex "ENV": editing locks it, saving and
// loading try-lock with 10 ms sleeps, the render side only try-locks. A
// busy curve holds the triggered output for the rest of the block and the
// run continues at the next block.
class Envelope : public KitModule, public CurveDB, public NonGuiIdleListener {
public:
    enum ParameterIds : std::int32_t { SpeedId = 0, ForceZeroId = 1, PassLastPointId = 0 };
    enum TriggeredPorts : std::uint32_t { TriggerIn = 0, EnvelopeOut = 0, ActivityOut = 1 };
    static constexpr std::uint32_t kBasicChannels = 4;
    static constexpr const char* kAttribute = "mapContents";

    // GUI thread. basic: 1 for the four-channel transfer variant, 0 triggered.
    explicit Envelope(int basic = 0);
    ~Envelope() override;

    // CurveDB.
    const std::map<double, double>& getCurves() override { return curve_; }
    double getPosition() override;
    void getPositions(std::vector<double>& positions) override;
    bool hasMultiplePositions() override { return basic_; }
    void addPoint(double x, double y) override;
    void deletePoint(double x) override;
    void setSlideMode(std::uint8_t mode) override { slideMode_ = mode; }
    std::uint8_t isSlideMode() override { return slideMode_; }

    // Main thread.
    void onNonGuiIdle() override;

    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    void initDSP() override;
    void start() override;
    // Render thread.
    void process() override;

    // GUI thread: the curve to and from "mapContents", and presets that carry it.
    void preSave() override;
    void postLoad() override;
    void updateCurrentPreset() override;
    void copyPreset(std::uint32_t from, std::uint32_t to) override;
    void recallPreset(std::uint32_t index) override;
    std::int32_t addPreset(bool readOnly, bool captureAttributes) override;

    bool isBasic() const { return basic_; }
    // The lock an edit, a load or a save holds while it changes or reads the curve.
    MutexOLD& curveLock() { return mutex_; }
    bool isRunning() const { return running_.load(std::memory_order_relaxed); }
    bool refreshPending() const { return refreshPending_.load(std::memory_order_relaxed); }

protected:
    // Render thread: one block of the triggered variant at speed s (x units
    // per second).
    void processTriggered(double speed);
    double speed() const { return speed_.load(std::memory_order_relaxed); }

private:
    void processBasic();
    // The curve from "mapContents"; none there empties it.
    void readCurve();

    const bool basic_;
    MutexOLD mutex_{"ENV"};
    std::map<double, double> curve_;  // guarded by mutex_
    std::atomic<bool> option_{false};
    std::atomic<double> speed_{1.0};
    std::atomic<bool> running_{false};
    std::atomic<double> runPosition_{0.0};
    double value_ = 0.0;
    std::array<double, kBasicChannels> held_{};
    std::array<std::atomic<double>, kBasicChannels> channelPositions_{};
    std::uint8_t slideMode_ = 0;
    std::atomic<bool> refreshPending_{false};
    bool registered_ = false;
};

} // namespace kestro
