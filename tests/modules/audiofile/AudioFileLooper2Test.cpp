#include "modules/audiofile/AudioFileLooper2.h"

#include "engine/media/MediaPool.h"
#include "engine/monitor/AudioDataProvider.h"
#include "engine/parameters/Parameter.h"
#include "engine/sync/SyncSource.h"
#include "tests/engine/media/MediaTestTools.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/ModuleTestTools.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace kestro {
namespace audio_file_looper2_test {

using media_test_tools::soxSamples;

class HostClock : public SyncSource {
public:
    std::string getSourceUID() const override { return "host"; }
};

class AudioFileLooper2Test : public media_test_tools::PoolFixture {
protected:
    std::vector<double> load(const std::string& name, const std::string& effects) {
        const std::string path = sox(name, "-r 48000 -c 1 -b 16", effects);
        EXPECT_EQ(pool().internalizeIEEE(path), MediaPool::kLoaded);
        return soxSamples(path)[0];
    }
    static void choose(AudioFileLooper2& m, const std::string& name) {
        Parameter* p = m.getParameter(AudioFileLooper2::AudioFileId);
        m.setParameter(p, name);
        m.parameterChanged(AudioFileLooper2::AudioFileId, p);
    }
};

// A fresh Looper plays silence; a file in the pool gets a record of
// amplitude 1, interpolation 5, meter adaptation 1 and grain size 800.
TEST_F(AudioFileLooper2Test, SilentWithoutAFileAndRecordsForPoolFiles) {
    load("a.wav", "synth 1000s whitenoise");
    AudioFileLooper2 m;
    ASSERT_EQ(m.records().count("a.wav"), 1u);
    const FileLoopInfo& r = m.records().at("a.wav");
    EXPECT_EQ(r.amplitude, 1.0f);
    EXPECT_EQ(r.interpolation, 5);
    EXPECT_EQ(r.meterAdaptation, 1);
    EXPECT_EQ(r.grainSize, 800.0f);
    test::ModuleHarness h(m, 64, 48000);
    const auto out = h.runBlocks(256).samples;
    for (const auto& channel : out)
        for (const double v : channel)
            ASSERT_EQ(v, 0.0);
}

// Stored choices past what 32 bits hold reach the file's record as the
// nearest limit, NaN as 0.
TEST_F(AudioFileLooper2Test, StoredChoicesBeyondIntegersReachTheRecordSaturated) {
    load("a.wav", "synth 1000s whitenoise");
    AudioFileLooper2 m;
    test::ModuleHarness h(m, 64, 48000);
    choose(m, "a.wav");
    const struct {
        std::int32_t id;
        double value;
    } settings[] = {
        {AudioFileLooper2::InterpolationId, NAN}, {AudioFileLooper2::NumeratorId, 3e9},
        {AudioFileLooper2::DenominatorId, 40.0},  {AudioFileLooper2::MeterAdaptationId, -1e30},
        {AudioFileLooper2::StretchTypeId, 1e30},
    };
    for (const auto& s : settings) {
        test::changeParameter(m, s.id, s.value);
    }
    const FileLoopInfo& r = m.records().at("a.wav");
    EXPECT_EQ(r.interpolation, 0);
    EXPECT_EQ(r.numerator, INT32_MAX);
    EXPECT_EQ(r.denominator, INT32_MAX);
    EXPECT_EQ(r.meterAdaptation, INT32_MIN);
    EXPECT_EQ(r.stretchType, INT32_MAX);
    h.runBlocks(256);
}

// Equal loop points at the last int make a one-frame loop ending there
// instead of wrapping the out point below the in point.
TEST_F(AudioFileLooper2Test, EqualLoopPointsAtTheLastIntKeepTheOutPointAbove) {
    load("a.wav", "synth 1000s whitenoise");
    AudioFileLooper2 m;
    test::ModuleHarness h(m, 64, 48000);
    choose(m, "a.wav");
    for (const std::int32_t id : {AudioFileLooper2::InPointId, AudioFileLooper2::OutPointId}) {
        test::changeParameter(m, id, INT32_MAX);
    }
    const FileLoopInfo& r = m.records().at("a.wav");
    EXPECT_EQ(r.inFrame, INT32_MAX - 1);
    EXPECT_EQ(r.outFrame, INT32_MAX);
    h.runBlocks(256);
}

// An in point at the lowest int stretches the beats by the loop's length
// in full, not by a length wrapped negative.
TEST_F(AudioFileLooper2Test, AnInPointAtTheLowestIntKeepsTheBeatsPositive) {
    load("a.wav", "synth 1000s whitenoise");
    AudioFileLooper2 m;
    test::ModuleHarness h(m, 64, 48000);
    choose(m, "a.wav");
    test::changeParameter(m, AudioFileLooper2::InPointId, INT32_MIN);
    double beats = 0.0;
    ASSERT_TRUE(m.getParameter(AudioFileLooper2::BeatsId)->getValue(beats));
    EXPECT_GT(beats, 0.0);
}

// The saved record goes through the parameters and back unchanged; free
// at 120 BPM, 8 beats over 192000 frames play one file frame per sample
// and start over after 8 quarter notes (375 blocks of 512 frames).
TEST_F(AudioFileLooper2Test, FileLoopInfosAndFreePlayback) {
    const std::vector<double> d = load("loop.wav", "synth 192001s whitenoise gain -6");
    AudioFileLooper2 m;
    const std::string line = "loop.wav;1;2;4;4;8;120;0;192000;1;0;0;800;\n";
    m.setAttribute("FileLoopInfos", line);
    m.postLoad();
    test::ModuleHarness h(m, 512, 48000);
    choose(m, "loop.wav");
    double beats = 0.0;
    std::int32_t outPoint = 0;
    ASSERT_TRUE(m.getParameter(AudioFileLooper2::BeatsId)->getValue(beats));
    ASSERT_TRUE(m.getParameter(AudioFileLooper2::OutPointId)->getValue(outPoint));
    EXPECT_EQ(beats, 8.0);
    EXPECT_EQ(outPoint, 192000);
    m.preSave();
    EXPECT_EQ(m.getAttribute("FileLoopInfos"), line);
    const auto out = h.runBlocks(192000 + 4096).samples;
    for (std::size_t t = 2048; t < 192000; t += 7)
        ASSERT_NEAR(out[0][t], d[t], 1e-6) << t;
    for (std::size_t t = 192000 + 2048; t < 192000 + 4096; ++t)
        ASSERT_NEAR(out[0][t], d[t - 192000], 1e-6) << t;
    EXPECT_EQ(out[1], out[0]);  // a mono file feeds both outputs
}

// A layout's file that was missing and is loaded later: the Looper that
// saved a record for it keeps that record and plays as it saved; one that
// had none gets the file's own record; both play.
TEST_F(AudioFileLooper2Test, AMissingFileLoadedLaterPlaysWithItsRecord) {
    const std::string path = folder_ / "late.wav";
    ASSERT_TRUE(pool().keepMissing(path));
    const std::string line = "late.wav;1;2;4;4;8;120;0;192000;1;0;0;800;\n";
    AudioFileLooper2 saved, plain;
    saved.setAttribute("FileLoopInfos", line);
    saved.postLoad();
    test::ModuleHarness hs(saved, 512, 48000), hp(plain, 512, 48000);
    choose(saved, "late.wav");
    choose(plain, "late.wav");
    for (test::ModuleHarness* h : {&hs, &hp}) {
        const auto out = h->runBlocks(1024).samples;
        for (const double v : out[0])
            ASSERT_EQ(v, 0.0);
    }
    EXPECT_EQ(plain.records().count("late.wav"), 0u);

    sox("late.wav", "-r 48000 -c 1 -b 16", "synth 192001s whitenoise gain -6");
    ASSERT_EQ(pool().internalizeIEEE(path), MediaPool::kLoaded);
    saved.preSave();
    EXPECT_EQ(saved.getAttribute("FileLoopInfos"), line);
    ASSERT_EQ(plain.records().count("late.wav"), 1u);
    EXPECT_EQ(plain.records().at("late.wav").outFrame, 192000);
    for (test::ModuleHarness* h : {&hs, &hp}) {
        const auto out = h->runBlocks(4096).samples;
        double energy = 0.0;
        for (const double v : out[0])
            energy += v * v;
        EXPECT_GT(energy, 1.0);
    }
}

// A block at a tempo that is NaN or infinite is silent and leaves the
// position where it was: back at 120 BPM the loop goes on from there.
TEST_F(AudioFileLooper2Test, ANonFiniteTempoHoldsThePosition) {
    const std::vector<double> d = load("tempo.wav", "synth 48001s whitenoise gain -6");
    for (const double tempo : {std::nan(""), HUGE_VAL}) {
        SCOPED_TRACE(tempo);
        AudioFileLooper2 m;
        m.setAttribute("FileLoopInfos", "tempo.wav;1;2;4;4;2;120;0;48000;1;0;0;800;\n");
        m.postLoad();
        test::ModuleHarness h(m, 512, 48000);
        choose(m, "tempo.wav");
        h.runBlocks(4096);
        test::changeParameter(m, AudioFileLooper2::TempoId, tempo);
        const auto held = h.runBlocks(512).samples[0];
        for (const double v : held)
            ASSERT_EQ(v, 0.0);
        test::changeParameter(m, AudioFileLooper2::TempoId, 120.0);
        const auto out = h.runBlocks(4096).samples[0];
        for (std::size_t t = 2048; t < 4096; ++t)
            ASSERT_NEAR(out[t], d[4096 + t], 1e-6) << t;
    }
}

// An infinite "Number of beats" loops as the longest, 256: free at 120 BPM
// the 192000 frames then take 256 quarter notes, 1/32 of a frame per
// sample, where the loop held its first frame for as long as it stayed.
TEST_F(AudioFileLooper2Test, AnInfiniteNumberOfBeatsLoopsAsTheLongest) {
    const std::vector<double> d = load("long.wav", "synth 192001s whitenoise gain -6");
    AudioFileLooper2 m;
    m.setAttribute("FileLoopInfos", "long.wav;1;2;4;4;8;120;0;192000;1;0;0;800;\n");
    m.postLoad();
    test::ModuleHarness h(m, 512, 48000);
    choose(m, "long.wav");
    test::changeParameter(m, AudioFileLooper2::BeatsId, HUGE_VAL);
    EXPECT_EQ(m.records().at("long.wav").beats, 256.0);
    const auto out = h.runBlocks(8192).samples[0];
    EXPECT_DOUBLE_EQ(m.timelineLength(), 256.0);
    for (std::size_t t = 2048; t < 8192; ++t) {
        const std::size_t i = t / 32;
        const double f = static_cast<double>(t % 32) / 32.0;
        ASSERT_NEAR(out[t], d[i] + (d[i + 1] - d[i]) * f, 1e-6) << t;
    }
}

// Beats so many that the loop's length in quarter notes overflows loop as
// an infinity does, as 256: 1e308 over a denominator of 1 gave a length of
// +inf and held the first frame. 256 beats over 1 take 1024 quarter notes,
// free at 120 BPM 1/128 of one of the 192000 frames per sample; 360 beats,
// as the tempo makes them for a long file, still take 1440.
TEST_F(AudioFileLooper2Test, BeatsWhoseLengthOverflowsLoopAsTheLongest) {
    const std::vector<double> d = load("huge.wav", "synth 192001s whitenoise gain -6");
    const struct {
        double beats;
        double kept;
    } cases[] = {{1e308, 256.0}, {DBL_MAX, 256.0}, {DBL_MAX / 2.0, 256.0}, {360.0, 360.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.beats);
        AudioFileLooper2 m;
        m.setAttribute("FileLoopInfos", "huge.wav;1;2;4;1;8;120;0;192000;1;0;0;800;\n");
        m.postLoad();
        test::ModuleHarness h(m, 512, 48000);
        choose(m, "huge.wav");
        test::changeParameter(m, AudioFileLooper2::BeatsId, c.beats);
        EXPECT_EQ(m.records().at("huge.wav").beats, c.kept);
        const auto out = h.runBlocks(8192).samples[0];
        EXPECT_DOUBLE_EQ(m.timelineLength(), c.kept * 4.0);
        const double framesPerSample = 192000.0 / (c.kept * 4.0 * 24000.0);
        for (std::size_t t = 2048; t < 8192; ++t) {
            const double at = static_cast<double>(t) * framesPerSample;
            const auto i = static_cast<std::size_t>(at);
            ASSERT_NEAR(out[t], d[i] + (d[i + 1] - d[i]) * (at - static_cast<double>(i)), 1e-6) << t;
        }
    }
}

// Beats above 0 but below the least the parameter offers (16.666666666666668
// / 48000 at 48 kHz) play as that least, and a tempo outside the parameter's
// 1 to 999 BPM as the nearest end: OSC and links do not clamp them, and
// 1e-300 beats, 1e300 or 1e-300 BPM were silent. Free, over a denominator
// of 1, the 192000 frames take beats x 4 x 60 / BPM x 48000 samples.
TEST_F(AudioFileLooper2Test, BeatsAndTempoBeyondTheirRangesPlayAsTheNearestEnd) {
    const std::vector<double> d = load("range.wav", "synth 192001s whitenoise gain -6");
    const double least = 16.666666666666668 / 48000.0;
    const struct {
        double beats;
        double tempo;
        double playedBeats;
        double playedTempo;
    } cases[] = {{1e-300, 1.0, least, 1.0},  {5e-324, 1.0, least, 1.0},   {least, 1.0, least, 1.0},
                 {8.0, 1e300, 8.0, 999.0},    {8.0, DBL_MAX, 8.0, 999.0}, {8.0, 999.0, 8.0, 999.0},
                 {8.0, 1e-300, 8.0, 1.0}};
    for (const auto& c : cases) {
        std::ostringstream what;
        what << c.beats << " beats at " << c.tempo << " BPM";
        SCOPED_TRACE(what.str());
        AudioFileLooper2 m;
        m.setAttribute("FileLoopInfos", "range.wav;1;2;4;1;8;120;0;192000;1;0;0;800;\n");
        m.postLoad();
        test::ModuleHarness h(m, 512, 48000);
        choose(m, "range.wav");
        // The tempo first: it sets the beats from the loop's frames.
        for (const auto& [id, v] : {std::pair{AudioFileLooper2::TempoId, c.tempo},
                                    std::pair{AudioFileLooper2::BeatsId, c.beats}}) {
            test::changeParameter(m, id, v);
        }
        EXPECT_EQ(m.records().at("range.wav").tempo, c.playedTempo);
        const auto out = h.runBlocks(8192).samples[0];
        EXPECT_DOUBLE_EQ(m.timelineLength(), c.playedBeats * 4.0);
        const double loop = c.playedBeats * 4.0 * 60.0 / c.playedTempo * 48000.0;
        const double framesPerSample = 192000.0 / loop;
        std::size_t wrong = 0;
        // Within the first loop, short of the block that fades its end out.
        for (std::size_t t = 2048; t < 8192 && static_cast<double>(t) + 512.0 < loop; ++t) {
            const double at = static_cast<double>(t) * framesPerSample;
            const auto i = static_cast<std::size_t>(at);
            wrong += !(std::abs(out[t] - (d[i] + (d[i + 1] - d[i]) * (at - static_cast<double>(i)))) <= 1e-6);
        }
        EXPECT_EQ(wrong, 0u);
    }
}

// Choosing the playing file again while its beats give no loop (NaN, 0,
// -1) keeps the loop it had: 2 beats over its 48000 frames, one frame per
// sample, going on from the 1024 played.
TEST_F(AudioFileLooper2Test, ChoosingThePlayingFileAgainKeepsItsLoop) {
    const std::vector<double> b = load("b.wav", "synth 48001s whitenoise gain -6");
    for (const double beats : {std::nan(""), 0.0, -1.0}) {
        SCOPED_TRACE(beats);
        AudioFileLooper2 m;
        m.setAttribute("FileLoopInfos", "b.wav;1;2;4;4;2;120;0;48000;1;0;0;800;\n");
        m.postLoad();
        test::ModuleHarness h(m, 512, 48000);
        choose(m, "b.wav");
        h.runBlocks(1024);
        test::changeParameter(m, AudioFileLooper2::BeatsId, beats);
        choose(m, "b.wav");
        const auto out = h.runBlocks(4096).samples[0];
        for (std::size_t t = 0; t < 4096; ++t)
            ASSERT_NEAR(out[t], b[1024 + t], 1e-6) << t;
    }
}

// A file whose beats give no loop (NaN, 0, -1 over OSC or a link) is
// silent, not a player of the previous file's loop, and plays once its
// beats give one again, from where the 1024 frames of the other left off.
TEST_F(AudioFileLooper2Test, AFileWithoutALoopDoesNotPlayThePreviousOne) {
    load("a.wav", "synth 48001s whitenoise gain -6");
    const std::vector<double> b = load("b.wav", "synth 48001s sine 440 gain -6");
    for (const double beats : {std::nan(""), 0.0, -1.0}) {
        SCOPED_TRACE(beats);
        AudioFileLooper2 m;
        m.setAttribute("FileLoopInfos", "a.wav;1;2;4;4;2;120;0;48000;1;0;0;800;\n"
                                        "b.wav;1;2;4;4;2;120;0;48000;1;0;0;800;\n");
        m.postLoad();
        test::ModuleHarness h(m, 512, 48000);
        choose(m, "b.wav");
        test::changeParameter(m, AudioFileLooper2::BeatsId, beats);
        choose(m, "a.wav");
        h.runBlocks(1024);
        choose(m, "b.wav");
        const auto silent = h.runBlocks(4096).samples[0];
        for (const double v : silent)
            ASSERT_EQ(v, 0.0);
        test::changeParameter(m, AudioFileLooper2::BeatsId, 2.0);
        const auto out = h.runBlocks(4096).samples[0];
        for (std::size_t t = 2048; t < 4096; ++t)
            ASSERT_NEAR(out[t], b[1024 + t], 1e-6) << t;
    }
}

// A change of "Master Amplitude" moves the gain linearly over
// ceil(48000 x 0.005804988662131519) = 279 frames, in single-precision steps.
TEST_F(AudioFileLooper2Test, MasterAmplitudeRamps) {
    const std::vector<double> d = load("ramp.wav", "synth 192001s whitenoise gain -6");
    AudioFileLooper2 m;
    m.setAttribute("FileLoopInfos", "ramp.wav;1;2;4;4;8;120;0;192000;1;0;0;800;\n");
    m.postLoad();
    test::ModuleHarness h(m, 512, 48000);
    choose(m, "ramp.wav");
    h.runBlocks(4096);
    test::changeParameter(m, AudioFileLooper2::MasterAmplitudeId, 0.5);
    const auto out = h.runBlocks(1024).samples;
    const float step = (0.5f - 1.0f) / 279.0f;
    for (std::size_t k = 0; k < 1024; ++k) {
        const double gain = k < 279 ? 1.0 + static_cast<double>(step) * static_cast<double>(k) : 0.5;
        ASSERT_NEAR(out[0][k], d[4096 + k] * gain, 1e-6) << k;
    }
}

// With meter adaptation a transport change puts the Looper at the song
// position's place in its bar: 5.0 with the bar at 4.0 plays from frame
// 24000 of a 96000-frame bar, a jump to 10.5 (bar at 8) from 60000.
TEST_F(AudioFileLooper2Test, SyncedRealignsToTheBar) {
    const std::vector<double> d = load("sync.wav", "synth 192001s whitenoise gain -6");
    AudioFileLooper2 m;
    m.setAttribute("FileLoopInfos", "sync.wav;1;2;4;4;8;120;0;192000;1;0;0;800;\n");
    m.postLoad();
    HostClock source;
    m.setSyncSource(&source);
    source.addListener(&m);
    SyncInfo& info = source.getSourceSyncInfo();
    info.tempo = 120.0;
    info.playing = true;
    info.ppqPos = 5.0;
    info.barStartPos = 4.0;
    info.transportChanged = true;
    source.connectListeners();
    test::ModuleHarness h(m, 512, 48000);
    choose(m, "sync.wav");
    auto out = h.runBlocks(512).samples;
    info.transportChanged = false;
    out = h.runBlocks(4096).samples;
    for (std::size_t t = 2048; t < 4096; ++t)
        ASSERT_NEAR(out[0][t], d[24000 + 512 + t], 1e-6) << t;
    info.ppqPos = 10.5;
    info.barStartPos = 8.0;
    info.transportChanged = true;
    h.runBlocks(512);
    info.transportChanged = false;
    out = h.runBlocks(4096).samples;
    for (std::size_t t = 2048; t < 4096; ++t)
        ASSERT_NEAR(out[0][t], d[60000 + 512 + t], 1e-6) << t;
    source.disconnectListeners();
    m.setSyncSource(nullptr);
}

// "Orig.BPM" recomputes "Number of beats" from the loop's frames and the
// file's rate; equal in and out points become in + 1 and scale the beats.
TEST_F(AudioFileLooper2Test, TempoAndLoopPointsKeepEachOtherConsistent) {
    load("t.wav", "synth 192001s whitenoise gain -6");
    AudioFileLooper2 m;
    m.setAttribute("FileLoopInfos", "t.wav;1;2;4;4;8;120;0;192000;1;0;0;800;\n");
    m.postLoad();
    test::ModuleHarness h(m, 512, 48000);
    choose(m, "t.wav");
    h.runBlocks(512);
    test::changeParameter(m, AudioFileLooper2::TempoId, 60.0);
    EXPECT_DOUBLE_EQ(m.records().at("t.wav").beats, 192000.0 * 60.0 / 60.0 / 48000.0);
    test::changeParameter(m, AudioFileLooper2::OutPointId, 0.0);
    EXPECT_EQ(m.records().at("t.wav").inFrame, 0);
    EXPECT_EQ(m.records().at("t.wav").outFrame, 1);
    EXPECT_DOUBLE_EQ(m.records().at("t.wav").beats, 4.0 / 192000.0);
}

// Under a 4/4 host a 6.5-bar file makes a 28-quarter-note timeline.
TEST_F(AudioFileLooper2Test, BarLayoutUnderTheHost) {
    load("bars.wav", "synth 130001s whitenoise gain -6");
    AudioFileLooper2 m;
    m.setAttribute("FileLoopInfos", "bars.wav;1;5;4;4;26;120;0;130000;1;0;0;800;\n");
    m.postLoad();
    HostClock source;
    m.setSyncSource(&source);
    source.addListener(&m);
    source.getSourceSyncInfo().tempo = 120.0;
    source.getSourceSyncInfo().playing = true;
    source.connectListeners();
    test::ModuleHarness h(m, 512, 48000);
    choose(m, "bars.wav");
    h.runBlocks(1024);
    EXPECT_DOUBLE_EQ(m.timelineLength(), 28.0);
    source.disconnectListeners();
    m.setSyncSource(nullptr);
}

// The play marker: 0 without a file, then the read position over the
// file's frames; the wave views hear of it at most every 50 ms and only
// when it moved. The non-GUI idle tick installs a chosen file while no
// block runs; both idle handlers follow the module's context.
struct MarkerListener : AudioContextProviderListener {
    void providerNotice(const ProviderNotice& notice) override {
        if (notice.kind == MarkersMoved)
            ++moved;
    }
    int moved = 0;
};

TEST_F(AudioFileLooper2Test, PlayMarkerAndIdleHandOver) {
    load("marker.wav", "synth 192001s whitenoise gain -6");
    AudioFileLooper2 m;
    m.setAttribute("FileLoopInfos", "marker.wav;1;2;4;4;8;120;0;192000;1;0;0;800;\n");
    m.postLoad();
    {
        test::ModuleHarness h(m, 512, 48000);
        ASSERT_EQ(h.context().guiIdle.size(), 1u);
        ASSERT_EQ(h.context().nonGuiIdle.size(), 1u);
        EXPECT_EQ(m.getMarkerCount(), 1);
        EXPECT_EQ(m.getMarkerPosition(0), 0.0f);
        MarkerListener views;
        m.addListener(&views);
        choose(m, "marker.wav");
        // No block yet: the idle tick makes the file current.
        m.onNonGuiIdle();
        h.runBlocks(4096);
        m.OnIdle(30.0);
        EXPECT_EQ(views.moved, 0);  // under 50 ms
        m.OnIdle(30.0);
        EXPECT_EQ(views.moved, 1);
        // Read position: within the last block processed.
        const double at = m.getMarkerPosition(0) * 192001.0;
        EXPECT_LE(at, static_cast<double>(h.time()) + 1.0);
        EXPECT_GE(at, static_cast<double>(h.time()) - 513.0);
        m.OnIdle(60.0);
        EXPECT_EQ(views.moved, 1);  // not moved since
        h.runBlocks(1024);
        m.OnIdle(60.0);
        EXPECT_EQ(views.moved, 2);
        EXPECT_GT(m.getMarkerPosition(0) * 192001.0, at);
        m.removeListener(&views);
    }
}

} // namespace audio_file_looper2_test
} // namespace kestro
