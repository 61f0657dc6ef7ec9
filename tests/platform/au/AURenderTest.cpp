/*
 * Exercises rendering from the host's side: buffer handling, refused calls, reuse of a result for
 * a repeated sample time, notifications, input callbacks, bypass and in-place processing. A
 * typical test opens a unit, initializes it and calls AudioUnitRender with HostBuffers and a time
 * stamp. It then checks sample values, which the units derive from the time or from constants,
 * together with call counters in the unit object. Because a repeated time may be answered without
 * a new render, tests move the time forward whenever they need one.
 */
#include "platform/au/AUIOElement.h"
#include "tests/platform/au/TestUnits.h"

#include <gtest/gtest.h>

namespace kestro::au::test {
namespace aurender_test {

// Two output buses rendered in one call: bus 0 gets 0.25, bus 1 gets 0.75.
class TwoBusUnit : public AUBase {
public:
    // No inputs and two outputs.
    explicit TwoBusUnit(AudioComponentInstance instance) : AUBase(instance, 0, 2) {}
    OSStatus Render(AudioUnitRenderActionFlags&, const AudioTimeStamp&, UInt32 frames) override {
        // Counted before the throw, so a failed render also shows in the total.
        ++renders;
        if (throwStatus)
            throw AUException(throwStatus);
        // Bus 0 is only looked up, so its list must exist before Render is entered, even when the
        // host asked for bus 1. Bus 1 is prepared here for this number of frames.
        AudioBufferList* zero = GetOutput(0).BufferList();
        AudioBufferList& one = GetOutput(1).PrepareBuffer(frames);
        if (!zero)
            return -1;
        for (UInt32 c = 0; c < 2; ++c)
            for (UInt32 i = 0; i < frames; ++i) {
                static_cast<Float32*>(zero->mBuffers[c].mData)[i] = 0.25f;
                static_cast<Float32*>(one.mBuffers[c].mData)[i] = 0.75f;
            }
        return noErr;
    }
    int renders = 0;
    OSStatus throwStatus = noErr;
};

class AURenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before initialization; this limit of 64 is what makes the 65-frame call in
        // RefusesBadRenderCalls fail.
        ASSERT_EQ(hosted->set(kAudioUnitProperty_MaximumFramesPerSlice, 0, 0, UInt32(64)), noErr);
        ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    }
    // Flags start at zero on each call, so bits left by one render can't reach the next.
    OSStatus render(double time, UInt32 frames, HostBuffers& buffers, UInt32 bus = 0) {
        const AudioTimeStamp ts = sampleTime(time);
        AudioUnitRenderActionFlags flags = 0;
        return AudioUnitRender(unit, &flags, &ts, bus, frames, buffers.list());
    }

    // Members are initialized in declaration order, and the handle and the object reference below
    // are both taken from this one, so it has to stay first. GoogleTest builds a new fixture for
    // each test, so the unit's counters start at zero.
    std::unique_ptr<HostedUnit> hosted = openUnit<PlainUnit>(kPlainDesc);
    AudioUnit unit = hosted->unit();
    PlainUnit& object = objectOf<PlainUnit>(*hosted);
};

TEST_F(AURenderTest, RendersIntoTheHostsBuffersOrHandsOutItsOwn) {
    HostBuffers buffers(2, 64);
    ASSERT_EQ(render(1000, 64, buffers), noErr);
    EXPECT_EQ(buffers.at(0, 0), 1000.0f);
    // PlainUnit writes sample time plus index, so the last of 64 frames from 1000 holds 1063.
    EXPECT_EQ(buffers.at(1, 63), 1063.0f);

    HostBuffers empty(2, 64);
    // Null data pointers ask the unit to supply its own memory. The byte size must then describe
    // the 16 frames rendered, 64 bytes, and not the 256 that HostBuffers entered.
    empty.clearPointers();
    ASSERT_EQ(render(2000, 16, empty), noErr);
    ASSERT_NE(empty.list()->mBuffers[1].mData, nullptr);
    EXPECT_EQ(empty.list()->mBuffers[1].mDataByteSize, 16u * 4);
    EXPECT_EQ(empty.at(1, 15), 2015.0f);
}

