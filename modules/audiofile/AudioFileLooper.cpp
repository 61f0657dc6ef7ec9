/*
 * Plays one pool file in a loop by stepping a fractional frame position, with a gain ramped across
 * each block. A file choice fills pending_ and raises swap_; a later block sees the flag and tries
 * to install pending_ as current_. Without a sync source the step is the file's rate ratio times
 * the speed, with one it follows the tempo. phase_ mirrors the position as a share of the loop, so
 * a newly installed file goes on at the same relative place.
 */
#include "modules/audiofile/AudioFileLooper.h"

#include "modules/audiofile/PoolFileHandOver.h"
#include "modules/audiofile/PoolInterpolation.h"
#include "modules/maths/IntegerConversion.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/media/KxAudioFile.h"
#include "engine/media/MediaPool.h"
#include "engine/parameters/Parameter.h"
#include "engine/sync/SyncInfo.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kestro {

namespace {
namespace quister_looper {

constexpr int kAudioKind = 0;

// A speed that is no number would move the position off the loop at every
// sample and hold it on one frame: NaN plays at the default, an infinity
// at the nearest end of the range.
double loopSpeed(double v) { return std::isnan(v) ? 1.0 : std::isinf(v) ? std::copysign(2.0, v) : v; }

ModuleShape shape() {
    return {.typeId = "com.kestro.AudioFileLooper", .typeName = "Quister Looper",
            .ports = {.sampleOut = 2}, .capabilitiesOn = CapSyncFollower};
}

} // namespace quister_looper
} // namespace

AudioFileLooper::AudioFileLooper() : PoolFileModule(quister_looper::shape(), AudioFileId) {
    PoolFileHandOver::declareChoice(*this, AudioFileId, pool_);
    declare(ShortcutId, NumberDecl{.name = "MediaPool Shortcut", .precision = 3, .gui = GuiMediaPoolShortcut,
                                   .exported = false, .flagB = true});
    declare(SpeedId, NumberDecl{.name = "Speed", .value = 1.0, .min = -2.0, .max = 2.0, .unit = "x"});
    declare(AmplitudeId, NumberDecl{.name = "Amplitude", .value = 1.0, .min = 0.0, .max = 3.1622776601683795,
                                    .step = 0.1, .unit = "dB", .curve = CurveCubeGain});
    // The value 5 is also what interpolation_ starts with and what parameterChanged() falls back
    // to; the three belong together.
    declare(InterpolationId, ChoiceDecl{.name = "Interpolation", .choices = pool_interpolation::kNames,
                                        .value = 5});
    pool_.addUser(this, quister_looper::kAudioKind);
}

AudioFileLooper::~AudioFileLooper() { pool_.removeUser(this, quister_looper::kAudioKind); }

void AudioFileLooper::dspInfoChanged() {
    // File frames per engine sample: a 44100 Hz file on a 48000 Hz engine steps 0.91875. Without a
    // file there is no rate to use, and installPending() works the ratio out later.
    if (current_.file)
        rateRatio_ = current_.rate * (1.0 / engineRate());
}

void AudioFileLooper::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id == SpeedId && getSyncInfo() == nullptr)
        speed_.store(quister_looper::loopSpeed(value<double>(SpeedId, 1.0)));
    // An id of -1 reads speed, file and interpolation afresh, and the speed then even with a sync
    // source present.
    if (id == -1)
        speed_.store(quister_looper::loopSpeed(value<double>(SpeedId, 1.0)));
    if (id == AudioFileId || id == -1)
        chooseFile();
    if (id == InterpolationId || id == -1)
        interpolation_.store(saturatedInt32(value<double>(InterpolationId, 5.0)));
}

// Parameter thread.
void AudioFileLooper::chooseFile() {
    // Fewer than two frames make no loop: treated as no file.
    const KxAudioFile* file = loopable(handOver_.chosen(*this, AudioFileId));
    // pending_ is filled before swap_ goes up, so a block that sees the flag finds the new choice.
    // filePresent_ works sooner: once it is false, process() is silent even if the install has yet
    // to succeed.
    offerLooped(file, pending_);
    filePresent_.store(file != nullptr);
    swap_.store(true, std::memory_order_release);
}

