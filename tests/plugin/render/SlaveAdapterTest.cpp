#include "plugin/render/SlaveAdapter.h"
#include "plugin/render/SlaveAdapterListener.h"
#include "plugin/render/dumpSyncInfo.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace kestro {
namespace slave_adapter_test {

// Copies its inputs to its outputs and records what each internal block got.
class RecordingListener : public SlaveAdapterListener {
public:
    struct Event {
        int block;
        HostMIDIRecord record;
    };

    void processInternalBlock(const float* const* inputs, float* const* outputs, std::int32_t frames,
                              const HostMIDIList& midiIn, HostMIDIList& midiOut,
                              const HostTransportRecord& sync) override {
        for (std::size_t k = 0; outputs && k < channels; ++k)
            for (std::int32_t i = 0; i < frames; ++i)
                outputs[k][i] = inputs ? inputs[k][i] : 0.0f;
        for (const HostMIDIRecord& r : midiIn)
            received.push_back({blocks, r});
        if (blocks == emitInBlock)
            midiOut.insert(midiOut.end(), toEmit.begin(), toEmit.end());
        syncs.push_back(sync);
        frameCounts.push_back(frames);
        ++blocks;
    }
    void processInternalBlock64(const double* const*, double* const*, std::int32_t, const HostMIDIList&,
                                HostMIDIList&, const HostTransportRecord&) override {}

    std::size_t channels = 1;
    int blocks = 0;
    std::vector<Event> received;
    std::vector<HostTransportRecord> syncs;
    std::vector<std::int32_t> frameCounts;
    int emitInBlock = -1;
    HostMIDIList toEmit;
};

// A mono host stream: sample n of the stream holds n + 1.
class Stream {
public:
    explicit Stream(SlaveAdapter& adapter) : adapter_(adapter) {}

    // One host call; appends what came out to `output`.
    void call(std::int32_t frames, const HostMIDIList& midi = {}, const HostTransportRecord& sync = {}) {
        std::vector<float> in(static_cast<std::size_t>(frames));
        std::vector<float> out(static_cast<std::size_t>(frames), -1.0f);
        for (std::int32_t i = 0; i < frames; ++i)
            in[static_cast<std::size_t>(i)] = static_cast<float>(position_ + i + 1);
        const float* inputs[] = {in.data()};
        float* outputs[] = {out.data()};
        HostMIDIList midiOut;
        adapter_.process(inputs, outputs, frames, midi, midiOut, sync);
        for (const HostMIDIRecord& r : midiOut) {
            HostMIDIRecord at = r;
            at.offset += position_;  // stream position
            midiOutput.push_back(at);
        }
        output.insert(output.end(), out.begin(), out.end());
        position_ += frames;
    }
    std::int64_t position() const { return position_; }

    std::vector<float> output;
    HostMIDIList midiOutput;

private:
    SlaveAdapter& adapter_;
    std::int64_t position_ = 0;
};

// The host's transport, advancing with every call.
struct HostTimeline {
    double sampleRate = 44100;
    double tempo = 120;
    double ppq = 0;
    double samplePos = 0;
    bool playing = true;

    HostTransportRecord next(std::int32_t frames) {
        HostTransportRecord r;
        r.ppqPos = ppq;
        r.tempo = tempo;
        r.barStartPos = std::floor(ppq / 4) * 4;
        r.samplePos = samplePos;
        r.isPlaying = playing ? 1 : 0;
        dumpSyncInfo(r, frames, "T", sampleRate);
        if (playing) {
            ppq += tempo / 60.0 / sampleRate * frames;
            samplePos += frames;
        }
        return r;
    }
};

std::vector<float> delayedRamp(std::size_t length, std::size_t delay) {
    std::vector<float> expected(length, 0.0f);
    for (std::size_t n = delay; n < length; ++n)
        expected[n] = static_cast<float>(n - delay + 1);
    return expected;
}

TEST(SlaveAdapter, ConstructionLogsItsRingsAndDestructionItsSteps) {
    test::LogCapture log;
    RecordingListener listener;
    {
        SlaveAdapter adapter(2, 3, 512, 1000, &listener);
        EXPECT_EQ(adapter.getRingLength(), 3000);
        EXPECT_EQ(adapter.getLatency(), 512);
    }
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"SlaveAdapter::ctor alloc: 3000", "SlaveAdapter::ctor i/o: 2/3",
                                                        "SlaveAdapter::dtor in", "SlaveAdapter::dtor out"}));
}

TEST(SlaveAdapter, HostBlocksOfTheInternalSizeRunOneBlockEachOneBlockLate) {
    RecordingListener listener;
    SlaveAdapter adapter(1, 1, 64, 64, &listener);
    Stream stream(adapter);
    for (int call = 1; call <= 4; ++call) {
        stream.call(64);
        EXPECT_EQ(listener.blocks, call);
        EXPECT_EQ(adapter.getInputFill(), 0);
        EXPECT_EQ(adapter.getOutputOffset(), 64);
    }
    EXPECT_EQ(stream.output, delayedRamp(256, 64));
    EXPECT_EQ(adapter.getLatency(), 64);
}

