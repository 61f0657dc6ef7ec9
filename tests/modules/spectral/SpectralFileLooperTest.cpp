#include "modules/spectral/SpectralFileLooper.h"

#include "engine/idle/MediaPoolService.h"
#include "engine/instance/InstanceEvent.h"
#include "engine/media/MediaPool.h"
#include "engine/media/PVOCFile.h"
#include "engine/media/PVOCWriter.h"
#include "modules/spectral/SpectralFreeze.h"
#include "modules/spectral/iFFT.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/SoxMediaPool.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/modules/spectral/SpectralRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace kestro {
namespace spectral_file_looper_test {

using test::SpectralRig;

constexpr double kTwoPi = 6.283185307179586;

// Analysis files in the real pool: frame f of a file has magnitude
// (f + 1) / 8 and frequency 1000 f + j in bin j, so a sent frame tells
// which one it was.
class SpectralLooperRig : public ::testing::Test {
protected:
    std::string addFile(const std::string& name, std::int32_t fftSize, std::int32_t frames) {
        const std::size_t bins = static_cast<std::size_t>(fftSize / 2);
        std::vector<float> magnitudes(bins * static_cast<std::size_t>(frames));
        std::vector<float> frequencies(magnitudes.size());
        for (std::size_t k = 0; k < magnitudes.size(); ++k) {
            magnitudes[k] = static_cast<float>(k / bins + 1) / 8.0f;
            frequencies[k] = static_cast<float>(1000 * (k / bins) + k % bins);
        }
        const std::string path = folder / name;
        EXPECT_TRUE(writePVOCFile(path, {.sampleRate = 44100.0f, .fftSize = fftSize, .frames = frames,
                                         .magnitudes = magnitudes.data(), .frequencies = frequencies.data()}));
        EXPECT_EQ(MediaPool::instance().internalizeIEEE(path), MediaPool::kLoaded);
        return path;
    }
    // The idle tick gives back what the last change let go, then the
    // choice waits for the next block.
    static void tickThenChoose(SpectralFileLooper& looper, const std::string& name) {
        looper.onNonGuiIdle();
        choose(looper, name);
    }
    static void choose(SpectralFileLooper& looper, const std::string& name) {
        Parameter* p = looper.getParameter(SpectralFileLooper::FileId);
        looper.setParameter(p, name);
        looper.parameterChanged(SpectralFileLooper::FileId, p);
    }
    // Which file frame each slot of the next block shows: f for frame f,
    // -1 for a zero slot; the planes of also, when given, are pulled first.
    static std::vector<int> runSlots(SpectralRig& rig, SpectralFileLooper& looper, Vorbel* also = nullptr) {
        std::vector<int> shown;
        rig.runBlock([&](std::uint64_t t) {
            if (also)
                for (std::uint32_t k = 0; k < 2; ++k)
                    rig.pullPlanes(*also, k, t);
            const auto magnitudes = rig.pullPlanes(looper, SpectralFileLooper::MagnitudeOut, t);
            const auto frequencies = rig.pullPlanes(looper, SpectralFileLooper::FrequencyOut, t);
            for (std::size_t s = 0; s < magnitudes.size(); ++s) {
                const float m = magnitudes[s][3];
                shown.push_back(m == 0.0f ? -1 : static_cast<int>(m * 8.0f) - 1);
                if (m != 0.0f)
                    EXPECT_EQ(frequencies[s][3], 1000.0f * static_cast<float>(shown.back()) + 3.0f);
            }
        });
        return shown;
    }

