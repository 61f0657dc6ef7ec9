#pragma once

#include "engine/dsp/ModuleRandom.h"
#include "engine/idle/NonGuiIdleListener.h"
#include "engine/module/PoolChoiceModule.h"
#include "engine/module/RenderHandOff.h"
#include "engine/threads/MutexOLD.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestro {

class KxAudioFile;

// "Audio File Granulator": plays a media-pool audio file as an endless
// stream of grains. Two voices take turns: one plays alone for a random
// hold time, then the other starts a grain at a partly random position and
// the output crossfades to it over "Fade" samples with a raised cosine.
// Each voice's rate wanders randomly inside the pitch range; a grain may
// be silent. The draws come from the module's own generator in rand()'s
// range: no process-wide lock in a block, no sequence others shift.
//
// A chosen file is copied off the render thread and handed over under the
// mutex "GRAN", which the render side only try-locks (a busy block is
// silence); the file the render side reads never changes inside a block,
// and what it let go is freed on the idle tick. Each copy holds the pool's
// reference on its file until it is freed, so the pool keeps a file the
// module plays (or is about to) instead of unloading it under its name.
class XGranYouL8 : public PoolChoiceModule, public NonGuiIdleListener {
public:
    enum ParameterIds : std::int32_t {
        AudioFileId = 0,
        ShortcutId = 1,
        MinStaticId = 2,
        MaxStaticId = 3,
        ZeroPercentId = 4,
        MinPitchId = 5,
        MaxPitchId = 6,
        ChangePitchId = 7,
        Stretch1Id = 8,
        Stretch2Id = 9,
        FadeId = 10
    };
    static constexpr std::int32_t kMaxFade = 4000;

    // GUI thread.
    XGranYouL8();
    ~XGranYouL8() override;

    void initDSP() override;
    // Any thread; "Audio File" is taken on the GUI thread (reached on the
    // render thread, by the module command it posts).
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    bool executeCommand(const std::string& name, const std::string& argument) override;
    // Render thread.
    void process() override;

    // Main thread.
    void onNonGuiIdle() override;

    // Render thread (tests): the grain phase, 0 to 3.
    std::uint32_t phase() const { return phase_; }
    // Any thread: the fade length asked for (1 to 4000); the render side
    // rebuilds its table at its next block.
    std::int32_t fadeLength() const { return requestedFade_.load(std::memory_order_relaxed); }
    // Render thread, or any thread while not processing (tests): the fade table.
    const std::vector<double>& fadeTable() const { return fade_; }
    // Tests, not while rendering: the grains from here on repeat for one seed.
    void seedRandom(std::uint64_t seed) { random_.seed(seed); }

private:
    struct GrainFile {
        GrainFile() = default;
        GrainFile(const GrainFile&) = delete;
        GrainFile& operator=(const GrainFile&) = delete;
        // Off the render thread: gives back the pool's reference.
        ~GrainFile();

        std::vector<double> channel0;
        std::vector<double> channel1;
        std::int32_t frames = 0;
        std::string heldPath;  // the pool's reference is on this path; empty: none
        const KxAudioFile* heldCopy = nullptr;  // the copy that reference names
    };
    struct Voice {
        double position = 0.0;
        double rate = 0.0;
        std::int32_t hold = 0;
        bool silent = false;
    };

    void selectFile();
    void takeOverPendingLocked();
    void rebuildFade(std::int32_t length);
    void readSettings();

    // Render side, under mutex_.
    void readVoice(const Voice& v, double& left, double& right) const;
    void advance(Voice& v) const;
    double unitDraw();
    void rateStep(double& q);
    std::int32_t drawHold();
    void startGrain(Voice& v);
    void sample(double& left, double& right);

    MutexOLD mutex_{"GRAN"};
    std::unique_ptr<GrainFile> current_;  // guarded by mutex_
    std::unique_ptr<GrainFile> pending_;  // guarded by mutex_
    // Written under mutex_; the idle tick reads them first without it, so
    // that a tick with nothing to do never makes a block find the lock taken.
    std::atomic<bool> pendingSet_{false};    // pending_ holds a new choice
    std::atomic<bool> pendingIsOld_{false};  // pending_ holds what the render side let go
    RenderHandOff chosenOnRender_;
    std::vector<double> fade_;            // kMaxFade entries; render side
    std::int32_t fadeLength_ = kMaxFade;  // render side: the table's length
    std::atomic<std::int32_t> requestedFade_{kMaxFade};
    bool registered_ = false;
    std::atomic<std::uint64_t> lastBlockTime_{0};

    // Settings copied by parameterChanged.
    std::atomic<std::int32_t> minStatic_{0}, maxStatic_{2000};
    std::atomic<double> zeroPercent_{0.5}, minPitch_{-2.0}, maxPitch_{0.0}, changePitch_{0.005};
    std::atomic<double> stretch1_{1.0}, stretch2_{0.005};

    // Render state.
    double wrap_ = -1.0;
    std::int32_t holdMinimum_ = 0, holdRange_ = 0, silenceThreshold_ = 0;
    double pitchMinimum_ = 0.0, pitchMaximum_ = 0.0, step_ = 0.0, halfStep_ = 0.0;
    double jumpFactor_ = 0.0, advanceFactor_ = 0.0, lastStart_ = 0.0;
    Voice a_, b_;
    ModuleRandom random_;
    std::uint32_t phase_ = 2;
    std::int32_t fadeIndex_ = 0;
};

} // namespace kestro
