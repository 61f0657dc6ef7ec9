#pragma once

#include "engine/core/Sample.h"
#include "engine/dsp/WindowType.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace kestro {

class Clock;
class FFTReal;

// The audio context every module reads: sample rate, block size, FFT
// settings and everything derived from them, computed once so that the
// render path never divides by the rate, evaluates a window or fade curve, or
// allocates.
//
// Built and deleted by its owner on the GUI thread while processing is held
// off; never changed in place apart from `offline` and the frames of one
// short block (setBlockFrames). A change of rate, block size or FFT settings
// replaces the whole context. The render thread reads the fields directly,
// without a lock. All fields are read-only for everyone but the owner.
//
// `bufferSize` and what follows from it (`bufferBytes`, `bufferDuration`,
// `bufferSizeInverse`) are the frames of the block being processed: the
// render thread may set them below `blockSize` for one block, under the
// graph lock, so that every module processes that many frames. Buffers stay
// `blockSize` long. Code off the render thread reads `blockSize`, which
// never changes.
class DSPInfo {
public:
    static constexpr std::int32_t kDefaultSampleRate = 44100;
    static constexpr std::int32_t kMaxNativeBlock = 65536;
    static constexpr std::int32_t kMinReplacedBlock = 32;
    static constexpr std::int32_t kMaxReplacedBlock = 4096;
    static constexpr std::int32_t kDefaultFFTSize = 512;
    static constexpr std::int32_t kMinFFTSize = 32;
    static constexpr std::int32_t kMaxFFTSize = 131072;
    static constexpr std::int32_t kDefaultOverlap = 2;
    static constexpr std::int32_t kMaxOverlap = 128;

    // GUI thread. Unsupported values are replaced: a rate outside the list
    // by 44100 and an FFT size outside 32..131072 (powers of two) by 512,
    // silently; a block size that is not a power of two from 1 to 65536 by 32,
    // 4096 or the next power of two, with a log line; an overlap outside
    // 1..128 (powers of two) by 2, and one above the FFT size by the FFT
    // size (a hop of at least one sample), with a log line. With makeFFTAndClock the context creates
    // and owns a real FFT of fftSize points and a block clock; otherwise both
    // stay null and the owner provides its own.
    DSPInfo(std::int32_t sampleRate, std::int32_t blockSize, std::int32_t fftSize,
            std::int32_t fftOverlap, std::int32_t higherPrecision, bool makeFFTAndClock);
    virtual ~DSPInfo();

    DSPInfo(const DSPInfo&) = delete;
    DSPInfo& operator=(const DSPInfo&) = delete;

    static bool isSupportedSampleRate(std::int32_t rate);

    // Render thread, graph lock held: the next blocks have `frames` frames,
    // clamped to 1..blockSize; setBlockFrames(blockSize) restores the whole
    // block. Never allocates.
    void setBlockFrames(std::int32_t frames);

    double sampleRate = 0;             // Hz
    std::uint32_t sampleRateInt = 0;   // Hz
    double samplePeriod = 0;           // seconds per sample
    double samplesPerMs = 0;
    std::int32_t blockSize = 0;        // sample frames per block, for the context's life
    std::int32_t bufferSize = 0;       // sample frames of this block (render thread)
    std::int32_t bufferBytes = 0;      // bytes of one block of Sample
    double bufferDuration = 0;         // seconds per block
    double bufferSizeInverse = 0;
    // Render thread: a rate adapter's inside runs none of its samples in
    // this outer block (a short host block at a lower rate), from the
    // adapter's pre-block tick to the block's end; bufferSize still shows at
    // least 1. Sources inside publish nothing new then, so that their time
    // counts only the samples that ran.
    bool runsNoFrames = false;
    double nyquist = 0;                // Hz
    float nyquistFloat = 0;
    std::int32_t fadeLength = 0;       // samples of the 6 ms fade
    std::uint32_t fftSize = 0;         // N, never below bufferSize
    std::uint32_t numBins = 0;         // N / 2
    std::uint32_t binBytes = 0;        // bytes of one spectrum of floats
    std::uint32_t fftOverlap = 0;
    std::int32_t framesPerBuffer = 0;  // spectral frames per block, at least 1
    std::int32_t higherPrecision = 0;  // stored as given
    // 1 while the instance renders offline. Written by the owner on the GUI
    // thread during the context's life, read anywhere.
    std::atomic<std::int32_t> offline{0};

    const float* binFrequencies = nullptr;    // numBins: centre of each bin, Hz
    const float* binPhaseAdvances = nullptr;  // numBins: expected advance over one hop, radians
    const float* floatWindows[kWindowTypeCount] = {};   // fftSize each, by WindowType
    const double* doubleWindows[kWindowTypeCount] = {}; // fftSize each, by WindowType
    const double* fadeTable = nullptr;        // fadeLength: quarter-sine fade-in from 0

    float tableStep512Float = 0;    // 512 / sampleRate
    double tableStep512 = 0;        // 512 / sampleRate
    float tableStep65536Float = 0;  // 65536 / sampleRate

    // Processor capabilities; all false for blocks below 4 frames.
    bool hasMMX = false;
    bool hasSSE = false;
    bool hasSSE2 = false;
    bool hasSSE3 = false;
    bool hasAVX = false;
    // 4-wide double code may run (still only on counts that are multiples of 4).
    bool useVectors = false;

    // Shared zeros that stand for unconnected inputs; never written.
    Sample* silentBuffer = nullptr;   // bufferSize samples
    float* silentSpectrum = nullptr;  // numBins floats

    FFTReal* fftReal = nullptr;  // owned, or null when the owner provides one
    Clock* clock = nullptr;      // owned, or null when the owner provides one

private:
    void setVectorFlags(std::int32_t block);
    void setScalars(std::int32_t rate, std::int32_t block, std::uint32_t n, std::int32_t overlap,
                    std::int32_t precision);
    void buildWindows();
    void buildFadeTable();
    void buildBinTables();

    std::vector<float> binFrequencyTable_;
    std::vector<float> binPhaseAdvanceTable_;
    std::vector<float> floatWindowTables_[kWindowTypeCount];
    std::vector<double> doubleWindowTables_[kWindowTypeCount];
    std::vector<double> fadeTable_;
    std::vector<Sample> silentBuffer_;
    std::vector<float> silentSpectrum_;
    std::unique_ptr<FFTReal> ownFFT_;
    std::unique_ptr<Clock> ownClock_;
};

} // namespace kestro
