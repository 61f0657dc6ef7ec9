#include "modules/audiofile/AudioFileLooper.h"

#include "modules/audiofile/PoolFileHandOver.h"
#include "modules/audiofile/PoolInterpolation.h"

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

ModuleShape shape() {
    return {.typeId = "com.kestro.AudioFileLooper", .typeName = "Quister Looper",
            .ports = {.sampleOut = 2}, .capabilitiesOn = CapSyncFollower};
}

} // namespace quister_looper
} // namespace

AudioFileLooper::AudioFileLooper() : KitModule(quister_looper::shape()), pool_(MediaPool::instance()) {
    PoolFileHandOver::declareChoice(*this, AudioFileId, pool_);
    declare(ShortcutId, NumberDecl{.name = "MediaPool Shortcut", .precision = 3, .gui = GuiMediaPoolShortcut,
                                   .exported = false, .flagB = true});
    declare(SpeedId, NumberDecl{.name = "Speed", .value = 1.0, .min = -2.0, .max = 2.0, .unit = "x"});
    declare(AmplitudeId, NumberDecl{.name = "Amplitude", .value = 1.0, .min = 0.0, .max = 3.1622776601683795,
                                    .step = 0.1, .unit = "dB", .curve = CurveCubeGain});
    declare(InterpolationId, ChoiceDecl{.name = "Interpolation", .choices = pool_interpolation::kNames,
                                        .value = 5});
    pool_.addUser(this, quister_looper::kAudioKind);
}

AudioFileLooper::~AudioFileLooper() { pool_.removeUser(this, quister_looper::kAudioKind); }

double AudioFileLooper::engineRate() const {
    const DSPInfo* info = getDSPInfo();
    return info ? info->sampleRate : DSPInfo::kDefaultSampleRate;
}

void AudioFileLooper::dspInfoChanged() {
    if (current_.file)
        rateRatio_ = current_.fileRate * (1.0 / engineRate());
}

void AudioFileLooper::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id == SpeedId && getSyncInfo() == nullptr)
        speed_.store(value<double>(SpeedId, 1.0));
    if (id == -1)
        speed_.store(value<double>(SpeedId, 1.0));
    if (id == AudioFileId || id == -1)
        chooseFile();
    if (id == InterpolationId || id == -1)
        interpolation_.store(static_cast<std::int32_t>(value<double>(InterpolationId, 5.0)));
}

// Parameter thread.
void AudioFileLooper::chooseFile() {
    const KxAudioFile* file = handOver_.chosen(*this, AudioFileId);
    // Fewer than two frames make no loop: treated as no file.
    if (file && (file->getNumFrames() < 2 || file->getNumChannels() == 0))
        file = nullptr;
    std::lock_guard<std::mutex> lock(handOver_.mutex());
    handOver_.offerLocked(file);
    pending_ = Mapped{};
    if (file) {
        pending_.file = file;
        pending_.left = file->getChannelData(0);
        pending_.right = file->getChannelData(file->getNumChannels() >= 2 ? 1 : 0);
        pending_.loopEnd = static_cast<double>(file->getNumFrames() - 1);
        pending_.fileRate = file->sampleRate();
    }
    filePresent_.store(file != nullptr);
    swap_.store(true, std::memory_order_release);
}

// Render thread, at a block start.
void AudioFileLooper::installPending() {
    handOver_.tryInstall(current_, pending_, [this] {
        if (current_.file) {
            position_ = current_.loopEnd * phase_;
            rateRatio_ = current_.fileRate * (1.0 / engineRate());
        }
        swap_.store(false, std::memory_order_release);
    });
}

void AudioFileLooper::mediaFileAdded(const std::string&, const std::string& shortcut, int kind) {
    PoolFileHandOver::fileAdded(*this, AudioFileId, shortcut, kind);
}

void AudioFileLooper::mediaFileRemoved(const std::string&, const std::string& shortcut, int kind) {
    PoolFileHandOver::fileRemoved(*this, AudioFileId, shortcut, kind);
}

double AudioFileLooper::read(const Sample* d, double x, std::int32_t mode) {
    return pool_interpolation::atClamped(d, x, mode);
}

void AudioFileLooper::process() {
    const DSPInfo* info = getDSPInfo();
    const std::int32_t n = info ? info->bufferSize : 0;
    Sample* left = sampleOut[0];
    Sample* right = sampleOut[1];
    if (n <= 0)
        return;
    const double step = (value<double>(AmplitudeId, 1.0) - currentGain_) * (1.0 / n);
    if (swap_.load(std::memory_order_acquire))
        installPending();
    const SyncInfo* sync = getSyncInfo();
    const bool haveFile = current_.file != nullptr && current_.loopEnd > 0.0;
    double increment = rateRatio_ * speed_.load(std::memory_order_relaxed);
    bool silent = false;
    std::int32_t restartAt = -1;
    if (sync != nullptr && haveFile) {
        increment = current_.loopEnd / (240.0 / sync->tempo * engineRate());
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
    const double loopEnd = current_.loopEnd;
    const double inverseEnd = 1.0 / loopEnd;
    for (std::int32_t k = 0; k < n; ++k) {
        if (k == restartAt) {
            position_ = 0.0;
            phase_ = 0.0;
        } else if (increment > 0.0 && position_ > loopEnd) {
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
        right[k] = static_cast<Sample>(read(current_.right, position_, mode) * currentGain_);
        position_ += increment;
        phase_ = position_ * inverseEnd;
        currentGain_ += step;
    }
}

} // namespace kestro
