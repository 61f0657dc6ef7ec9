#include "modules/granulator/XGranYouL8.h"

#include "engine/threads/LockRetrying.h"
#include "engine/device/DeviceManager.h"
#include "engine/dsp/DSPInfo.h"
#include "engine/instance/VorbelContext.h"
#include "engine/instance/VorbelInstance.h"
#include "engine/media/KxAudioFile.h"
#include "engine/media/MediaPool.h"
#include "engine/parameters/Parameter.h"
#include "modules/filters/FilterInputs.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <new>
#include <numbers>
#include <thread>
#include <utility>

namespace kestro {

namespace {
namespace granulator {

constexpr double kRandUnit = 4.656612875245797e-10;  // 1 / 2147483647
constexpr const char* kTakeFile = "Granulator_takeFile";

// A pitch bound that is no number reads as an end of its range (NaN and
// -inf as -2, +inf as 2): an infinite bound, or a NaN minimum, made the
// rate NaN or infinite and held both voices on frame 0 for good. A finite
// bound stays as stored.
double pitchBound(double v) { return std::isfinite(v) ? v : settingWithin(v, -2.0, 2.0); }

} // namespace granulator
} // namespace

XGranYouL8::XGranYouL8()
    : PoolChoiceModule({.typeId = "com.kestro.AudioFileGranulator", .typeName = "Audio File Granulator",
                        .ports = {.sampleIn = 0, .sampleOut = 2}},
                       AudioFileId, 1) {
    declareFileChoice(AudioFileId, "Audio File", true);
    declare(ShortcutId, NumberDecl{.name = "MediaPool Shortcut", .gui = GuiMediaPoolShortcut, .exported = false,
                                   .flagB = true});
    declare(MinStaticId, NumberDecl{.name = "Min Static Length", .value = 0.0, .max = 4000.0, .precision = 0});
    declare(MaxStaticId, NumberDecl{.name = "Max Static Length", .value = 2000.0, .max = 4000.0, .precision = 0});
    declare(ZeroPercentId, NumberDecl{.name = "Zero Percent", .value = 0.5});
    declare(MinPitchId, NumberDecl{.name = "Min Pitch", .value = -2.0, .min = -2.0, .max = 2.0});
    declare(MaxPitchId, NumberDecl{.name = "Max Pitch", .value = 0.0, .min = -2.0, .max = 2.0});
    declare(ChangePitchId, NumberDecl{.name = "Change Pitch", .value = 0.005, .max = 0.01, .step = 0.0001});
    declare(Stretch1Id, NumberDecl{.name = "Stretch 1", .value = 1.0, .max = 2.0});
    declare(Stretch2Id, NumberDecl{.name = "Stretch 2", .value = 0.005, .max = 0.01, .step = 0.0001});
    declare(FadeId, NumberDecl{.name = "Fade", .value = 4000.0, .max = 4000.0, .step = 1.0, .precision = 0});
    fade_.assign(kMaxFade, 0.0);
}

XGranYouL8::GrainFile::~GrainFile() {
    if (!heldPath.empty())
        if (MediaPool* pool = MediaPool::get())
            pool->removeRef(heldPath, heldCopy);
}

XGranYouL8::~XGranYouL8() {
    if (registered_)
        if (VorbelContext* context = getContext())
            context->removeNonGuiIdleListener(this);
}

void XGranYouL8::initDSP() {
    // Before processing starts: the render side has no table yet.
    rebuildFade(requestedFade_.load(std::memory_order_relaxed));
    if (!registered_)
        if (VorbelContext* context = getContext()) {
            context->addNonGuiIdleListener(this);
            registered_ = true;
        }
}

// Render thread once processing runs: the table is written in place (no
// allocation) when a new length was asked for.
void XGranYouL8::rebuildFade(std::int32_t length) {
    const std::int32_t l = std::clamp(length, 1, kMaxFade);
    for (std::int32_t i = 0; i < l; ++i)
        fade_[static_cast<std::size_t>(i)] = 1.0 - (std::cos(i * std::numbers::pi / l) + 1.0) * 0.5;
    fadeLength_ = l;
    fadeIndex_ = 0;
}

void XGranYouL8::readSettings() {
    // A negative stored hold would never count down to its end.
    minStatic_.store(std::clamp(value<std::int32_t>(MinStaticId), 0, kMaxFade), std::memory_order_relaxed);
    maxStatic_.store(std::clamp(value<std::int32_t>(MaxStaticId, 2000), 0, kMaxFade), std::memory_order_relaxed);
    zeroPercent_.store(value<double>(ZeroPercentId, 0.5), std::memory_order_relaxed);
    minPitch_.store(granulator::pitchBound(value<double>(MinPitchId, -2.0)), std::memory_order_relaxed);
    maxPitch_.store(granulator::pitchBound(value<double>(MaxPitchId)), std::memory_order_relaxed);
    changePitch_.store(value<double>(ChangePitchId, 0.005), std::memory_order_relaxed);
    stretch1_.store(value<double>(Stretch1Id, 1.0), std::memory_order_relaxed);
    stretch2_.store(value<double>(Stretch2Id, 0.005), std::memory_order_relaxed);
}

void XGranYouL8::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    readSettings();
    if (id == ParamAllChanged || (id == AudioFileId && !TraceLog::isRenderThread()))
        selectFile();
    else if (id == AudioFileId && chosenOnRender_.mark(0))
        postModuleCommand(granulator::kTakeFile);
    // A stored fade is not clamped by loading: the table has kMaxFade entries.
    if (id == FadeId || id == ParamAllChanged)
        requestedFade_.store(std::clamp(value<std::int32_t>(FadeId, kMaxFade), 1, kMaxFade), std::memory_order_relaxed);
}