TEST_F(AURenderTest, RefusesBadRenderCalls) {
    HostBuffers buffers(2, 64);
    HostBuffers mono(1, 64);
    // Eight frames are 32 bytes per channel, half of what the 16-frame call needs.
    HostBuffers shortBuffers(2, 8);
    struct Case {
        const char* what;
        OSStatus status;
        OSStatus expected;
    };
    // The render calls run in list order while the array is built, all of them before the counter
    // is checked.
    const Case cases[] = {
        {"more frames than the maximum", render(0, 65, buffers), kAudioUnitErr_TooManyFramesToProcess},
        {"bus 1 of one output", render(0, 16, buffers, 1), kAudioUnitErr_InvalidElement},
        {"one buffer for two channels", render(0, 16, mono), kAudio_ParamError},
        {"buffers too small", render(0, 16, shortBuffers), kAudio_ParamError},
        {"no time stamp", AudioUnitRender(unit, nullptr, nullptr, 0, 16, buffers.list()), kAudio_ParamError},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.status, c.expected) << c.what;
    // Each refusal has to happen before the unit's Render is reached.
    EXPECT_EQ(object.renderCalls, 0);
    AudioUnitUninitialize(unit);
    EXPECT_EQ(render(0, 16, buffers), kAudioUnitErr_Uninitialized);
}

TEST_F(AURenderTest, RendersOncePerSampleTime) {
    HostBuffers buffers(2, 64);
    render(0, 32, buffers);
    // Same time and frame count as the call before, so the earlier result is handed out and the
    // counter stays at 1.
    render(0, 32, buffers);
    EXPECT_EQ(object.renderCalls, 1);
    render(32, 32, buffers);
    EXPECT_EQ(object.renderCalls, 2);
    // With mFlags zero the sample time is not marked valid, so the equal values in both calls must
    // not count as a repeat. The two renders take the counter from 2 to 4.
    AudioTimeStamp noTime{};
    AudioUnitRenderActionFlags flags = 0;
    AudioUnitRender(unit, &flags, &noTime, 0, 32, buffers.list());
    AudioUnitRender(unit, &flags, &noTime, 0, 32, buffers.list());
    EXPECT_EQ(object.renderCalls, 4) << "without a sample time every call renders";
    // PlainUnit's Reset override only counts and doesn't call the base, so forgetting the time has
    // to happen outside that override.
    AudioUnitReset(unit, kAudioUnitScope_Global, 0);
    EXPECT_EQ(object.resetCalls, 1);
    render(32, 32, buffers);
    EXPECT_EQ(object.renderCalls, 5) << "a reset forgets the last sample time";

    // A call of no frames leaves its time to the call with the frames.
    HostBuffers none(2, 64), some(2, 64);
    // This call renders and raises the counter to 6. The next one has the same time and must still
    // render, making 7; otherwise it would hand out a result that holds no frames.
    ASSERT_EQ(render(64, 0, none), noErr);
    ASSERT_EQ(render(64, 32, some), noErr);
    EXPECT_EQ(object.renderCalls, 7);
    EXPECT_EQ(some.at(0, 0), 64.0f);
    EXPECT_EQ(some.at(1, 31), 95.0f);
}

struct NotifyLog {
    std::vector<std::pair<AudioUnitRenderActionFlags, UInt32>> calls;
    // The registered pointer comes back as self. The flags are copied by value because the
    // variable behind the pointer can carry other bits by the next call.
    static OSStatus record(void* self, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*, UInt32,
                           UInt32 frames, AudioBufferList*) {
        static_cast<NotifyLog*>(self)->calls.push_back({*flags, frames});
        return noErr;
    }
};

TEST_F(AURenderTest, RenderNotificationsComeBeforeAndAfter) {
    NotifyLog log;
    ASSERT_EQ(AudioUnitAddRenderNotify(unit, &NotifyLog::record, &log), noErr);
    HostBuffers buffers(2, 64);
    render(0, 8, buffers);
    // One render gives two entries, one before and one after. The exact comparisons below also
    // require that no other flag bits are set.
    ASSERT_EQ(log.calls.size(), 2u);
    EXPECT_EQ(log.calls[0].first, kAudioUnitRenderAction_PreRender);
    EXPECT_EQ(log.calls[1].first, kAudioUnitRenderAction_PostRender);
    EXPECT_EQ(log.calls[1].second, 8u);
    // A notification is identified by the function and its pointer together, so both must match
    // the pair that was added.
    ASSERT_EQ(AudioUnitRemoveRenderNotify(unit, &NotifyLog::record, &log), noErr);
    render(8, 8, buffers);
    EXPECT_EQ(log.calls.size(), 2u);
}

