#include "plugin/au/VorbelAUPlugin.h"
#include "plugin/au/VorbelAUPluginEffect.h"
#include "plugin/au/VorbelAUPluginEffectSidechain.h"
#include "plugin/au/VorbelAUPluginMIDIEffect.h"
#include "plugin/render/SlaveAdapter.h"
#include "plugin/app/PluginLogFile.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/LogFileLines.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/fixtures/WaitUntil.h"
#include "tests/plugin/au/ShellFixture.h"

#include <array>
#include <atomic>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace kestro::test {
namespace plugin_shell_render_test {

using namespace au;

// Output k = input k delayed by `delay` frames: a layout with memory. It
// processes the frames the context gives each block; with a magnitude
// output it is a module that cannot run a short block.
class DelayProbe : public ProbeModule {
public:
    DelayProbe(std::uint32_t delay, bool spectral)
        : ProbeModule(spectral ? PortCounts{.sampleIn = 2, .sampleOut = 2, .magnitudeOut = 1}
                               : PortCounts{.sampleIn = 2, .sampleOut = 2}),
          rings_(2, std::vector<Sample>(delay, Sample(0))) {
        typeName = "Delay probe";
    }
    void render() override {
        const std::size_t delay = rings_[0].size();
        for (std::uint32_t k = 0; k < 2; ++k) {
            std::size_t at = at_;
            for (std::int32_t i = 0; i < block(); ++i) {
                const Sample x = in(k)[i];
                out(k)[i] = rings_[k][at];
                rings_[k][at] = x;
                at = (at + 1) % delay;
            }
        }
        at_ = (at_ + static_cast<std::size_t>(block())) % delay;
    }

private:
    std::vector<std::vector<Sample>> rings_;
    std::size_t at_ = 0;
};

class PluginShellRenderTest : public ShellFixture {
protected:
    // A stereo effect initialised for maxFrames, wired as a pass-through.
    void effectThrough(UInt32 maxFrames, bool midi = false) {
        if (midi)
            make<VorbelAUPluginMIDIEffect>();
        else
            make<VorbelAUPluginEffect>();
        ASSERT_EQ(setMaxFrames(maxFrames), noErr);
        connectInput();
        ASSERT_EQ(unit->DoInitialize(), noErr);
        wirePassThrough(2, midi);
    }

    // A stereo effect initialised for 512 frames whose layout delays the
    // input by `delay` frames (DelayProbe).
    void effectDelayed(std::uint32_t delay, bool spectral) {
        make<VorbelAUPluginEffect>();
        ASSERT_EQ(setMaxFrames(512), noErr);
        connectInput();
        ASSERT_EQ(unit->DoInitialize(), noErr);
        PluginDevice& dev = wirePassThrough(0, false);
        VorbelInstance& instance = *shell().instance();
        auto* probe = new DelayProbe(delay, spectral);
        ASSERT_TRUE(probe->init(&instance, instance.getDSPInfo()));
        VorbelGroup* group = dev.getParentGroup();
        ASSERT_NE(group, nullptr);
        ASSERT_TRUE(group->addChild(std::unique_ptr<Vorbel>(probe)));
        for (std::int32_t k = 0; k < 2; ++k) {
            ASSERT_TRUE(group->linkVorbels(LinkInfo{dev.getUID(), k, probe->getUID(), k}, true));
            ASSERT_TRUE(group->linkVorbels(LinkInfo{probe->getUID(), k, dev.getUID(), k}, true));
        }
    }

    // Output channel c equals the input delayed by `delay` frames (zeros
    // before), sample for sample, over the first `upTo` frames (all of them
    // by default).
    void expectThrough(std::uint64_t delay, std::uint64_t upTo = ~0ull) {
        ASSERT_EQ(output.size(), 2u);
        for (std::size_t c = 0; c < 2; ++c)
            for (std::uint64_t i = 0; i < std::min(rendered, upTo); ++i) {
                const float expected = i < delay ? 0.0f : inputSample(c, i - delay);
                ASSERT_EQ(output[c][i], expected) << "channel " << c << " frame " << i;
            }
    }