bool XGranYouL8::executeCommand(const std::string& name, const std::string& argument) {
    const bool handled = PoolChoiceModule::executeCommand(name, argument);
    if (name != granulator::kTakeFile)
        return handled;
    if (chosenOnRender_.take())
        selectFile();
    return true;
}

// GUI thread. The name is copied whole: the render thread may be choosing
// again meanwhile.
void XGranYouL8::selectFile() {
    std::string shortcut;
    if (const Parameter* p = getParameter(AudioFileId))
        p->getValueAsString(shortcut);
    auto chosen = std::make_unique<GrainFile>();
    if (const KxAudioFile* file = MediaPool::instance().findAudio(shortcut)) {
        const std::uint64_t frames = std::min<std::uint64_t>(file->getNumFrames(), 0x7fffffff);
        try {
            // The pool's own samples, not a single-precision copy of them.
            const auto take = [&](std::uint32_t channel, std::vector<double>& out) {
                if (const Sample* data = file->getChannelData(channel))
                    out.assign(data, data + frames);
                else
                    out.assign(frames, 0.0);
            };
            if (file->getNumChannels() >= 1)
                take(0, chosen->channel0);
            if (file->getNumChannels() >= 2)
                take(1, chosen->channel1);
            chosen->frames = chosen->channel0.empty() ? 0 : static_cast<std::int32_t>(frames);
            // The reference last, so that a copy that failed holds none.
            std::string held = file->path;
            // Naming the copy lets one a written file replaced go once this
            // choice is given back, while the path is held on.
            MediaPool::instance().addRef(held, file);
            chosen->heldPath = std::move(held);
            chosen->heldCopy = file;
        } catch (const std::bad_alloc&) {
            TraceLog::errorf("%s: no memory for the %llu frames of %s", getName().c_str(),
                             static_cast<unsigned long long>(frames), shortcut.c_str());
            chosen = std::make_unique<GrainFile>();
        }
    }
    lockRetrying(mutex_);
    pending_.swap(chosen);
    pendingSet_ = true;
    pendingIsOld_ = false;
    mutex_.unlock();
    // What pending held before (never seen by the render side, or let go by it) goes here.
}