TEST(SlaveAdapter, LargeHostBlocksKeepFillPlusOffsetAtOneBlock) {
    RecordingListener listener;
    SlaveAdapter adapter(1, 1, 1024, 3000, &listener);
    Stream stream(adapter);
    const struct {
        int blocks;
        std::int32_t fill, offset;
    } expected[] = {{2, 952, 72}, {5, 880, 144}, {8, 808, 216}, {11, 736, 288}};
    for (const auto& e : expected) {
        stream.call(3000);
        EXPECT_EQ(listener.blocks, e.blocks);
        EXPECT_EQ(adapter.getInputFill(), e.fill);
        EXPECT_EQ(adapter.getOutputOffset(), e.offset);
    }
    EXPECT_EQ(stream.output, delayedRamp(12000, 1024));
    for (std::int32_t frames : listener.frameCounts)
        EXPECT_EQ(frames, 1024);
}

TEST(SlaveAdapter, VaryingHostBlocksGiveTheSameStreamAsFixedOnes) {
    RecordingListener fixedListener, varyingListener;
    SlaveAdapter fixed(1, 1, 64, 512, &fixedListener);
    SlaveAdapter varying(1, 1, 64, 512, &varyingListener);
    Stream fixedStream(fixed), varyingStream(varying);
    const std::int32_t sizes[] = {100, 37, 512, 1, 0, 63, 64, 65};
    while (varyingStream.position() < 6000)
        for (std::int32_t frames : sizes)
            varyingStream.call(frames);
    while (fixedStream.position() < varyingStream.position())
        fixedStream.call(64);
    fixedStream.output.resize(varyingStream.output.size());
    EXPECT_EQ(varyingStream.output, fixedStream.output);
    EXPECT_EQ(varyingStream.output, delayedRamp(varyingStream.output.size(), 64));
}

TEST(SlaveAdapter, SmallCallsRunNoBlockUntilOneIsComplete) {
    RecordingListener listener;
    SlaveAdapter adapter(1, 1, 64, 64, &listener);
    Stream stream(adapter);
    for (int call = 1; call <= 3; ++call) {
        stream.call(16);
        EXPECT_EQ(listener.blocks, 0);
        EXPECT_EQ(stream.output.size(), static_cast<std::size_t>(16 * call));
    }
    stream.call(16);
    EXPECT_EQ(listener.blocks, 1);
    stream.call(0);
    EXPECT_EQ(listener.blocks, 1);
    EXPECT_EQ(stream.output.size(), 64u);
    EXPECT_EQ(stream.output, std::vector<float>(64, 0.0f));
}

TEST(SlaveAdapter, MIDIKeepsItsPlaceInTheStream) {
    RecordingListener listener;
    SlaveAdapter adapter(1, 1, 64, 100, &listener);
    Stream stream(adapter);
    listener.emitInBlock = 0;
    listener.toEmit = {HostMIDIRecord::fromHost(0x80, 0, 60, 0, 0), HostMIDIRecord::fromHost(0x90, 0, 61, 1, 10)};
    listener.toEmit[1].port = 2;

    stream.call(100, {HostMIDIRecord::fromHost(0x90, 0, 60, 100, 5), HostMIDIRecord::fromHost(0x90, 0, 62, 100, 70)});
    stream.call(100, {HostMIDIRecord::fromHost(0x90, 0, 64, 100, 30)});
    ASSERT_EQ(listener.received.size(), 3u);
    // Stream positions 5, 70 and 130: blocks 0, 1 and 2 at 5, 6 and 2.
    EXPECT_EQ(listener.received[0].block, 0);
    EXPECT_EQ(listener.received[0].record.offset, 5);
    EXPECT_EQ(listener.received[1].block, 1);
    EXPECT_EQ(listener.received[1].record.offset, 6);
    EXPECT_EQ(listener.received[2].block, 2);
    EXPECT_EQ(listener.received[2].record.offset, 2);
    EXPECT_EQ(listener.received[2].record.data1, 64);

    // Made at offsets 0 and 10 of block 0: heard one block later.
    ASSERT_EQ(stream.midiOutput.size(), 2u);
    EXPECT_EQ(stream.midiOutput[0].offset, 64);
    EXPECT_EQ(stream.midiOutput[1].offset, 74);
    EXPECT_EQ(stream.midiOutput[1].port, 2);
}

