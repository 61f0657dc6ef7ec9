/*
 * Drives a WaveViewer through a ModuleHarness, which feeds its inputs and runs blocks, then
 * compares ring, provider and outputs with computed values. Captured samples go from the inputs
 * into one ring row per channel, while the provider reports the ring's frames to listeners. Size
 * changes and clears take effect in onNonGuiIdle, so the tests call it by hand before they look.
 */
#include "modules/monitors/WaveViewer.h"

#include "engine/monitor/ProviderNotice.h"
#include "tests/fixtures/AllocationFailure.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/ModuleTestTools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestro {
namespace wave_viewer_test {

// Keeps the kinds in order of arrival, so a test can compare the whole sequence. Declared after
// the module, it is destroyed first, which is why the tests remove it from the provider before
// they end.
class Notices : public AudioDataProviderListener {
public:
    void providerNotice(const ProviderNotice& notice) override { kinds.push_back(notice.kind); }
    std::vector<std::int32_t> kinds;
};

// On return the idle pass has run, so a new size is already applied, or a refused one already put
// back.
void setSize(WaveViewer& m, double ms) {
    Parameter* p = m.getParameter(WaveViewer::SizeId);
    m.setParameter(p, ms);
    m.fireParameterUpdate(p, true);
    m.onNonGuiIdle();
}

// Element i is from + i, so a captured value tells which frame it came from: in ramp(640) frame
// 639 reads 640.
std::vector<double> ramp(std::size_t n, double from = 1.0) {
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = from + static_cast<double>(i);
    return v;
}

TEST(WaveViewerTest, TypesAndPorts) {
    struct Case {
        unsigned channels;
        bool gated;
        const char* type;
    };
    for (const Case c : {Case{1, false, "com.kestro.WaveViewer_1"}, Case{10, false, "com.kestro.WaveViewer_10"},
                         Case{2, true, "com.kestro.BasicWaveViewer_2"}}) {
        WaveViewer m(c.channels, c.gated);
        test::ModuleHarness h(m, 64, 44100);
        EXPECT_EQ(m.getTypeId(), c.type);
        std::vector<ChannelInfo> inputs;
        m.getChannelsOfKind(0, static_cast<int>(PortKind::Sample), inputs);
        // The gate and clear inputs follow the audio channels: with 2 channels they are inputs 2
        // and 3.
        ASSERT_EQ(inputs.size(), c.channels + (c.gated ? 2u : 0u));
        if (c.gated) {
            EXPECT_EQ(inputs[c.channels].name, "Capture Gate");
            EXPECT_EQ(inputs[c.channels + 1].name, "Clear Contents Trigger");
        }
        // With no size set, the ring spans 1000 ms, which at 44100 Hz is 44100 frames.
        EXPECT_EQ(m.ringLength(), 44100u);
        EXPECT_EQ(m.provider()->getFrameCount(), 44100u);
        EXPECT_EQ(m.provider()->getChannelCount(), c.channels);
    }
}

TEST(WaveViewerTest, SizeGrowsTheRingAndShrinksTheView) {
    WaveViewer m(1, false);
    test::ModuleHarness h(m, 512, 44100);
    Notices notices;
    m.provider()->addListener(&notices);
    // Puts 0.75 into the first ring, so that a 0.0 after the resize proves the new one does not
    // carry it over.
    h.setInput(0, std::vector<double>(512, 0.75));
    h.runBlocks(512);
    setSize(m, 2000);
    EXPECT_EQ(m.ringLength(), 88200u);
    EXPECT_EQ(m.allocatedMs(), 2000.0);
    EXPECT_EQ(m.ringRow(0)[0], 0.0) << "a new ring is zeroed";
    EXPECT_EQ(notices.kinds, (std::vector<std::int32_t>{DataAboutToChange, DataChanged}));
    // Inputs are indexed from time 0, not from the next block, so the vector must also cover the
    // frames already run.
    h.setInput(0, std::vector<double>(h.time() + 512, 0.75));
    h.runBlocks(512);
    const double* row = m.ringRow(0);
    setSize(m, 500);
    EXPECT_EQ(m.ringLength(), 22050u);
    EXPECT_EQ(m.provider()->getFrameCount(), 22050u);
    EXPECT_EQ(m.ringRow(0), row) << "the larger block is kept";
    // Frame 512 got its 0.75 from the second block, after the ring had grown.
    EXPECT_EQ(m.ringRow(0)[512], 0.75) << "and not cleared";

    // 0.01 ms is 0.441 frames, less than one whole frame, so the view is empty.
    setSize(m, 0.01);
    EXPECT_EQ(m.ringLength(), 0u);
    setSize(m, 400000);  // refused: back to the size in use
    double v = 0;
    m.getParameter(WaveViewer::SizeId)->getValue(v);
    // The value restored is the allocated 2000 ms, not the 0.01 ms set just before.
    EXPECT_EQ(v, 2000.0);
    m.provider()->removeListener(&notices);
}

// A ring shorter than a block keeps that block's last frames; longer, it
// wraps, the write position just after the newest frame.
TEST(WaveViewerTest, FreeRunningRingHoldsTheLastFrames) {
    WaveViewer m(2, false);
    test::ModuleHarness h(m, 64, 44100);
    setSize(m, 1.0);  // 44 frames, within the 1000 ms block
    ASSERT_EQ(m.ringLength(), 44u);
    h.setInput(0, ramp(640));
    h.setInput(1, ramp(640, -1000.0));
    const auto out = h.runBlocks(64);
    EXPECT_EQ(out.samples[0], ramp(64));
    // The 64 frames went to positions 0..63 modulo 44: the last 44 of them.
    for (std::uint32_t k = 0; k < 44; ++k) {
        // Frames 44 to 63 overwrite positions 0 to 19, while positions 20 to 43 still hold frames
        // 20 to 43. Position 5 thus holds frame 49, which reads 50 on channel 0.
        const std::uint32_t frame = k < 20 ? 44 + k : k;
        EXPECT_EQ(m.ringRow(0)[k], 1.0 + frame) << k;
        EXPECT_EQ(m.ringRow(1)[k], -1000.0 + frame) << k;
    }
    h.runBlocks(64 * 9);
    // 640 frames: frame 639 sits at 639 % 44.
    EXPECT_EQ(m.ringRow(0)[639 % 44], 640.0);
    // The newest frame, 639, is at position 23, and the oldest one kept, 596, at position 24,
    // right after it.
    EXPECT_EQ(m.ringRow(0)[(639 - 43) % 44], 640.0 - 43);
}

TEST(WaveViewerTest, GatedRecordsOnlyAtExactlyOne) {
    WaveViewer m(1, true);
    test::ModuleHarness h(m, 64, 44100);
    h.setInput(0, ramp(256));
    std::vector<double> gate(256, 0.999);
    // The gate opens at frame 74, in the middle of the second block.
    for (std::size_t i = 64 + 10; i < 256; ++i)
        gate[i] = 1.0;
    h.setInput(1, gate);
    h.setInput(2, std::vector<double>(256, 0.0));
    h.runBlocks(64);
    EXPECT_EQ(m.ringRow(0)[0], 0.0) << "a gate of 0.999 records nothing";
    h.runBlocks(64);
    EXPECT_EQ(m.ringRow(0)[0], 75.0) << "frame 10 of the second block at ring frame 0";
    // Frames 74 to 127 are 54 frames, so the last lands at 53: the write position moves only while
    // recording.
    EXPECT_EQ(m.ringRow(0)[53], 128.0);
}

TEST(WaveViewerTest, ClearWaitsForIdleWithoutNewData) {
    WaveViewer m(1, true);
    test::ModuleHarness h(m, 64, 44100);
    h.setInput(0, std::vector<double>(256, 0.5));
    h.setInput(1, std::vector<double>(256, 1.0));
    std::vector<double> clear(256, 0.0);
    // The trigger falls inside the capture, yet the frames around it stay visible until an idle
    // pass finds nothing new.
    clear[5] = 1.0;
    h.setInput(2, clear);
    h.runBlocks(128);
    m.onNonGuiIdle();  // new data first
    EXPECT_EQ(m.ringRow(0)[0], 0.5);
    m.onNonGuiIdle();  // then the clear
    EXPECT_EQ(m.ringRow(0)[0], 0.0);
    EXPECT_EQ(m.ringRow(0)[127], 0.0);
}

TEST(WaveViewerTest, BusyLockSkipsTheCaptureNotThePassThrough) {
    WaveViewer m(1, false);
    test::ModuleHarness h(m, 64, 44100);
    h.setInput(0, ramp(64));
    // Held by the test itself on the same thread, so a block that waited for the lock would never
    // return.
    ASSERT_TRUE(m.captureLock().tryLock());
    const auto out = h.runBlocks(64);
    m.captureLock().unlock();
    EXPECT_EQ(out.samples[0], ramp(64));
    EXPECT_EQ(m.ringRow(0)[0], 0.0);
}

TEST(WaveViewerTest, RenderPathDoesNotAllocate) {
    WaveViewer m(10, false);
    test::ModuleHarness h(m, 512, 48000);
    for (std::uint32_t k = 0; k < 10; ++k)
        h.setInput(k, std::vector<double>(8 * 512, 0.25));
    test::expectSecondBlockAllocatesNothing([&] { h.pullBlock(); }, 4);
}

// A ring that cannot be allocated: the views hear of it and see no frames
// nor data, the audio still passes, and a size that fits brings a ring back.
TEST(WaveViewerTest, RingThatCannotBeAllocatedShowsNoFrames) {
    if (!test::AllocationFailure::available())
        GTEST_SKIP() << "allocation failure unavailable";
    WaveViewer m(2, false);
    test::ModuleHarness h(m, 512, 44100);
    ASSERT_EQ(m.provider()->getFrameCount(), 44100u);
    Notices notices;
    m.provider()->addListener(&notices);
    {
        // The limit is 1,048,576 bytes, below what 2 s needs. It ends with this scope, so later
        // sizes can be allocated.
        test::AllocationFailure fail(1u << 20);  // 2 s of 2 channels is 1,411,200 bytes
        setSize(m, 2000);
    }
    EXPECT_EQ(m.provider()->getFrameCount(), 0u);
    EXPECT_EQ(m.provider()->getChannelCount(), 2u);
    EXPECT_EQ(m.provider()->getChannelData(0), nullptr);
    // A failed resize sends the same pair as a successful one, so listeners know to ask for the
    // frame count again.
    EXPECT_EQ(notices.kinds, (std::vector<std::int32_t>{DataAboutToChange, DataChanged}));
    h.setInput(0, ramp(512));
    h.setInput(1, ramp(512, -600.0));
    const auto out = h.runBlocks(512);
    EXPECT_EQ(out.samples[0], ramp(512));
    EXPECT_EQ(out.samples[1], ramp(512, -600.0));

    // 500 ms needs 22050 * 2 * 8 = 352,800 bytes. The ring it brings back starts zeroed.
    setSize(m, 500);
    EXPECT_EQ(m.provider()->getFrameCount(), 22050u);
    ASSERT_NE(m.provider()->getChannelData(1), nullptr);
    EXPECT_EQ(m.provider()->getChannelData(1)[0], 0.0);
    m.provider()->removeListener(&notices);
}

} // namespace wave_viewer_test
} // namespace kestro