void XGranYouL8::takeOverPendingLocked() {
    current_.swap(pending_);
    pendingSet_ = false;
    pendingIsOld_ = pending_ != nullptr;
    wrap_ = current_ ? current_->frames - 1.0 : -1.0;
    lastStart_ = 0.0;
    a_.position = 0.0;
    a_.hold = 0;
    b_.hold = 0;
    a_.silent = b_.silent = false;
    fadeIndex_ = 0;
    phase_ = 2;
}

void XGranYouL8::onNonGuiIdle() {
    // Nothing to free or take over: the lock stays free for the blocks,
    // which play silence when they find it taken.
    if (!pendingSet_.load(std::memory_order_relaxed) && !pendingIsOld_.load(std::memory_order_relaxed))
        return;
    if (!mutex_.tryLock())
        return;
    // Freed after the unlock: a large file takes a while to go, and giving
    // back its pool reference takes the pool's lock.
    std::unique_ptr<GrainFile> letGo[2];
    if (pendingIsOld_) {
        letGo[0] = std::move(pending_);
        pendingIsOld_ = false;
    }
    // Not processed for more than a block: complete the change here.
    // Without an engine instance (a bare context) nothing else processes it.
    auto* instance = dynamic_cast<VorbelInstance*>(getContext());
    const std::uint64_t block = dspInfo ? static_cast<std::uint64_t>(dspInfo->blockSize) : 0;
    const bool idle = !instance || DeviceManager::instance().getSampleTime(instance) -
                                           lastBlockTime_.load(std::memory_order_relaxed) >
                                       block;
    if (pendingSet_ && idle) {
        takeOverPendingLocked();
        if (pendingIsOld_) {
            letGo[1] = std::move(pending_);
            pendingIsOld_ = false;
        }
    }
    mutex_.unlock();
}

// --- render side ---------------------------------------------------------------------------

void XGranYouL8::readVoice(const Voice& v, double& left, double& right) const {
    if (v.silent) {
        left = right = 0.0;
        return;
    }
    const auto k = static_cast<std::size_t>(v.position);
    const double f = v.position - static_cast<double>(k);
    const std::vector<double>& c0 = current_->channel0;
    const std::vector<double>& c1 = current_->channel1.empty() ? c0 : current_->channel1;
    left = c0[k] + (c0[k + 1] - c0[k]) * f;
    right = c1[k] + (c1[k + 1] - c1[k]) * f;
}

void XGranYouL8::advance(Voice& v) const {
    double p = v.position + v.rate;
    if (!std::isfinite(p))
        p = 0.0;
    if (p >= wrap_)
        p -= wrap_;
    else if (p < 0.0)
        p += wrap_;
    // A stored rate far outside the pitch range (or a two-frame file) can
    // step further than one length: wrap the rest at once.
    if (p >= wrap_ || p < 0.0) {
        p = std::fmod(p, wrap_);
        if (p < 0.0)
            p += wrap_;
        if (!(p >= 0.0 && p < wrap_))
            p = 0.0;
    }
    v.position = p;
}

// A unit draw rounded to single precision, as the grain law takes it.
double XGranYouL8::unitDraw() {
    return static_cast<double>(static_cast<float>(random_.draw() * granulator::kRandUnit));
}

void XGranYouL8::rateStep(double& q) {
    // A step lands inside the range at least half the time; a bounded
    // number of draws keeps a degenerate range from holding the render thread.
    for (int attempt = 0; attempt < 64; ++attempt) {
        const double x = unitDraw() * step_ + q - halfStep_;
        if (std::isfinite(x) && !(x < pitchMinimum_ || x > pitchMaximum_)) {
            q = x;
            return;
        }
    }
}

std::int32_t XGranYouL8::drawHold() {
    return holdMinimum_ + static_cast<std::int32_t>(holdRange_ * (random_.draw() * granulator::kRandUnit));
}

void XGranYouL8::startGrain(Voice& v) {
    const double frames = current_->frames;
    const double jump = frames * jumpFactor_;
    const double advanceBy = (fadeLength_ + v.hold) * advanceFactor_ - jump * 0.5;
    double start = unitDraw() * jump + lastStart_ + advanceBy;
    start = std::fmod(start, wrap_);
    if (start < 0.0)
        start += wrap_;
    if (!(start >= 0.0 && start < wrap_))
        start = 0.0;
    lastStart_ = start;
    v.position = start;
    v.silent = static_cast<std::int32_t>(random_.draw()) > silenceThreshold_;
    fadeIndex_ = 0;
}

