#include "modules/spectral/SpectralBuffer.h"

#include "tests/fixtures/AllocationFailure.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/modules/spectral/SpectralRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kestro {
namespace spectral_buffer_test {

using test::PlaneSource;
using test::SpectralRig;

void set(Vorbel& module, std::int32_t id, double value) {
    module.setParameter(module.getParameter(id), value);
    module.parameterChanged(id, nullptr);
}

// Capacity: trunc(float(trunc(r x 5)) / float(M)); limit: trunc(size x 0.2 x
// capacity), held within the capacity whatever a layout stored.
TEST(SpectralBuffer, CapacityAndLimit) {
    struct Case {
        std::int32_t rate, fft;
        double size;
        std::int32_t capacity, limit;
    };
    const Case cases[] = {
        {44100, 512, 5.0, 861, 861},   {44100, 512, 2.5, 861, 430}, {44100, 512, 0.0, 861, 0},
        {48000, 1024, 5.0, 468, 468},  {44100, 512, 9.0, 861, 861}, {44100, 512, -1.0, 861, 0},
        {44100, 512, std::nan(""), 861, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rate << " " << c.fft << " " << c.size);
        SpectralRig rig(256, c.fft, 2, c.rate);
        auto& buffer = rig.add<FrequencyBuffer>();
        set(buffer, SpectralBuffer::SizeId, c.size);
        EXPECT_EQ(buffer.capacity(), c.capacity);
        EXPECT_EQ(buffer.limit(), c.limit);
    }
}

// Capture, playback and bypass: every change of mode starts at position 0,
// the position wraps at the limit, and a stored size above 5 cannot take
// the position past the store.
TEST(SpectralBuffer, ModesStartAtZeroAndLoopOverTheLimit) {
    SpectralRig rig(512, 512, 2);  // two frames per block
    auto& planes = rig.add<PlaneSource>();
    auto& buffer = rig.add<MagnitudeBuffer>();
    rig.link(planes, 1, buffer, 0);
    planes.magnitude = {std::vector<float>(256, 0.0f)};
    planes.fill = [&](std::int32_t frame, std::uint64_t time) {
        planes.magnitudeOutput(0)[frame][0] = static_cast<float>(time / 512 * 10 + frame);
    };
    set(buffer, SpectralBuffer::SizeId, 4.0 / 861 * 5 + 1e-9);  // a limit of 4 positions
    ASSERT_EQ(buffer.limit(), 4);
    // Bypass passes both frames.
    auto frames = rig.runAndCopy(buffer, 0);
    EXPECT_EQ(frames[0][0], 0.0f);
    EXPECT_EQ(frames[1][0], 1.0f);
    // Capture six blocks (times 1 .. 6): positions 0 1 2 3 0 1.
    set(buffer, SpectralBuffer::ModeId, SpectralBuffer::Capture);
    for (int b = 1; b <= 6; ++b)
        EXPECT_EQ(rig.runAndCopy(buffer, 0)[1][0], b * 10 + 1.0f);
    // Playback starts at 0 and plays the positions as last written.
    set(buffer, SpectralBuffer::ModeId, SpectralBuffer::Playback);
    const float want[] = {50, 60, 30, 40, 50, 60};
    for (float w : want)
        EXPECT_EQ(rig.runAndCopy(buffer, 0)[0][0], w);
    EXPECT_EQ(buffer.position(), 2);
    // Capture again starts at 0.
    set(buffer, SpectralBuffer::ModeId, SpectralBuffer::Capture);
    rig.runAndCopy(buffer, 0);
    EXPECT_EQ(buffer.position(), 1);
    // A mode outside the list reads as the nearest entry (playback), so
    // the module still writes its output.
    set(buffer, SpectralBuffer::ModeId, 7.0);
    EXPECT_EQ(rig.runAndCopy(buffer, 0)[0][0], 130.0f);

    // Size 9 (a layout's value) keeps the limit at the capacity; the
    // position restarts there rather than one slot past the store.
    set(buffer, SpectralBuffer::SizeId, 9.0);
    ASSERT_EQ(buffer.limit(), buffer.capacity());
    for (int b = 0; b < buffer.capacity() + 3; ++b) {
        rig.runAndCopy(buffer, 0);
        ASSERT_LE(buffer.position(), buffer.capacity());
    }
}

// A store that cannot be allocated is logged once and the input passes.
TEST(SpectralBuffer, StoreThatCannotBeAllocatedPassesTheInputThrough) {
    if (!test::AllocationFailure::available())
        GTEST_SKIP();
    SpectralRig rig(256, 512, 2);
    auto& planes = rig.add<PlaneSource>();
    test::LogCapture log;
    FrequencyBuffer* buffer = nullptr;
    {
        test::AllocationFailure fail(1u << 19);  // the store is 880 kB; ports are far smaller
        buffer = &rig.add<FrequencyBuffer>();
    }
    ASSERT_FALSE(buffer->hasStore());
    std::size_t lines = 0;
    for (const std::string& line : log.messages())
        lines += line.find("cannot allocate") != std::string::npos;
    EXPECT_EQ(lines, 1u);
    rig.link(planes, 0, *buffer, 0);
    planes.frequency = {std::vector<float>(256, 440.0f)};
    for (double mode : {1.0, 2.0}) {
        set(*buffer, SpectralBuffer::ModeId, mode);
        for (const auto& frame : rig.runAndCopy(*buffer, 0))
            EXPECT_EQ(frame[100], 440.0f);
    }
}

// A DSP change: the frequency twin starts at 0, the magnitude twin keeps
// its position below the new limit.
TEST(SpectralBuffer, ContextChangeResetsOnlyTheFrequencyTwin) {
    SpectralRig rig(256, 512, 2);
    auto& f = rig.add<FrequencyBuffer>();
    auto& m = rig.add<MagnitudeBuffer>();
    for (Vorbel* b : {static_cast<Vorbel*>(&f), static_cast<Vorbel*>(&m)})
        set(*b, SpectralBuffer::ModeId, SpectralBuffer::Capture);
    for (int b = 0; b < 3; ++b) {
        rig.runAndCopy(f, 0);
        rig.runAndCopy(m, 0);
    }
    for (SpectralBuffer* b : {static_cast<SpectralBuffer*>(&f), static_cast<SpectralBuffer*>(&m)}) {
        b->preDSPInfoChanged();
        b->resetDSPInfo(rig.context().replaceDSPInfo(256, 48000));
    }
    EXPECT_EQ(f.position(), 0);
    EXPECT_EQ(m.position(), 3);
}

} // namespace spectral_buffer_test
} // namespace kestro
