#include "modules/spectral/SpectralResynthesizer.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/dsp/SharedWaveTables.h"
#include "engine/dsp/WindowType.h"
#include "modules/spectral/ChoiceIndex.h"

#include <algorithm>
#include <cmath>

namespace kestro {

namespace {
namespace resynthesizer {

constexpr const char* kWaveChoices[] = {"Sine", "Triangular", "Saw", "Square", "Noise", "Ramp"};
constexpr const char* kWindowChoices[] = {"Rectangular", "Bartlett", "Hamming", "Hanning", "Blackman"};
constexpr double kSilentMagnitude = 4e-5;

} // namespace resynthesizer
} // namespace

SpectralResynthesizer::SpectralResynthesizer()
    : KitModule({.typeId = "com.kestro.SpectralResynthesizer", .typeName = "Spectral Resynthesizer",
                 .ports = {.sampleOut = 1, .magnitudeIn = 1, .frequencyIn = 1}}) {
    declare(WaveTypeId, ChoiceDecl{.name = "Wave Type", .choices = resynthesizer::kWaveChoices, .value = 0.0});
    declare(WindowTypeId, ChoiceDecl{.name = "Window Type", .choices = resynthesizer::kWindowChoices,
                                     .value = static_cast<double>(HanningWindow)});
}

SpectralResynthesizer::~SpectralResynthesizer() { clock_.detach(); }

void SpectralResynthesizer::allocate() {
    if (!dspInfo)
        return;
    const std::size_t n = dspInfo->fftSize;
    phases_.assign(dspInfo->numBins, 0);
    magnitudes_.assign(dspInfo->numBins, 0.0f);
    frequencies_.assign(dspInfo->numBins, 0.0f);
    grain_.assign(n, 0.0);
    overlap_.assign(2 * n, 0.0);
    ring_.assign(n, 0.0);
    reset();
}

// Render thread (tick) or GUI thread while processing is held off.
void SpectralResynthesizer::reset() {
    std::fill(phases_.begin(), phases_.end(), 0);
    std::fill(grain_.begin(), grain_.end(), 0.0);
    std::fill(overlap_.begin(), overlap_.end(), 0.0);
    std::fill(ring_.begin(), ring_.end(), 0.0);
    framesInPeriod_ = 0;
    writePosition_ = 0;
    readPosition_ = 0;
    periodStart_ = running_ = frameDue_ = false;
}

void SpectralResynthesizer::initDSP() {
    KitModule::initDSP();
    clock_.attach();
    allocate();
}

void SpectralResynthesizer::preDSPInfoChanged() {
    KitModule::preDSPInfoChanged();
    clock_.beforeContextChange();
}

void SpectralResynthesizer::dspInfoChanged() {
    KitModule::dspInfoChanged();
    if (clock_.attached())
        clock_.afterContextChange();
    else
        clock_.attach();
    allocate();
    lastProcessed_.store(0, std::memory_order_relaxed);
}

void SpectralResynthesizer::start() {
    KitModule::start();
    resetRequest_.store(true, std::memory_order_release);
}

void SpectralResynthesizer::connectionStateChanged(int direction, std::uint32_t channelId, int disconnected) {
    KitModule::connectionStateChanged(direction, channelId, disconnected);
    if (disconnected != 1)
        return;
    if (direction == DirectionOutput) {
        resetRequest_.store(true, std::memory_order_release);
        return;
    }
    const auto& ins = getChannels(DirectionInput);
    if (std::none_of(ins.begin(), ins.end(), [](const ChannelInfo& c) { return c.connectionCount > 0; }))
        resetRequest_.store(true, std::memory_order_release);
}

void SpectralResynthesizer::parameterChanged(std::int32_t id, Parameter* parameter) {
    KitModule::parameterChanged(id, parameter);
    // Stored values past the lists (layouts, OSC) read as the nearest entry.
    if (id == WaveTypeId || id == ParamAllChanged)
        waveType_.store(choiceIndex(value<double>(WaveTypeId, 0.0), kWaveShapeCount), std::memory_order_relaxed);
    if (id == WindowTypeId || id == ParamAllChanged)
        windowType_.store(choiceIndex(value<double>(WindowTypeId, HanningWindow), kWindowTypeCount),
                          std::memory_order_relaxed);
}

// --- render side ---------------------------------------------------------------------------

void SpectralResynthesizer::clockTick(std::uint64_t sampleTime, bool) {
    if (!dspInfo || grain_.empty())
        return;
    if (resetRequest_.exchange(false, std::memory_order_acq_rel))
        reset();
    // Unsigned on purpose: a time before the last one is a huge gap.
    if (sampleTime - lastProcessed_.load(std::memory_order_relaxed) > static_cast<std::uint64_t>(dspInfo->bufferSize)) {
        if (running_)
            reset();
        return;
    }
    const std::uint32_t n = dspInfo->fftSize;
    const std::uint32_t hop = std::max<std::uint32_t>(1, n / std::max<std::uint32_t>(1, dspInfo->fftOverlap));
    if (sampleTime % n == 0) {
        periodStart_ = running_ = frameDue_ = true;
        framesInPeriod_ = 0;
        readPosition_ = writePosition_ = 0;
    } else if (sampleTime % hop == 0 && running_) {
        frameDue_ = true;
    }
}

// Rounded to the nearest integer, ties to even, then reduced modulo 65536
// before it becomes an integer: a huge frequency still has a defined
// increment, a non-finite one none.
bool SpectralResynthesizer::phaseIncrement(float hz, float step, std::uint16_t& increment) {
    const float product = hz * step;
    if (!std::isfinite(product))
        return false;
    double wrapped = std::fmod(std::nearbyint(static_cast<double>(product)), 65536.0);
    if (wrapped < 0.0)
        wrapped += 65536.0;
    increment = static_cast<std::uint16_t>(wrapped);
    return true;
}

void SpectralResynthesizer::synthesiseGrain(std::int32_t row) {
    const std::uint32_t bins = dspInfo->numBins;
    const std::uint32_t n = dspInfo->fftSize;
    std::copy_n(magnitudeIn[0][row], bins, magnitudes_.data());
    std::copy_n(frequencyIn[0][row], bins, frequencies_.data());
    for (std::uint32_t d = 1; d < bins; ++d)
        if (frequencies_[d] == 0.0f) {
            frequencies_[d] = frequencies_[d - 1];
            magnitudes_[d] = magnitudes_[d - 1];
        }
    std::fill(grain_.begin(), grain_.end(), 0.0);
    const float* table = fineWaveTables[waveType_.load(std::memory_order_relaxed)];
    const float step = dspInfo->tableStep65536Float;
    for (std::uint32_t b = 0; b < bins; ++b) {
        const float m = magnitudes_[b];
        std::uint16_t increment = 0;
        // An infinite magnitude would play an infinite grain (NaN where the
        // wave crosses 0): silent, as a frequency that is not finite.
        if (!(static_cast<double>(m) > resynthesizer::kSilentMagnitude) || std::isinf(m) ||
            !phaseIncrement(frequencies_[b], step, increment))
            continue;
        const std::uint32_t phase = phases_[b];
        for (std::uint32_t k = 0; k < n; ++k)
            grain_[k] += static_cast<double>(m * table[(phase + (k + 1) * increment) & 0xFFFFu]);
        phases_[b] = static_cast<std::uint16_t>(phase + n * increment);
    }
}

// The grain, windowed, joins the overlap; its first hop is finished.
void SpectralResynthesizer::overlapAdd() {
    const std::uint32_t n = dspInfo->fftSize;
    const std::uint32_t hop = std::max<std::uint32_t>(1, n / std::max<std::uint32_t>(1, dspInfo->fftOverlap));
    const float* window = dspInfo->floatWindows[windowType_.load(std::memory_order_relaxed)];
    for (std::uint32_t k = 0; k < n; ++k)
        overlap_[k] += grain_[k] * static_cast<double>(window[k]);
    const std::uint32_t room = std::min(hop, n - std::min(writePosition_, n));
    std::copy_n(overlap_.begin(), room, ring_.begin() + writePosition_);
    writePosition_ += hop;
    std::copy(overlap_.begin() + hop, overlap_.begin() + n, overlap_.begin());
    std::fill(overlap_.begin() + (n - hop), overlap_.begin() + n, 0.0);
    if (++framesInPeriod_ == dspInfo->fftOverlap) {
        framesInPeriod_ = 0;
        writePosition_ = 0;
    }
}

void SpectralResynthesizer::process() {
    lastProcessed_.store(currentTime, std::memory_order_relaxed);
    const std::uint32_t n = dspInfo->fftSize;
    const std::uint32_t hop = std::max<std::uint32_t>(1, n / std::max<std::uint32_t>(1, dspInfo->fftOverlap));
    if ((periodStart_ || running_) && frameDue_) {
        // One hop behind the grains from each period start on. Only there:
        // a block shorter than a hop also finds the read position at 0 when
        // it wrapped, and moving it then would skip a hop and repeat one.
        if (periodStart_ && readPosition_ == 0)
            readPosition_ = n - hop;
        // A host's short block completes fewer frames than a whole one; the
        // rows past them hold older frames.
        const auto completed = static_cast<std::int32_t>(static_cast<std::uint32_t>(dspInfo->bufferSize) / hop);
        const std::int32_t rows = std::clamp(completed, 1, std::max(1, dspInfo->framesPerBuffer));
        for (std::int32_t row = 0; row < rows; ++row) {
            synthesiseGrain(row);
            overlapAdd();
        }
    }
    frameDue_ = periodStart_ = false;
    if (readPosition_ >= n)
        readPosition_ = 0;
    Sample* out = sampleOut[SignalOut];
    for (std::int32_t i = 0; i < dspInfo->bufferSize; ++i) {
        out[i] = static_cast<Sample>(ring_[readPosition_]);
        if (++readPosition_ == n)
            readPosition_ = 0;
    }
}

} // namespace kestro