void XGranYouL8::sample(double& left, double& right) {
    const std::int32_t fadeLength = fadeLength_;
    double al = 0.0, ar = 0.0, bl = 0.0, br = 0.0;
    switch (phase_) {
    case 0:
    case 1: {
        readVoice(a_, al, ar);
        readVoice(b_, bl, br);
        advance(a_);
        advance(b_);
        rateStep(a_.rate);
        rateStep(b_.rate);
        const double w = fadeIndex_ < fadeLength ? fade_[static_cast<std::size_t>(fadeIndex_)] : 1.0;
        ++fadeIndex_;
        if (phase_ == 0) {
            left = al + w * (bl - al);
            right = ar + w * (br - ar);
        } else {
            left = bl + w * (al - bl);
            right = br + w * (ar - br);
        }
        if (fadeIndex_ >= fadeLength) {
            phase_ = phase_ == 0 ? 3 : 2;
            a_.hold = drawHold();
            b_.hold = drawHold();
        }
        break;
    }
    case 2:
        readVoice(a_, left, right);
        advance(a_);
        rateStep(a_.rate);
        if (a_.hold-- == 0) {
            phase_ = 0;
            startGrain(b_);
        }
        break;
    default:
        readVoice(b_, left, right);
        advance(b_);
        rateStep(b_.rate);
        if (b_.hold-- == 0) {
            phase_ = 1;
            startGrain(a_);
        }
        break;
    }
}

void XGranYouL8::process() {
    const std::int32_t n = dspInfo->bufferSize;
    lastBlockTime_.store(currentTime, std::memory_order_relaxed);
    Sample* left = sampleOut[0];
    Sample* right = sampleOut[1];
    if (!mutex_.tryLock()) {
        std::fill(left, left + n, Sample(0));
        std::fill(right, right + n, Sample(0));
        return;
    }
    if (pendingSet_)
        takeOverPendingLocked();
    const std::int32_t fade = requestedFade_.load(std::memory_order_relaxed);
    if (fade != fadeLength_)
        rebuildFade(fade);
    // No file, or one too short to interpolate in: silence.
    if (!current_ || current_->frames < 2) {
        mutex_.unlock();
        std::fill(left, left + n, Sample(0));
        std::fill(right, right + n, Sample(0));
        return;
    }
    const std::int32_t minStatic = minStatic_.load(std::memory_order_relaxed);
    const std::int32_t maxStatic = maxStatic_.load(std::memory_order_relaxed);
    holdMinimum_ = std::min(minStatic, maxStatic);
    holdRange_ = std::abs(maxStatic - minStatic);
    silenceThreshold_ = static_cast<std::int32_t>(
        std::clamp(zeroPercent_.load(std::memory_order_relaxed), 0.0, 1.0) * 2147483647.0);
    const double p1 = minPitch_.load(std::memory_order_relaxed);
    const double p2 = maxPitch_.load(std::memory_order_relaxed);
    pitchMinimum_ = std::min(p1, p2);
    pitchMaximum_ = std::max(p1, p2);
    step_ = (pitchMaximum_ - pitchMinimum_) * changePitch_.load(std::memory_order_relaxed);
    halfStep_ = step_ * 0.5;
    a_.rate = b_.rate = (pitchMinimum_ + pitchMaximum_) * 0.5;
    jumpFactor_ = stretch1_.load(std::memory_order_relaxed);
    advanceFactor_ = stretch2_.load(std::memory_order_relaxed);
    for (std::int32_t i = 0; i < n; ++i) {
        double l = 0.0, r = 0.0;
        sample(l, r);
        left[i] = static_cast<Sample>(l);
        right[i] = static_cast<Sample>(r);
    }
    mutex_.unlock();
}

} // namespace kestro
