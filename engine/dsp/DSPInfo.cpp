/*
 * Turns requested audio settings into supported ones and computes from them the scalars, window,
 * fade and bin tables that signal code reads. Unsupported requests are replaced, not refused. The
 * public table pointers refer to vectors the object owns, so they are valid only as long as it
 * lives. After construction, setBlockFrames can shorten the current block without touching the
 * tables or the nominal block size.
 */
#include "engine/dsp/DSPInfo.h"

#include "engine/clock/Clock.h"
#include "platform/cpu/ProcessorFeatures.h"
#include "platform/fft/FFTReal.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <array>
#include <cmath>

// Construction validates the requested values against fixed lists, then
// derives every secondary value and table in one pass. The order of the
// steps decides the order of the log lines: the block-size lines first, the
// four "Using" lines after every value is settled.

namespace kestro {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

constexpr std::array<std::int32_t, 33> kSampleRates = {
    400,    3000,   6000,   8000,   9600,   11025,  12000,  16000,  19200,  22050,  24000,
    32000,  38400,  42336,  44056,  44100,  44144,  45937,  46080,  47952,  48000,  48048,
    50000,  64000,  88200,  96000,  128000, 176400, 192000, 352800, 384000, 705600, 768000,
};

// 6 ms, taken as the single-precision constant widened to double: fade
// lengths stay what they have always been at every supported rate.
constexpr double kFadeSeconds = static_cast<double>(0.006f);

// Clearing the lowest set bit leaves 0 only for a power of two: 64 & 63 is 0, but 96 & 95 is 64.
// Zero would pass that test too, so the lower bound has to be at least 1.
bool isPowerOfTwoIn(std::int32_t value, std::int32_t low, std::int32_t high) {
    return value >= low && value <= high && (value & (value - 1)) == 0;
}

// Rounds up, so 300 gives 512 and 256 stays 256; anything up to 1 gives 1. The shift would
// overflow for values above 2^30, so the caller limits the value first.
std::int32_t nextPowerOfTwo(std::int32_t value) {
    std::int32_t p = 1;
    while (p < value)
        p <<= 1;
    return p;
}

std::int32_t validatedSampleRate(std::int32_t requested) {
    return DSPInfo::isSupportedSampleRate(requested) ? requested : DSPInfo::kDefaultSampleRate;
}

std::int32_t validatedBlockSize(std::int32_t requested) {
    // Powers of two are kept from 1 upwards, so the lower replacement limit below applies only to
    // sizes that are not native.
    if (isPowerOfTwoIn(requested, 1, DSPInfo::kMaxNativeBlock))
        return requested;
    TraceLog::infof("DSPInfo buffersize:%d NOT a native size", requested);
    if (requested > DSPInfo::kMaxReplacedBlock)
        return DSPInfo::kMaxReplacedBlock;
    if (requested < DSPInfo::kMinReplacedBlock)
        return DSPInfo::kMinReplacedBlock;
    return nextPowerOfTwo(requested);
}

std::int32_t validatedFFTSize(std::int32_t requested) {
    return isPowerOfTwoIn(requested, DSPInfo::kMinFFTSize, DSPInfo::kMaxFFTSize) ? requested
                                                                                 : DSPInfo::kDefaultFFTSize;
}

std::int32_t validatedOverlap(std::int32_t requested) {
    return isPowerOfTwoIn(requested, 1, DSPInfo::kMaxOverlap) ? requested : DSPInfo::kDefaultOverlap;
}

} // namespace

bool DSPInfo::isSupportedSampleRate(std::int32_t rate) {
    return std::find(kSampleRates.begin(), kSampleRates.end(), rate) != kSampleRates.end();
}