    // A fresh unit, for the next case of a table.
    void restart() {
        TearDown();
        SetUp();
        output.clear();
        rendered = 0;
    }
    // The layout's MIDI for the host, each event at its call's sample time
    // plus its offset: one packet a call, on port 0.
    using SentMIDI = std::vector<std::pair<std::uint64_t, std::array<UInt8, 3>>>;
    void recordHostMIDI(SentMIDI& sent) {
        const AUMIDIOutputCallbackStruct callback{
            [](void* user, const AudioTimeStamp* stamp, UInt32 port, const MIDIPacketList* list) -> OSStatus {
                EXPECT_EQ(port, 0u);
                EXPECT_EQ(list->numPackets, 1u);
                const MIDIPacket& p = list->packet[0];
                static_cast<SentMIDI*>(user)->push_back(
                    {static_cast<std::uint64_t>(stamp->mSampleTime) + p.timeStamp, {p.data[0], p.data[1], p.data[2]}});
                return noErr;
            },
            &sent};
        ASSERT_EQ(unit->DispatchSetProperty(kAudioUnitProperty_MIDIOutputCallback, kAudioUnitScope_Global, 0,
                                            &callback, sizeof callback),
                  noErr);
    }
};

TEST_F(PluginShellRenderTest, DirectRenderPassesInputThroughSampleForSample) {
    effectThrough(512);
    EXPECT_TRUE(shell().isDirect());
    renderAll(512 * 8, {512});
    expectThrough(0);
    Float64 latency = -1;
    UInt32 size = sizeof latency;
    ASSERT_EQ(unit->DispatchGetProperty(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, &latency, &size), noErr);
    EXPECT_EQ(latency, 0.0);
}

TEST_F(PluginShellRenderTest, AdapterRenderDelaysByOneBlockAndReportsIt) {
    effectThrough(1000);
    EXPECT_FALSE(shell().isDirect());
    EXPECT_TRUE(log.contains("VorbelAUFX maxFrames/pbs: 1000 / 1024"));
    renderAll(1000 * 8, {1000});
    expectThrough(1024);
    EXPECT_DOUBLE_EQ(unit->GetLatency(), 1024.0 / 44100.0);
}

TEST_F(PluginShellRenderTest, VaryingHostBlocksGiveTheSameOutputAsFixedOnes) {
    effectThrough(1000);
    renderAll(9000, {1000});
    const auto fixed = output;
    restart();
    effectThrough(1000);
    renderAll(9000, {17, 256, 1000});
    EXPECT_FALSE(shell().isDirect());
    EXPECT_EQ(output, fixed);
    expectThrough(1024);
}

TEST_F(PluginShellRenderTest, DirectRenderFollowsANewPowerOfTwoWithoutAnIdleTick) {
    effectThrough(512);
    renderAll(2048, {512});
    ASSERT_EQ(render(256), noErr);
    EXPECT_TRUE(log.contains("directmatch and then 256 != 512"));
    EXPECT_TRUE(shell().isDirect());
    EXPECT_EQ(shell().instance()->blockSize, 256);
    // Nobody pumps GUI idle here: the new block size must still take hold,
    // and no frame of the change, before, on or after it, goes missing.
    renderAll(rendered + 256 * 8, {256});
    EXPECT_EQ(shell().instance()->getDSPInfo()->bufferSize, 256);
    expectThrough(0);
}

// A host that renders on its own thread, a block's time apart, while the
// main thread remakes the context for the smaller size it keeps: the remake
// falls between two calls, and no frame of the change goes silent.
TEST_F(PluginShellRenderTest, AContextRemadeOnTheMainThreadWhileAnotherRendersLeavesNoSilentCall) {
    effectThrough(1024);
    VorbelInstance& instance = *shell().instance();
    // The gap between two calls is made by the main thread, not by a sleep
    // a loaded machine might not honour: after each call the host waits
    // until the main thread has applied what that call asked for.
    std::atomic<int> calls{0};
    std::atomic<int> passes{0};
    std::atomic<bool> finished{false};
    std::thread host([&] {
        for (int call = 0; call < 8; ++call)
            render(1024);
        layoutDelay = std::chrono::microseconds(1000);
        for (int call = 1; call <= 40; ++call) {
            render(512);
            calls.store(call);
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (passes.load() < call && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        finished = true;
    });
    while (!finished.load()) {
        const int seen = calls.load();
        instance.applyPendingDSPChanges();
        passes.store(seen);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    host.join();
    EXPECT_EQ(instance.getDSPInfo()->bufferSize, 512);
    EXPECT_TRUE(log.contains("OnIdle: DSP change request apply in"));
    expectThrough(0);
}

// A bounce: a host thread that renders back to back, with no gap for the
// remake to fall into and no deadline: the calls that meet the remake wait
// for it, none goes silent. (In real time a call waits at most half its own
// duration, so the host's deadline holds.)
TEST_F(PluginShellRenderTest, ABackToBackHostGetsNoSilentCallWhileTheContextIsRemade) {
    effectThrough(1024);
    const UInt32 on = 1;
    ASSERT_EQ(unit->DispatchSetProperty(kAudioUnitProperty_OfflineRender, kAudioUnitScope_Global, 0, &on, sizeof on),
              noErr);
    VorbelInstance& instance = *shell().instance();
    std::atomic<bool> applied{false};
    std::atomic<bool> finished{false};
    std::thread host([&] {
        for (int call = 0; call < 8; ++call)
            render(1024);
        // Until the remake is done and well past it; bounded by a count.
        int after = 0;
        for (int call = 0; call < 1000000 && after < 64; ++call) {
            if (render(512) != noErr)
                break;
            if (applied.load())
                ++after;
        }
        finished = true;
    });
    while (!finished.load())
        if (instance.applyPendingDSPChanges() > 0)
            applied = true;
        else
            std::this_thread::yield();
    host.join();
    EXPECT_TRUE(applied.load());
    EXPECT_EQ(instance.getDSPInfo()->bufferSize, 512);
    expectThrough(0);
}

TEST_F(PluginShellRenderTest, MixedPowerOfTwoCallsWhileDirectCarryEveryFrame) {
    // Partial blocks, loop points and automation splits: shorter and longer
    // calls than the block, and a last call of an odd length.
    struct Case {
        UInt32 maxFrames;
        std::vector<UInt32> sizes;
        std::uint64_t total;
    };
    const Case cases[] = {
        {512, {512, 256, 512, 128}, 96000},
        {512, {512}, 96000},
        {512, {512, 256, 512, 128, 64, 32}, 20000 + 101},
        {256, {256, 256, 256, 256, 64, 64, 64, 64}, 9000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "max " << c.maxFrames << ", " << c.sizes.size() << " sizes, "
                                        << c.total << " frames");
        output.clear();
        rendered = 0;
        effectThrough(c.maxFrames);
        renderAll(c.total, c.sizes);
        expectThrough(0);
        TearDown();
        SetUp();
    }
}

TEST_F(PluginShellRenderTest, ALayoutWithMemoryFollowsCallsShorterThanTheBlock) {
    // A call shorter than the block runs the layout for exactly its frames:
    // the delayed signal goes on without a jump after it, whatever the mix
    // of sizes, and equals the render in calls of 512. The last call of an
    // odd length bails out to the adapter and still runs straight.
    struct Case {
        std::uint32_t delay;
        std::vector<UInt32> sizes;
        std::uint64_t total;
    };
    const Case cases[] = {
        {300, {512}, 20000 + 101},
        {300, {512, 256, 512, 128}, 20000 + 101},
        {300, {512, 128, 64, 32, 256, 512}, 20000 + 101},
        {37, {256, 512, 64}, 9000},
        {1000, {512, 256, 256, 512, 128}, 9000 + 77},
    };
    std::vector<std::vector<float>> whole;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "delay " << c.delay << ", " << c.sizes.size() << " sizes, " << c.total
                                        << " frames");
        restart();
        effectDelayed(c.delay, false);
        renderAll(c.total, c.sizes);
        expectThrough(c.delay);
        EXPECT_TRUE(log.contains("PluginDevice: calls shorter than the block run exactly their frames"));
        if (c.delay == 300 && c.sizes.size() == 1) {
            whole = output;
        } else if (c.delay == 300) {
            EXPECT_EQ(output, whole);
        }
    }
}

TEST_F(PluginShellRenderTest, ALayoutThatCannotRunShortBlocksPadsTheCallAndSaysWhy) {
    // A module with a spectral port keeps whole blocks: the short call runs
    // one padded block and still carries its own frames.
    effectDelayed(300, true);
    renderAll(1024, {512});
    ASSERT_EQ(render(256), noErr);
    expectThrough(300);
    EXPECT_TRUE(log.contains("PluginDevice: calls shorter than the block run a padded block: \"Delay probe\" () has spectral ports"));
    EXPECT_FALSE(log.contains("PluginDevice: calls shorter than the block run exactly their frames"));
}

TEST_F(PluginShellRenderTest, TheCallThatBailsOutStillCarriesItsFrames) {
    effectThrough(512);
    renderAll(1024, {512});
    ASSERT_EQ(render(500), noErr);
    EXPECT_TRUE(shell().isAdapterForced());
    // An offline render's last, partial block: its audio is all there.
    expectThrough(0);
    EXPECT_DOUBLE_EQ(unit->GetLatency(), 512.0 / 44100.0);
}

// A render whose very first call leaves the direct road has nothing on time
// to keep: it is one block late from its first frame on, not on time for
// that call and then silent for a block, and the unit reports and announces
// that latency from the first call on.
TEST_F(PluginShellRenderTest, ARenderWhoseFirstCallBailsOutIsOneBlockLateThroughout) {
    for (const UInt32 size : {100u, 16u, 500u}) {
        SCOPED_TRACE(size);
        restart();
        effectThrough(512);
        int announced = 0;
        ASSERT_EQ(unit->AddPropertyListener(
                      kAudioUnitProperty_Latency,
                      [](void* count, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) {
                          ++*static_cast<int*>(count);
                      },
                      &announced),
                  noErr);
        EXPECT_EQ(unit->GetLatency(), 0.0);
        renderAll(512 * 6 + 37, {size});
        EXPECT_TRUE(shell().isAdapterForced());
        expectThrough(512);
        EXPECT_DOUBLE_EQ(unit->GetLatency(), 512.0 / 44100.0);
        EXPECT_EQ(announced, 1);
    }
}

TEST_F(PluginShellRenderTest, AFrameCountThatIsNoPowerOfTwoBailsOutToTheAdapterForGood) {
    effectThrough(512);
    renderAll(1024, {512});
    ASSERT_EQ(render(500), noErr);
    EXPECT_TRUE(shell().isAdapterForced());
    EXPECT_FALSE(shell().isDirect());
    renderAll(rendered + 512 * 8, {512});
    EXPECT_FALSE(shell().isDirect());
}

TEST_F(PluginShellRenderTest, ACallWithoutFramesLeavesTheDirectRoadAndItsLatencyAlone) {
    effectThrough(512);
    renderAll(1024, {512});
    ASSERT_EQ(render(0), noErr);
    EXPECT_TRUE(shell().isDirect());
    EXPECT_FALSE(shell().isAdapterForced());
    renderAll(rendered + 512 * 4, {512});
    expectThrough(0);
    EXPECT_EQ(unit->GetLatency(), 0.0);
}

TEST_F(PluginShellRenderTest, SmallPowersOfTwoWhileDirectGoThroughTheAdapter) {
    effectThrough(512);
    renderAll(1024, {512});
    ASSERT_EQ(render(16), noErr);
    EXPECT_TRUE(shell().isAdapterForced());
    const std::uint64_t before = rendered;
    renderAll(before + 512 * 6, {512});
    // Through the adapter the sound keeps going (one block late), never silence.
    bool heard = false;
    for (std::uint64_t i = rendered - 512; i < rendered; ++i)
        heard = heard || output[0][i] != 0.0f;
    EXPECT_TRUE(heard);
}

TEST_F(PluginShellRenderTest, FourEqualBlocksSwitchTheAdapterToDirect) {
    effectThrough(1000);
    renderAll(512 * 3, {512});
    EXPECT_FALSE(shell().isDirect());
    ASSERT_EQ(render(512), noErr);
    EXPECT_TRUE(shell().isDirect());
    EXPECT_EQ(shell().instance()->blockSize, 512);
}

// Leaving the adapter for the direct road drops what waited in it, but the
// ends of notes that had begun still arrive: one that waited for the layout
// (note 61) and one the layout had made for the host (note 60). A note that
// waited is not started later, when a call bails out to the adapter again
// (note 62, whose end went the direct road).
TEST_F(PluginShellRenderTest, NoNoteIsLeftOnWhenTheAdapterSwitchesToDirect) {
    effectThrough(1000, true);
    SentMIDI sent;
    recordHostMIDI(sent);
    auto& midi = dynamic_cast<AUMIDIBase&>(*unit);
    // Calls of 512 through blocks of 1024: the host hears the layout 1024
    // frames late, until the fourth call goes direct.
    ASSERT_EQ(midi.MIDIEvent(0x90, 60, 100, 100), noErr);
    ASSERT_EQ(midi.MIDIEvent(0x90, 61, 100, 200), noErr);
    ASSERT_EQ(render(512), noErr);
    ASSERT_EQ(midi.MIDIEvent(0x80, 60, 0, 300), noErr);
    ASSERT_EQ(render(512), noErr);
    ASSERT_EQ(midi.MIDIEvent(0x80, 61, 0, 50), noErr);
    ASSERT_EQ(midi.MIDIEvent(0x90, 62, 100, 60), noErr);
    ASSERT_EQ(render(512), noErr);
    ASSERT_FALSE(shell().isDirect());
    ASSERT_EQ(midi.MIDIEvent(0x80, 62, 0, 0), noErr);
    ASSERT_EQ(render(512), noErr);
    ASSERT_TRUE(shell().isDirect());
    ASSERT_EQ(render(300), noErr);
    ASSERT_TRUE(shell().isAdapterForced());
    renderAll(rendered + 512 * 4, {512});
    const SentMIDI expected = {
        {1124, {0x90, 60, 100}}, {1224, {0x90, 61, 100}}, {1536, {0x80, 60, 0}},
        {1536, {0x80, 61, 0}},   {1536, {0x80, 62, 0}}};
    EXPECT_EQ(sent, expected);
}

TEST_F(PluginShellRenderTest, BypassedEffectHandsTheInputBackUntouched) {
    effectThrough(512);
    const UInt32 on = 1;
    ASSERT_EQ(unit->DispatchSetProperty(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &on, sizeof on),
              noErr);
    renderAll(1024, {512});
    expectThrough(0);
}

// The layout does not run while bypassed, but a note it heard start ends
// when it runs again; what would start a note stays out.
TEST_F(PluginShellRenderTest, ANoteEndedWhileBypassedEndsWhenTheBypassIsOff) {
    struct Case {
        const char* name;
        UInt32 frames;  // host calls: 512 direct, 384 through the adapter (B = 512)
    };
    const Case cases[] = {{"direct", 512}, {"through the adapter", 384}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        effectThrough(512, true);
        SentMIDI sent;
        recordHostMIDI(sent);
        auto& midi = dynamic_cast<AUMIDIBase&>(*unit);
        const auto bypass = [&](UInt32 on) {
            ASSERT_EQ(unit->DispatchSetProperty(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &on,
                                                sizeof on),
                      noErr);
        };
        ASSERT_EQ(midi.MIDIEvent(0x90, 60, 100, 0), noErr);
        for (int n = 0; n < 3; ++n)
            ASSERT_EQ(render(c.frames), noErr);
        ASSERT_EQ(sent.size(), 1u);
        bypass(1);
        ASSERT_EQ(midi.MIDIEvent(0x80, 60, 0, 10), noErr);
        ASSERT_EQ(midi.MIDIEvent(0x90, 62, 100, 20), noErr);
        ASSERT_EQ(render(c.frames), noErr);
        ASSERT_EQ(render(c.frames), noErr);
        bypass(0);
        for (int n = 0; n < 4; ++n)
            ASSERT_EQ(render(c.frames), noErr);
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[1].second, (std::array<UInt8, 3>{0x80, 60, 0}));
    }
}

TEST_F(PluginShellRenderTest, AnInputBusLeftUnconnectedIsSilenceInItsOwnChannels) {
    // Two stereo input buses into four output channels; one bus connected.
    for (const UInt32 connected : {0u, 1u}) {
        restart();
        make<VorbelAUPluginEffect>();
        ASSERT_EQ(setMaxFrames(512), noErr);
        const UInt32 buses = 2;
        ASSERT_EQ(unit->DispatchSetProperty(kAudioUnitProperty_ElementCount, kAudioUnitScope_Input, 0, &buses,
                                            sizeof buses),
                  noErr);
        ASSERT_EQ(setFormat(kAudioUnitScope_Output, 0, 4), noErr);
        connectInput(connected);
        ASSERT_EQ(unit->DoInitialize(), noErr);
        wirePassThrough(4, false);
        renderAll(512 * 3, {512});
        ASSERT_EQ(output.size(), 4u);
        for (std::size_t c = 0; c < 4; ++c) {
            const bool heard = c / 2 == connected;
            for (std::uint64_t i = 0; i < rendered; ++i)
                ASSERT_EQ(output[c][i], heard ? inputSample(c % 2, i) : 0.0f)
                    << "bus " << connected << " channel " << c << " frame " << i;
        }

        // Bypassed, input bus 0 goes to output bus 0 as far as it reaches;
        // the rest is silence, not what the unit's buffers held.
        const UInt32 on = 1;
        ASSERT_EQ(
            unit->DispatchSetProperty(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &on, sizeof on),
            noErr);
        AudioBufferList& list = unit->GetOutput(0).PrepareBuffer(512);
        for (UInt32 c = 0; c < list.mNumberBuffers; ++c)
            std::fill_n(static_cast<float*>(list.mBuffers[c].mData), 512, 0.5f);
        output.clear();
        ASSERT_EQ(render(512), noErr);
        for (std::size_t c = 0; c < 4; ++c) {
            const bool heard = connected == 0 && c < 2;
            for (std::uint64_t i = 0; i < 512; ++i)
                ASSERT_EQ(output[c][i], heard ? inputSample(c, rendered - 512 + i) : 0.0f)
                    << "bypassed, bus " << connected << " channel " << c << " frame " << i;
        }
    }
}

// The adapter reads a silent input for the whole call (the address
// sanitizer sees a read past the end of a shorter buffer).
TEST_F(PluginShellRenderTest, AnUnconnectedInputIsSilenceInCallsLongerThanTheInternalBlock) {
    make<VorbelAUPluginEffect>();
    ASSERT_EQ(setMaxFrames(4096), noErr);
    ASSERT_EQ(unit->DoInitialize(), noErr);
    wirePassThrough(2, false);
    renderAll(4096 * 4, {4096});
    ASSERT_EQ(output.size(), 2u);
    for (std::size_t c = 0; c < 2; ++c)
        for (std::uint64_t i = 0; i < rendered; ++i)
            ASSERT_EQ(output[c][i], 0.0f) << "channel " << c << " frame " << i;
}

TEST_F(PluginShellRenderTest, InstrumentWithoutHostDeviceWritesSilence) {
    make<VorbelAUPlugin>();
    ASSERT_EQ(setMaxFrames(512), noErr);
    ASSERT_EQ(unit->DoInitialize(), noErr);
    // Stale samples in the unit's own buffers must not reach the host.
    AudioBufferList& list = unit->GetOutput(0).PrepareBuffer(512);
    for (UInt32 c = 0; c < list.mNumberBuffers; ++c)
        std::fill_n(static_cast<float*>(list.mBuffers[c].mData), 512, 0.5f);
    ASSERT_EQ(render(512), noErr);
    for (const auto& channel : output)
        for (float v : channel)
            ASSERT_EQ(v, 0.0f);
}

TEST_F(PluginShellRenderTest, SidechainWithoutItsBusConnectedFeedsTheMainInputTwice) {
    make<VorbelAUPluginEffectSidechain>();
    ASSERT_EQ(setMaxFrames(512), noErr);
    connectInput(0);
    ASSERT_EQ(unit->DoInitialize(), noErr);
    EXPECT_EQ(shell().instance()->hostAudioInputs, 4);
    wirePassThrough(0, false);
    // Device outputs 2 and 3 carry the side-chain places: wire them out.
    ASSERT_EQ(render(512), noErr);
    EXPECT_EQ(shell().totalInputs(), 4);
}

TEST_F(PluginShellRenderTest, ABypassedSidechainSilencesOutputsItsMainInputDoesNotHave) {
    make<VorbelAUPluginEffectSidechain>();
    ASSERT_EQ(setMaxFrames(512), noErr);
    ASSERT_EQ(setFormat(kAudioUnitScope_Output, 0, 4), noErr);
    connectInput(0);
    ASSERT_EQ(unit->DoInitialize(), noErr);
    const UInt32 on = 1;
    ASSERT_EQ(unit->DispatchSetProperty(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &on, sizeof on),
              noErr);
    AudioBufferList& list = unit->GetOutput(0).PrepareBuffer(512);
    for (UInt32 c = 0; c < list.mNumberBuffers; ++c)
        std::fill_n(static_cast<float*>(list.mBuffers[c].mData), 512, 0.5f);
    ASSERT_EQ(render(512), noErr);
    ASSERT_EQ(output.size(), 4u);
    for (std::size_t c = 0; c < 4; ++c)
        for (std::uint64_t i = 0; i < 512; ++i)
            ASSERT_EQ(output[c][i], c < 2 ? inputSample(c, i) : 0.0f) << "channel " << c << " frame " << i;
}

TEST_F(PluginShellRenderTest, MidiQueuedFromAnotherThreadArrivesInOrderAndTheRingKeeps1023) {
    effectThrough(512, true);
    SentMIDI sent;
    recordHostMIDI(sent);
    auto& midi = dynamic_cast<AUMIDIBase&>(*unit);
    std::thread producer([&] {
        for (UInt32 i = 0; i < 1024; ++i)
            midi.MIDIEvent(0x90 | (i % 16), (i / 16) % 128, 1 + i % 127, i % 512);
    });
    producer.join();
    EXPECT_EQ(log.count("MIDI QUEUE ERROR"), 1u);
    ASSERT_EQ(render(512), noErr);
    ASSERT_EQ(sent.size(), 1023u);
    // Sorted by offset within the block, arrival order among equal offsets.
    std::vector<std::pair<std::uint64_t, UInt32>> expected;
    for (UInt32 i = 0; i < 1023; ++i)
        expected.push_back({i % 512, i});
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t k = 0; k < expected.size(); ++k) {
        const UInt32 i = expected[k].second;
        ASSERT_EQ(sent[k].first, expected[k].first) << k;
        ASSERT_EQ(sent[k].second[0], 0x90 | (i % 16)) << k;
        ASSERT_EQ(sent[k].second[1], (i / 16) % 128) << k;
    }
}

