#pragma once

#include "engine/media/MediaPoolUser.h"
#include "engine/module/KitModule.h"
#include "modules/audiofile/PoolFileHandOver.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace kestro {

class KxAudioFile;
class MediaPool;

// "Quister Looper": loops a media-pool file from its first to its last
// frame at its own rate times "Speed", or, following a sync source, the
// whole file over one bar of four quarter notes, restarted at bar starts
// and silent while the transport stands.
//
// Threads: the file is resolved on the thread that changes the parameter
// and handed over under a lock the render thread only tries, so only one
// side ever installs it; pool references are let go off the render thread.
class AudioFileLooper : public KitModule, public MediaPoolUser {
public:
    enum ParameterIds : std::int32_t { AudioFileId = 0, ShortcutId = 1, SpeedId = 2, AmplitudeId = 3, InterpolationId = 4 };
    static constexpr const char* kNone = PoolFileHandOver::kNone;

    AudioFileLooper();
    ~AudioFileLooper() override;

    // The sample of row d at x by mode, with the clamps that keep the
    // spline taps inside the file.
    static double read(const Sample* d, double x, std::int32_t mode);

    void process() override;
    void dspInfoChanged() override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    void mediaFileAdded(const std::string& path, const std::string& shortcut, int kind) override;
    void mediaFileRemoved(const std::string& path, const std::string& shortcut, int kind) override;

private:
    struct Mapped {
        const KxAudioFile* file = nullptr;
        const Sample* left = nullptr;
        const Sample* right = nullptr;
        double loopEnd = 0.0;
        double fileRate = 0.0;
    };
    void chooseFile();
    void installPending();
    double engineRate() const;

    MediaPool& pool_;
    std::atomic<std::int32_t> interpolation_{5};
    std::atomic<double> speed_{1.0};
    std::atomic<bool> filePresent_{false};
    double currentGain_ = 0.0;
    double rateRatio_ = 1.0;
    double position_ = 0.0;
    double phase_ = 0.0;
    Mapped current_;
    PoolFileHandOver handOver_{pool_};
    Mapped pending_;  // under handOver_.mutex()
    std::atomic<bool> swap_{false};
};

} // namespace kestro