TEST(SlaveAdapter, RecordsOutOfOrderOrOutsideTheCallAreOrderedAndHeldInside) {
    RecordingListener listener;
    SlaveAdapter adapter(1, 1, 64, 64, &listener);
    Stream stream(adapter);
    stream.call(64, {HostMIDIRecord::fromHost(0x90, 0, 1, 1, 40), HostMIDIRecord::fromHost(0x90, 0, 2, 1, 10),
                     HostMIDIRecord::fromHost(0x90, 0, 3, 1, -5), HostMIDIRecord::fromHost(0x90, 0, 4, 1, 900)});
    ASSERT_EQ(listener.received.size(), 4u);
    const int order[] = {3, 2, 1, 4};
    const std::int32_t offsets[] = {0, 10, 40, 63};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(listener.received[i].record.data1, order[i]);
        EXPECT_EQ(listener.received[i].record.offset, offsets[i]);
    }
}

TEST(SlaveAdapter, MeasuresTheHostsTempo) {
    RecordingListener listener;
    SlaveAdapter adapter(1, 1, 64, 128, &listener);
    Stream stream(adapter);
    HostTimeline host;
    for (int i = 0; i < 20; ++i)
        stream.call(100, {}, host.next(100));
    ASSERT_GT(listener.blocks, 20);
    for (const HostTransportRecord& s : listener.syncs) {
        EXPECT_EQ(s.isPlaying, 1);
        EXPECT_NEAR(s.tempo, 120.0, 1e-9);
        EXPECT_EQ(s.sampleRate, 44100);
    }
    // The adapter's own position advances by the measured tempo.
    const HostTransportRecord& last = listener.syncs.back();
    EXPECT_NEAR(last.ppqPos, (listener.blocks - 1) * 64 * 2.0 / 44100, 1e-9);
    EXPECT_EQ(listener.syncs[0].transportChanged, 1);
    EXPECT_EQ(listener.syncs[1].transportChanged, 0);
}