// A host that resets on its own thread while it renders on another and
// queues MIDI on a third (transport jumps): a reset drops MIDI queued
// before it and nothing after it, so what the layout hands back comes out
// once each and in the order it was queued, and the ring never looks full.
TEST_F(PluginShellRenderTest, AResetWhileRenderingNeitherReplaysNorDropsLaterMIDI) {
    effectThrough(512, true);
    // Event n travels as its channel, key and pressure. Polyphonic
    // aftertouch, not note-ons: 250,000 note-ons that never end would hold
    // every key of every channel, and a port keeps a place for the end of
    // each note it let through, so it would take no more of them whatever
    // the resets did.
    const auto encode = [](UInt32 n) {
        return std::array<UInt32, 3>{0xA0 | (n % 16), (n / 16) % 128, 1 + (n / 2048) % 127};
    };
    std::vector<UInt32> received;
    received.reserve(1 << 18);
    const AUMIDIOutputCallbackStruct callback{
        [](void* user, const AudioTimeStamp*, UInt32, const MIDIPacketList* list) -> OSStatus {
            const MIDIPacket& p = list->packet[0];
            static_cast<std::vector<UInt32>*>(user)->push_back((p.data[0] & 0x0Fu) | (UInt32{p.data[1]} << 4) |
                                                               (UInt32{p.data[2]} - 1) << 11);
            return noErr;
        },
        &received};
    ASSERT_EQ(unit->DispatchSetProperty(kAudioUnitProperty_MIDIOutputCallback, kAudioUnitScope_Global, 0, &callback,
                                        sizeof callback),
              noErr);
    auto& midi = dynamic_cast<AUMIDIBase&>(*unit);
    constexpr UInt32 kEvents = 250000;
    std::atomic<int> calls{0};
    std::atomic<bool> queued{false};
    std::atomic<bool> stop{false};
    std::atomic<bool> failed{false};
    // 384 frames: the adapter's road, whose rings a reset empties too.
    std::thread renderer([&] {
        while (!stop.load()) {
            if (render(384) != noErr)
                failed = true;
            calls.fetch_add(1);
        }
    });
    std::thread sender([&] {
        for (UInt32 n = 0; n < kEvents; ++n) {
            // A few calls' worth at a time: only a reset may drop events.
            if (n % 64 == 63) {
                const int seen = calls.load();
                for (int spin = 0; spin < 100000 && calls.load() <= seen; ++spin)
                    std::this_thread::yield();
                waitUntil([&] { return calls.load() > seen; });
            }
            const auto bytes = encode(n);
            midi.MIDIEvent(bytes[0], bytes[1], bytes[2], 0);
        }
        queued = true;
    });
    int resets = 0;
    while (!queued.load()) {
        unit->DoReset(kAudioUnitScope_Global, 0);
        ++resets;
        std::this_thread::yield();
    }
    sender.join();
    // Once a call has started after the last reset, events queued from
    // then on all come through.
    const int afterReset = calls.load() + 1;
    EXPECT_TRUE(waitUntil([&] { return calls.load() > afterReset; }));
    constexpr UInt32 kLast = 10;
    for (UInt32 n = kEvents; n < kEvents + kLast; ++n) {
        const auto bytes = encode(n);
        midi.MIDIEvent(bytes[0], bytes[1], bytes[2], 0);
    }
    const int sent = calls.load();
    EXPECT_TRUE(waitUntil([&] { return calls.load() > sent + 4; }));
    stop = true;
    renderer.join();
    EXPECT_FALSE(failed.load());
    EXPECT_GT(resets, 0);
    EXPECT_EQ(log.count("MIDI QUEUE ERROR"), 0u);
    std::size_t outOfOrder = 0;
    for (std::size_t k = 1; k < received.size(); ++k)
        outOfOrder += received[k] <= received[k - 1] ? 1 : 0;
    EXPECT_EQ(outOfOrder, 0u);
    ASSERT_GE(received.size(), kLast);
    for (UInt32 k = 0; k < kLast; ++k)
        EXPECT_EQ(received[received.size() - kLast + k], kEvents + k);
}