DSPInfo::DSPInfo(std::int32_t sampleRate, std::int32_t blockSize, std::int32_t fftSize,
                 std::int32_t fftOverlap, std::int32_t higherPrecision, bool makeFFTAndClock) {
    const std::int32_t rate = validatedSampleRate(sampleRate);
    const std::int32_t block = validatedBlockSize(blockSize);
    setVectorFlags(block);
    // The FFT is never shorter than the block: a request of 1024 with a block of 2048 gives 2048.
    // The overlap limit and the tables below use this final size, not the requested one.
    const std::uint32_t n =
        static_cast<std::uint32_t>(std::max(validatedFFTSize(fftSize), block));
    if (makeFFTAndClock) {
        ownFFT_ = std::make_unique<FFTReal>(n);
        ownClock_ = std::make_unique<Clock>();
        this->fftReal = ownFFT_.get();
        this->clock = ownClock_.get();
    }
    std::int32_t overlap = validatedOverlap(fftOverlap);
    // A hop of N / O samples must be at least one: an overlap above the FFT
    // size (32 with 64 or 128, 64 with 128) would never complete a frame.
    if (static_cast<std::uint32_t>(overlap) > n) {
        TraceLog::infof("DSPInfo FFTOverlap:%d above FFTSize:%u, using %u", overlap, n, n);
        overlap = static_cast<std::int32_t>(n);
    }

    // Has to come before the table builders, which read the sample rate, FFT size, overlap, bin
    // count and fade length set here.
    setScalars(rate, block, n, overlap, higherPrecision);
    TraceLog::infof("Using SampleRate: %u", sampleRateInt);
    TraceLog::infof("Using BufferSize: %d", bufferSize);
    TraceLog::infof("Using FFTSize: %u", this->fftSize);
    TraceLog::infof("Using FFTOverlap: %u", this->fftOverlap);

    tableStep512 = 512.0 / this->sampleRate;
    tableStep512Float = static_cast<float>(tableStep512);
    tableStep65536Float = static_cast<float>(65536.0 / this->sampleRate);

    buildWindows();
    buildFadeTable();
    buildBinTables();

    // The buffer size is still the full block at this point, and setBlockFrames cannot exceed
    // that, so the silent buffer is long enough for every later short block.
    silentBuffer_.assign(static_cast<std::size_t>(bufferSize), Sample(0));
    silentSpectrum_.assign(numBins, 0.0f);
    silentBuffer = silentBuffer_.data();
    silentSpectrum = silentSpectrum_.data();
}

DSPInfo::~DSPInfo() = default;

void DSPInfo::setVectorFlags(std::int32_t block) {
    // The early return leaves the vector flags as they were, whatever the processor offers.
    if (block < 4) {
        TraceLog::info("DSPInfo buffersize is less than 4, turning off vector availability");
        return;
    }
    const ProcessorFeatures features = ProcessorFeatures::current();
    hasMMX = features.mmx;
    hasSSE = features.sse;
    hasSSE2 = features.sse2;
    hasSSE3 = features.sse3;
    hasAVX = features.avx;
    // Only AVX switches the vector paths on; a processor with just the SSE levels reports them but
    // leaves this false.
    useVectors = hasAVX;
}

// Updates only the values that depend on the frames of the current block; blockSize and
// framesPerBuffer keep describing the nominal one. The lower limit of 1 keeps the inverse finite.
// At 48000 Hz, 64 frames give an inverse of 0.015625 and a duration of about 1.33 ms.
void DSPInfo::setBlockFrames(std::int32_t frames) {
    const std::int32_t n = std::clamp(frames, 1, std::max(blockSize, 1));
    bufferSize = n;
    bufferBytes = n * static_cast<std::int32_t>(sizeof(Sample));
    bufferSizeInverse = 1.0 / n;
    bufferDuration = n * samplePeriod;
}

void DSPInfo::setScalars(std::int32_t rate, std::int32_t block, std::uint32_t n, std::int32_t overlap,
                         std::int32_t precision) {
    higherPrecision = precision;
    sampleRate = static_cast<double>(rate);
    sampleRateInt = static_cast<std::uint32_t>(rate);
    samplePeriod = 1.0 / sampleRate;
    samplesPerMs = sampleRate * 0.001;
    nyquist = sampleRate * 0.5;
    nyquistFloat = static_cast<float>(nyquist);
    // setBlockFrames clamps to blockSize and multiplies by samplePeriod, so both must be set
    // before the call.
    blockSize = block;
    setBlockFrames(block);
    // Truncated to whole samples: 44100 Hz gives 264.6 and so 264. The lowest supported rate, 400
    // Hz, still gives 2, so the fade table is not empty.
    fadeLength = static_cast<std::int32_t>(sampleRate * kFadeSeconds);

    fftSize = n;
    numBins = n / 2;
    binBytes = numBins * static_cast<std::uint32_t>(sizeof(float));
    fftOverlap = static_cast<std::uint32_t>(overlap);
    // The hops that fit in one block: a block of 512 with an FFT of 1024 and overlap 8 gives 4. A
    // block of 64 with 2048 and 4 gives 0.125, which is raised to 1.
    const double frames = static_cast<double>(block) / n * overlap;
    framesPerBuffer = frames < 1.0 ? 1 : static_cast<std::int32_t>(frames);
}