// An internal block's sample position is the host's position of its first
// input sample, as in a host block: the stream position 64 k plus where the
// host's position stood at stream position 0, whatever the host's calls. Its
// musical position is the host's at that sample too (before the host's
// start, the host's time line run back), and its bar the one holding it.
TEST(SlaveAdapter, ThePositionsAreThoseOfTheBlocksFirstSample) {
    const struct {
        const char* name;
        std::vector<std::int32_t> calls;
        std::int32_t stoppedFirst;  // frames the host sends before it plays
        double hostStart;           // host position of its first playing sample
    } cases[] = {
        {"whole blocks", {64}, 0, 0},
        {"odd calls", {100, 37, 1, 7, 64, 65}, 0, 0},
        {"several blocks a call", {192, 320}, 0, 44100},
        {"starting mid-block", {7, 64, 50}, 32, 5000},
        {"starting a sample into a block", {1, 63, 200}, 1, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingListener listener;
        SlaveAdapter adapter(1, 1, 64, 512, &listener);
        Stream stream(adapter);
        HostTimeline host;
        host.samplePos = c.hostStart;
        if (c.stoppedFirst > 0) {
            host.playing = false;
            stream.call(c.stoppedFirst, {}, host.next(c.stoppedFirst));
            host.playing = true;
        }
        while (stream.position() < 2000)
            for (std::int32_t frames : c.calls)
                stream.call(frames, {}, host.next(frames));
        ASSERT_GT(listener.blocks, 20);
        const double atStreamZero = c.hostStart - c.stoppedFirst;
        for (std::size_t k = 0; k < listener.syncs.size(); ++k) {
            const HostTransportRecord& s = listener.syncs[k];
            ASSERT_EQ(s.isPlaying, 1) << k;
            EXPECT_EQ(s.samplePos, atStreamZero + 64.0 * static_cast<double>(k)) << k;
            // The host plays from 0 quarter notes, 2 a second, in 4/4.
            const double ppq = (64.0 * static_cast<double>(k) - c.stoppedFirst) * 2.0 / host.sampleRate;
            EXPECT_NEAR(s.ppqPos, ppq, 1e-9) << k;
            EXPECT_EQ(s.barStartPos, std::floor(ppq / 4) * 4) << k;
        }
    }
}

// A host call longer than the record's 16-bit block length still counts
// every one of its frames: the tempo and the positions are the host's.
TEST(SlaveAdapter, HostCallsPastSixteenBitsKeepTheHostsTempo) {
    for (const std::int32_t call : {32767, 32768, 40000, 65536}) {
        SCOPED_TRACE(call);
        RecordingListener listener;
        SlaveAdapter adapter(1, 1, 1024, 65536, &listener);
        Stream stream(adapter);
        HostTimeline host;
        for (int i = 0; i < 3; ++i)
            stream.call(call, {}, host.next(call));
        ASSERT_GT(listener.syncs.size(), 60u);
        for (std::size_t k = 0; k < listener.syncs.size(); ++k) {
            const HostTransportRecord& s = listener.syncs[k];
            ASSERT_EQ(s.isPlaying, 1) << k;
            EXPECT_NEAR(s.tempo, 120.0, 1e-9) << k;
            EXPECT_NEAR(s.ppqPos, static_cast<double>(k) * 1024 * 2.0 / 44100, 1e-9) << k;
            EXPECT_EQ(s.transportChanged, k == 0 ? 1 : 0) << k;
        }
    }
}

TEST(SlaveAdapter, ABlockAcrossTwoTemposGetsTheirMean) {
    RecordingListener listener;
    SlaveAdapter adapter(1, 1, 64, 64, &listener);
    Stream stream(adapter);
    HostTimeline host;
    stream.call(32, {}, host.next(32));
    host.tempo = 140;
    stream.call(32, {}, host.next(32));
    ASSERT_EQ(listener.blocks, 1);
    EXPECT_NEAR(listener.syncs[0].tempo, 130.0, 1e-9);
}

TEST(SlaveAdapter, ABlockTheHostPlayedOnlyPartlyKeepsTheHostsTempo) {
    RecordingListener listener;
    SlaveAdapter adapter(1, 1, 64, 64, &listener);
    Stream stream(adapter);
    HostTimeline host;
    host.playing = false;
    stream.call(32, {}, host.next(32));
    host.playing = true;
    stream.call(32, {}, host.next(32));
    ASSERT_EQ(listener.blocks, 1);
    EXPECT_EQ(listener.syncs[0].isPlaying, 1);
    EXPECT_NEAR(listener.syncs[0].tempo, 120.0, 1e-9);
}

TEST(SlaveAdapter, AnEmptyPlayingHostBlockCountsForNothing) {
    RecordingListener listener;
    SlaveAdapter adapter(1, 1, 64, 64, &listener);
    test::LogCapture log;
    Stream stream(adapter);
    HostTimeline host;
    stream.call(0, {}, host.next(0));
    for (int i = 0; i < 3; ++i)
        stream.call(64, {}, host.next(64));
    ASSERT_EQ(listener.blocks, 3);
    for (const HostTransportRecord& s : listener.syncs) {
        EXPECT_EQ(s.isPlaying, 1);
        EXPECT_NEAR(s.tempo, 120.0, 1e-9);
    }
    EXPECT_TRUE(log.entries().empty()) << log.messages()[0];
}

TEST(SlaveAdapter, FollowsTheHostUntilItsQueuedBlocksAreRun) {
    RecordingListener listener;
    SlaveAdapter adapter(1, 1, 64, 64, &listener);
    Stream stream(adapter);
    HostTimeline host;
    stream.call(32, {}, host.next(32));  // nothing runs before the block is complete
    EXPECT_EQ(listener.blocks, 0);
    stream.call(32, {}, host.next(32));
    EXPECT_EQ(listener.syncs.back().isPlaying, 1);
    host.playing = false;
    host.tempo = 90;
    stream.call(64, {}, host.next(64));
    ASSERT_EQ(listener.blocks, 2);
    EXPECT_EQ(listener.syncs[1].isPlaying, 0);
    EXPECT_EQ(listener.syncs[1].tempo, 90);
    EXPECT_EQ(listener.syncs[1].transportChanged, 1);
}

TEST(SlaveAdapter, BeforeTheHostPlaysTheRecordHasNoRateAndIsStopped) {
    RecordingListener listener;
    SlaveAdapter adapter(1, 1, 64, 64, &listener);
    Stream stream(adapter);
    HostTimeline host;
    host.playing = false;
    host.tempo = 100;
    stream.call(64, {}, host.next(64));
    ASSERT_EQ(listener.blocks, 1);
    EXPECT_EQ(listener.syncs[0].isPlaying, 0);
    EXPECT_EQ(listener.syncs[0].sampleRate, 0);
    EXPECT_EQ(listener.syncs[0].tempo, 100);
    EXPECT_EQ(listener.syncs[0].blockPpqAdvance, 0);
}

// A host that moves while it plays (a jump of the play position, a loop it
// does not publish) is followed from the first internal block that starts
// after the move, which shows the host's positions at its first sample and
// marks the change; the blocks before keep the adapter's own.
TEST(SlaveAdapter, AHostThatMovesWhilePlayingIsFollowedFromTheNextBlock) {
    const struct {
        const char* name;
        std::int32_t call;
        std::int64_t moveAt;  // stream sample
        double to;            // quarter notes
    } cases[] = {
        {"forward, odd calls", 300, 9000, 16},
        {"back to the start", 300, 30000, 0},
        {"back a bar, calls of a block", 1024, 40960, 40960 * 2.0 / 44100 - 4},
        {"forward by a block", 441, 22050, 1 + 2 * 1024 * 2.0 / 44100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingListener listener;
        SlaveAdapter adapter(1, 1, 1024, 1024, &listener);
        Stream stream(adapter);
        HostTimeline host;
        const double perSample = 2.0 / host.sampleRate;
        const double moveTo = 1e6;  // the host's sample position after the move
        const auto ppqAt = [&](std::int64_t n) {
            return n < c.moveAt ? static_cast<double>(n) * perSample
                                : c.to + static_cast<double>(n - c.moveAt) * perSample;
        };
        const auto sampleAt = [&](std::int64_t n) {
            return n < c.moveAt ? static_cast<double>(n) : moveTo + static_cast<double>(n - c.moveAt);
        };
        while (stream.position() < c.moveAt + 20000) {
            const std::int64_t at = stream.position();
            // The move falls on a call's first sample.
            const std::int32_t frames =
                at < c.moveAt ? static_cast<std::int32_t>(std::min<std::int64_t>(c.call, c.moveAt - at)) : c.call;
            host.ppq = ppqAt(at);
            host.samplePos = sampleAt(at);
            stream.call(frames, {}, host.next(frames));
        }
        ASSERT_GT(listener.syncs.size(), 20u);
        for (std::size_t k = 0; k < listener.syncs.size(); ++k) {
            const HostTransportRecord& s = listener.syncs[k];
            const auto first = static_cast<std::int64_t>(k) * 1024;
            // A block that starts before the move runs on the adapter's own line.
            const bool moved = first >= c.moveAt;
            const double ppq = moved ? ppqAt(first) : static_cast<double>(first) * perSample;
            ASSERT_EQ(s.isPlaying, 1) << k;
            EXPECT_NEAR(s.ppqPos, ppq, 1e-9) << k;
            EXPECT_EQ(s.barStartPos, std::floor(ppq / 4 + 1e-9) * 4) << k;
            EXPECT_EQ(s.samplePos, moved ? sampleAt(first) : static_cast<double>(first)) << k;
            const bool firstMoved = moved && first - 1024 < c.moveAt;
            EXPECT_EQ(s.transportChanged, k == 0 || firstMoved ? 1 : 0) << k;
            EXPECT_NEAR(s.tempo, 120.0, 1e-9) << k;
        }
    }
}

// A host block whose position is no number is no playing block: the
// adapter, which runs its own position on from where it starts following,
// would otherwise carry NaN for as long as the host plays.
TEST(SlaveAdapter, AHostPositionThatIsNoNumberIsNotFollowed) {
    RecordingListener listener;
    SlaveAdapter adapter(1, 1, 64, 64, &listener);
    test::LogCapture log;
    Stream stream(adapter);
    HostTimeline host;
    host.ppq = std::numeric_limits<double>::quiet_NaN();
    stream.call(64, {}, host.next(64));
    host.ppq = 0.5;
    for (int i = 0; i < 4; ++i)
        stream.call(64, {}, host.next(64));
    ASSERT_EQ(listener.syncs.size(), 5u);
    EXPECT_EQ(listener.syncs[0].isPlaying, 0);
    for (std::size_t k = 1; k < listener.syncs.size(); ++k) {
        EXPECT_EQ(listener.syncs[k].isPlaying, 1) << k;
        EXPECT_NEAR(listener.syncs[k].ppqPos, 0.5 + static_cast<double>(k - 1) * 64 * 2.0 / 44100, 1e-9) << k;
    }
}

TEST(SlaveAdapter, WrapsAHostLoopByItself) {
    RecordingListener listener;
    SlaveAdapter adapter(1, 1, 1024, 1024, &listener);
    Stream stream(adapter);
    // 4800 Hz at 120: 1024 samples are 0.42666 quarter notes.
    HostTimeline host;
    host.sampleRate = 4800;
    host.ppq = 5;
    for (int i = 0; i < 12; ++i) {
        HostTransportRecord r = host.next(1024);
        r.isLooping = 1;
        r.loopStartPos = 5;
        r.loopEndPos = 7;
        r.ppqPos = 5 + std::fmod(r.ppqPos - 5, 2.0);
        r.barStartPos = 4;
        stream.call(1024, {}, r);
    }
    bool wrapped = false;
    for (std::size_t b = 1; b < listener.syncs.size(); ++b) {
        const HostTransportRecord& s = listener.syncs[b];
        ASSERT_EQ(s.isPlaying, 1);
        EXPECT_GE(s.ppqPos, 5.0);
        EXPECT_LE(s.ppqPos, 7.0 + 0.43);
        if (s.ppqPos < listener.syncs[b - 1].ppqPos) {
            wrapped = true;
            EXPECT_EQ(s.barStartPos, 4.0);
        }
    }
    EXPECT_TRUE(wrapped);
}

// The position each internal block shows, against the host's own time line
// at the block's first sample: the host plays from `start` at 120 quarter
// notes a minute, wrapping from the loop's end to its start. A block that
// ends on the loop's end (or on a bar line) is followed by one that starts
// on the loop's start (or that bar).
TEST(SlaveAdapter, ThePositionWrapsAtTheLoopsEndAsTheHostsDoes) {
    const struct {
        const char* name;
        double sampleRate;
        std::int32_t block, call;
        double start, loopStart;
        std::int64_t loopSamples;  // of the loop; 0 for none
    } cases[] = {
        // 0.5 quarter notes a block, exact in binary.
        {"exact blocks, loop inside a bar", 4096, 1024, 1024, 5, 5, 4096},
        {"exact blocks, loop of a bar", 4096, 1024, 1024, 4, 4, 8192},
        {"exact blocks, no loop", 4096, 1024, 1024, 5, 5, 0},
        {"odd calls", 4096, 1024, 300, 5, 5, 4096},
        // Seven steps of 64 end a rounding error short of the loop's end.
        {"a rate whose steps round short", 44100, 64, 64, 5, 5, 7 * 64},
        {"a rate whose steps round", 44100, 512, 512, 1, 1, 100 * 512},
        {"a rate whose steps round, odd calls", 44100, 512, 441, 1, 1, 100 * 512},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingListener listener;
        SlaveAdapter adapter(1, 1, c.block, 1024, &listener);
        Stream stream(adapter);
        const double perSample = 2.0 / c.sampleRate;
        const double loopEnd = c.loopStart + static_cast<double>(c.loopSamples) * perSample;
        // The host's position at stream sample n, from the sample count.
        const auto hostAt = [&](std::int64_t n) {
            const std::int64_t fromStart = static_cast<std::int64_t>(std::llround((c.start - c.loopStart) / perSample));
            const std::int64_t at = c.loopSamples > 0 ? (fromStart + n) % c.loopSamples : fromStart + n;
            return c.loopStart + static_cast<double>(at) * perSample;
        };
        while (stream.position() < 12 * static_cast<std::int64_t>(c.loopSamples > 0 ? c.loopSamples : 4096)) {
            HostTransportRecord r;
            r.ppqPos = hostAt(stream.position());
            r.barStartPos = std::floor(r.ppqPos / 4) * 4;
            r.samplePos = static_cast<double>(stream.position());
            r.isPlaying = 1;
            r.isLooping = c.loopSamples > 0 ? 1 : 0;
            r.loopStartPos = c.loopStart;
            r.loopEndPos = loopEnd;
            dumpSyncInfo(r, c.call, "T", c.sampleRate);
            stream.call(c.call, {}, r);
        }
        ASSERT_GT(listener.syncs.size(), 20u);
        for (std::size_t k = 0; k < listener.syncs.size(); ++k) {
            const HostTransportRecord& s = listener.syncs[k];
            const double expected = hostAt(static_cast<std::int64_t>(k) * c.block);
            ASSERT_EQ(s.isPlaying, 1) << k;
            EXPECT_NEAR(s.ppqPos, expected, 1e-9) << k;
            ASSERT_EQ(s.barStartPos, std::floor(expected / 4 + 1e-9) * 4) << k;
        }
    }
}

TEST(SlaveAdapter, ResetServerSizeRestartsWithTheNewBlock) {
    test::LogCapture log;
    RecordingListener listener;
    SlaveAdapter adapter(1, 1, 256, 256, &listener);
    Stream stream(adapter);
    stream.call(100);
    adapter.resetServerSize(256);
    EXPECT_EQ(adapter.getInputFill(), 100);
    EXPECT_FALSE(log.contains("SlaveAdapter::resetServerSize BAD BAD BAD CASE!"));

    adapter.resetServerSize(128);
    EXPECT_EQ(adapter.getInputFill(), 0);
    EXPECT_EQ(adapter.getLatency(), 128);
    stream.call(100);
    EXPECT_EQ(adapter.getOutputOffset(), 28);
    EXPECT_EQ(adapter.getInputFill(), 100);

    adapter.resetServerSize(1024);
    EXPECT_TRUE(log.contains("SlaveAdapter::resetServerSize BAD BAD BAD CASE!"));
    EXPECT_EQ(adapter.getRingLength(), 3072);
    stream.call(256);
    EXPECT_EQ(adapter.getInputFill(), 256);
    EXPECT_EQ(adapter.getOutputOffset(), 768);
}

// A restart for the render's road (a new block size, or leaving for direct
// processing) or a host reset drops the audio that waited and the MIDI that
// came with it, but no record that ends a note: a note-on the layout heard,
// or one it sent the host, is never left without its end, and nothing else
// comes out late. At a restart the adapter's own position goes with the
// dropped stream; a reset keeps it.
TEST(SlaveAdapter, ARestartForTheRoadEndsEveryNoteAndDropsTheRest) {
    using Restart = void (*)(SlaveAdapter&, HostMIDIList&, HostMIDIList&);
    const struct {
        const char* name;
        Restart restart;
        std::int32_t nextCall;  // the new B
        bool handsOver;         // the lists take what waited, for a direct call
        bool takesHostPosition;
    } cases[] = {
        {"a new block size", [](SlaveAdapter& a, HostMIDIList&, HostMIDIList&) { a.resetServerSize(512); }, 512,
         false, true},
        {"leaving for direct processing",
         [](SlaveAdapter& a, HostMIDIList& in, HostMIDIList& out) { a.leave(in, out); }, 1024, true, true},
        {"a host reset", [](SlaveAdapter& a, HostMIDIList&, HostMIDIList&) { a.reset(); }, 1024, false, false},
    };
    const auto note = [](std::uint8_t status, std::uint8_t data1, std::uint8_t data2, std::int32_t offset) {
        HostMIDIRecord r;
        r.status = status;
        r.data1 = data1;
        r.data2 = data2;
        r.offset = offset;
        return r;
    };
    const auto same = [](const HostMIDIList& a, const HostMIDIList& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const HostMIDIRecord& x, const HostMIDIRecord& y) {
            return x.status == y.status && x.data1 == y.data1 && x.data2 == y.data2 && x.offset == y.offset;
        });
    };
    const HostMIDIRecord laterOn = note(0x90, 72, 100, 5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingListener listener;
        SlaveAdapter adapter(1, 1, 1024, 4096, &listener);
        Stream stream(adapter);
        HostTimeline host;
        // Block 0 hears note 60 start and sends the host note 70 and the end
        // of note 71, both due after the second call.
        listener.emitInBlock = 0;
        listener.toEmit = {note(0x90, 70, 100, 1000), note(0x81, 71, 0, 1010)};
        stream.call(1024, {note(0x90, 60, 100, 0)}, host.next(1024));
        // Half a block waits, with the end of note 60 and of the pedal, a
        // note-on with velocity 0, and two records that end nothing.
        stream.call(512,
                    {note(0x80, 60, 0, 10), note(0x90, 62, 100, 20), note(0xB0, 64, 0, 30), note(0xB0, 7, 100, 40),
                     note(0x90, 61, 0, 50)},
                    host.next(512));
        ASSERT_EQ(listener.blocks, 1);
        ASSERT_EQ(stream.midiOutput.size(), 0u);

        // The direct call's own MIDI follows what the adapter hands over.
        HostMIDIList toLayout = {laterOn};
        HostMIDIList toHost;
        c.restart(adapter, toLayout, toHost);
        if (!c.handsOver)
            toLayout.clear();
        // The host, relocated meanwhile, still plays.
        host.ppq = 100;
        host.samplePos = 1e6;
        stream.call(c.nextCall, c.handsOver ? HostMIDIList{} : HostMIDIList{laterOn}, host.next(c.nextCall));
        for (const RecordingListener::Event& e : listener.received)
            if (e.block > 0)
                toLayout.push_back(e.record);
        for (HostMIDIRecord r : stream.midiOutput) {
            r.offset -= 1536;
            toHost.push_back(r);
        }

        EXPECT_TRUE(same(toLayout, {note(0x80, 60, 0, 0), note(0xB0, 64, 0, 0), note(0x90, 61, 0, 0), laterOn}));
        EXPECT_TRUE(same(toHost, {note(0x81, 71, 0, 0)}));
        // The restart's first block of output is silence, not what waited.
        EXPECT_EQ(std::vector<float>(stream.output.begin() + 1536, stream.output.end()),
                  std::vector<float>(static_cast<std::size_t>(c.nextCall), 0.0f));
        ASSERT_EQ(listener.blocks, 2);
        if (!c.takesHostPosition)
            continue;
        const HostTransportRecord& s = listener.syncs.back();
        EXPECT_EQ(s.isPlaying, 1);
        EXPECT_EQ(s.ppqPos, 100.0);
        EXPECT_EQ(s.samplePos, 1e6);
        EXPECT_EQ(s.transportChanged, 1);
    }
}