// A host reset drops what waited, but not the end of a note: the host's
// note-off queued before the reset, or waiting in the adapter for its
// block, still reaches the layout, and the layout's note-off waiting in
// the adapter still reaches the host, which otherwise hears note 60 for good.
TEST_F(PluginShellRenderTest, AResetWhileANoteSoundsStillEndsIt) {
    struct Case {
        const char* name;
        UInt32 frames;      // host calls: 512 direct, 384 through the adapter (B = 512)
        UInt32 offset;      // of the note-off, in the third call
        bool renderBefore;  // the third call runs before the reset
    };
    // 384-frame calls: the third one's block covers its first 256 frames,
    // whose output waits a block for the host; later frames wait for the
    // fourth call's block.
    const Case cases[] = {
        {"queued for the next call", 512, 10, false},
        {"waiting in the adapter's input", 384, 300, true},
        {"waiting in the adapter's output", 384, 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        effectThrough(512, true);
        SentMIDI sent;
        recordHostMIDI(sent);
        auto& midi = dynamic_cast<AUMIDIBase&>(*unit);
        ASSERT_EQ(midi.MIDIEvent(0x90, 60, 100, 0), noErr);
        ASSERT_EQ(render(c.frames), noErr);
        ASSERT_EQ(render(c.frames), noErr);
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_EQ(midi.MIDIEvent(0x80, 60, 0, c.offset), noErr);
        if (c.renderBefore) {
            ASSERT_EQ(render(c.frames), noErr);
        }
        ASSERT_EQ(unit->DoReset(kAudioUnitScope_Global, 0), noErr);
        for (int n = 0; n < 4; ++n)
            ASSERT_EQ(render(c.frames), noErr);
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[1].second, (std::array<UInt8, 3>{0x80, 60, 0}));
    }
}

