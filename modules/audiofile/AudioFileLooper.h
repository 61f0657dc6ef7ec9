#pragma once

#include "modules/audiofile/PoolFileModule.h"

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
class AudioFileLooper : public PoolFileModule {
public:
    enum ParameterIds : std::int32_t { AudioFileId = 0, ShortcutId = 1, SpeedId = 2, AmplitudeId = 3, InterpolationId = 4 };

    AudioFileLooper();
    ~AudioFileLooper() override;

    // The sample of row d at x by mode, with the clamps that keep the
    // spline taps inside the file.
    static double read(const Sample* d, double x, std::int32_t mode);

    void process() override;
    void dspInfoChanged() override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;

private:
    void chooseFile();
    void installPending();

    std::atomic<std::int32_t> interpolation_{5};
    std::atomic<double> speed_{1.0};
    std::atomic<bool> filePresent_{false};
    double currentGain_ = 0.0;
    double rateRatio_ = 1.0;
    double position_ = 0.0;
    double phase_ = 0.0;
    LoopedFile current_;
    LoopedFile pending_;  // under handOver_.mutex()
    std::atomic<bool> swap_{false};
};

} // namespace kestro