TEST(AURenderBuses, OneRenderFillsEveryBusAndFailuresAreReportedAfterwards) {
    auto hosted = openUnit<TwoBusUnit>(kPlainDesc);
    AudioUnit unit = hosted->unit();
    TwoBusUnit& object = objectOf<TwoBusUnit>(*hosted);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    HostBuffers zero(2, 32), one(2, 32);
    const AudioTimeStamp ts = sampleTime(0);
    AudioUnitRenderActionFlags flags = 0;
    // Asking for bus 1 runs Render once and fills both buses. The following call for bus 0 at the
    // same time takes the stored result, which is why renders stays at 1.
    ASSERT_EQ(AudioUnitRender(unit, &flags, &ts, 1, 32, one.list()), noErr) << "bus 1 asked first";
    ASSERT_EQ(AudioUnitRender(unit, &flags, &ts, 0, 32, zero.list()), noErr);
    EXPECT_EQ(object.renders, 1);
    EXPECT_EQ(zero.at(1, 31), 0.25f);
    EXPECT_EQ(one.at(0, 0), 0.75f);

    NotifyLog log;
    AudioUnitAddRenderNotify(unit, &NotifyLog::record, &log);
    // From here Render throws an AUException, whose status has to come back as the return value of
    // AudioUnitRender.
    object.throwStatus = kAudioUnitErr_InvalidPropertyValue;
    const AudioTimeStamp next = sampleTime(32);
    EXPECT_EQ(AudioUnitRender(unit, &flags, &next, 0, 32, zero.list()), kAudioUnitErr_InvalidPropertyValue);
    ASSERT_EQ(log.calls.size(), 2u);
    // The closing notification is sent even when rendering fails, with the error bit added.
    EXPECT_EQ(log.calls[1].first, kAudioUnitRenderAction_PostRender | kAudioUnitRenderAction_PostRenderError);
    object.throwStatus = noErr;
    // The failed time 32 must not be remembered as done. Renders is then 3: one good, one failed,
    // one repeated.
    EXPECT_EQ(AudioUnitRender(unit, &flags, &next, 0, 32, zero.list()), noErr) << "a failed time renders again";
    EXPECT_EQ(object.renders, 3);
}

struct InputSource {
    Float32 value = 0.5f;
    std::vector<Float32> own = std::vector<Float32>(64, 0.125f);
    bool supplyOwn = false;
    static OSStatus fill(void* self, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32 bus, UInt32 frames,
                         AudioBufferList* data) {
        auto& s = *static_cast<InputSource*>(self);
        for (UInt32 c = 0; c < data->mNumberBuffers; ++c) {
            // Points the buffer at the source's own memory and leaves the caller's untouched. The
            // channels share one vector of 64 samples, so a call may not ask for more frames than
            // that.
            if (s.supplyOwn) {
                data->mBuffers[c].mData = s.own.data();
                continue;
            }
            // Adding the bus number tells inputs apart: bus 0 gives 0.5 and bus 1 would give 1.5.
            for (UInt32 i = 0; i < frames; ++i)
                static_cast<Float32*>(data->mBuffers[c].mData)[i] = s.value + bus;
        }
        return noErr;
    }
};