    test::SoxMediaPool pool;
    test::TempFolder folder;
};

// Block = N: every block is a period start and carries frames 0 and 1; a
// block of N / 4 sends frame 0 at the end of the period's second block
// and frame 1 at the end of its fourth, the others keep the slot; a file
// of one frame repeats it every hop.
TEST_F(SpectralLooperRig, SendsTheFirstOverlapFramesEachPeriod) {
    addFile("three.pv", 512, 3);
    addFile("one.pv", 512, 1);
    {
        SpectralRig rig(512, 512, 2);
        auto& looper = rig.add<SpectralFileLooper>();
        tickThenChoose(looper, "three.pv");
        for (int b = 0; b < 3; ++b)
            EXPECT_EQ(runSlots(rig, looper), (std::vector<int>{0, 1})) << b;
        tickThenChoose(looper, "one.pv");
        EXPECT_EQ(runSlots(rig, looper), (std::vector<int>{0, 0}));
    }
    SpectralRig rig(128, 512, 2);
    auto& looper = rig.add<SpectralFileLooper>();
    tickThenChoose(looper, "three.pv");
    const std::vector<std::vector<int>> expected = {{-1}, {0}, {0}, {1}, {1}, {0}, {0}, {1}};
    for (std::size_t b = 0; b < expected.size(); ++b)
        EXPECT_EQ(runSlots(rig, looper), expected[b]) << b;
}

// A freeze saving its capture over the file a looper plays: the pool takes
// the new analysis and the looper plays it from its next commit; the copy
// it let go stays readable while the path is referenced.
TEST_F(SpectralLooperRig, PlaysWhatAFreezeSavedOverItsFile) {
    const std::string path = addFile("take.pv", 512, 3);
    SpectralRig rig(512, 512, 2);
    auto& planes = rig.add<test::PlaneSource>();
    auto& gate = rig.add<test::SignalSource>();
    auto& freeze = rig.add<SpectralFreeze>();
    auto& looper = rig.add<SpectralFileLooper>();
    rig.link(planes, 0, freeze, 2);
    rig.link(planes, 1, freeze, 3);
    rig.link(gate, 0, freeze, SpectralFreeze::GateIn);
    // Captured as frames 4 and 5 of this rig's files.
    planes.frequency = {std::vector<float>(256, 0.0f)};
    planes.magnitude = {std::vector<float>(256, 0.0f)};
    planes.fill = [&planes](std::int32_t frame, std::uint64_t) {
        planes.frequencyOutput(0)[frame][3] = 1000.0f * static_cast<float>(4 + frame) + 3.0f;
        planes.magnitudeOutput(0)[frame][3] = static_cast<float>(5 + frame) / 8.0f;
    };
    gate.signal.assign(512 * 4, 1.0);
    tickThenChoose(looper, "take.pv");
    for (int b = 0; b < 2; ++b)
        EXPECT_EQ(runSlots(rig, looper, &freeze), (std::vector<int>{0, 1}));
    const PVOCFile* old = MediaPool::instance().findPVOC(path);
    ASSERT_NE(old, nullptr);

    freeze.setParameter(freeze.getParameter(SpectralFreeze::FileId), path);
    ASSERT_TRUE(freeze.executeCommand(SpectralFreeze::kSaveCommand, ""));
    ASSERT_EQ(rig.context().countOf(MediaPoolAdd), 1u);
    // What the instance does with the event.
    for (std::size_t i = 0; i < rig.context().kinds.size(); ++i)
        if (rig.context().kinds[i] == MediaPoolAdd)
            MediaPoolService::get()->reloadWritten(rig.context().events[i].payload.text);
    const PVOCFile* fresh = MediaPool::instance().findPVOC("take.pv");
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, old);
    ASSERT_EQ(fresh->numFrames, 2);
    EXPECT_EQ(fresh->magnitudes[1][3], 0.75f);

    looper.onNonGuiIdle();
    EXPECT_EQ(runSlots(rig, looper), (std::vector<int>{4, 5}));
    looper.onNonGuiIdle();
    {
        // The looper has let go of the old copy: it goes though the path is
        // still referenced, once no render-thread reader may see it.
        MediaPoolSnapshots::Reader inside(MediaPool::instance().snapshots());
        const std::size_t retired = MediaPool::instance().snapshots().retiredCount();
        MediaPool::instance().reclaim();
        EXPECT_EQ(MediaPool::instance().snapshots().retiredCount(), retired + 1);
        EXPECT_EQ(old->magnitudes[2][3], 0.375f);
        EXPECT_EQ(old->frequencies[2][3], 2003.0f);
    }
    MediaPool::instance().reclaim();
    EXPECT_EQ(MediaPool::instance().snapshots().retiredCount(), 0u);
    EXPECT_EQ(MediaPool::instance().refCount(path), 1);
    EXPECT_EQ(runSlots(rig, looper), (std::vector<int>{4, 5}));
}

// "None", a name the pool lacks and a file without frames give zero
// frames; a file of a smaller FFT size fills the lower bins, the rest
// read 0 Hz at 0.
TEST_F(SpectralLooperRig, WhatCannotPlaySendsZeros) {
    addFile("small.pv", 256, 1);
    const std::string full = addFile("full.pv", 512, 1);
    std::ifstream in(full, std::ios::binary);
    std::vector<char> header(56);
    in.read(header.data(), 56);
    header[8] = header[9] = header[10] = header[11] = 0;  // data size 0
    std::ofstream(folder / "empty.pv", std::ios::binary).write(header.data(), 56);
    ASSERT_EQ(MediaPool::instance().internalizeIEEE(folder / "empty.pv"), MediaPool::kLoaded);
    SpectralRig rig(512, 512, 2);
    auto& looper = rig.add<SpectralFileLooper>();
    for (const char* name : {"        None", "absent.pv", "empty.pv"}) {
        tickThenChoose(looper, name);
        EXPECT_EQ(runSlots(rig, looper), (std::vector<int>{-1, -1})) << name;
    }
    tickThenChoose(looper, "small.pv");
    rig.runBlock([&](std::uint64_t t) {
        const auto magnitudes = rig.pullPlanes(looper, SpectralFileLooper::MagnitudeOut, t);
        const auto frequencies = rig.pullPlanes(looper, SpectralFileLooper::FrequencyOut, t);
        EXPECT_EQ(magnitudes[0][127], 0.125f);
        EXPECT_EQ(frequencies[0][127], 127.0f);
        EXPECT_EQ(magnitudes[0][128], 0.0f);
        EXPECT_EQ(frequencies[0][200], 0.0f);
    });
}