// A host device that goes (a layout the host's state replaces, a device
// deleted) takes the cables that would end its notes: the host hears the
// end of every note it had sent, also when a new device takes its place,
// and a note-on the adapter still held for the host comes before its end.
TEST_F(PluginShellRenderTest, NotesAHostDeviceThatGoesLeftSoundingAtTheHostEnd) {
    struct Case {
        const char* name;
        UInt32 frames;  // 512 direct, 384 through the adapter
        bool replaced;  // a new pass-through device comes before the next call
        bool heard;     // the host has the note-on before the device goes
    };
    const Case cases[] = {
        {"direct, deleted", 512, false, true},
        {"direct, replaced", 512, true, true},
        {"through the adapter, deleted", 384, false, true},
        {"through the adapter, replaced while the note-on waits", 384, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        effectThrough(512, true);
        SentMIDI sent;
        recordHostMIDI(sent);
        ASSERT_EQ(render(c.frames), noErr);
        ASSERT_EQ(render(c.frames), noErr);
        auto& midi = dynamic_cast<AUMIDIBase&>(*unit);
        ASSERT_EQ(midi.MIDIEvent(0x90, 60, 100, 100), noErr);
        ASSERT_EQ(midi.MIDIEvent(0x91, 64, 90, 100), noErr);
        ASSERT_EQ(render(c.frames), noErr);
        for (int n = 0; c.heard && sent.empty() && n < 4; ++n) {
            ASSERT_EQ(render(c.frames), noErr);
        }
        ASSERT_EQ(sent.size(), c.heard ? 2u : 0u);

        auto* device = dynamic_cast<PluginDevice*>(HostDeviceInterface::of(*shell().instance()));
        ASSERT_NE(device, nullptr);
        // As a layout is replaced: processing stops, the device goes, and
        // the new layout starts processing.
        ASSERT_TRUE(DeviceManager::instance().setPlaying(shell().instance(), false));
        std::unique_ptr<Vorbel> removed = device->getParentGroup()->removeChild(device->getUID(), true, true);
        removed.reset();
        if (c.replaced)
            wirePassThrough(2, true);
        for (int n = 0; n < 4; ++n)
            ASSERT_EQ(render(c.frames), noErr);

        std::set<std::pair<UInt8, UInt8>> sounding;  // channel, key
        std::size_t ons = 0;
        for (const auto& [at, bytes] : sent) {
            const std::pair<UInt8, UInt8> note{static_cast<UInt8>(bytes[0] & 0x0F), bytes[1]};
            if ((bytes[0] & 0xF0) == 0x90 && bytes[2] != 0) {
                sounding.insert(note);
                ++ons;
            } else if ((bytes[0] & 0xF0) == 0x80) {
                sounding.erase(note);
            }
        }
        EXPECT_EQ(ons, 2u);
        EXPECT_TRUE(sounding.empty()) << sounding.size() << " notes sound on at the host";
    }
}

// A host's time signature the record cannot hold keeps the one read
// before, as a call without the host's record does: a cast of NaN or of a
// value past 32 bits would be undefined, a denominator past 31 bits would
// read as a negative one. One the record holds but no bar can have goes to
// the record's checks, which refuse the whole record as before.
TEST_F(PluginShellRenderTest, ATimeSignatureOutOfRangeKeepsTheOneReadBefore) {
    effectThrough(512);
    struct Host {
        Float32 numerator = 3.0f;
        UInt32 denominator = 8;
        bool answers = true;
        static OSStatus beat(void*, Float64* beat, Float64* tempo) {
            if (beat)
                *beat = 0.0;
            if (tempo)
                *tempo = 120.0;
            return noErr;
        }
        static OSStatus time(void* self, UInt32* delta, Float32* numerator, UInt32* denominator, Float64* downbeat) {
            const auto& host = *static_cast<Host*>(self);
            if (!host.answers)
                return kAudioUnitErr_CannotDoInCurrentContext;
            *delta = 0;
            *numerator = host.numerator;
            *denominator = host.denominator;
            *downbeat = 0.0;
            return noErr;
        }
        static OSStatus transport(void*, Boolean* playing, Boolean* changed, Float64* sample, Boolean* cycling,
                                  Float64* cycleStart, Float64* cycleEnd) {
            *playing = 1;
            *changed = 0;
            *sample = 0.0;
            *cycling = 0;
            *cycleStart = 0.0;
            *cycleEnd = 0.0;
            return noErr;
        }
    } host;
    // Playing: the adapter takes the host's record only then.
    const HostCallbackInfo info{&host, &Host::beat, &Host::time, &Host::transport, nullptr};
    ASSERT_EQ(unit->DispatchSetProperty(kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0, &info,
                                        sizeof info),
              noErr);
    // Onto the adapter, whose last block shows the record the call read.
    ASSERT_EQ(render(384), noErr);
    ASSERT_FALSE(shell().isDirect());
    struct Case {
        const char* name;
        Float32 numerator;
        UInt32 denominator;
        std::int32_t expectedNumerator;
        std::int32_t expectedDenominator;
        bool playing;  // false: the record was refused
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"in range", 7.0f, 16, 7, 16, true},
        {"fraction", 5.5f, 4, 5, 4, true},
        {"NaN", nan, 4, 3, 8, true},
        {"infinity", inf, 4, 3, 8, true},
        {"minus infinity", -inf, 4, 3, 8, true},
        {"past 32 bits", 3.0e9f, 4, 3, 8, true},
        {"2^31", 2147483648.0f, 4, 3, 8, true},
        {"below -2^31", -2147483904.0f, 4, 3, 8, true},
        {"largest below 2^31", 2147483520.0f, 4, 2147483520, 4, true},
        {"zero", 0.0f, 4, 3, 8, false},
        {"-2^31", -2147483648.0f, 4, 3, 8, false},
        {"denominator zero", 6.0f, 0, 3, 8, false},
        {"denominator past 31 bits", 6.0f, 0x80000000u, 3, 8, true},
        {"denominator all ones", 6.0f, 0xFFFFFFFFu, 3, 8, true},
        {"denominator largest", 6.0f, 0x7FFFFFFFu, 6, 0x7FFFFFFF, true},
        {"both", nan, 0xFFFFFFFFu, 3, 8, true},
    };
    // Two calls each: the block the adapter runs may be the one before.
    const auto renderTwice = [&] { return render(512) == noErr && render(512) == noErr; };
    for (const Case& c : cases) {
        host = Host{};
        ASSERT_TRUE(renderTwice()) << c.name;
        ASSERT_EQ(shell().adapter()->getTransport().timeSigNumerator, 3) << c.name;
        ASSERT_EQ(shell().adapter()->getTransport().timeSigDenominator, 8) << c.name;
        host.numerator = c.numerator;
        host.denominator = c.denominator;
        ASSERT_TRUE(renderTwice()) << c.name;
        EXPECT_EQ(shell().adapter()->getTransport().timeSigNumerator, c.expectedNumerator) << c.name;
        EXPECT_EQ(shell().adapter()->getTransport().timeSigDenominator, c.expectedDenominator) << c.name;
        EXPECT_EQ(shell().adapter()->getTransport().isPlaying != 0, c.playing) << c.name;
    }
    // A host without the record: the same.
    host = Host{};
    host.numerator = 6.0f;
    ASSERT_TRUE(renderTwice());
    host.answers = false;
    ASSERT_TRUE(renderTwice());
    EXPECT_EQ(shell().adapter()->getTransport().timeSigNumerator, 6);
    EXPECT_EQ(shell().adapter()->getTransport().timeSigDenominator, 8);
}