// Render thread, at a block start.
void AudioFileLooper::installPending() {
    handOver_.tryInstall(current_, pending_, [this] {
        if (current_.file) {
            // Keeps the relative place: a phase of 0.5 in a file of 1001 frames becomes position
            // 500.
            position_ = (current_.frames - 1.0) * phase_;
            rateRatio_ = current_.rate * (1.0 / engineRate());
        }
        // Lowered only in this callback, so a try that does not get through leaves the flag up for
        // the next block.
        swap_.store(false, std::memory_order_release);
    });
}

double AudioFileLooper::read(const Sample* d, double x, std::int32_t mode) {
    return pool_interpolation::atClamped(d, x, mode);
}

void AudioFileLooper::process() {
    const std::int32_t n = blockFrames();
    if (n <= 0)
        return;
    Sample* left = sampleOut[0];
    Sample* right = sampleOut[1];
    // A gain ramped towards NaN or an infinity would stay NaN for good:
    // such an amplitude holds the gain where it is.
    const double amplitude = value<double>(AmplitudeId, 1.0);
    // Reaches the amplitude at the end of the block: from 0 to 1 over 64 samples is 0.015625 a
    // sample. Silent blocks return before the loop and leave currentGain_ as it was.
    const double step = std::isfinite(amplitude) ? (amplitude - currentGain_) * (1.0 / n) : 0.0;
    if (swap_.load(std::memory_order_acquire))
        installPending();
    const SyncInfo* sync = getSyncInfo();
    const double loopEnd = current_.frames - 1.0;
    const bool haveFile = current_.file != nullptr && loopEnd > 0.0;
    double increment = rateRatio_ * speed_.load(std::memory_order_relaxed);
    bool silent = false;
    std::int32_t restartAt = -1;
    if (sync != nullptr && haveFile) {
        // One bar of four quarter notes lasts 240 / tempo seconds. At 120 BPM and 48000 Hz that is
        // 96000 samples, so a file of 96001 frames steps exactly 1.0.
        increment = loopEnd / (240.0 / sync->tempo * engineRate());
        silent = !sync->playing;
        if (sync->barStartsInBlock && sync->samplesToBarStart >= 0 && sync->samplesToBarStart <= n)
            restartAt = sync->samplesToBarStart;
    }
    if (silent || !haveFile || !filePresent_.load(std::memory_order_relaxed)) {
        std::fill(left, left + n, Sample(0));
        std::fill(right, right + n, Sample(0));
        position_ = 0.0;
        phase_ = 0.0;
        return;
    }
    const std::int32_t mode = interpolation_.load(std::memory_order_relaxed);
    // A mono file plays on both outputs.
    const Sample* fileRight = current_.right ? current_.right : current_.left;
    const double inverseEnd = 1.0 / loopEnd;
    for (std::int32_t k = 0; k < n; ++k) {
        if (k == restartAt) {
            position_ = 0.0;
            phase_ = 0.0;
        } else if (increment > 0.0 && position_ > loopEnd) {
            // A wrap drops the overshoot: with loopEnd at 1000, position 1000.4 becomes 0, not
            // 0.4. Position 1000 itself still plays, as the comparison is strict.
            position_ = 0.0;
            phase_ = 0.0;
        } else if (increment <= 0.0 && position_ < 0.0) {
            position_ = loopEnd;
            phase_ = 1.0;
        }
        // A non-finite tempo or speed must not send the reads off the row.
        if (!(position_ >= 0.0 && position_ <= loopEnd))
            position_ = 0.0;
        left[k] = static_cast<Sample>(read(current_.left, position_, mode) * currentGain_);
        right[k] = static_cast<Sample>(read(fileRight, position_, mode) * currentGain_);
        position_ += increment;
        phase_ = position_ * inverseEnd;
        currentGain_ += step;
    }
}

} // namespace kestro