// The choice list follows the pool's analysis files only.
TEST_F(SpectralLooperRig, ChoicesFollowThePool) {
    SpectralRig rig(512, 512, 2);
    auto& looper = rig.add<SpectralFileLooper>();
    Parameter* p = looper.getParameter(SpectralFileLooper::FileId);
    EXPECT_EQ(p->getChoices(), (ChoiceList{"        None"}));
    const std::string path = addFile("take.pv", 512, 1);
    EXPECT_EQ(p->getChoices(), (ChoiceList{"        None", "take.pv"}));
    ASSERT_TRUE(MediaPool::instance().unloadFile(path));
    EXPECT_EQ(p->getChoices(), (ChoiceList{"        None"}));
}

// The chosen file moves in at a block start, or on the idle tick while no
// block runs; the file let go keeps its pool reference until an idle tick
// gives it back, never the render thread.
TEST_F(SpectralLooperRig, ReferencesMoveOffTheRenderThread) {
    const std::string a = addFile("a.pv", 512, 1);
    const std::string b = addFile("b.pv", 512, 2);
    MediaPool& media = MediaPool::instance();
    SpectralRig rig(512, 512, 2);
    auto& looper = rig.add<SpectralFileLooper>();
    choose(looper, "a.pv");
    EXPECT_EQ(media.refCount(a), 1);
    looper.onNonGuiIdle();  // not processed: committed here
    EXPECT_EQ(media.refCount(a), 1);
    choose(looper, "b.pv");
    EXPECT_EQ(media.refCount(b), 1);
    EXPECT_EQ(runSlots(rig, looper), (std::vector<int>{0, 1}));
    EXPECT_EQ(media.refCount(a), 1);
    EXPECT_FALSE(media.unloadFile(a));
    looper.onNonGuiIdle();
    EXPECT_EQ(media.refCount(a), 0);
    choose(looper, "a.pv");
    choose(looper, "b.pv");  // the waiting choice is let go at once
    EXPECT_EQ(media.refCount(a), 0);
    EXPECT_EQ(media.refCount(b), 2);
    if (test::AllocationCounter::available()) {
        std::vector<float*> frames(2);
        test::AllocationCounter counter;
        for (int k = 0; k < 4; ++k)
            rig.runBlock([&](std::uint64_t t) {
                auto& out = looper.getChannels(DirectionOutput)[SpectralFileLooper::MagnitudeOut];
                looper.getMagnitudeOutput(&out, t, frames.data());
            });
        EXPECT_EQ(counter.count(), 0u);
    }
}

// A looped file of one bin-centred partial (bin 10 at 0.125) through iFFT
// with the rectangular window plays a steady cosine of 4 x 0.125.
TEST_F(SpectralLooperRig, LoopedPartialPlaysASteadyCosine) {
    const std::size_t bins = 256;
    std::vector<float> magnitudes(2 * bins, 0.0f), frequencies(2 * bins, 0.0f);
    for (std::size_t f = 0; f < 2; ++f) {
        magnitudes[f * bins + 10] = 0.125f;
        frequencies[f * bins + 10] = static_cast<float>(10 * 44100.0 / 512);
    }
    const std::string path = folder / "partial.pv";
    ASSERT_TRUE(writePVOCFile(path, {.sampleRate = 44100.0f, .fftSize = 512, .frames = 2,
                                     .magnitudes = magnitudes.data(), .frequencies = frequencies.data()}));
    ASSERT_EQ(MediaPool::instance().internalizeIEEE(path), MediaPool::kLoaded);
    SpectralRig rig(512, 512, 2);
    auto& looper = rig.add<SpectralFileLooper>();
    auto& ifft = rig.add<iFFT>();
    ifft.setParameter(ifft.getParameter(FrameClockModule::WindowTypeId), 0.0);
    ifft.parameterChanged(FrameClockModule::WindowTypeId, nullptr);
    rig.link(looper, SpectralFileLooper::FrequencyOut, ifft, iFFT::FrequencyIn);
    rig.link(looper, SpectralFileLooper::MagnitudeOut, ifft, iFFT::MagnitudeIn);
    choose(looper, "partial.pv");
    std::vector<double> y;
    for (int b = 0; b < 8; ++b)
        rig.runBlock([&](std::uint64_t t) { rig.pullAudio(ifft, iFFT::SignalOut, t, y); });
    // From the third block on: A cos(w n + p) with A = 0.5, by its own
    // recurrence and its peak.
    const double w = kTwoPi * 10 / 512;
    double peak = 0.0;
    for (std::size_t n = 1024 + 1; n + 1 < y.size(); ++n) {
        ASSERT_NEAR(y[n + 1] + y[n - 1], 2 * std::cos(w) * y[n], 1e-5) << n;
        peak = std::max(peak, std::abs(y[n]));
    }
    double c = 0.0, s = 0.0;
    for (std::size_t n = 1024; n < 1024 + 512 * 4; ++n) {
        c += y[n] * std::cos(w * static_cast<double>(n));
        s += y[n] * std::sin(w * static_cast<double>(n));
    }
    EXPECT_NEAR(std::hypot(c, s) * 2 / (512 * 4), 0.5, 1e-5);
    EXPECT_LE(peak, 0.5 + 1e-5);
}

} // namespace spectral_file_looper_test
} // namespace kestro