TEST(AUEffectRender, PullsInputThroughTheRenderCallbackAndHonoursBypass) {
    auto hosted = openUnit<EffectUnit>(kEffectDesc);
    AudioUnit unit = hosted->unit();
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    HostBuffers out(2, 64);
    // Each render gets its own time, so none can be answered from an earlier result.
    const AudioTimeStamp t0 = sampleTime(0), t1 = sampleTime(64), t2 = sampleTime(128), t3 = sampleTime(192);
    AudioUnitRenderActionFlags flags = 0;
    // With neither a callback nor a connection on the input there is nothing to pull.
    EXPECT_EQ(AudioUnitRender(unit, &flags, &t0, 0, 64, out.list()), kAudioUnitErr_NoConnection);

    InputSource source;
    const AURenderCallbackStruct callback{&InputSource::fill, &source};
    ASSERT_EQ(hosted->set(kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, callback), noErr);
    AudioUnitSetParameter(unit, 0, 0, 0, 2.0f, 0);
    ASSERT_EQ(AudioUnitRender(unit, &flags, &t1, 0, 64, out.list()), noErr);
    // Input 0.5 times gain 2 gives 1.0.
    EXPECT_EQ(out.at(1, 10), 1.0f);

    hosted->set(kAudioUnitProperty_BypassEffect, 0, 0, UInt32(1));
    ASSERT_EQ(AudioUnitRender(unit, &flags, &t2, 0, 64, out.list()), noErr);
    EXPECT_EQ(out.at(0, 10), 0.5f) << "bypass copies the input";

    hosted->set(kAudioUnitProperty_BypassEffect, 0, 0, UInt32(0));
    // The callback reads the source through its pointer, so the change applies without setting the
    // property again.
    source.supplyOwn = true;
    ASSERT_EQ(AudioUnitRender(unit, &flags, &t3, 0, 64, out.list()), noErr);
    // 0.125 times 2 gives 0.25, which needs both the replaced pointer and the gain that bypass had
    // skipped.
    EXPECT_EQ(out.at(0, 63), 0.25f) << "the host may hand its own input buffers";
}

TEST(AUProcess, ProcessesTheHostsBuffersInPlace) {
    OSStatus status = noErr;
    // openUnit would choose the base table for a PlainUnit, so the factory is named here with a
    // table that includes the process call.
    auto hosted = HostedUnit::openWithFactory(&AUPlugInFactory<PlainUnit, &AUDispatch::LookupMIDIProcess>::Factory,
                                              kPlainDesc, status);
    ASSERT_TRUE(hosted);
    AudioUnit unit = hosted->unit();
    HostBuffers buffers(2, 32);
    const AudioTimeStamp ts = sampleTime(500);
    AudioUnitRenderActionFlags flags = 0;
    EXPECT_EQ(AudioUnitProcess(unit, &flags, &ts, 32, buffers.list()), kAudioUnitErr_Uninitialized);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    ASSERT_EQ(AudioUnitProcess(unit, &flags, &ts, 32, buffers.list()), noErr);
    // HostBuffers start at -1, so 503, time 500 plus index 3, shows that the list was written in
    // place.
    EXPECT_EQ(buffers.at(1, 3), 503.0f);
    HostBuffers unitBase(2, 32);
    auto plain = openUnit<PlainUnit>(kPlainDesc);
    AudioUnitInitialize(plain->unit());
    EXPECT_EQ(AudioUnitProcess(plain->unit(), &flags, &ts, 32, unitBase.list()), kAudio_UnimplementedError)
        << "the base table has no process";
}

} // namespace aurender_test
} // namespace kestro::au::test

namespace kestro::au::test {
namespace aurender_test {

TEST(AUEffectRender, BypassZeroesOutputsTheInputDoesNotHave) {
    auto hosted = openUnit<EffectUnit>(kEffectDesc);
    AudioUnit unit = hosted->unit();
    // The input becomes mono before initialization while the output stays stereo, leaving output
    // channel 1 without a source.
    ASSERT_EQ(hosted->set(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0,
                          AUIOElement::CanonicalFormat(44100, 1)),
              noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    InputSource source;
    hosted->set(kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0,
                AURenderCallbackStruct{&InputSource::fill, &source});
    hosted->set(kAudioUnitProperty_BypassEffect, 0, 0, UInt32(1));
    HostBuffers out(2, 16);
    const AudioTimeStamp ts = sampleTime(0);
    AudioUnitRenderActionFlags flags = 0;
    ASSERT_EQ(AudioUnitRender(unit, &flags, &ts, 0, 16, out.list()), noErr);
    EXPECT_EQ(out.at(0, 5), 0.5f);
    // The buffer held -1 beforehand, so zero means that the channel was cleared and not just
    // skipped.
    EXPECT_EQ(out.at(1, 5), 0.0f);
}

} // namespace aurender_test
} // namespace kestro::au::test
