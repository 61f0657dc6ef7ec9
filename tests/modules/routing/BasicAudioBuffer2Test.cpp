/*
 * Drives a recordable, loopable sample buffer through a test harness and checks its audio,
 * parameters, loop points, log lines and listener notices. The audio tests follow one course: set
 * the size, build the harness, record a known signal with the record gate up, then drop that gate,
 * raise the play gate and compare the output with values worked out by hand. The harness keeps its
 * clock between calls, so recording and playback are two stretches of one session on the same
 * module. Parameters set between the stretches decide what the second one reads. A size changed
 * after start-up needs an idle call before it counts.
 */
#include "modules/routing/BasicAudioBuffer2.h"

#include "engine/instance/InstanceEvent.h"
#include "engine/parameters/Parameter.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/ModuleTestTools.h"
#include "tests/modules/routing/RefusedBufferSize.h"
#include "tests/modules/routing/SampleTolerance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace kestro {
namespace basic_audio_buffer2_test {

using test::changeParameter;
using test::ModuleHarness;

// Plays two parts: in PlainFormLoops it marks a case whose speed input is left alone, elsewhere it
// is sent to the module as a real input value.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Matches a substring in the captured messages, so a test depends on the telling words and not on
// the full wording of a line.
bool logged(const test::LogCapture& log, const std::string& part) {
    for (const std::string& line : log.messages())
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

// Inputs by index, each a function of the sample within the stretch.
test::HarnessOutputs run(ModuleHarness& h, std::size_t n, const std::map<std::uint32_t, std::vector<double>>& in) {
    // The harness reads input signals by absolute time, so a later stretch must start where the
    // earlier one ended. Without this offset a second call would put its values in the past.
    const std::size_t from = h.time();
    // An input missing from the map is not touched here. That is why the tests that go from
    // recording to playing pass the record gate again as zeros. Each vector needs at least n
    // values, since the copy below does not check its length.
    for (const auto& [k, values] : in) {
        std::vector<double> signal(from + n, 0.0);
        for (std::size_t i = 0; i < n; ++i)
            signal[from + i] = values[i];
        h.setInput(k, signal);
    }
    return h.runBlocks(n);
}

std::vector<double> filled(std::size_t n, double v) { return std::vector<double>(n, v); }
// Each value is computed from its index, not by repeated adding, so whole steps stay exact:
// ramp(3, 99, -1) gives 99, 98, 97.
std::vector<double> ramp(std::size_t n, double from, double step = 1.0) {
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = from + step * static_cast<double>(i);
    return v;
}

double param(Vorbel& m, std::int32_t id) {
    double v = 0;
    m.getParameter(id)->getValue(v);
    return v;
}

TEST(BasicAudioBuffer2Test, TypesPortsAndDefaults) {
    struct Case {
        std::uint32_t k;
        bool extended;
        const char* typeId;
        const char* name;
        // Both grow with the channel count k: 2 + 4 inputs and 2 + 1 outputs in the plain form, 10
        // + 5 inputs and 10 + 3 outputs in the extended one.
        std::size_t ins, outs;
        // Name of the input at index k + 1, just after the play gate. This is where the two forms
        // differ: one takes a speed, the other a position.
        const char* secondControl;
    };
    const Case cases[] = {
        {2, false, "com.kestro.BasicAudioBuffer2_2", "Basic Audio Buffer 2", 6, 3, "Playback speed multiplier"},
        {10, true, "com.kestro.BasicAudioBuffer2Ex_10", "Basic Audio Buffer 2 Ex", 15, 13, "Playback position"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typeId);
        BasicAudioBuffer2 m(c.k, c.extended);
        ModuleHarness h(m, 16, 44100);
        EXPECT_EQ(m.getTypeId(), c.typeId);
        EXPECT_EQ(m.getTypeName(), c.name);
        EXPECT_EQ(m.getChannels(DirectionInput).size(), c.ins);
        EXPECT_EQ(m.getChannels(DirectionOutput).size(), c.outs);
        EXPECT_EQ(m.getChannels(DirectionInput)[c.k + 1].name, c.secondControl);
        EXPECT_EQ(m.getChannels(DirectionOutput)[c.k].name, "Number of samples in buffer");
        // 220500 samples at 44100 Hz are 5 seconds, the size a new module has when none is set.
        EXPECT_EQ(m.sampleCount(), 220500u);
        EXPECT_EQ(param(m, BasicAudioBuffer2::InPointId), 0.0);
        EXPECT_EQ(param(m, BasicAudioBuffer2::OutPointId), 220499.0);
        // The in point stops one sample short of the out point's limit, N - 2 against N - 1, which
        // leaves room for a loop of at least one step.
        EXPECT_EQ(m.getParameter(BasicAudioBuffer2::InPointId)->getUserMax(), 220498.0);
        EXPECT_EQ(m.getParameter(BasicAudioBuffer2::OutPointId)->getUserMax(), 220499.0);
        EXPECT_FALSE(m.getParameter(BasicAudioBuffer2::SaveId)->isEditable());
    }
}

// A buffer of N = 201 samples holding sample k = k, then the loop 0 .. 99
// played at speed 1 and -1.
TEST(BasicAudioBuffer2Test, PlainFormLoops) {
    struct Case {
        double speed;  // NaN: no cable on the speed input
        std::vector<double> expected;
    };
    // The loop length is end - start = 99, not 100, so the two ends count as one place. Going
    // forward, 99 + 1 = 100 wraps to 1; going backward, 0 - 1 = -1 wraps to 98. The second pass
    // therefore has 99 values, which makes 199 in all. Backward play begins at the loop end.
    std::vector<double> forward = ramp(100, 0.0), backward = ramp(100, 99.0, -1.0);
    auto tail = ramp(99, 1.0);
    forward.insert(forward.end(), tail.begin(), tail.end());
    auto back = ramp(99, 98.0, -1.0);
    backward.insert(backward.end(), back.begin(), back.end());
    const Case cases[] = {{kNaN, forward}, {-1.0, backward}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        BasicAudioBuffer2 m(1, false);
        // 4.2 ms at 48 kHz is 201.6 samples, cut down to 201. The size is set before the harness
        // exists, so the buffer starts up with it and no idle call is needed.
        changeParameter(m, BasicAudioBuffer2::SizeMsId, 4.2);
        changeParameter(m, BasicAudioBuffer2::InterpolationId, 0);
        ModuleHarness h(m, 16, 48000);
        ASSERT_EQ(m.sampleCount(), 201u);
        run(h, 201, {{0, ramp(201, 0.0)}, {3, filled(201, 1.0)}});
        changeParameter(m, BasicAudioBuffer2::InPointId, 0);
        changeParameter(m, BasicAudioBuffer2::OutPointId, 99);
        std::map<std::uint32_t, std::vector<double>> in = {{1, filled(199, 1.0)}, {3, filled(199, 0.0)}};
        // With no entry for input 2 the module has to fall back to its own speed, which the
        // forward case expects to be 1.
        if (!std::isnan(c.speed))
            in[2] = filled(199, c.speed);
        const auto out = run(h, 199, in);
        for (std::size_t k = 0; k < c.expected.size(); ++k)
            ASSERT_EQ(out.samples[0][k], c.expected[k]) << k;
    }
}

TEST(BasicAudioBuffer2Test, LoopPointsAreHeldInsideTheBuffer) {
    struct Case {
        std::int32_t in, out;
        std::int64_t start, end;
        bool logged;
    };
    // N is 201, so 200 is the last valid point. Equal points are spread by one step: 5, 5 becomes
    // 5 to 6, but 200, 200 has no room above and becomes 199 to 200. Points in the wrong order are
    // exchanged: 300 is held to 200, and with 100 that gives 100 to 200. Only points beyond 200
    // are logged; spreading equal ones is silent.
    const Case cases[] = {{5, 5, 5, 6, false},     {300, 100, 100, 200, true}, {100, 150, 100, 150, false},
                          {0, 5000, 0, 200, true}, {200, 200, 199, 200, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in << " " << c.out);
        BasicAudioBuffer2 m(1, false);
        changeParameter(m, BasicAudioBuffer2::SizeMsId, 4.2);
        ModuleHarness h(m, 16, 48000);
        test::LogCapture log;
        changeParameter(m, BasicAudioBuffer2::InPointId, c.in);
        changeParameter(m, BasicAudioBuffer2::OutPointId, c.out);
        EXPECT_EQ(m.loopStart(), c.start);
        EXPECT_EQ(m.loopEnd(), c.end);
        EXPECT_EQ(logged(log, "out of bound"), c.logged);
    }
}

// Speeds beyond the loop wrap back into it; a speed that is no number
// stands still; the write head wraps at N.
TEST(BasicAudioBuffer2Test, WildSpeedsStayInTheLoop) {
    const double speeds[] = {1e9, -1e12, std::numeric_limits<double>::infinity(), kNaN, 150.5};
    for (double speed : speeds) {
        SCOPED_TRACE(speed);
        BasicAudioBuffer2 m(1, false);
        changeParameter(m, BasicAudioBuffer2::SizeMsId, 4.2);
        ModuleHarness h(m, 16, 48000);
        // 450 = 2 * 201 + 48, so the write head goes round twice and then overwrites samples 0 to
        // 47 a third time. The offset of 1000 keeps recorded values far away from silence.
        run(h, 450, {{0, ramp(450, 1000.0)}, {3, filled(450, 1.0)}, {2, filled(450, 0.0)}});
        changeParameter(m, BasicAudioBuffer2::InPointId, 10);
        changeParameter(m, BasicAudioBuffer2::OutPointId, 60);
        const auto out = run(h, 64, {{1, filled(64, 1.0)}, {2, filled(64, speed)}, {3, filled(64, 0.0)}});
        // A zero falls below the lower bound and a NaN fails both comparisons, so even the
        // infinite and NaN speeds must give recorded sound.
        for (double v : out.samples[0]) {
            // Written twice around: sample k holds 1000 + 201 + k, or 1000 + 402 + k for k < 48.
            ASSERT_GE(v, 1000.0 + 201 + 10 - 1e-6);
            ASSERT_LE(v, 1000.0 + 402 + 60 + 1e-6);
        }
    }
}

TEST(BasicAudioBuffer2Test, ExtendedFormPositions) {
    BasicAudioBuffer2 m(2, true);
    changeParameter(m, BasicAudioBuffer2::SizeMsId, 4.2);
    changeParameter(m, BasicAudioBuffer2::InterpolationId, 2);
    ModuleHarness h(m, 16, 48000);
    // Channel inputs 0 and 1, play gate 2, play position 3, record gate 4, record position 5.
    run(h, 201, {{0, ramp(201, 0.0)}, {1, ramp(201, 0.0, -2.0)}, {4, filled(201, 1.0)}, {5, ramp(201, 0.0)}});
    // Positions are counted in samples. Halfway between samples 10 and 11, channel 1 gives (10 +
    // 11) / 2 = 10.5 and channel 2 gives (-20 - 22) / 2 = -21.
    const auto out = run(h, 16, {{2, filled(16, 1.0)}, {3, filled(16, 10.5)}, {4, filled(16, 0.0)}});
    EXPECT_EQ(out.samples[0][3], 10.5);
    EXPECT_EQ(out.samples[1][3], -21.0);
    // The outputs after the two channels carry the sample count, then 0 and 200, which match the
    // default in and out points of a 201-sample buffer.
    EXPECT_EQ(out.samples[2][3], 201.0);
    EXPECT_EQ(out.samples[3][3], 0.0);
    EXPECT_EQ(out.samples[4][3], 200.0);
    // A position that is no number gives silence. This differs from the plain form, where such a
    // speed holds the play head still and sound goes on.
    const auto silent = run(h, 16, {{2, filled(16, 1.0)}, {3, filled(16, kNaN)}});
    EXPECT_EQ(silent.samples[0][3], 0.0);
}

// A size changed within the allocation moves every channel's guard to the
// new end, so a read past the last sample continues with the first ones.
// 2 ms at 48 kHz hold sample k = k + 1 (channel 2: -(k + 1)); then 1 ms
// (N = 48), or 1 ms with sample 0 recorded as 5 (-5) and back to 2 ms.
TEST(BasicAudioBuffer2Test, TheGuardFollowsASizeChange) {
    // Each position lies half a sample past the last one, so the read needs the guard, a copy of
    // sample 0 placed after the end. With N = 48, position 47.5 blends 48 and 1 to 24.5; a guard
    // left at the old end would let the former sample 49 in and give 48.5. After growing back, 96
    // and the new 5 give 50.5, where a stale 1 would give 48.5. Rounding goes up to the guard
    // itself.
    const struct {
        const char* label;
        bool growBack;
        int mode;
        double position;
        double expected;  // channel 1; channel 2 is its negative
    } cases[] = {
        {"reduced, linear", false, 2, 47.5, (48.0 + 1.0) / 2},
        {"reduced, rounding", false, 1, 47.5, 1.0},
        {"raised back, linear", true, 2, 95.5, (96.0 + 5.0) / 2},
        {"raised back, rounding", true, 1, 95.5, 5.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        BasicAudioBuffer2 m(2, true);
        changeParameter(m, BasicAudioBuffer2::SizeMsId, 2.0);
        changeParameter(m, BasicAudioBuffer2::InterpolationId, c.mode);
        ModuleHarness h(m, 16, 48000);
        // Channel inputs 0 and 1, play gate 2, play position 3, record gate 4, record position 5.
        run(h, 96, {{0, ramp(96, 1.0)}, {1, ramp(96, -1.0, -1.0)}, {4, filled(96, 1.0)}, {5, ramp(96, 0.0)}});
        changeParameter(m, BasicAudioBuffer2::SizeMsId, 1.0);
        // The new size is taken up in this idle call, so it must come before the count is checked
        // and before anything is played.
        m.onNonGuiIdle();
        ASSERT_EQ(m.sampleCount(), 48u);
        if (c.growBack) {
            // The record position stays at 0 for all 16 samples, so only sample 0 changes. Sample
            // 95 keeps its 96 from the first recording through both size changes, and the
            // raised-back cases rely on that.
            run(h, 16, {{0, filled(16, 5.0)}, {1, filled(16, -5.0)}, {4, filled(16, 1.0)}, {5, filled(16, 0.0)}});
            changeParameter(m, BasicAudioBuffer2::SizeMsId, 2.0);
            m.onNonGuiIdle();
            ASSERT_EQ(m.sampleCount(), 96u);
        }
        const auto out = run(h, 16, {{2, filled(16, 1.0)}, {3, filled(16, c.position)}, {4, filled(16, 0.0)}});
        EXPECT_NEAR(out.samples[0][3], c.expected, test::kSampleTolerance);
        EXPECT_NEAR(out.samples[1][3], -c.expected, test::kSampleTolerance);
    }
}

// The loop end follows the size in use.
TEST(BasicAudioBuffer2Test, ARefusedSizeKeepsTheSizeInUse) {
    // The callback gets the count in use and expects the loop to end on the last sample: a count
    // of 201 goes with a loop end of 200.
    test::expectRefusedSizeKeepsTheSizeInUse<BasicAudioBuffer2>(
        [](BasicAudioBuffer2& m, std::uint32_t count) { EXPECT_EQ(m.loopEnd(), static_cast<std::int64_t>(count) - 1); },
        2u, false);
}

TEST(BasicAudioBuffer2Test, OSCMethods) {
    BasicAudioBuffer2 m(1, false);
    ModuleHarness h(m, 16, 48000);
    // Fills the integer and float fields with the same number whatever the type, so the type alone
    // tells the module which field counts.
    auto arg = [](OSCArgument::Type type, std::int32_t i, const char* s) {
        OSCArgument a;
        a.type = type;
        a.intValue = i;
        a.floatValue = static_cast<float>(i);
        a.stringValue = s;
        return a;
    };
    m.handleOSCMessage("/vorbel/b/buffersize_set", {arg(OSCArgument::Int32, 2000, "")});
    EXPECT_EQ(param(m, BasicAudioBuffer2::SizeMsId), 2000.0);
    // The string argument also carries 7 in its integer field. The size staying at 2000 shows that
    // the type is checked before the number is used.
    m.handleOSCMessage("/vorbel/b/buffersize_set", {arg(OSCArgument::String, 7, "7")});
    EXPECT_EQ(param(m, BasicAudioBuffer2::SizeMsId), 2000.0);
    m.onNonGuiIdle();
    // 2000 ms at 48 samples per ms.
    EXPECT_EQ(m.sampleCount(), 96000u);
    std::string help;
    EXPECT_TRUE(m.getOSCMethodHelp("buffer_clear", help));
    EXPECT_EQ(help, "Clear the buffer");
    // A file name from outside goes only inside the product's folders.
    test::LogCapture log;
    for (const char* path : {"/etc/passwd", "relative/take.wav", "/tmp/../etc/take.wav"}) {
        // Emptied before each path, so an event left by an earlier message can't be mistaken for
        // one caused by this path.
        h.context().events.clear();
        m.handleOSCMessage("/vorbel/b/filename_set", {arg(OSCArgument::String, 0, path)});
        EXPECT_TRUE(h.context().events.empty()) << path;
    }
    EXPECT_TRUE(logged(log, "filename_set refused the path /etc/passwd"));
    EXPECT_EQ(m.getParameter(BasicAudioBuffer2::FileId)->getStringValue(), "");
}

// Kept apart from Notices because both listener bases declare providerNotice with the same
// signature. One class deriving from both would have a single override, and data and context
// notices would land in the same list.
struct ContextNotices : AudioContextProviderListener {
    std::vector<std::int32_t> kinds;
    void providerNotice(const ProviderNotice& n) override { kinds.push_back(n.kind); }
};

struct Notices : AudioDataProviderListener {
    std::vector<std::int32_t> data;
    std::vector<std::int32_t>& context = contextSide.kinds;
    ContextNotices contextSide;
    // Reads the frame count while the notice is being delivered, which shows whether it came
    // before or after a resize. With no provider set, only the kind is kept.
    void providerNotice(const ProviderNotice& n) override {
        data.push_back(n.kind);
        if (provider)
            frames.push_back(provider->getFrameCount());
    }
    const AudioDataProvider* provider = nullptr;
    std::vector<std::uint32_t> frames;  // the frame count each notice saw
};

// The waveform panel's view of the buffer: channels, markers and notices.
TEST(BasicAudioBuffer2Test, ProviderForTheWaveform) {
    BasicAudioBuffer2 m(2, true);
    changeParameter(m, BasicAudioBuffer2::SizeMsId, 4.2);
    ModuleHarness h(m, 16, 48000);
    BasicAudioBuffer2::Provider* provider = m.provider();
    ASSERT_NE(provider, nullptr);
    Notices notices;
    notices.provider = provider;
    // The provider takes listeners through two bases, so each call names the base it means.
    provider->AudioDataProvider::addListener(&notices);
    provider->AudioContextProvider::addListener(&notices.contextSide);
    EXPECT_EQ(provider->getFrameCount(), 201u);
    EXPECT_EQ(provider->getChannelCount(), 2u);
    EXPECT_EQ(provider->getMarkerCount(), 2);
    // The record position is held at 100, so all 16 values go to that one sample and marker 1
    // stands at 100 of 201 frames.
    run(h, 16, {{0, filled(16, 0.25)}, {1, filled(16, -0.5)}, {4, filled(16, 1.0)}, {5, filled(16, 100.0)}});
    EXPECT_EQ(provider->getChannelData(0)[100], 0.25);
    EXPECT_EQ(provider->getChannelData(1)[100], -0.5);
    EXPECT_EQ(provider->getChannelData(2), nullptr);
    EXPECT_FLOAT_EQ(provider->getMarkerPosition(1), 100.0f / 201.0f);
    EXPECT_EQ(provider->getMarkerPosition(0), 0.0f);  // nothing played
    // Refreshes are paced by the time passed in: 20 is too little for a notice, a further 40
    // brings the pair. The later calls pass 60 to get a refresh in one go.
    m.OnIdle(20.0);
    EXPECT_TRUE(notices.data.empty());
    m.OnIdle(40.0);
    EXPECT_EQ(notices.data, (std::vector<std::int32_t>{DataAboutToChange, DataChanged}));
    run(h, 16, {{2, filled(16, 1.0)}, {3, filled(16, 50.5)}, {4, filled(16, 0.0)}});
    EXPECT_FLOAT_EQ(provider->getMarkerPosition(0), 50.5f / 201.0f);
    // With the record gate down, the record marker returns to 0 and does not stay at 100.
    EXPECT_EQ(provider->getMarkerPosition(1), 0.0f);
    m.OnIdle(60.0);
    // This list has not been emptied since the start, so one marker notice is all that both
    // refreshes together may have sent.
    EXPECT_EQ(notices.context, (std::vector<std::int32_t>{MarkersMoved}));
    // A resize is announced before the channels may be freed.
    notices.frames.clear();
    changeParameter(m, BasicAudioBuffer2::SizeMsId, 2.0);
    m.onNonGuiIdle();
    // The data list still holds the pair from the first refresh; the resize adds the second pair.
    EXPECT_EQ(notices.data.size(), 4u);
    // The first notice still sees the old 201 frames, the second the new 96 (2 ms at 48 kHz). A
    // listener can thus let go of channel pointers before they change.
    EXPECT_EQ(notices.frames, (std::vector<std::uint32_t>{201u, 96u}));
    EXPECT_EQ(provider->getFrameCount(), 96u);
    // An immediate clear from OSC reaches the waveform at the next refresh.
    changeParameter(m, BasicAudioBuffer2::ImmediateClearId, 1.0);
    // Uses up any notice still pending from the resize, so what arrives after the list is emptied
    // comes from the clear alone.
    m.OnIdle(60.0);
    notices.data.clear();
    m.handleOSCMessage("/vorbel/b/buffer_clear", {});
    m.OnIdle(60.0);
    EXPECT_EQ(notices.data, (std::vector<std::int32_t>{DataAboutToChange, DataChanged}));
    // The listeners are locals declared after the module and so are destroyed before it. They have
    // to be taken off while both sides still exist.
    provider->AudioDataProvider::removeListener(&notices);
    provider->AudioContextProvider::removeListener(&notices.contextSide);
}

TEST(BasicAudioBuffer2Test, NoAllocationWhileRendering) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocation counting unavailable";
    BasicAudioBuffer2 m(4, false);
    ModuleHarness h(m, 64, 48000);
    // With four channels, input 4 is the play gate and input 6 the record gate. Both are up, so
    // playing at half speed and recording run in the same blocks.
    for (std::uint32_t k = 0; k < 7; ++k)
        h.setConstantInput(k, k == 4 || k == 6 ? 1.0 : 0.5, 100000);
    // One block is rendered before counting begins, so set-up work done on the first block is left
    // out and only steady rendering is measured.
    h.pullBlock();
    test::AllocationCounter counter;
    for (int b = 0; b < 8; ++b)
        h.pullBlock();
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace basic_audio_buffer2_test
} // namespace kestro