// Centred on n = H. Hanning divides by H + 1, so unlike the others it never
// reaches its end value at n = 0. The cosine windows are rounded from double;
// Bartlett is computed in each precision on its own.
void DSPInfo::buildWindows() {
    const std::size_t n = fftSize;
    const std::int64_t half = static_cast<std::int64_t>(n / 2);
    const double h = static_cast<double>(half);
    const float hf = static_cast<float>(half);
    for (int w = 0; w < kWindowTypeCount; ++w) {
        floatWindowTables_[w].resize(n);
        doubleWindowTables_[w].resize(n);
    }
    // With 1024 points H is 512, so i runs from -512 to 511: the peak of 1 falls on k = 512, and
    // the matching right-hand end point is left out.
    for (std::size_t k = 0; k < n; ++k) {
        const std::int64_t i = static_cast<std::int64_t>(k) - half;
        const double di = static_cast<double>(i);
        // The position in this array is the window type, so the order must follow the type's
        // numbering. The 0.0 only holds Bartlett's place until it is overwritten after the inner
        // loop.
        const double cosine[kWindowTypeCount] = {
            1.0,
            0.0, // Bartlett below
            0.54 + 0.46 * std::cos(kPi * di / h),
            0.5 + 0.5 * std::cos(kPi * di / (h + 1.0)),
            0.42 + 0.5 * std::cos(kPi * di / h) + 0.08 * std::cos(kTwoPi * di / h),
        };
        for (int w = 0; w < kWindowTypeCount; ++w) {
            doubleWindowTables_[w][k] = cosine[w];
            floatWindowTables_[w][k] = static_cast<float>(cosine[w]);
        }
        // A straight ramp: with H = 512 it is 0 at k = 0, 0.5 at k = 256 and 1 at k = 512.
        doubleWindowTables_[BartlettWindow][k] = 1.0 - std::fabs(di) / h;
        floatWindowTables_[BartlettWindow][k] = 1.0f - std::fabs(static_cast<float>(i)) / hf;
    }
    for (int w = 0; w < kWindowTypeCount; ++w) {
        floatWindows[w] = floatWindowTables_[w].data();
        doubleWindows[w] = doubleWindowTables_[w].data();
    }
}

// A quarter sine that rises from 0 and stops just short of 1: with a length of 264, entry 132 is
// sin(pi/4), about 0.707. Code that fades with it has to supply the final 1 itself.
void DSPInfo::buildFadeTable() {
    fadeTable_.resize(static_cast<std::size_t>(fadeLength));
    for (std::int32_t k = 0; k < fadeLength; ++k)
        fadeTable_[static_cast<std::size_t>(k)] = std::sin(static_cast<double>(k) / fadeLength * kPi / 2.0);
    fadeTable = fadeTable_.data();
}

void DSPInfo::buildBinTables() {
    const double n = static_cast<double>(fftSize);
    // At least 1, because the constructor limits the overlap to the FFT size.
    const std::uint32_t hop = fftSize / fftOverlap;
    binFrequencyTable_.resize(numBins);
    binPhaseAdvanceTable_.resize(numBins);
    for (std::uint32_t k = 0; k < numBins; ++k) {
        // At 48000 Hz and 1024 points the bins lie 46.875 Hz apart, so bin 10 is 468.75 Hz. With
        // numBins at half the FFT size, the bin at the Nyquist frequency is not in the tables.
        binFrequencyTable_[k] = static_cast<float>(k * sampleRate / n);
        // The phase in radians that a bin's centre frequency gains over one hop, not wrapped to a
        // single turn: with 1024 points and overlap 4 the hop is 256, so bin 1 advances by pi/2
        // and bin 8 by 4 pi.
        binPhaseAdvanceTable_[k] = static_cast<float>(static_cast<double>(k) * hop * kTwoPi / n);
    }
    binFrequencies = binFrequencyTable_.data();
    binPhaseAdvances = binPhaseAdvanceTable_.data();
}

} // namespace kestro
