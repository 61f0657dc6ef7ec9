/*
 * These tests construct DSPInfo with chosen rates, block sizes, FFT sizes and overlaps and check
 * what the constructor makes of them. Each input is first validated or replaced, the FFT size is
 * raised to the block size, and the overlap is held to the FFT size. The scalars, fade, window and
 * bin tables are then checked against the corrected values, so the expected numbers often differ
 * from the requested ones. Log lines are compared too, because some corrections are reported and
 * others are silent. After construction, the tests change the offline flag and, through
 * setBlockFrames(), the block's frame count with the values that follow from it.
 */
#include "engine/dsp/DSPInfo.h"

#include "engine/clock/Clock.h"
#include "platform/cpu/ProcessorFeatures.h"
#include "platform/fft/FFTReal.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/ScopedFeatures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace kestro {
namespace dsp_info_test {

// Spelled out to full double precision, because the fade table is compared to within 1e-15.
constexpr double kPi = 3.141592653589793;

using test::ScopedFeatures;

// The line quotes the size that was asked for, not the one that replaces it, so tests pass the
// requested value.
std::string nativeLine(int requested) {
    return "DSPInfo buffersize:" + std::to_string(requested) + " NOT a native size";
}

const char* const kNoVectorsLine = "DSPInfo buffersize is less than 4, turning off vector availability";

TEST(DSPInfo, SampleRatesOfTheListAreKept) {
    const int rates[] = {400,   3000,  6000,  8000,  9600,   11025,  12000,  16000,  19200,  22050,  24000,
                         32000, 38400, 42336, 44056, 44100,  44144,  45937,  46080,  47952,  48000,  48048,
                         50000, 64000, 88200, 96000, 128000, 176400, 192000, 352800, 384000, 705600, 768000};
    for (int rate : rates) {
        DSPInfo info(rate, 512, 512, 2, 0, false);
        EXPECT_EQ(info.sampleRate, rate);
        EXPECT_EQ(info.sampleRateInt, static_cast<std::uint32_t>(rate));
        EXPECT_TRUE(DSPInfo::isSupportedSampleRate(rate));
    }
}

TEST(DSPInfo, OtherSampleRatesBecome44100Silently) {
    // No rate is moved to its nearest neighbour: 2000000 becomes 44100 and not 768000. The list
    // also covers zero, a negative rate and the largest int.
    for (int rate : {44101, 0, -44100, 1, 5512, 44099, 2000000, 2147483647}) {
        SCOPED_TRACE(rate);
        test::LogCapture log;
        DSPInfo info(rate, 512, 512, 2, 0, false);
        EXPECT_EQ(info.sampleRate, 44100.0);
        EXPECT_EQ(info.sampleRateInt, 44100u);
        EXPECT_FALSE(DSPInfo::isSupportedSampleRate(rate));
        // Comparing the complete log proves the silence: four summary lines and no complaint about
        // the rate.
        EXPECT_EQ(log.messages(), (std::vector<std::string>{"Using SampleRate: 44100", "Using BufferSize: 512",
                                                            "Using FFTSize: 512", "Using FFTOverlap: 2"}));
    }
}

TEST(DSPInfo, NativeBlockSizesAreKeptWithoutComplaint) {
    // Walks the 17 powers of two from 1 to 65536, each of which must be kept as it is.
    for (int block = 1; block <= 65536; block *= 2) {
        SCOPED_TRACE(block);
        test::LogCapture log;
        DSPInfo info(44100, block, 512, 2, 0, false);
        EXPECT_EQ(info.bufferSize, block);
        EXPECT_EQ(log.count(nativeLine(block)), 0u);
    }
}

// These cases fit rounding up to a power of two within 32 to 4096: 33 gives 64, 100 gives 128, 3
// gives 32. Large sizes such as 5000 or 65535 fall back to 4096, although 65536 itself would have
// been kept.
TEST(DSPInfo, OtherBlockSizesAreLoggedAndReplaced) {
    struct Case {
        int requested;
        int expected;
    };
    const Case cases[] = {
        {100, 128},  {5000, 4096}, {3, 32},      {0, 32},        {-5, 32},    {-512, 32},
        {31, 32},    {33, 64},     {4095, 4096}, {4097, 4096},   {65535, 4096}, {65537, 4096},
        {131072, 4096}, {2147483647, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        test::LogCapture log;
        DSPInfo info(44100, c.requested, 512, 2, 0, false);
        EXPECT_EQ(info.bufferSize, c.expected);
        EXPECT_EQ(log.count(nativeLine(c.requested)), 1u);
        // The replacement is logged as a plain message and not as an error.
        EXPECT_FALSE(log.containsError(nativeLine(c.requested)));
    }
}

// The flags mirror the processor one by one, but useVectors follows AVX alone: with only SSE2
// present, hasSSE2 is true and useVectors stays false.
TEST(DSPInfo, VectorFlagsCopiedFromTheProcessorForBlocksOfFourOrMore) {
    const ProcessorFeatures all{true, true, true, true, true};
    const ProcessorFeatures noAVX{true, true, true, true, false};
    const ProcessorFeatures onlySSE2{false, false, true, false, false};
    struct Case {
        ProcessorFeatures features;
        int block;
    };
    for (const Case& c : {Case{all, 4}, Case{all, 4096}, Case{noAVX, 512}, Case{onlySSE2, 64}}) {
        SCOPED_TRACE(c.block);
        // Must be in place before the DSPInfo below, whose constructor copies the processor's
        // flags.
        ScopedFeatures scoped(c.features);
        test::LogCapture log;
        DSPInfo info(48000, c.block, 512, 2, 0, false);
        EXPECT_EQ(info.hasMMX, c.features.mmx);
        EXPECT_EQ(info.hasSSE, c.features.sse);
        EXPECT_EQ(info.hasSSE2, c.features.sse2);
        EXPECT_EQ(info.hasSSE3, c.features.sse3);
        EXPECT_EQ(info.hasAVX, c.features.avx);
        EXPECT_EQ(info.useVectors, c.features.avx);
        EXPECT_FALSE(log.contains(kNoVectorsLine));
    }
}

// All features are switched on, so a false flag can come from nothing but the block size.
TEST(DSPInfo, BlocksOfOneOrTwoTurnVectorsOff) {
    ScopedFeatures scoped({true, true, true, true, true});
    // Size 3 is not listed because it does not survive: it is replaced by 32, while 1 and 2 are
    // native sizes.
    for (int block : {1, 2}) {
        SCOPED_TRACE(block);
        test::LogCapture log;
        DSPInfo info(48000, block, 1024, 4, 0, false);
        EXPECT_FALSE(info.hasMMX || info.hasSSE || info.hasSSE2 || info.hasSSE3 || info.hasAVX || info.useVectors);
        EXPECT_TRUE(log.contains(kNoVectorsLine));
        EXPECT_EQ(log.count(nativeLine(block)), 0u);
        // The FFT setting stands, and a block never holds a whole frame.
        EXPECT_EQ(info.fftSize, 1024u);
        EXPECT_EQ(info.framesPerBuffer, 1);
    }
}

TEST(DSPInfo, FFTSizesOfTheListAreKept) {
    // A block of 32 is no larger than the smallest FFT, so it does not raise any size here. For 32
    // points there are 16 bins, and at 4 bytes each binBytes is 64.
    for (int size = 32; size <= 131072; size *= 2) {
        DSPInfo info(44100, 32, size, 2, 0, false);
        EXPECT_EQ(info.fftSize, static_cast<std::uint32_t>(size));
        EXPECT_EQ(info.numBins, static_cast<std::uint32_t>(size / 2));
        EXPECT_EQ(info.binBytes, static_cast<std::uint32_t>(size / 2 * 4));
    }
}

TEST(DSPInfo, OtherFFTSizesBecome512Silently) {
    for (int size : {1000, 0, 16, 1, -512, 262144, 513}) {
        SCOPED_TRACE(size);
        test::LogCapture log;
        // The block of 256 stays below the default of 512, so the result shows the replacement and
        // not the raise to the block size.
        DSPInfo info(44100, 256, size, 2, 0, false);
        EXPECT_EQ(info.fftSize, 512u);
        // Four lines are the usual summary, so nothing was said about the replaced size.
        EXPECT_EQ(log.messages().size(), 4u);
    }
}

TEST(DSPInfo, FFTSizeIsNeverBelowTheBlockSize) {
    struct Case {
        int block;
        int fft;
        std::uint32_t n;
    };
    // Both inputs are corrected before they are compared. In the case 5000 and 1000 the block
    // becomes 4096 and the FFT size 512, which is then raised to 4096.
    const Case cases[] = {
        {2048, 512, 2048}, {1024, 512, 1024}, {512, 512, 512},     {256, 1024, 1024},
        {65536, 32, 65536}, {5000, 1000, 4096}, {64, 131072, 131072}, {1, 32, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        DSPInfo info(44100, c.block, c.fft, 2, 0, false);
        EXPECT_EQ(info.fftSize, c.n);
        EXPECT_GE(info.fftSize, static_cast<std::uint32_t>(info.bufferSize));
        EXPECT_EQ(info.numBins, c.n / 2);
    }
}

TEST(DSPInfo, OverlapValidation) {
    // With 512 points even an overlap of 128 is below the FFT size, so it is not cut back here.
    for (int overlap = 1; overlap <= 128; overlap *= 2)
        EXPECT_EQ(DSPInfo(44100, 512, 512, overlap, 0, false).fftOverlap, static_cast<std::uint32_t>(overlap));
    // Values that are not powers of two, or lie outside 1 to 128, become 2 and not the nearest
    // valid overlap.
    for (int overlap : {3, 256, 0, -2, 6, 129})
        EXPECT_EQ(DSPInfo(44100, 512, 512, overlap, 0, false).fftOverlap, 2u) << overlap;
}

// The count is block times overlap divided by the final FFT size, and at least 1. For 1024, 4096
// and 8 that is 2; for 256, 1024 and 2 it would be one half and becomes 1. For 2048, 512 and 2 the
// FFT size is first raised to 2048, which gives 2.
TEST(DSPInfo, FramesPerBuffer) {
    struct Case {
        int block, fft, overlap, frames;
    };
    const Case cases[] = {
        {512, 512, 4, 4},     {256, 1024, 2, 1},  {2048, 512, 2, 2},   {2048, 512, 8, 8},
        {1024, 4096, 8, 2},   {32, 131072, 128, 1}, {65536, 32, 128, 128}, {1, 512, 1, 1},
        {512, 1024, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.block << "/" << c.fft << "/" << c.overlap);
        EXPECT_EQ(DSPInfo(44100, c.block, c.fft, c.overlap, 0, false).framesPerBuffer, c.frames);
    }
}

// Rates and blocks are taken from both ends of their ranges and from the middle. Durations are in
// seconds: 512 frames at 48000 last about 0.0107.
TEST(DSPInfo, DerivedScalars) {
    for (int rate : {400, 44100, 48000, 768000}) {
        for (int block : {1, 512, 65536}) {
            SCOPED_TRACE(::testing::Message() << rate << "/" << block);
            DSPInfo info(rate, block, 512, 2, 7, false);
            // Multiplying back to 1 checks the stored reciprocal; the comparison allows a few
            // units of rounding.
            EXPECT_DOUBLE_EQ(info.samplePeriod * rate, 1.0);
            EXPECT_DOUBLE_EQ(info.samplesPerMs, rate / 1000.0);
            EXPECT_DOUBLE_EQ(info.nyquist, rate / 2.0);
            // The float copies must equal the double result rounded once, so they are compared
            // exactly.
            EXPECT_EQ(info.nyquistFloat, static_cast<float>(rate / 2.0));
            EXPECT_EQ(info.blockSize, block);
            EXPECT_EQ(info.bufferSize, block);
            EXPECT_EQ(info.bufferBytes, block * static_cast<int>(sizeof(Sample)));
            EXPECT_DOUBLE_EQ(info.bufferSizeInverse * block, 1.0);
            EXPECT_DOUBLE_EQ(info.bufferDuration, static_cast<double>(block) / rate);
            EXPECT_DOUBLE_EQ(info.tableStep512, 512.0 / rate);
            EXPECT_EQ(info.tableStep512Float, static_cast<float>(512.0 / rate));
            EXPECT_EQ(info.tableStep65536Float, static_cast<float>(65536.0 / rate));
            EXPECT_EQ(info.higherPrecision, 7);
            EXPECT_EQ(info.offline.load(), 0);
        }
    }
    // The value is passed through unchecked, negative ones included.
    EXPECT_EQ(DSPInfo(44100, 512, 512, 2, -3, false).higherPrecision, -3);
    // The sample type is chosen at build time, which is why the byte sizes above use
    // sizeof(Sample).
    EXPECT_EQ(sizeof(Sample), VORBEL_DOUBLE_SAMPLES ? 8u : 4u);
}

TEST(DSPInfo, OfflineFlagIsTheOnlyFieldThatChanges) {
    DSPInfo info(48000, 256, 512, 2, 0, false);
    // The flag starts at 0 and can be switched in both directions on a finished object.
    info.offline = 1;
    EXPECT_EQ(info.offline.load(), 1);
    info.offline = 0;
    EXPECT_EQ(info.offline.load(), 0);
}

// setBlockFrames() holds the request between 1 and blockSize: 0 and -5 become 1, and 4096 becomes
// 256. The byte count, the inverse and the duration are then derived from the held value, so none
// of them divides by zero.
TEST(DSPInfo, AShortBlockSetsTheFramesAndWhatFollowsAndKeepsTheRest) {
    DSPInfo info(48000, 256, 1024, 2, 0, false);
    struct Case {
        int asked, frames;
    };
    for (const Case c : {Case{100, 100}, Case{1, 1}, Case{255, 255}, Case{0, 1}, Case{-5, 1}, Case{4096, 256}}) {
        SCOPED_TRACE(c.asked);
        info.setBlockFrames(c.asked);
        EXPECT_EQ(info.bufferSize, c.frames);
        EXPECT_EQ(info.bufferBytes, c.frames * static_cast<int>(sizeof(Sample)));
        EXPECT_DOUBLE_EQ(info.bufferSizeInverse * c.frames, 1.0);
        EXPECT_DOUBLE_EQ(info.bufferDuration, c.frames / 48000.0);
        // The buffers, the spectral sizes and the block itself stay.
        EXPECT_EQ(info.blockSize, 256);
        EXPECT_EQ(info.fftSize, 1024u);
        // One frame from the full block, since 256 times 2 over 1024 is below 1; the shorter block
        // does not recompute it.
        EXPECT_EQ(info.framesPerBuffer, 1);
        EXPECT_EQ(info.fadeLength, 288);
    }
    // Passing blockSize brings the full block back. It works because blockSize itself was never
    // changed by the shorter ones.
    info.setBlockFrames(info.blockSize);
    EXPECT_EQ(info.bufferSize, 256);
    EXPECT_DOUBLE_EQ(info.bufferSizeInverse, 1.0 / 256);
    EXPECT_DOUBLE_EQ(info.bufferDuration, 256 / 48000.0);
}

// The length is the rate times 0.006 with the fraction dropped: 44100 gives 264.6 and so 264, 400
// gives 2.4 and so 2. The unlisted 44101 is replaced by 44100 before the length is worked out,
// hence 264 again.
TEST(DSPInfo, FadeLengthIsSixMillisecondsTruncated) {
    struct Case {
        int rate, length;
    };
    const Case cases[] = {
        {44100, 264}, {48000, 288}, {88200, 529},   {400, 2},       {96000, 576},
        {11025, 66},  {45937, 275}, {192000, 1152}, {768000, 4608}, {44101, 264},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DSPInfo(c.rate, 512, 512, 2, 0, false).fadeLength, c.length) << c.rate;
}

TEST(DSPInfo, FadeTableIsAQuarterSineFromZero) {
    for (int rate : {400, 44100, 48000, 768000}) {
        SCOPED_TRACE(rate);
        DSPInfo info(rate, 512, 512, 2, 0, false);
        const int length = info.fadeLength;
        // Guards the accesses below: the first and last entries are read, and a rising table needs
        // two of them.
        ASSERT_GE(length, 2);
        EXPECT_EQ(info.fadeTable[0], 0.0);
        for (int k = 0; k < length; ++k)
            ASSERT_NEAR(info.fadeTable[k], std::sin(kPi / 2 * k / length), 1e-15) << k;
        for (int k = 1; k < length; ++k)
            ASSERT_GT(info.fadeTable[k], info.fadeTable[k - 1]) << k;
        // The table ends one step short of the peak. Entry k is the sine of a quarter turn times k
        // over length, so 1.0 would fall at k equal to length, just past the end.
        EXPECT_LT(info.fadeTable[length - 1], 1.0);
    }
    DSPInfo at48k(48000, 512, 512, 2, 0, false);
    // Entry 144 of 288 lies at 45 degrees, and the last one, 287, is the cosine of a single step.
    EXPECT_NEAR(at48k.fadeTable[144], std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(at48k.fadeTable[287], std::cos(kPi / 2 / 288), 1e-15);
}

// The classic forms of the windows, written independently of the centred
// ones the context uses: w over n = 0 .. N-1.
double closedForm(int type, int n, int size) {
    // One full turn over the window, so n equal to size would meet n equal to 0 again and is not
    // part of the table.
    const double x = 2 * kPi * n / size;
    switch (type) {
    case RectangularWindow: return 1.0;
    // A triangle with its peak in the middle: for 512 points, n = 256 gives 1 and n = 384 gives
    // 0.5.
    case BartlettWindow: return n <= size / 2 ? 2.0 * n / size : 2.0 - 2.0 * n / size;
    case HammingWindow: return 0.54 - 0.46 * std::cos(x);
    case HanningWindow: {
        // No classic form: its divisor is H + 1.
        const double h = size / 2;
        // Centred on h, so the cosine reaches 1 at n equal to h. The larger divisor keeps the
        // argument short of half a turn at n = 0, which leaves a small positive edge value.
        return 0.5 + 0.5 * std::cos(kPi * (n - h) / (h + 1));
    }
    case BlackmanWindow: return 0.42 - 0.5 * std::cos(x) + 0.08 * std::cos(2 * x);
    }
    // Reached just for a type without a case above.
    return 0.0;
}

TEST(DSPInfo, WindowTablesFollowTheirClosedForms) {
    for (int size : {32, 512, 4096}) {
        DSPInfo info(44100, 32, size, 2, 0, false);
        // Stops the test if the size was changed, since the loops below index the tables up to the
        // requested size.
        ASSERT_EQ(info.fftSize, static_cast<std::uint32_t>(size));
        for (int type = 0; type < kWindowTypeCount; ++type) {
            SCOPED_TRACE(::testing::Message() << "size " << size << " window " << type);
            for (int n = 0; n < size; ++n) {
                const double expected = closedForm(type, n, size);
                // The two forms round differently, so the double tables get a tolerance of a few
                // units in the last place.
                ASSERT_NEAR(info.doubleWindows[type][n], expected, 2e-15) << n;
                ASSERT_NEAR(info.floatWindows[type][n], expected, 1e-7) << n;
                // For the other windows the float table must be the double table rounded. The
                // Bartlett floats are held to the 1e-7 tolerance alone.
                if (type != BartlettWindow) {
                    ASSERT_EQ(info.floatWindows[type][n], static_cast<float>(info.doubleWindows[type][n])) << n;
                }
            }
        }
    }
}

TEST(DSPInfo, WindowEdgeValuesFor512) {
    DSPInfo info(44100, 512, 512, 2, 0, false);
    EXPECT_EQ(info.doubleWindows[RectangularWindow][0], 1.0);
    EXPECT_EQ(info.doubleWindows[BartlettWindow][0], 0.0);
    EXPECT_EQ(info.floatWindows[BartlettWindow][0], 0.0f);
    EXPECT_NEAR(info.doubleWindows[HammingWindow][0], 0.08, 1e-15);
    EXPECT_NEAR(info.doubleWindows[BlackmanWindow][0], 0.0, 1e-15);
    // Divides by H + 1 and so stays above zero.
    EXPECT_NEAR(info.doubleWindows[HanningWindow][0], 0.0000374, 1e-7);
    EXPECT_GT(info.doubleWindows[HanningWindow][0], 0.0);
    for (int type = 0; type < kWindowTypeCount; ++type) {
        // Index 256 is the centre of 512 points, where each window peaks at 1.
        EXPECT_NEAR(info.doubleWindows[type][256], 1.0, 1e-15) << type;
        EXPECT_EQ(info.floatWindows[type][256], 1.0f) << type;
    }
}

TEST(DSPInfo, BinTables) {
    DSPInfo info(48000, 512, 1024, 4, 0, false);
    for (std::uint32_t k = 0; k < info.numBins; ++k) {
        // Bins are spaced by the rate over the FFT size: 48000 over 1024 puts bin 1 at 46.875 Hz.
        ASSERT_EQ(info.binFrequencies[k], static_cast<float>(k * 48000.0 / 1024)) << k;
        // Hop 256 of 1024: a quarter turn per bin.
        ASSERT_EQ(info.binPhaseAdvances[k], static_cast<float>(k * kPi / 2)) << k;
    }
    // Overlap 2 means a hop of half the window, so the phase advances by half a turn per bin.
    DSPInfo half(44100, 512, 512, 2, 0, false);
    for (std::uint32_t k = 0; k < half.numBins; ++k)
        ASSERT_EQ(half.binPhaseAdvances[k], static_cast<float>(k * kPi)) << k;
    EXPECT_EQ(half.binFrequencies[1], static_cast<float>(44100.0 / 512));
    // An overlap above the FFT size is held to it: a hop of one sample.
    DSPInfo oneHop(44100, 32, 32, 64, 0, false);
    for (std::uint32_t k = 0; k < oneHop.numBins; ++k)
        ASSERT_EQ(oneHop.binPhaseAdvances[k], static_cast<float>(k * 2 * kPi / 32)) << k;
}

// The hop N / O must be at least one sample, or no frame ever completes;
// frames per block follow the held overlap.
TEST(DSPInfo, OverlapHeldToTheFFTSize) {
    struct Case {
        int block, fft, overlap;
        unsigned heldOverlap;
        int frames;
    };
    // An overlap of 128 is valid in itself but exceeds these FFT sizes. With block 16 and 32
    // points it is cut to 32, which gives 16 frames. The last two cases have an overlap equal to
    // the FFT size and stay untouched.
    const Case cases[] = {
        {32, 32, 64, 32, 32}, {32, 32, 128, 32, 32}, {64, 64, 128, 64, 64}, {16, 32, 128, 32, 16},
        {32, 64, 64, 64, 32}, {32, 32, 32, 32, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.block << "/" << c.fft << "/" << c.overlap);
        test::LogCapture log;
        DSPInfo info(44100, c.block, c.fft, c.overlap, 0, false);
        EXPECT_EQ(info.fftOverlap, c.heldOverlap);
        EXPECT_EQ(info.framesPerBuffer, c.frames);
        EXPECT_GE(info.fftSize / info.fftOverlap, 1u);
        // A cut overlap is reported once. One that fits must not be reported at all.
        const bool held = static_cast<unsigned>(c.overlap) != c.heldOverlap;
        const auto& lines = log.messages();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.find("above FFTSize") != std::string::npos; }),
                  held ? 1 : 0);
    }
}

// The buffer is checked over the block and the spectrum over the bins. With block 65536 the FFT
// size is raised from 4096, so 32768 bins must be zero.
TEST(DSPInfo, SilentBlockAndSpectrumAreZero) {
    for (int block : {1, 256, 65536}) {
        DSPInfo info(44100, block, 4096, 2, 0, false);
        for (int i = 0; i < info.bufferSize; ++i)
            ASSERT_EQ(info.silentBuffer[i], Sample(0)) << i;
        for (std::uint32_t k = 0; k < info.numBins; ++k)
            ASSERT_EQ(info.silentSpectrum[k], 0.0f) << k;
    }
}

TEST(DSPInfo, OwnFFTAndClockOnlyWhenAskedFor) {
    DSPInfo shared(44100, 512, 512, 2, 0, false);
    EXPECT_EQ(shared.fftReal, nullptr);
    EXPECT_EQ(shared.clock, nullptr);

    // Block 2048 raises the requested 512 points, so this also shows that the FFT object is built
    // with the final size and not the requested one.
    DSPInfo own(96000, 2048, 512, 2, 0, true);
    ASSERT_NE(own.fftReal, nullptr);
    ASSERT_NE(own.clock, nullptr);
    EXPECT_TRUE(own.fftReal->isValid());
    EXPECT_EQ(own.fftReal->length(), own.fftSize);
    EXPECT_EQ(own.fftReal->length(), 2048u);
    // A clock of its own starts with no listeners attached.
    EXPECT_EQ(own.clock->preListenerCount(), 0u);

    // A one-sample context can own them too.
    DSPInfo oneSample(44100, 1, 512, 2, 0, true);
    ASSERT_NE(oneSample.fftReal, nullptr);
    EXPECT_EQ(oneSample.fftReal->length(), 512u);
}

TEST(DSPInfo, LogLinesInOrder) {
    test::LogCapture log;
    // The complaint about 100 comes before the summary, and the summary then shows the
    // replacement, 128.
    DSPInfo info(48000, 100, 1024, 4, 0, false);
    EXPECT_EQ(log.messages(), (std::vector<std::string>{nativeLine(100), "Using SampleRate: 48000",
                                                        "Using BufferSize: 128", "Using FFTSize: 1024",
                                                        "Using FFTOverlap: 4"}));
    test::LogCapture small;
    // Three corrections meet here: FFT size 0 becomes 512 and overlap 3 becomes 2, both silently,
    // while block 1 is native and brings the vector line instead of a size complaint.
    DSPInfo one(400, 1, 0, 3, 0, false);
    EXPECT_EQ(small.messages(), (std::vector<std::string>{kNoVectorsLine, "Using SampleRate: 400",
                                                          "Using BufferSize: 1", "Using FFTSize: 512",
                                                          "Using FFTOverlap: 2"}));
}

} // namespace dsp_info_test
} // namespace kestro
