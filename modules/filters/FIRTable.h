#pragma once

#include "engine/media/MediaPoolAudio.h"
#include "engine/module/KitModule.h"
#include "engine/threads/MutexOLD.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace kestro {

// "FIR Table": filters its input through an impulse of up to 4096 points,
// each point a parameter ("Point %u"), or the first channel of a media-pool
// audio file ("Audio File"); "Length" points are used and "Fade out
// impulse" weights the tail by the falling half of the context's fade.
// Output 1 carries the latency floor(Length / 2).
//
// Parameter changes edit the impulse under the mutex "VFIR" and mark it
// changed; the render side, when the mutex is free, copies the whole
// impulse and length at the start of a block, so it never reads one half
// written.
class FIRTable : public KitModule, public MediaPoolUser {
public:
    static constexpr std::int32_t kPoints = 4096;
    enum ParameterIds : std::int32_t {
        AudioFileId = 1560000,
        ShortcutId = 1560001,
        LengthId = 1560002,
        FadeOutId = 1560003
    };
    enum Outputs : std::uint32_t { AudioOut, LatencyOut };
    static constexpr const char* kNone = "        None";

    // GUI thread.
    FIRTable();
    ~FIRTable() override;

    void initDSP() override {}
    // Any thread (the GUI thread for "Audio File").
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Render thread.
    void process() override;
    void processSample() override;

    // Pool thread.
    void mediaFileAdded(const std::string& path, const std::string& shortcut, std::int32_t kind) override;
    void mediaFileRemoved(const std::string& path, const std::string& shortcut, std::int32_t kind) override;

    // Any thread: the length in use by the editing side.
    std::int32_t length() const { return length_.load(std::memory_order_relaxed); }
    // GUI thread: impulse point i as edited (after the fade).
    double impulse(std::int32_t i) const { return active_[static_cast<std::size_t>(i)]; }

private:
    void applyFadeLocked();
    void chooseFile(const std::string& name);
    void loadAllLocked();
    void takeSnapshot();
    double step(double x);

    MutexOLD mutex_{"VFIR"};
    // Edited side, guarded by mutex_.
    std::array<double, kPoints> active_{};
    std::array<double, kPoints> raw_{};
    std::atomic<std::int32_t> length_{kPoints};
    std::atomic<bool> changed_{true};
    std::string lastFile_;
    // Render side.
    std::array<double, kPoints> renderImpulse_{};
    std::int32_t renderLength_ = kPoints;
    std::array<double, kPoints> history_{};
};

} // namespace kestro
