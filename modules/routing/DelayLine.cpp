#include "modules/routing/DelayLine.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/instance/VorbelContext.h"
#include "modules/routing/InterpolationMode.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace kestro {

namespace {
namespace delay_line {

constexpr const char* kSampleInputNames[] = {"Audio Input", "Delay Length (in samples) [0, 4194304]",
                                             "Clear Contents Trigger"};
constexpr const char* kMillisecondNames[] = {"Audio Input", "Clear Contents Trigger"};

} // namespace delay_line
} // namespace

DelayLine::DelayLine(std::int32_t variant)
    : KitModule({.typeId = variant == Milliseconds ? "com.kestro.DelayLine2" : "com.kestro.DelayLine",
                 .typeName = variant == Milliseconds ? "Delay Line 2" : "Delay Line",
                 .ports = {.sampleIn = variant == Milliseconds ? 2u : 3u, .sampleOut = 1},
                 .capabilitiesOn = CapSampleMode,
                 .inputNames = variant == Milliseconds ? std::span<const char* const>(delay_line::kMillisecondNames)
                                                       : std::span<const char* const>(delay_line::kSampleInputNames)}),
      variant_(variant == Milliseconds ? Milliseconds : SampleInput) {
    declare(InterpolationId, ChoiceDecl{.name = "Interpolation", .choices = kInterpolationNames});
    if (variant_ == Milliseconds)
        declare(DelayMsId, NumberDecl{.name = "Delay time in ms", .value = 10.0, .min = 0.0, .max = 10000.0,
                                      .step = 0.01, .unit = "ms", .precision = 5});
    declare(ImmediateClearId, FlagDecl{.name = "Immediate buffer clearing"});
}

DelayLine::~DelayLine() { idle_.leave(getContext()); }

// Off the render thread.
void DelayLine::createRing() {
    if (ring_)
        return;
    auto ring = std::make_unique<DelayRing>();
    if (!ring->allocate()) {
        if (!memoryLogged_)
            TraceLog::errorf("DelayLine %s: no memory for the delay (%u samples); the module stays silent",
                             getUID().c_str(), DelayRing::kCapacity);
        memoryLogged_ = true;
        return;
    }
    mutex_.lock();
    ring_ = std::move(ring);
    mutex_.unlock();
}

void DelayLine::initDSP() {
    KitModule::initDSP();
    createRing();
    idle_.follow(getContext());
}

void DelayLine::start() {
    KitModule::start();
    createRing();
}

void DelayLine::stop() {
    clearChannels(1, PortKind::AllKinds);
    // The idle tick may be clearing the ring: free it under the lock.
    mutex_.lock();
    ring_.reset();
    mutex_.unlock();
}

void DelayLine::updateDelayInSamples() {
    if (variant_ != Milliseconds || !dspInfo)
        return;
    delaySamples_ = value<double>(DelayMsId, 10.0) * 0.001 * dspInfo->sampleRate;
}

void DelayLine::dspInfoChanged() {
    KitModule::dspInfoChanged();
    updateDelayInSamples();
}

void DelayLine::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id == InterpolationId || id == ParamAllChanged)
        mode_ = std::clamp(value<std::int32_t>(InterpolationId, Truncation), 0, 5);
    if (id == DelayMsId || id == ParamAllChanged)
        updateDelayInSamples();
    if (id == ImmediateClearId || id == ParamAllChanged)
        immediateClear_ = value<bool>(ImmediateClearId, false);
}

double DelayLine::heldDelay(double delay, std::int32_t mode, double longest) {
    double d = delay > 0.0 ? delay : 0.0;  // NaN and negatives read 0
    if (d > longest)
        d = longest;
    const double least = interpolation::reach(mode);
    return d < least ? least : d;
}

// Render thread, under the lock: the input is written already.
double DelayLine::readRing(std::int32_t mode, double delay) {
    const auto n = static_cast<std::int64_t>(delay);
    const double x = delay - static_cast<double>(n);
    const DelayRing& ring = *ring_;
    return interpolation::read(mode, x, [&](std::int32_t j) { return ring.tap(n + j); });
}

void DelayLine::process() {
    const std::int32_t h = dspInfo->bufferSize;
    Sample* out = sampleOut[0];
    if (!mutex_.tryLock()) {
        std::memset(out, 0, static_cast<std::size_t>(h) * sizeof(Sample));
        return;
    }
    if (!ring_) {
        std::memset(out, 0, static_cast<std::size_t>(h) * sizeof(Sample));
        mutex_.unlock();
        return;
    }
    DelayRing& ring = *ring_;
    const std::int32_t mode = mode_;
    const Sample* in = sampleIn[AudioIn];
    const Sample* trigger = sampleIn[variant_ == Milliseconds ? 1 : 2];
    const Sample* delayIn = variant_ == Milliseconds ? nullptr : sampleIn[1];
    double delay = heldDelay(delaySamples_, mode, kMaxMillisecondDelay);
    if (!delayIn)
        ring.ensure(static_cast<std::uint32_t>(delay) + interpolation::farthestTap(mode));
    for (std::int32_t i = 0; i < h; ++i) {
        if (triggered(trigger[i])) {
            if (immediateClear_)
                ring.clear();
            else
                pendingClear_.store(true, std::memory_order_release);
        }
        if (pendingClear_.load(std::memory_order_acquire)) {
            out[i] = 0;
            continue;
        }
        if (delayIn) {
            delay = heldDelay(delayIn[i], mode);
            ring.ensure(static_cast<std::uint32_t>(delay) + interpolation::farthestTap(mode));
        }
        ring.write(in[i]);
        out[i] = static_cast<Sample>(readRing(mode, delay));
    }
    mutex_.unlock();
}

void DelayLine::processSample() {
    // Under the lock like the block form: the idle tick may hold the ring.
    if (!mutex_.tryLock()) {
        sampleOutValues[0] = 0;
        return;
    }
    if (!ring_) {
        sampleOutValues[0] = 0;
        mutex_.unlock();
        return;
    }
    DelayRing& ring = *ring_;
    const std::int32_t mode = mode_;
    if (triggered(sampleInValues[variant_ == Milliseconds ? 1 : 2]))
        ring.clear();
    const double delay = variant_ == Milliseconds ? heldDelay(delaySamples_, mode, kMaxMillisecondDelay)
                                                  : heldDelay(sampleInValues[1], mode);
    ring.ensure(static_cast<std::uint32_t>(delay) + interpolation::farthestTap(mode));
    ring.write(sampleInValues[AudioIn]);
    sampleOutValues[0] = static_cast<Sample>(readRing(mode, delay));
    mutex_.unlock();
}

void DelayLine::onNonGuiIdle() {
    if (!pendingClear_.load(std::memory_order_acquire))
        return;
    while (!mutex_.tryLock())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ring_)
        ring_->clear();
    mutex_.unlock();
    pendingClear_.store(false, std::memory_order_release);
}

} // namespace kestro