TEST(SlaveAdapter, ZeroLatencyStartForWholeMultiples) {
    RecordingListener listener;
    SlaveAdapter adapter(1, 1, 1024, 4096, &listener);
    adapter.zeroLatency = true;
    Stream stream(adapter);
    stream.call(4096);
    stream.call(4096);
    EXPECT_EQ(adapter.getLatency(), 0);
    EXPECT_EQ(stream.output, delayedRamp(8192, 0));

    // A block that is no multiple falls back to one block of latency.
    test::LogCapture log;
    stream.call(1000);
    EXPECT_EQ(adapter.getLatency(), 1024);
    stream.call(3000);
    EXPECT_EQ(adapter.getInputFill() + adapter.getOutputOffset(), 1024);
    std::vector<float> tail(stream.output.end() - 4000, stream.output.end());
    // 1024 samples of silence separate the two parts of the stream.
    std::vector<float> expected(4000, 0.0f);
    for (std::size_t i = 1024; i < 4000; ++i)
        expected[i] = static_cast<float>(8192 + i - 1024 + 1);
    EXPECT_EQ(tail, expected);
}

TEST(SlaveAdapter, ResetEmptiesEverythingAndRestarts) {
    RecordingListener listener;
    SlaveAdapter adapter(1, 1, 64, 64, &listener);
    Stream stream(adapter);
    stream.call(40, {HostMIDIRecord::fromHost(0x90, 0, 1, 1, 39)});
    adapter.reset();
    EXPECT_EQ(adapter.getInputFill(), 0);
    stream.call(64);
    EXPECT_TRUE(listener.received.empty());
    // Silence: what came in before the reset is gone.
    EXPECT_EQ(std::vector<float>(stream.output.begin() + 40, stream.output.end()), std::vector<float>(64, 0.0f));
}

