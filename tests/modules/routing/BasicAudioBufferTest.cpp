/*
 * Checks a sample buffer that records its audio input at one position signal and plays it back at
 * another, both gated, with a clear input that acts at once or at the idle tick. Most tests fill
 * the buffer through recordRamp, disturb it with a further stretch, then read it back and compare
 * sample by sample. Buffer contents and the harness's running time carry over from one stretch to
 * the next. A size set before the harness is built is in use from the start; one changed later is
 * applied by onNonGuiIdle, so the tests call that before checking sampleCount.
 */
#include "modules/routing/BasicAudioBuffer.h"

#include "engine/parameters/Parameter.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/ModuleTestTools.h"
#include "tests/modules/routing/RefusedBufferSize.h"
#include "tests/modules/routing/SampleTolerance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kestro {
namespace basic_audio_buffer_test {

using test::changeParameter;
using test::ModuleHarness;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Runs the module for n more samples with fresh signals, where inputs[k] feeds input k and must
// hold at least n values. As used here the order is audio, play position, play gate, record gate,
// record position, clear. The returned outputs start at index 0 for the first sample of this
// stretch, whatever ran before.
test::HarnessOutputs stretch(ModuleHarness& h, std::size_t n, const std::vector<std::vector<double>>& inputs) {
    const std::size_t from = h.time();
    for (std::uint32_t k = 0; k < inputs.size(); ++k) {
        // Input signals are indexed by the harness's absolute time, so the stretch sits behind a
        // pad of zeros. A second stretch starting at time 48 puts inputs[k][0] at signal[48];
        // without the pad its values would fall on times already rendered.
        std::vector<double> signal(from + n, 0.0);
        for (std::size_t i = 0; i < n; ++i)
            signal[from + i] = inputs[k][i];
        h.setInput(k, signal);
    }
    return h.runBlocks(n);
}

std::vector<double> filled(std::size_t n, double v) { return std::vector<double>(n, v); }
std::vector<double> ramp(std::size_t n, double from, double step = 1.0) {
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = from + step * static_cast<double>(i);
    return v;
}

// A buffer of N = 48 (1 ms at 48 kHz) holding sample k = k + 1.
void recordRamp(ModuleHarness& h) {
    // Audio starts at 1 and the record position at 0, both rising by 1 per sample with the record
    // gate open, so position 47 receives 48. No stored value is 0, which lets the tests tell
    // silence from recorded sound.
    stretch(h, 48, {ramp(48, 1.0), filled(48, 0), filled(48, 0), filled(48, 1), ramp(48, 0.0), filled(48, 0)});
}

TEST(BasicAudioBufferTest, TypePortsAndSize) {
    BasicAudioBuffer m;
    ModuleHarness h(m, 16, 44100);
    EXPECT_EQ(m.getTypeId(), "com.kestro.BasicAudioBuffer");
    EXPECT_FALSE(m.hasCapabilities(CapRandomize));
    EXPECT_EQ(m.getChannels(DirectionInput)[1].name, "Play Position [0, # of samples-1]");
    EXPECT_EQ(m.getChannels(DirectionOutput)[1].name, "Number of samples in buffer");
    EXPECT_EQ(m.getParameter(1)->getName(), "Interpolation");
    // The default size comes to 5 s: 5 * 44100 = 220500 samples.
    EXPECT_EQ(m.sampleCount(), 220500u);
    const auto out = h.runBlocks(16);
    EXPECT_EQ(out.samples[1][7], 220500.0);
    changeParameter(m, BasicAudioBuffer::SizeMsId, 360000.0);
    // The running module takes the new size at this tick; 360 s * 44100 gives the 15876000 samples
    // expected below.
    m.onNonGuiIdle();
    EXPECT_EQ(m.sampleCount(), 15876000u);
}

// Reads at positions through the modes; the guard samples continue with
// the beginning; positions outside, NaN and gates other than 1 do nothing.
TEST(BasicAudioBufferTest, PlaysThroughTheModes) {
    struct Case {
        int mode;
        double position;
        double gate;
        double expected;
    };
    // With sample k = k + 1, linear mode 2 at 1.5 gives (2 + 3) / 2 = 2.5, and at 47.5 it blends
    // the last sample with the first: (48 + 1) / 2 = 24.5. Mode 1 rounds, so 2.5 reads sample 3,
    // and mode 0 truncates, so 3.9 reads sample 3 as well. Near the start mode 4 at 0 expects
    // sample 1 and mode 5 at 0.3 expects sample 2. A gate of 0.999 is silent, whereas a NaN gate
    // plays like 1.
    const Case cases[] = {
        {2, 1.5, 1.0, 2.5},    {2, 47.5, 1.0, 24.5}, {1, 2.5, 1.0, 4.0},  {1, 2.4, 1.0, 3.0},
        {0, 3.9, 1.0, 4.0},    {5, 0.3, 1.0, 3.0},   {4, 0.0, 1.0, 2.0},  {2, -0.5, 1.0, 0.0},
        {2, 48.0, 1.0, 0.0},   {2, kNaN, 1.0, 0.0},  {2, 1.5, 0.999, 0.0}, {2, 1.5, kNaN, 2.5},
        {4, 10.25, 1.0, 11.25}, {3, 10.25, 1.0, 11.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " at " << c.position);
        BasicAudioBuffer m;
        changeParameter(m, BasicAudioBuffer::SizeMsId, 1.0);
        changeParameter(m, BasicAudioBuffer::InterpolationId, c.mode);
        ModuleHarness h(m, 16, 48000);
        ASSERT_EQ(m.sampleCount(), 48u);
        recordRamp(h);
        const auto out =
            stretch(h, 16, {filled(16, 0), filled(16, c.position), filled(16, c.gate), filled(16, 0), filled(16, 0),
                            filled(16, 0)});
        // Position and gate are constant over the block, so sample 3 stands for all of them.
        EXPECT_NEAR(out.samples[0][3], c.expected, test::kSampleTolerance);
    }
}

TEST(BasicAudioBufferTest, RecordPositions) {
    struct Case {
        double position;
        double gate;
        int changedSample;  // -1: none
    };
    // Record positions are truncated towards zero, so -0.5 still writes sample 0 although the same
    // value is refused for playing; -1.0 and 48.0 are the first whole positions outside on either
    // side. 3e12 does not fit a 32-bit integer, so the range has to be checked before any
    // narrowing.
    const Case cases[] = {{-0.5, 1.0, 0}, {5.9, 1.0, 5}, {-1.0, 1.0, -1}, {48.0, 1.0, -1}, {kNaN, 1.0, -1},
                          {3e12, 1.0, -1}, {5.0, 0.999, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        BasicAudioBuffer m;
        changeParameter(m, BasicAudioBuffer::SizeMsId, 1.0);
        changeParameter(m, BasicAudioBuffer::InterpolationId, 0);
        ModuleHarness h(m, 16, 48000);
        recordRamp(h);
        // -7 does not occur in the ramp of 1 to 48, so a write to a wrong position shows up in the
        // read below.
        stretch(h, 16, {filled(16, -7.0), filled(16, 0), filled(16, 0), filled(16, c.gate), filled(16, c.position),
                        filled(16, 0)});
        const auto out = stretch(h, 48, {filled(48, 0), ramp(48, 0.0), filled(48, 1), filled(48, 0), filled(48, 0),
                                         filled(48, 0)});
        for (int k = 0; k < 48; ++k)
            ASSERT_EQ(out.samples[0][static_cast<std::size_t>(k)], k == c.changedSample ? -7.0 : k + 1.0) << k;
    }
}

TEST(BasicAudioBufferTest, Clearing) {
    // Deferred: silent from the trigger's next sample until the idle tick.
    {
        BasicAudioBuffer m;
        changeParameter(m, BasicAudioBuffer::SizeMsId, 1.0);
        changeParameter(m, BasicAudioBuffer::InterpolationId, 0);
        ModuleHarness h(m, 16, 48000);
        recordRamp(h);
        std::vector<double> trigger(32, 0.0);
        // The trigger is high for one sample only. Sample 10 itself still plays position 4, which
        // holds 5, and the silence from sample 11 has to last although the input is back at 0.
        trigger[10] = 1.0;
        auto out = stretch(h, 32, {filled(32, 0), filled(32, 4.0), filled(32, 1), filled(32, 0), filled(32, 0), trigger});
        EXPECT_EQ(out.samples[0][10], 5.0);
        EXPECT_EQ(out.samples[0][11], 0.0);
        EXPECT_EQ(out.samples[0][31], 0.0);
        m.onNonGuiIdle();
        // The tick has ended the silence, so a 0 here has to come from emptied memory; position 4
        // would otherwise play its 5 again.
        out = stretch(h, 16, {filled(16, 0), filled(16, 4.0), filled(16, 1), filled(16, 0), filled(16, 0), filled(16, 0)});
        EXPECT_EQ(out.samples[0][0], 0.0);
    }
    // A clear empties the whole allocation: a later larger size brings
    // nothing cleared back.
    {
        BasicAudioBuffer m;
        changeParameter(m, BasicAudioBuffer::InterpolationId, 0);
        changeParameter(m, BasicAudioBuffer::ImmediateClearId, 1);
        changeParameter(m, BasicAudioBuffer::SizeMsId, 2.0);
        ModuleHarness h(m, 16, 48000);
        stretch(h, 96, {ramp(96, 1.0), filled(96, 0), filled(96, 0), filled(96, 1), ramp(96, 0.0), filled(96, 0)});
        // Samples 48 to 95, holding 49 to 96, now lie beyond the size in use but stay in the
        // allocation. A clear limited to the 48 samples in use would let them reappear once the
        // size is back at 2 ms.
        changeParameter(m, BasicAudioBuffer::SizeMsId, 1.0);
        m.onNonGuiIdle();
        EXPECT_EQ(m.sampleCount(), 48u);
        std::vector<double> trigger(16, 0.0);
        trigger[0] = 1.0;
        stretch(h, 16, {filled(16, 0), filled(16, 0), filled(16, 0), filled(16, 0), filled(16, 0), trigger});
        changeParameter(m, BasicAudioBuffer::SizeMsId, 2.0);
        m.onNonGuiIdle();
        EXPECT_EQ(m.sampleCount(), 96u);
        const auto out = stretch(h, 96, {filled(96, 0), ramp(96, 0.0), filled(96, 1), filled(96, 0), filled(96, 0),
                                         filled(96, 0)});
        for (double v : out.samples[0])
            ASSERT_EQ(v, 0.0);
    }
}

// An immediate clear held high over a block empties the buffer at every
// sample where it is high, so a sample recorded under it is gone again by
// the next high sample: position 3 recorded with 9 at sample 5 of a block.
TEST(BasicAudioBufferTest, AClearHeldHighClearsWhatIsRecordedUnderIt) {
    const struct {
        const char* label;
        int clearFrom, clearTo;  // high at these samples of the 16
        double kept;
    } cases[] = {
        {"held over the whole block", 0, 15, 0.0},
        {"high before the sample only", 0, 4, 9.0},
        {"high from the sample on", 5, 15, 0.0},
        {"high after the sample only", 6, 15, 0.0},
        {"high before and again after", 0, 4, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        BasicAudioBuffer m;
        changeParameter(m, BasicAudioBuffer::SizeMsId, 1.0);
        changeParameter(m, BasicAudioBuffer::InterpolationId, 0);
        changeParameter(m, BasicAudioBuffer::ImmediateClearId, 1);
        ModuleHarness h(m, 16, 48000);
        recordRamp(h);
        // The record position rests at -1, outside the buffer, and the record gate at 0, so sample
        // 5 makes the only write of the block.
        std::vector<double> clear(16, 0.0), record(16, 0.0), at(16, -1.0), audio(16, 0.0);
        for (int k = c.clearFrom; k <= c.clearTo; ++k)
            clear[static_cast<std::size_t>(k)] = 1.0;
        // The label takes part in the logic: it adds a second pulse at sample 9, after the write
        // at sample 5. Renaming the case drops that pulse, and the recorded 9 would then survive
        // against the expected 0.
        if (std::string(c.label) == "high before and again after")
            clear[9] = 1.0;
        record[5] = 1.0;
        at[5] = 3.0;
        audio[5] = 9.0;
        stretch(h, 16, {audio, filled(16, 0), filled(16, 0), record, at, clear});
        const auto out = stretch(h, 16, {filled(16, 0), ramp(16, 0.0), filled(16, 1), filled(16, 0), filled(16, -1),
                                         filled(16, 0)});
        // Each case has at least one high clear sample, which wipes the ramp recorded before, so
        // every position but 3 must read 0.
        for (int k = 0; k < 16; ++k)
            ASSERT_EQ(out.samples[0][static_cast<std::size_t>(k)], k == 3 ? c.kept : 0.0) << k;
    }
}

// A size changed within the allocation moves the guard to the new end: a
// read past the last sample continues with the first ones, not with what
// was recorded beyond the end. 2 ms at 48 kHz hold sample k = k + 1; then
// 1 ms (N = 48), or 1 ms with sample 0 recorded as -5 and back to 2 ms.
TEST(BasicAudioBufferTest, TheGuardFollowsASizeChange) {
    // Each expected value differs from what a stale guard would give. Reduced to 48 samples,
    // position 47.5 would blend 48 with the 49 recorded beyond the end and give 48.5 instead of
    // 24.5. After growing back, a guard kept from the first recording would still hold 1 and give
    // 48.5 at 95.5 instead of 45.5.
    const struct {
        const char* label;
        bool growBack;
        int mode;
        double position;
        double expected;
    } cases[] = {
        {"reduced, linear", false, 2, 47.5, (48.0 + 1.0) / 2},
        {"reduced, rounding", false, 1, 47.5, 1.0},
        {"raised back, linear", true, 2, 95.5, (96.0 - 5.0) / 2},
        {"raised back, rounding", true, 1, 95.5, -5.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        BasicAudioBuffer m;
        changeParameter(m, BasicAudioBuffer::SizeMsId, 2.0);
        changeParameter(m, BasicAudioBuffer::InterpolationId, c.mode);
        ModuleHarness h(m, 16, 48000);
        stretch(h, 96, {ramp(96, 1.0), filled(96, 0), filled(96, 0), filled(96, 1), ramp(96, 0.0), filled(96, 0)});
        changeParameter(m, BasicAudioBuffer::SizeMsId, 1.0);
        m.onNonGuiIdle();
        ASSERT_EQ(m.sampleCount(), 48u);
        if (c.growBack) {
            // Sample 0 is overwritten while the size is 48, so the guard behind sample 95 can only
            // become -5 if it is renewed when the size goes back up.
            stretch(h, 16, {filled(16, -5.0), filled(16, 0), filled(16, 0), filled(16, 1), filled(16, 0),
                            filled(16, 0)});
            changeParameter(m, BasicAudioBuffer::SizeMsId, 2.0);
            m.onNonGuiIdle();
            ASSERT_EQ(m.sampleCount(), 96u);
        }
        const auto out = stretch(h, 16, {filled(16, 0), filled(16, c.position), filled(16, 1), filled(16, 0),
                                         filled(16, 0), filled(16, 0)});
        EXPECT_NEAR(out.samples[0][3], c.expected, test::kSampleTolerance);
    }
}

TEST(BasicAudioBufferTest, SizesRefusedAndTiny) {
    BasicAudioBuffer m;
    changeParameter(m, BasicAudioBuffer::SizeMsId, 2.0);
    ModuleHarness h(m, 16, 400);
    EXPECT_EQ(m.sampleCount(), 0u);  // 2 ms at 400 Hz: 0.8 samples
    // Both gates are open at position 0 of a buffer without samples: nothing may be stored or
    // read, and the output stays silent.
    const auto out = stretch(h, 16, {filled(16, 1), filled(16, 0), filled(16, 1), filled(16, 1), filled(16, 0),
                                     filled(16, 0)});
    EXPECT_EQ(out.samples[0][5], 0.0);
    // The refused size is written back to the parameter as the 2 ms in use, so what it shows and
    // what is allocated stay in step. At 400 Hz it would need just 160000 samples, far fewer than
    // the 15876000 accepted in the first test.
    changeParameter(m, BasicAudioBuffer::SizeMsId, 400000.0);
    m.onNonGuiIdle();
    double size = 0.0;
    m.getParameter(BasicAudioBuffer::SizeMsId)->getValue(size);
    EXPECT_EQ(size, 2.0);
    EXPECT_EQ(m.sampleCount(), 0u);
}

TEST(BasicAudioBufferTest, ARefusedSizeKeepsTheSizeInUse) {
    test::expectRefusedSizeKeepsTheSizeInUse<BasicAudioBuffer>([](BasicAudioBuffer&, std::uint32_t) {});
}

TEST(BasicAudioBufferTest, NoAllocationWhileRendering) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocation counting unavailable";
    BasicAudioBuffer m;
    ModuleHarness h(m, 64, 48000);
    h.setConstantInput(2, 1.0, 100000);
    h.setConstantInput(3, 1.0, 100000);
    h.setInput(4, ramp(100000, 0.0));
    // Playing half a sample off the record position keeps the interpolation busy while recording
    // runs in the same blocks.
    h.setInput(1, ramp(100000, 0.5));
    // One block is rendered before the counter exists, so allocations made on the first pull are
    // not counted. The nine blocks together take 576 samples, well within the 100000 supplied.
    h.pullBlock();
    test::AllocationCounter counter;
    for (int b = 0; b < 8; ++b)
        h.pullBlock();
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace basic_audio_buffer_test
} // namespace kestro
