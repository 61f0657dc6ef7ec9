#pragma once

#include "engine/module/PoolChoiceModule.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace kestro {

// "FIR Table": filters its input through an impulse of up to 4096 points,
// each point a parameter ("Point %u"), or the first channel of a media-pool
// audio file ("Audio File"); "Length" points are used and "Fade out
// impulse" weights the tail by the falling half of the context's fade.
// Output 1 carries the latency floor(Length / 2). A point that is not a
// finite number filters as 0.
//
// Parameter changes (from any thread, the render thread included when a
// host automates a point) store the drawn points, the length and the fade
// option without a lock and count a new version; the render side copies
// the whole impulse at the start of a block when the version moved and no
// file is being applied, and fades its tail there, so it never reads an
// impulse half written.
class FIRTable : public PoolChoiceModule {
public:
    static constexpr std::int32_t kPoints = 4096;
    enum ParameterIds : std::int32_t {
        AudioFileId = 1560000,
        ShortcutId = 1560001,
        LengthId = 1560002,
        FadeOutId = 1560003
    };
    enum Outputs : std::uint32_t { AudioOut, LatencyOut };

    // GUI thread.
    FIRTable();
    ~FIRTable() override;

    void initDSP() override {}
    // Any thread (the GUI thread for "Audio File").
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Render thread.
    void process() override;
    void processSample() override;

    // Pool thread: a chosen file that leaves the pool leaves the choice at
    // "None".
    void mediaFileRemoved(const std::string& path, const std::string& shortcut, std::int32_t kind) override;

    // Any thread: the length in use by the editing side.
    std::int32_t length() const { return length_.load(std::memory_order_relaxed); }
    // Any thread: impulse point i as the filter uses it (the tail faded).
    double impulse(std::int32_t i) const;

private:
    void chooseFile(const std::string& name);
    void loadAll();
    void changed() { version_.fetch_add(1, std::memory_order_release); }
    void takeSnapshot();
    double step(double x);

    // Edited side: the drawn (or loaded) points before the fade.
    std::array<std::atomic<double>, kPoints> raw_{};
    std::atomic<std::int32_t> length_{kPoints};
    std::atomic<bool> fadeOut_{false};
    std::atomic<std::uint32_t> version_{1};
    std::atomic<std::int32_t> applyingFile_{0};
    std::string lastFile_;  // GUI thread
    std::uint32_t renderVersion_ = 0;
    // Render side.
    std::array<double, kPoints> renderImpulse_{};
    std::int32_t renderLength_ = kPoints;
    std::array<double, kPoints> history_{};
};

} // namespace kestro