TEST_F(PluginShellRenderTest, HostMIDIOffsetsPastTheCallLandOnItsLastFrame) {
    effectThrough(512, true);
    renderAll(1024, {512});
    ASSERT_TRUE(shell().isDirect());
    std::map<UInt8, MIDITimeStamp> sent;  // note -> offset in the call
    const AUMIDIOutputCallbackStruct callback{
        [](void* user, const AudioTimeStamp*, UInt32, const MIDIPacketList* list) -> OSStatus {
            const MIDIPacket& p = list->packet[0];
            (*static_cast<std::map<UInt8, MIDITimeStamp>*>(user))[p.data[1]] = p.timeStamp;
            return noErr;
        },
        &sent};
    ASSERT_EQ(unit->DispatchSetProperty(kAudioUnitProperty_MIDIOutputCallback, kAudioUnitScope_Global, 0, &callback,
                                        sizeof callback),
              noErr);
    struct Case {
        UInt32 offset;
        MIDITimeStamp expected;
    };
    const std::vector<Case> cases = {{0, 0},           {511, 511},        {512, 511},       {100000, 511},
                                     {0x7FFFFFFF, 511}, {0x80000000, 511}, {0xFFFFFFFF, 511}};
    auto& midi = dynamic_cast<AUMIDIBase&>(*unit);
    for (std::size_t i = 0; i < cases.size(); ++i)
        ASSERT_EQ(midi.MIDIEvent(0x90, static_cast<UInt32>(60 + i), 100, cases[i].offset), noErr);
    ASSERT_EQ(render(512), noErr);
    ASSERT_EQ(sent.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(sent[static_cast<UInt8>(60 + i)], cases[i].expected) << cases[i].offset;
}

TEST_F(PluginShellRenderTest, AMIDIOutputRecordCutInsideAPointerKeepsOnlyTheWholeFields) {
    effectThrough(512, true);
    static std::vector<void*> calls;  // the user data of each call
    calls.clear();
    int user = 0;
    const AUMIDIOutputCallbackStruct callback{
        [](void* data, const AudioTimeStamp*, UInt32, const MIDIPacketList*) -> OSStatus {
            calls.push_back(data);
            return noErr;
        },
        &user};
    struct Case {
        UInt32 size;
        std::vector<void*> expected;
    };
    const std::vector<Case> cases = {{16, {&user}}, {12, {nullptr}}, {4, {}}, {0, {}}};
    auto& midi = dynamic_cast<AUMIDIBase&>(*unit);
    for (const Case& c : cases) {
        ASSERT_EQ(unit->DispatchSetProperty(kAudioUnitProperty_MIDIOutputCallback, kAudioUnitScope_Global, 0,
                                            &callback, c.size),
                  noErr);
        calls.clear();
        ASSERT_EQ(midi.MIDIEvent(0x90, 60, 100, 0), noErr);
        ASSERT_EQ(render(512), noErr);
        EXPECT_EQ(calls, c.expected) << c.size;
    }
}

TEST_F(PluginShellRenderTest, SteadyRenderAllocatesNothing) {
    if (!AllocationCounter::available())
        GTEST_SKIP() << "allocation counting needs the plain C library";
    for (UInt32 maxFrames : {512u, 1000u}) {
        restart();
        effectThrough(maxFrames);
        renderAll(maxFrames * 8, {maxFrames});
        // The host side of the fixture allocates its list; count only the unit.
        const UInt32 channels = 2;
        std::vector<std::uint64_t> storage((audioBufferListSize(channels) + 7) / 8);
        auto* list = reinterpret_cast<AudioBufferList*>(storage.data());
        AudioTimeStamp stamp{};
        stamp.mFlags = kAudioTimeStampSampleTimeValid;
        AllocationCounter counter;
        for (int block = 0; block < 16; ++block) {
            list->mNumberBuffers = channels;
            for (UInt32 c = 0; c < channels; ++c)
                list->mBuffers[c] = {1, maxFrames * 4, nullptr};
            stamp.mSampleTime = static_cast<double>(rendered);
            rendered += maxFrames;
            AudioUnitRenderActionFlags flags = 0;
            ASSERT_EQ(unit->DoRender(flags, stamp, 0, maxFrames, *list), noErr);
        }
        EXPECT_EQ(counter.count(), 0u) << "maximum frames " << maxFrames;
    }
}

// The render thread never waits for the log file: with the file's lock held
// by another thread, 1000 blocks that each log a line all complete, and the
// lines reach the file afterwards, a repeated line once with its count.
TEST_F(PluginShellRenderTest, RenderThreadNeverWaitsForTheLogFile) {
    effectThrough(512);
    renderAll(512 * 2, {512});
    TempFolder folder;
    const std::string path = folder.path() + "/render.log";
    auto file = std::make_unique<PluginLogFile>(path);
    LogSink* previous = TraceLog::sink();
    TraceLog::setSink(file.get());
    VorbelInstance& instance = *shell().instance();
    // Every block then logs that it could not take the graph lock.
    ASSERT_TRUE(instance.GraphLock());
    constexpr int kBlocks = 1000;
    std::atomic<int> done{0};
    {
        std::lock_guard<std::mutex> held(file->lineMutex());
        std::thread renderer([&] {
            for (int b = 0; b < kBlocks; ++b)
                if (render(512) == noErr)
                    done.fetch_add(1);
        });
        renderer.join();
    }
    instance.GraphUnlock();
    EXPECT_EQ(done.load(), kBlocks);
    TraceLog::drainRenderLines();
    TraceLog::setSink(previous);
    file.reset();
    const std::string failed = "Slave _inst->GraphTryLock() FAILED!! BIG graph operation taking place";
    std::size_t written = 0;
    std::size_t dropped = 0;
    for (const std::string& line : readLogLines(path)) {
        const std::string message = logMessageOf(line);
        if (message.rfind(failed, 0) == 0) {
            const std::size_t at = message.find(" (repeated ");
            written += at == std::string::npos ? 1 : std::stoul(message.substr(at + 11));
        } else if (message.find("log lines of the render thread dropped") != std::string::npos) {
            dropped += std::stoul(message);
        }
    }
    EXPECT_GE(written, 1u);
    EXPECT_EQ(written + dropped, static_cast<std::size_t>(kBlocks));
}

// Hosts hand MIDI over on their render thread, between render calls.
TEST_F(PluginShellRenderTest, AFullMIDIRingNeverMakesTheHostsThreadWaitForTheLogFile) {
    effectThrough(512, true);
    TempFolder folder;
    const std::string path = folder.path() + "/midi.log";
    auto file = std::make_unique<PluginLogFile>(path);
    LogSink* previous = TraceLog::sink();
    TraceLog::setSink(file.get());
    auto& midi = dynamic_cast<AUMIDIBase&>(*unit);
    constexpr UInt32 kEvents = 1100;  // the ring keeps 1023
    {
        std::lock_guard<std::mutex> held(file->lineMutex());
        std::thread host([&] {
            for (UInt32 i = 0; i < kEvents; ++i)
                midi.MIDIEvent(0x90, 60, 100, i % 512);
        });
        host.join();
    }
    TraceLog::drainRenderLines();
    TraceLog::setSink(previous);
    file.reset();
    std::size_t written = 0;
    std::size_t dropped = 0;
    for (const std::string& line : readLogLines(path)) {
        const std::string message = logMessageOf(line);
        if (message.rfind("MIDI QUEUE ERROR", 0) == 0) {
            const std::size_t at = message.find(" (repeated ");
            written += at == std::string::npos ? 1 : std::stoul(message.substr(at + 11));
        } else if (message.find("log lines of the render thread dropped") != std::string::npos) {
            dropped += std::stoul(message);
        }
    }
    EXPECT_GE(written, 1u);
    EXPECT_EQ(written + dropped, static_cast<std::size_t>(kEvents - 1023));
}

// Bursts, not only a warmed steady state: every container the render fills
// was sized when the unit was initialised.
TEST_F(PluginShellRenderTest, BurstsAndRoadChangesAllocateNothing) {
    if (!AllocationCounter::available())
        GTEST_SKIP() << "allocation counting needs the plain C library";
    struct Burst {
        const char* name;
        std::function<void()> before;  // outside the count
        std::vector<UInt32> calls;                          // counted
    };
    const Burst bursts[] = {
        {"1023 MIDI events in one block",
         [this] {
             for (UInt32 i = 0; i < 1023; ++i)
                 ASSERT_EQ(shell().handleMidiEvent(0x90, 0, 60, 100, i % 512), noErr);
         },
         {512}},
        {"a shorter call and a new block size while direct", [] {}, {256, 128, 512}},
        {"a bail-out to the adapter and its calls", [] {}, {500, 512, 300, 512}},
    };
    for (const Burst& burst : bursts) {
        SCOPED_TRACE(burst.name);
        restart();
        effectThrough(512, true);
        renderAll(512 * 4, {512});
        burst.before();
        std::vector<std::uint64_t> storage((audioBufferListSize(2) + 7) / 8);
        auto* list = reinterpret_cast<AudioBufferList*>(storage.data());
        AudioTimeStamp stamp{};
        stamp.mFlags = kAudioTimeStampSampleTimeValid;
        AllocationCounter counter;
        for (const UInt32 frames : burst.calls) {
            list->mNumberBuffers = 2;
            for (UInt32 c = 0; c < 2; ++c)
                list->mBuffers[c] = {1, frames * 4, nullptr};
            stamp.mSampleTime = static_cast<double>(rendered);
            rendered += frames;
            AudioUnitRenderActionFlags flags = 0;
            ASSERT_EQ(unit->DoRender(flags, stamp, 0, frames, *list), noErr);
        }
        EXPECT_EQ(counter.count(), 0u);
    }
}

} // namespace plugin_shell_render_test
} // namespace kestro::test
