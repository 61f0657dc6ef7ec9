#pragma once

#include "modules/audiofile/PoolFileModule.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace kestro {

class KxAudioFile;
class MediaPool;
struct MediaPoolSnapshot;

// "Basic Audio File Player" (kind 0) and "Basic Audio File Player 2"
// (kind 1): read a media-pool audio file at the position given, sample by
// sample, on an input, while a gate and trigger say so, scaled by an
// amplitude input, with one of six interpolations. Player 1 plays the file
// its "Audio File" parameter names; player 2 the n-th audio file of the
// pool, n from its first input.
//
// Threads: player 1 resolves its file on the thread that changes the
// parameter and hands it over under a lock the render thread only tries;
// the file a block gives up is let go by the next choice or the
// destructor, off the render thread. Player 2 reads the pool's published
// snapshot, never its lists.
class BasicAudioFilePlayer : public PoolFileModule {
public:
    enum ParameterIds : std::int32_t { AudioFileId = 0, ShortcutId = 1, InterpolationId = 2 };
    enum Interpolation : std::int32_t { Truncation, Rounding, Linear2, Spline4, Hermite4, Spline6 };
    static constexpr std::uint32_t kMaxChannels = 8;

    explicit BasicAudioFilePlayer(int kind = 0, unsigned channels = 2);
    ~BasicAudioFilePlayer() override;

    // y(P) of a row with two guard values before frame 0 and 39 after the
    // last frame; P is clamped into the file (NaN reads frame 0).
    static double read(const Sample* y, double position, std::int32_t mode, double frames);

    void updateChannelNames() override;
    void process() override;
    void initDSP() override;
    void dspInfoChanged() override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;

private:
    struct Mapped {
        const KxAudioFile* file = nullptr;
        const Sample* channels[kMaxChannels] = {};
        double frames = 0.0;
        double rate = 0.0;
    };
    void map(const KxAudioFile* file, Mapped& out) const;
    void chooseFile();
    void installPending();
    void choosePoolIndex(const MediaPoolSnapshot& snapshot, std::int32_t index);
    void playEntry(const KxAudioFile* file);
    void followChosenEntry(const MediaPoolSnapshot& snapshot);
    // The gate and trigger state at sample s.
    void playSample(std::uint32_t s, const Sample* gate, const Sample* trigger);

    const bool player2_;
    const std::uint32_t channels_;
    const std::uint32_t firstInput_;
    std::atomic<std::int32_t> mode_{Spline6};
    bool playing_ = false;
    Mapped current_;                       // render thread
    // Player 2's "# of samples" and "sample rate" outputs, set with each
    // file it picks; player 1 reports those of current_.
    std::atomic<double> frames_{0.0};
    std::atomic<double> rate_{0.0};
    // Player 1: the file the hand-over installs next.
    Mapped pending_;                       // under handOver_.mutex()
    std::atomic<bool> switchPending_{false};
    std::atomic<bool> hasFile_{false};
    // Player 2.
    std::int64_t lastIndex_ = INT64_MIN;
    std::uint64_t chosenEntry_ = 0;  // the pool entry of lastIndex_, 0 for none
};

} // namespace kestro
