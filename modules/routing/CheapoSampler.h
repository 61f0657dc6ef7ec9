#pragma once

#include "engine/idle/NonGuiIdleListener.h"
#include "engine/module/PoolChoiceModule.h"
#include "engine/module/PooledFile.h"
#include "engine/module/RenderHandOff.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace kestro {

class KxAudioFile;

// "Quister Sampler": one media-pool audio file per pitch class; every note
// of that class (any octave, any channel) plays the file's first channel
// from its start on the class's output, at the file's own speed, scaled by
// the velocity. Note-off stops at once; controllers 120 and 123 stop all.
//
// A chosen file is held with a pool reference and handed to the render
// side through a pending slot per class (an atomic exchange): the render
// side (or the idle tick while nothing renders) makes it current and parks
// the file it lets go, whose reference the idle tick releases, since
// releasing takes the pool's lock. A choice that reaches the module on the
// render thread (over a link) is taken on the GUI thread, through a module
// command. Render offsets are clamped into the block.
class CheapoSampler : public PoolChoiceModule, public NonGuiIdleListener {
public:
    static constexpr std::int32_t kClasses = 12;
    static constexpr std::int32_t ShortcutId = 12;
    static constexpr std::int32_t MasterVolumeId = 13;

    // GUI thread.
    CheapoSampler();
    ~CheapoSampler() override;

    void initDSP() override;
    // GUI thread for the files; a file chosen on the render thread is taken
    // by the module command it posts.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    bool executeCommand(const std::string& name, const std::string& argument) override;
    // Render thread.
    void process() override;

    // Non-GUI idle tick: releases let-go files; commits while not processed.
    void onNonGuiIdle() override;

private:
    // A chosen file (null for none) with the path its reference is under.
    using Choice = PooledFile<KxAudioFile>;
    struct Voice {
        const Sample* data = nullptr;
        double position = 0.0;
        double step = 0.0;
        // A float would round counts past 2^24 (6 min at 44.1 kHz) up
        // beyond the file's end.
        double frames = 0.0;
        float gain = 0.0f;
        bool playing = false;
    };

    void setPendingFile(std::int32_t pitchClass);
    void commitPending();  // one thread at a time, guarded by committing_
    void render(std::int32_t from, std::int32_t count);

    std::array<std::atomic<Choice*>, kClasses> pending_{};
    std::array<Choice*, kClasses> current_{};                // committing side
    std::array<std::atomic<Choice*>, kClasses> retired_{};   // let go, for the idle tick
    std::atomic<bool> committing_{false};
    RenderHandOff chosenOnRender_;  // pitch classes
    std::array<Voice, kClasses> voices_{};
    std::atomic<double> master_{1.0};
    std::atomic<std::uint64_t> lastBlockTime_{0};
    bool registered_ = false;
};

} // namespace kestro