TEST(SlaveAdapter, RefusesMoreFramesThanItsRingsHold) {
    RecordingListener listener;
    SlaveAdapter adapter(1, 1, 64, 64, &listener);
    test::LogCapture log;
    Stream stream(adapter);
    stream.call(500);
    EXPECT_EQ(listener.blocks, 0);
    EXPECT_EQ(stream.output, std::vector<float>(500, 0.0f));
    EXPECT_EQ(log.entries().size(), 1u);
    stream.call(64);
    EXPECT_EQ(listener.blocks, 1);
}

TEST(SlaveAdapter, WorksWithoutInputsAndSkipsNullOutputs) {
    RecordingListener listener;
    listener.channels = 2;
    SlaveAdapter adapter(0, 2, 32, 32, &listener);
    std::vector<float> right(32, -1.0f);
    float* outputs[] = {nullptr, right.data()};
    HostMIDIList midiOut;
    adapter.process(nullptr, outputs, 32, {}, midiOut, {});
    adapter.process(nullptr, outputs, 32, {}, midiOut, {});
    EXPECT_EQ(listener.blocks, 2);
    EXPECT_EQ(right, std::vector<float>(32, 0.0f));
}

// Sends a few notes and many controller changes out of every internal block.
class FloodingListener : public SlaveAdapterListener {
public:
    void processInternalBlock(const float* const*, float* const* outputs, std::int32_t frames, const HostMIDIList&,
                              HostMIDIList& midiOut, const HostTransportRecord&) override {
        if (outputs)
            std::fill(outputs[0], outputs[0] + frames, 0.0f);
        if (!flooding)
            return;
        for (std::uint8_t key = 0; key < 4; ++key)
            midiOut.push_back(HostMIDIRecord::fromHost(0x90, 0, key, 100, 0));
        for (int i = 0; i < 300; ++i)
            midiOut.push_back(HostMIDIRecord::fromHost(0xB0, 0, 7, 1, 1 + i % (frames - 2)));
        for (std::uint8_t key = 0; key < 4; ++key)
            midiOut.push_back(HostMIDIRecord::fromHost(0x80, 0, key, 0, frames - 1));
    }
    void processInternalBlock64(const double* const*, double* const*, std::int32_t, const HostMIDIList&,
                                HostMIDIList&, const HostTransportRecord&) override {}
    bool flooding = false;
};

// Eight internal blocks of about 300 records each make one host call: what
// goes to the host stays in its list's room, allocates nothing, and every
// note that goes out ends.
TEST(SlaveAdapter, AMIDIFloodOutOfTheLayoutKeepsItsRoomAndItsNoteEnds) {
    FloodingListener listener;
    SlaveAdapter adapter(1, 1, 64, 512, &listener);
    std::vector<float> in(512), out(512);
    const float* inputs[] = {in.data()};
    float* outputs[] = {out.data()};
    const std::size_t room = 2048;  // what the plug-in shell reserves
    HostMIDIList midiOut;
    midiOut.reserve(room);
    int open[4] = {};
    std::size_t allocations = 0;
    bool counted = test::AllocationCounter::available();
    for (int call = 0; call < 12; ++call) {
        listener.flooding = call >= 2 && call < 8;
        midiOut.clear();
        {
            test::AllocationCounter counter;
            adapter.process(inputs, outputs, 512, {}, midiOut, {});
            if (call >= 2)
                allocations += counter.count();
        }
        EXPECT_LE(midiOut.size(), room) << "call " << call;
        EXPECT_EQ(midiOut.capacity(), room) << "call " << call;
        for (const HostMIDIRecord& r : midiOut) {
            if ((r.status & 0xF0) == 0x90)
                ++open[r.data1 & 3];
            else if ((r.status & 0xF0) == 0x80)
                EXPECT_GE(--open[r.data1 & 3], 0) << "call " << call;
        }
    }
    if (counted)
        EXPECT_EQ(allocations, 0u);
    for (int key = 0; key < 4; ++key)
        EXPECT_EQ(open[key], 0) << "key " << key;
}

} // namespace slave_adapter_test
} // namespace kestro
