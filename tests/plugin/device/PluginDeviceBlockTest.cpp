/*
 * Drives a plug-in device one host call at a time and checks what comes back: samples, MIDI with
 * offset and port, transport, latency, log lines and load. Small probe modules are cabled to the
 * device, render inside the block call and keep what they saw in public members, which the tests
 * read or change between blocks. The usual order is instance, device, modules, cables, play, then
 * blocks. Device outputs carry what the host sends in and device inputs take what goes back to it.
 * With two audio channels on the default device, pins 0 and 1 are audio and MIDI starts at pin 2.
 */
#include "engine/instance/GraphLockOwner.h"
#include "plugin/render/SlaveAdapter.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/PluginDeviceFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace kestro {
namespace plugin_device_block_test {

using test::HostBuffers;
using test::GainModule;
using test::HostChannels;
using test::PluginDeviceFixture;
using test::PortCounts;
using test::ProbeModule;

// Log lines about an instance start with its address, so the expected text has to be built at run
// time from the same pointer. Text beyond 255 characters would be cut by snprintf, and the
// comparison would then miss.
std::string line(const VorbelInstance& instance, const char* text) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%p%s", static_cast<const void*>(&instance), text);
    return buffer;
}

// Copies its MIDI input to its output and records what it saw, block by block.
class MIDIRecorder : public ProbeModule {
public:
    MIDIRecorder() : ProbeModule(PortCounts{.midiIn = 1, .midiOut = 1}) {}
    void render() override {
        // The block's time is stored with each event because offsets count from the start of the
        // block: time 64 and offset 35 mean stream position 99.
        for (const MIDIEvent& e : midiInput(0))
            seen.push_back({getCurrentTime(), e});
        // Assigning the whole list replaces what the output held, so a block without input also
        // passes on an empty list.
        midiOutput(0) = midiInput(0);
    }
    struct Seen {
        std::uint64_t time;
        MIDIEvent event;
    };
    std::vector<Seen> seen;
};

// Emits fixed events every block.
class FixedEvents : public ProbeModule {
public:
    explicit FixedEvents(std::vector<MIDIEvent> events)
        : ProbeModule(PortCounts{.midiOut = 1}), events(std::move(events)) {}
    // The offsets count from the start of each block, so the same list is valid every time. A test
    // may swap the list between two blocks, as the flood test does.
    void render() override { midiOutput(0) = events; }
    std::vector<MIDIEvent> events;
};

// Fills its one output with a value that a test may change between blocks; the next block then
// carries the new one. With it a control input such as the latency pin can be fed a known number.
class ConstantSource : public ProbeModule {
public:
    explicit ConstantSource(double value) : ProbeModule(PortCounts{.sampleOut = 1}), value(value) {}
    void render() override { std::fill(out(0), out(0) + block(), static_cast<Sample>(value)); }
    double value;
};

// Reads the transport it follows while it is processed.
class SyncProbe : public ProbeModule {
public:
    // The single output exists so that a test can cable the probe to the device; it carries
    // silence.
    SyncProbe() : ProbeModule(PortCounts{.sampleOut = 1}) {}
    void render() override {
        const SyncInfo* info = getSyncInfo();
        // A missing transport is recorded as a default SyncInfo with a false flag in followed, so
        // both vectors grow by one per block and share their index.
        seen.push_back(info ? *info : SyncInfo{});
        followed.push_back(info != nullptr);
        std::fill(out(0), out(0) + block(), Sample(0));
    }
    std::vector<SyncInfo> seen;
    std::vector<bool> followed;
};

// Fails in every block it renders, and so never writes its output. Its input and output let it sit
// in the path between the device's two sides.
class Thrower : public ProbeModule {
public:
    Thrower() : ProbeModule(PortCounts{.sampleIn = 1, .sampleOut = 1}) {}
    void render() override {
        // An int does not derive from std::exception, so only a catch-all handler gets it. This
        // reaches the other of the two error paths.
        if (unknown)
            throw 42;
        throw std::runtime_error("boom");
    }
    bool unknown = false;
};

// The second data byte is fixed at 100, for note-offs too. That tells them apart from the
// note-offs the device makes itself when a cable goes, which carry 0 there.
MIDIEvent event(std::uint8_t status, std::uint8_t data1, std::int32_t offset) {
    MIDIEvent e;
    e.status = status;
    e.data1 = data1;
    e.data2 = 100;
    e.offset = offset;
    return e;
}

// Distinct values per channel and sample, exact in 32 bits.
void fillRamp(HostBuffers& in, std::int64_t start) {
    // The start value moves the ramp on from call to call, so a block repeated from earlier shows
    // up. With four channels the largest value is 3099999.25, still below 2^22, where a float
    // holds quarters exactly. The added 0.25 keeps samples from being zero for the starts used
    // here, so silence cannot pass for input.
    for (std::size_t k = 0; k < in.data.size(); ++k)
        for (std::size_t n = 0; n < in.data[k].size(); ++n)
            in.data[k][n] = static_cast<float>((start + static_cast<std::int64_t>(n)) % 100000) + 0.25f +
                            static_cast<float>(k) * 1000000.0f;
}

// Negative zero counts as silence, while a NaN does not, since it compares unequal to zero.
bool allZero(const HostBuffers& buffers) {
    for (const auto& channel : buffers.data)
        for (float v : channel)
            if (v != 0.0f)
                return false;
    return true;
}

// Adds nothing to the fixture; it gives the tests below their suite name.
class PluginDeviceBlockTest : public PluginDeviceFixture {};

TEST_F(PluginDeviceBlockTest, PassThroughRendersTheInputExactly) {
    makeInstance(44100, 64);
    makeDevice();
    passThrough(2);
    play();
    HostBuffers in(2, 64), out(2, 64);
    for (int b = 0; b < 8; ++b) {
        fillRamp(in, b * 64);
        // No ramp sample is negative, so a sample the device failed to write would stay at -1 and
        // break the comparison.
        out.fill(-1);
        HostMIDIList midiOut;
        block(in, out, 64, {}, &midiOut);
        ASSERT_EQ(out.data, in.data) << "block " << b;
        EXPECT_TRUE(midiOut.empty());
    }
    // The layout's clock counts rendered frames: eight blocks of 64 make 512.
    EXPECT_EQ(DeviceManager::instance().getSampleTime(instance.get()), 8u * 64u);
}

// Both values and their sum, 1.5 + 2.25 = 3.75, are exact in binary, so the result can be compared
// for equality. The prefill of 7 shows that the uncabled channel is actively written with zeros
// and not just left alone.
TEST_F(PluginDeviceBlockTest, CablesIntoOneInputAreSummedAndAnUncabledOneIsSilent) {
    makeInstance(44100, 64);
    makeDevice();
    ConstantSource& a = add<ConstantSource>(1.5);
    ConstantSource& b = add<ConstantSource>(2.25);
    ASSERT_TRUE(link(a, 0, *device, 0));
    ASSERT_TRUE(link(b, 0, *device, 0));
    play();
    HostBuffers in(2, 64), out(2, 64);
    out.fill(7);
    block(in, out, 64);
    EXPECT_EQ(out.data[0], std::vector<float>(64, 3.75f));
    EXPECT_EQ(out.data[1], std::vector<float>(64, 0.0f));
}

TEST_F(PluginDeviceBlockTest, HostBuffersUsedInPlaceStillCarryTheInput) {
    makeInstance(44100, 64);
    makeDevice();
    passThrough(2);
    play();
    HostBuffers io(2, 64);
    fillRamp(io, 0);
    // The copy has to be taken before the call, which writes its output over the input.
    const auto expected = io.data;
    HostMIDIList none;
    // The same table serves as input and output. A device that cleared or wrote the outputs before
    // it had taken in every input channel would lose samples here.
    device->processInternalBlock(io.table(), io.table(), 64, {}, none, {});
    EXPECT_EQ(io.data, expected);
}

TEST_F(PluginDeviceBlockTest, ThroughTheAdapterTheOutputIsLateByItsLatency) {
    makeInstance(44100, 64);
    makeDevice();
    passThrough(2);
    play();
    SlaveAdapter adapter(2, 2, 64, 512, device);
    // None of these lengths is a multiple of the internal block of 64, except 512, and together
    // they make 649 frames. Ten rounds give 6490 frames, in which the calls start at many
    // different places within an internal block.
    const std::int32_t sizes[] = {100, 37, 512};
    std::vector<std::vector<float>> input(2), output(2);
    std::int64_t position = 0;
    for (int call = 0; call < 30; ++call) {
        const std::int32_t frames = sizes[call % 3];
        HostBuffers in(2, static_cast<std::size_t>(frames)), out(2, static_cast<std::size_t>(frames));
        fillRamp(in, position);
        out.fill(-1);
        HostMIDIList midiOut;
        adapter.process(in.table(), out.table(), frames, {}, midiOut, {});
        for (std::size_t k = 0; k < 2; ++k) {
            input[k].insert(input[k].end(), in.data[k].begin(), in.data[k].end());
            output[k].insert(output[k].end(), out.data[k].begin(), out.data[k].end());
        }
        position += frames;
    }
    const std::size_t latency = static_cast<std::size_t>(adapter.getLatency());
    ASSERT_EQ(latency, 64u);
    for (std::size_t k = 0; k < 2; ++k) {
        ASSERT_EQ(output[k].size(), input[k].size());
        EXPECT_EQ(std::vector<float>(output[k].begin(), output[k].begin() + 64), std::vector<float>(64, 0.0f));
        // Output sample 64 + n must equal input sample n. The first call of 100 frames therefore
        // returns 64 zeros and then the first 36 input samples; the last 64 input samples have not
        // come out yet and are left out of the comparison.
        EXPECT_EQ(std::vector<float>(output[k].begin() + latency, output[k].end()),
                  std::vector<float>(input[k].begin(), input[k].end() - latency));
    }
}

TEST_F(PluginDeviceBlockTest, HostMIDIArrivesAtItsOffsetsAndReturnsWithItsPort) {
    makeInstance(44100, 64, HostChannels{.audioIn = 2, .audioOut = 2, .midiIn = 1, .midiOut = 2});
    makeDevice();
    MIDIRecorder& recorder = add<MIDIRecorder>();
    ASSERT_TRUE(link(*device, 2, recorder, 0));   // device MIDI output 1
    ASSERT_TRUE(link(recorder, 0, *device, 3));   // device MIDI input 2
    play();
    HostBuffers in(2, 64), out(2, 64);
    // The second argument is the channel, which ends up in the low half of the status byte: 0x90
    // on channel 1 arrives as 0x91.
    HostMIDIRecord late = HostMIDIRecord::fromHost(0x90, 1, 60, 100, 40);
    const float cents = 0.5f;
    // The record's word carries the detune as the raw bits of a float. Copying the bytes keeps
    // those bits, where an assignment would convert the number.
    std::memcpy(&late.word, &cents, sizeof cents);
    // The list is out of order on purpose: offset 40 comes before 3. The layout must see 3, 40,
    // 40, with the two equal ones in the order given here.
    const HostMIDIList midiIn = {late, HostMIDIRecord::fromHost(0xB0, 0, 7, 90, 3),
                                 HostMIDIRecord::fromHost(0x80, 0, 61, 0, 40)};
    HostMIDIList midiOut;
    block(in, out, 64, midiIn, &midiOut);

    ASSERT_EQ(recorder.seen.size(), 3u);
    EXPECT_EQ(recorder.seen[0].event.offset, 3);
    EXPECT_EQ(recorder.seen[0].event.status, 0xB0);
    EXPECT_EQ(recorder.seen[1].event.offset, 40);
    EXPECT_EQ(recorder.seen[1].event.status, 0x91);
    EXPECT_EQ(recorder.seen[1].event.cents, 0.5f);
    EXPECT_EQ(recorder.seen[2].event.status, 0x80);  // equal offsets keep the host's order

    ASSERT_EQ(midiOut.size(), 3u);
    const std::int32_t offsets[] = {3, 40, 40};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(midiOut[i].offset, offsets[i]);
        // The recorder is cabled to device input 3, the second MIDI input after two audio ones, so
        // its events return on port 1, counted from 0.
        EXPECT_EQ(midiOut[i].port, 1);
    }
    // The detune bits must survive the way into the layout's event and back out into a host
    // record.
    EXPECT_EQ(midiOut[1].word, late.word);

    // The next block carries none of them.
    midiOut.clear();
    block(in, out, 64, {}, &midiOut);
    EXPECT_TRUE(midiOut.empty());
    EXPECT_EQ(recorder.seen.size(), 3u);
}

TEST_F(PluginDeviceBlockTest, CablesIntoOneMIDIInputMergeByOffset) {
    makeInstance(44100, 64);
    makeDevice();
    FixedEvents& first = add<FixedEvents>(std::vector<MIDIEvent>{event(0x90, 1, 5), event(0x90, 2, 20)});
    FixedEvents& second = add<FixedEvents>(std::vector<MIDIEvent>{event(0x90, 3, 5), event(0x90, 4, 10)});
    ASSERT_TRUE(link(first, 0, *device, 2));
    ASSERT_TRUE(link(second, 0, *device, 2));
    play();
    HostBuffers in(2, 64), out(2, 64);
    HostMIDIList midiOut;
    block(in, out, 64, {}, &midiOut);
    ASSERT_EQ(midiOut.size(), 4u);
    // Sorted by offset the keys are 1 and 3 at 5, 4 at 10 and 2 at 20. At the shared offset 5 the
    // event of the first cable goes first.
    const int order[] = {1, 3, 4, 2};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(midiOut[i].data1, order[i]);
        EXPECT_EQ(midiOut[i].port, 0);
    }
}

// Two cables of nearly a full port each: what reaches the host stays in the
// room its list was made with, allocates nothing, and every note let
// through ends in the same block.
TEST_F(PluginDeviceBlockTest, AMIDIFloodToTheHostKeepsItsRoomAndItsNoteEnds) {
    makeInstance(44100, 64);
    makeDevice();
    FixedEvents& first = add<FixedEvents>(std::vector<MIDIEvent>{});
    FixedEvents& second = add<FixedEvents>(std::vector<MIDIEvent>{});
    ASSERT_TRUE(link(first, 0, *device, 2));
    ASSERT_TRUE(link(second, 0, *device, 2));
    play();
    HostBuffers in(2, 64), out(2, 64);
    HostMIDIList midiOut;
    const std::size_t room = 2048;  // what the plug-in shell reserves
    midiOut.reserve(room);
    for (int b = 0; b < 4; ++b) {  // quiet blocks: first-block lines
        midiOut.clear();
        block(in, out, 64, {}, &midiOut);
    }
    // Note-ons sit at offset 0 and their note-offs at 63, with controllers between them. Each list
    // holds 64 + 1500 = 1564 events, 3128 together against room for 2048, so at least 1080 must be
    // dropped. Keeping just the first 2048 by offset would lose all the note-offs.
    std::vector<MIDIEvent> ons, offs;
    for (std::uint8_t key = 0; key < 64; ++key) {
        ons.push_back(event(0x90, key, 0));
        offs.push_back(event(0x80, key, 63));
    }
    for (int i = 0; i < 1500; ++i) {
        ons.push_back(event(0xB0, 7, 1 + i % 62));
        // Inserting at the front keeps the note-offs at the end of the list, behind the
        // controllers with their lower offsets.
        offs.insert(offs.begin(), event(0xB0, 7, 1 + i % 62));
    }
    first.events = ons;
    second.events = offs;
    for (int b = 0; b < 3; ++b) {
        midiOut.clear();
        std::size_t allocations = 0;
        {
            // The counter lives only around the block call, and its count is read before the
            // checks, which may allocate memory of their own.
            test::AllocationCounter counter;
            block(in, out, 64, {}, &midiOut);
            allocations = counter.count();
        }
        if (test::AllocationCounter::available())
            EXPECT_EQ(allocations, 0u) << "block " << b;
        EXPECT_LE(midiOut.size(), room) << "block " << b;
        // A list that had grown would show a larger capacity, so this catches a reallocation even
        // where allocations cannot be counted.
        EXPECT_EQ(midiOut.capacity(), room) << "block " << b;
        // Counts note-ons minus note-offs per key, with the channel masked out. Zero at the end of
        // the block means that both events of a note got through or neither did; a lone note-on or
        // note-off fails.
        int open[128] = {};
        for (const HostMIDIRecord& r : midiOut) {
            if ((r.status & 0xF0) == 0x90)
                ++open[r.data1];
            else if ((r.status & 0xF0) == 0x80)
                --open[r.data1];
        }
        for (int key = 0; key < 128; ++key)
            EXPECT_EQ(open[key], 0) << "key " << key << ", block " << b;
    }
}

// Sends its events in the first block it processes, then nothing.
class OnceEvents : public ProbeModule {
public:
    explicit OnceEvents(std::vector<MIDIEvent> events)
        : ProbeModule(PortCounts{.midiOut = 1}), events(std::move(events)) {}
    void render() override {
        // The copy must come before the clear. In later blocks the list is empty, and assigning it
        // empties the output as well.
        midiOutput(0) = events;
        events.clear();
    }
    std::vector<MIDIEvent> events;
};

// The status is compared whole, so the note-off must also be on the right channel. Velocity 0 at
// offset 0 marks a note-off made when the cable went.
bool endsNote(const MIDIEvent& e, std::uint8_t status, std::uint8_t key) {
    return e.status == status && e.data1 == key && e.data2 == 0 && e.offset == 0;
}

// A cable that goes while the note it carried sounds: the host hears the
// note-off of what the layout sent it, and a module the host's note went
// to hears that note's note-off, at offset 0 of the next block, once.
TEST_F(PluginDeviceBlockTest, ACableThatGoesEndsTheNotesItCarriedOnEitherSideOfTheHost) {
    makeInstance(44100, 64, HostChannels{.audioIn = 2, .audioOut = 2, .midiIn = 1, .midiOut = 2});
    makeDevice();
    OnceEvents& player = add<OnceEvents>(std::vector<MIDIEvent>{event(0x92, 60, 10), event(0x92, 62, 11)});
    OnceEvents& second = add<OnceEvents>(std::vector<MIDIEvent>{event(0x92, 62, 12)});
    MIDIRecorder& recorder = add<MIDIRecorder>();
    ASSERT_TRUE(link(player, 0, *device, 2));
    ASSERT_TRUE(link(second, 0, *device, 2));
    ASSERT_TRUE(link(*device, 2, recorder, 0));
    ASSERT_TRUE(link(recorder, 0, *device, 3));
    play();
    HostBuffers in(2, 64), out(2, 64);
    HostMIDIList midiOut;
    midiOut.reserve(256);
    block(in, out, 64, {HostMIDIRecord::fromHost(0x90, 0, 48, 100, 5)}, &midiOut);
    ASSERT_EQ(midiOut.size(), 4u);  // 48 back through the recorder, 60, 62 twice
    ASSERT_EQ(recorder.seen.size(), 1u);

    // Both cables go between two blocks while the layout keeps playing. The first one carried
    // notes 60 and 62 to the host, the second carried the host's note 48 to the recorder.
    group->unlinkVorbels(LinkInfo{player.getUID(), 0, device->getUID(), 2}, true);
    group->unlinkVorbels(LinkInfo{device->getUID(), 2, recorder.getUID(), 0}, true);
    for (int b = 0; b < 3; ++b) {
        midiOut.clear();
        block(in, out, 64, {}, &midiOut);
        if (b == 0) {
            // 62 stays: the second player holds it too. The recorder
            // passes the end of 48 on to the host's second port.
            ASSERT_EQ(midiOut.size(), 2u);
            // The columns are status, key and port. 0x82 is the note-off on the channel of the
            // 0x92 that started key 60.
            const int expected[2][3] = {{0x82, 60, 0}, {0x80, 48, 1}};
            for (int i = 0; i < 2; ++i) {
                EXPECT_EQ(midiOut[i].status, expected[i][0]);
                EXPECT_EQ(midiOut[i].data1, expected[i][1]);
                EXPECT_EQ(midiOut[i].data2, 0);
                EXPECT_EQ(midiOut[i].offset, 0);
                EXPECT_EQ(midiOut[i].port, expected[i][2]);
            }
        } else {
            EXPECT_TRUE(midiOut.empty()) << "block " << b;
        }
    }
    ASSERT_EQ(recorder.seen.size(), 2u);
    // The recorder's second event belongs to the block starting at frame 64, the first one
    // rendered after the cables went.
    EXPECT_EQ(recorder.seen[1].time, 64u);
    EXPECT_TRUE(endsNote(recorder.seen[1].event, 0x80, 48));
}

TEST_F(PluginDeviceBlockTest, MIDIThroughTheAdapterKeepsItsPlaceInTheStream) {
    makeInstance(44100, 64);
    makeDevice();
    MIDIRecorder& recorder = add<MIDIRecorder>();
    ASSERT_TRUE(link(*device, 2, recorder, 0));
    ASSERT_TRUE(link(recorder, 0, *device, 2));
    play();
    SlaveAdapter adapter(2, 2, 64, 100, device);
    HostBuffers in(2, 100), out(2, 100);
    HostMIDIList midiOut;
    // Of these 100 frames only the first 64 fill an internal block; the other 36 wait for the next
    // call. The note at 99 is among them, so nothing can come back yet.
    adapter.process(in.table(), out.table(), 100, {HostMIDIRecord::fromHost(0x90, 0, 60, 1, 99)}, midiOut, {});
    EXPECT_TRUE(midiOut.empty());
    adapter.process(in.table(), out.table(), 100, {}, midiOut, {});
    // Stream position 99: the second internal block, offset 35.
    ASSERT_EQ(recorder.seen.size(), 1u);
    EXPECT_EQ(recorder.seen[0].time, 64u);
    EXPECT_EQ(recorder.seen[0].event.offset, 35);
    // Back at stream position 99 + 64 = 163: the second call, offset 63.
    ASSERT_EQ(midiOut.size(), 1u);
    EXPECT_EQ(midiOut[0].offset, 63);
}

TEST_F(PluginDeviceBlockTest, FollowersSeeTheHostsTransportUnchanged) {
    makeInstance(44100, 64);
    makeDevice();
    SyncProbe& probe = add<SyncProbe>();
    // The probe is given the device as its source and is also registered as a listener of the
    // device before play.
    probe.setSyncSource(device);
    device->addListener(&probe);
    ASSERT_TRUE(link(probe, 0, *device, 0));
    play();
    HostTransportRecord transport;
    transport.sampleRate = 44100;
    transport.ppqPos = 3.5;
    transport.tempo = 133;
    transport.isPlaying = 1;
    transport.timeSigNumerator = 3;
    transport.blockLength = 64;
    // Deliberately not what tempo and position would give: in 3/4 from position 0 the next bar is
    // 2.5 quarters away, about 49737 samples at tempo 133. A value worked out anew in place of the
    // host's own would be noticed.
    transport.nextBarOffset = 1234;
    HostBuffers in(2, 64), out(2, 64);
    block(in, out, 64, {}, nullptr, transport);
    ASSERT_EQ(probe.seen.size(), 1u);
    ASSERT_TRUE(probe.followed[0]);
    const SyncInfo& seen = probe.seen[0];
    EXPECT_TRUE(seen.playing);
    EXPECT_EQ(seen.ppqPos, 3.5);
    EXPECT_EQ(seen.tempo, 133);
    EXPECT_EQ(seen.numerator, 3);
    EXPECT_EQ(seen.samplesToBarStart, 1234);
    EXPECT_EQ(seen.sourceId, device->getSourceSyncInfo().sourceId);
}

TEST_F(PluginDeviceBlockTest, UnwrittenBlocksGetSilence) {
    makeInstance(44100, 64);
    makeDevice();
    passThrough(2);
    HostBuffers in(2, 64), out(2, 64);
    fillRamp(in, 0);
    const HostMIDIList midiIn = {HostMIDIRecord::fromHost(0x90, 0, 60, 1, 0)};

    // Stopped: silence, no lock taken.
    instance->GraphLock();
    out.fill(7);
    HostMIDIList midiOut;
    block(in, out, 64, midiIn, &midiOut);
    EXPECT_TRUE(allZero(out));
    EXPECT_TRUE(midiOut.empty());
    EXPECT_EQ(log.count("Slave _inst->GraphTryLock() FAILED!! BIG graph operation taking place"), 0u);

    // Playing while the graph is being changed: silence and one line a block.
    instance->GraphUnlock();
    play();
    instance->GraphLock();
    for (int b = 0; b < 2; ++b) {
        out.fill(7);
        block(in, out, 64, midiIn, &midiOut);
        EXPECT_TRUE(allZero(out));
    }
    EXPECT_EQ(log.count("Slave _inst->GraphTryLock() FAILED!! BIG graph operation taking place"), 2u);
    EXPECT_TRUE(log.containsError("Slave _inst->GraphTryLock() FAILED!! BIG graph operation taking place"));
    instance->GraphUnlock();
    // The refused blocks leave nothing behind: as soon as the lock is free, the next block plays
    // its input again.
    block(in, out, 64, midiIn, &midiOut);
    EXPECT_EQ(out.data, in.data);

    // The device plays but the instance does not: after a stop.
    stop();
    device->onPlay();
    out.fill(7);
    block(in, out, 64, midiIn, &midiOut);
    EXPECT_TRUE(allZero(out));
    EXPECT_TRUE(log.containsError(line(*instance, " Plugin DuplexCallback after stop!!!")));
    // Taking the lock proves that the refused block gave it back; it is released again at once.
    // The rendering count must likewise have returned to zero.
    EXPECT_TRUE(instance->GraphTryLock());
    instance->GraphUnlock();
    EXPECT_EQ(instance->rendering.load(), 0);
}

TEST_F(PluginDeviceBlockTest, TheFirstBlockAfterPlayLogsOnce) {
    makeInstance(44100, 64);
    makeDevice();
    play();
    HostBuffers in(2, 64), out(2, 64);
    block(in, out, 64);
    block(in, out, 64);
    EXPECT_EQ(log.count(line(*instance, " PluginDevice in its first callback")), 1u);
    std::size_t randomLines = 0;
    // The numbers after the prefix differ from run to run, so only the start of the message is
    // compared; rfind with position 0 matches nowhere else.
    for (const std::string& m : log.messages())
        randomLines += m.rfind(line(*instance, " Testing random numbers: "), 0) == 0 ? 1 : 0;
    EXPECT_EQ(randomLines, 1u);
}

// A host call of another length than the context's block never yields
// silence: a longer one runs as whole blocks, a shorter one (or its rest)
// as a block of just its frames. The layout's clock moves by the host's
// frames. A block size the shell asked for meanwhile does not halt the
// device: the shell has the context remade on the main thread.
TEST_F(PluginDeviceBlockTest, AnotherFrameCountRunsInTheContextsBlocks) {
    struct Case {
        std::int32_t frames;
        int blocksRun;
    };
    // Expected blocks per call: 128 is 64 + 64, 16 is one short block, 100 is 64 + 36, and 64 is
    // one block. After three calls of 100 the module has run six times and the clock stands at
    // 300.
    for (const Case c : {Case{128, 2}, Case{16, 1}, Case{100, 2}, Case{64, 1}}) {
        SCOPED_TRACE(c.frames);
        makeInstance(44100, 64);
        makeDevice();
        GainModule& gain = passThrough(2);
        play();
        instance->blockSize = 256;
        HostBuffers in(2, static_cast<std::size_t>(c.frames)), out(2, static_cast<std::size_t>(c.frames));
        fillRamp(in, 0);
        for (int b = 0; b < 3; ++b) {
            out.fill(7);
            block(in, out, c.frames);
            EXPECT_EQ(out.data, in.data) << "call " << b;
        }
        EXPECT_FALSE(device->isHalted());
        EXPECT_EQ(instance->applyPendingDSPChanges(), 0u);
        EXPECT_EQ(DeviceManager::instance().getSampleTime(instance.get()), 3u * static_cast<std::uint64_t>(c.frames));
        EXPECT_EQ(gain.processCount, 3 * c.blocksRun);
        EXPECT_EQ(instance->getDSPInfo()->bufferSize, 64);
        // Each case gets a fresh fixture. The SetUp after the last one leaves a valid state for
        // the TearDown the test framework runs itself. The device and module references of a case
        // are not to be used past this point.
        TearDown();
        SetUp();
    }
}

// The records of a long call reach the layout in the block that holds their
// offset and come back at their own offset.
TEST_F(PluginDeviceBlockTest, HostMIDIOfALongCallKeepsItsOffsets) {
    makeInstance(44100, 64, HostChannels{.audioIn = 2, .audioOut = 2, .midiIn = 1, .midiOut = 2});
    makeDevice();
    MIDIRecorder& recorder = add<MIDIRecorder>();
    ASSERT_TRUE(link(*device, 2, recorder, 0));
    ASSERT_TRUE(link(recorder, 0, *device, 3));
    play();
    HostBuffers in(2, 200), out(2, 200);
    HostMIDIList midiIn;
    for (const std::int32_t offset : {0, 63, 64, 130, 199}) {
        HostMIDIRecord record = HostMIDIRecord::fromHost(0x90, 0, 60, 100, offset);
        midiIn.push_back(record);
    }
    HostMIDIList midiOut;
    block(in, out, 200, midiIn, &midiOut);
    // Block by block, at the offset within its block.
    ASSERT_EQ(recorder.seen.size(), midiIn.size());
    // The call is cut at 64, 128 and 192. Offset 130 becomes 130 - 128 = 2 in the third block, and
    // 199 becomes 199 - 192 = 7 in the short last one.
    const std::int32_t inBlock[] = {0, 63, 0, 2, 7};
    for (std::size_t i = 0; i < midiIn.size(); ++i)
        EXPECT_EQ(recorder.seen[i].event.offset, inBlock[i]) << i;
    ASSERT_EQ(midiOut.size(), midiIn.size());
    for (std::size_t i = 0; i < midiIn.size(); ++i)
        EXPECT_EQ(midiOut[i].offset, midiIn[i].offset) << i;
}

TEST_F(PluginDeviceBlockTest, AnExceptionInTheLayoutHaltsTheDevice) {
    const struct {
        bool unknown;
        // Whatever the field names suggest, both lines are expected once over the three blocks:
        // the first block throws, and the halted device then returns silence without running the
        // module again.
        const char* firstLine;
        const char* everyLine;
    } cases[] = {
        {false, "std::exception(boom) in audio thread setting crashed flag", "std::exception in slave audio thread:boom"},
        {true, "unknown exception in audio thread setting crashed flag", "Unknown exception in slave audio thread!!!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firstLine);
        makeInstance(44100, 64);
        makeDevice();
        Thrower& thrower = add<Thrower>();
        thrower.unknown = c.unknown;
        ASSERT_TRUE(link(*device, 0, thrower, 0));
        ASSERT_TRUE(link(thrower, 0, *device, 0));
        play();
        HostBuffers in(2, 64), out(2, 64);
        fillRamp(in, 0);
        // Drops the lines logged while building and starting, so that the counts below cover the
        // three blocks alone.
        log.clear();
#if defined(__SSE2__)
        const unsigned modeBefore = _mm_getcsr();
#endif
        for (int b = 0; b < 3; ++b) {
            out.fill(7);
            block(in, out, 64);
            EXPECT_TRUE(allZero(out));
        }
        EXPECT_EQ(log.count(c.firstLine), 1u);
        EXPECT_EQ(log.count(c.everyLine), 1u);
        EXPECT_TRUE(device->isHalted());
        // The exception leaves the block midway, yet the graph lock must be free and the callback
        // flag down; otherwise later graph changes would find the lock still held.
        EXPECT_TRUE(instance->GraphTryLock());
        instance->GraphUnlock();
        EXPECT_FALSE(device->isInCallback());
#if defined(__SSE2__)
        // 0x8000 is flush-to-zero and 0x0040 is denormals-are-zero in the SSE control register.
        // Only these two are compared, because ordinary arithmetic may set the register's sticky
        // exception flags.
        EXPECT_EQ(_mm_getcsr() & 0x8040u, modeBefore & 0x8040u) << "flush-to-zero left on";
#endif
        stop();
        instance.reset();
    }
}

TEST_F(PluginDeviceBlockTest, LatencyAndTailInputsTellTheHostOnChange) {
    makeInstance(44100, 64);
    makeDevice("SlaveDuplex_1");
    // On this device type input 2 takes the latency in samples: 441 at 44100 Hz is 10 ms. The
    // input for the tail has no cable, so the tail stays 0 and the host is not told of it.
    ConstantSource& latency = add<ConstantSource>(441.0);
    ASSERT_TRUE(link(latency, 0, *device, 2));
    play();
    hostInterface.calls.clear();
    HostBuffers in(2, 64), out(2, 64);
    for (int b = 0; b < 4; ++b)
        block(in, out, 64);
    const auto calls = hostInterface.callsOf("latency");
    // Four blocks with the same value give one call, and only the change to 882 samples, 20 ms,
    // brings a second.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_DOUBLE_EQ(calls[0].value, 10.0);
    EXPECT_TRUE(hostInterface.callsOf("tail").empty());
    EXPECT_DOUBLE_EQ(device->getLatencyMs(), 10.0);
    EXPECT_EQ(device->getTailMs(), 0.0);
    latency.value = 882;
    block(in, out, 64);
    ASSERT_EQ(hostInterface.callsOf("latency").size(), 2u);
    EXPECT_DOUBLE_EQ(hostInterface.callsOf("latency")[1].value, 20.0);
}

TEST_F(PluginDeviceBlockTest, MeasuresTheLoad) {
    makeInstance(44100, 64);
    makeDevice();
    passThrough(2);
    play();
    HostBuffers in(2, 64), out(2, 64);
    for (int b = 0; b < 10; ++b)
        block(in, out, 64);
    EXPECT_GT(device->getCPULoad(), 0.0);
    std::vector<float> loads;
    DeviceManager::instance().takeCPULoads(instance.get(), loads, 1);
    ASSERT_EQ(loads.size(), 1u);
    // No block runs between the two readings, so the manager's figure must match the device's own
    // after rounding to float.
    EXPECT_FLOAT_EQ(loads[0], static_cast<float>(device->getCPULoad()));
}

TEST_F(PluginDeviceBlockTest, MoreHostChannelsThanBuiltAreSilentUntilThePinsAreRebuilt) {
    makeInstance(44100, 64, HostChannels{.audioIn = 2, .audioOut = 2});
    makeDevice();
    passThrough(2);
    play();
    // A re-initialisation with four channels each way.
    instance->hostAudioInputs = 4;
    instance->hostAudioOutputs = 4;
    instance->resetStaticDSP(44100, 64, 0, 0, -1);
    ASSERT_TRUE(device->isPlaying());
    EXPECT_FALSE(device->canHandleChannels(4, 4));
    HostBuffers in(4, 64), out(4, 64);
    fillRamp(in, 0);
    out.fill(7);
    block(in, out, 64);
    EXPECT_EQ(out.data[0], in.data[0]);
    EXPECT_EQ(out.data[1], in.data[1]);
    EXPECT_EQ(out.data[2], std::vector<float>(64, 0.0f));
    EXPECT_EQ(out.data[3], std::vector<float>(64, 0.0f));

    device->rebuildPins();
    EXPECT_TRUE(device->canHandleChannels(4, 4));
    // Four audio inputs and the one MIDI input.
    EXPECT_EQ(device->getChannels(DirectionInput).size(), 5u);
    EXPECT_EQ(group->getLinks().size(), 4u);  // the two pairs kept their cables
    GainModule& more = add<GainModule>(1.0, 2);
    for (std::int32_t k = 0; k < 2; ++k) {
        // Pins 2 and 3 are audio now, where pin 2 was MIDI before the rebuild. Code that addresses
        // pins by number must look them up again after a rebuild.
        ASSERT_TRUE(link(*device, 2 + k, more, k));
        ASSERT_TRUE(link(more, k, *device, 2 + k));
    }
    block(in, out, 64);
    EXPECT_EQ(out.data, in.data);
}

TEST_F(PluginDeviceBlockTest, FewerHostChannelsThanBuiltUseWhatIsThere) {
    makeInstance(44100, 64, HostChannels{.audioIn = 2, .audioOut = 2});
    makeDevice();
    passThrough(2);
    play();
    // The device still has two pins each way, but the host tables now hold one channel. Reading or
    // writing a second entry would run past their end.
    instance->hostAudioInputs = 1;
    instance->hostAudioOutputs = 1;
    instance->resetStaticDSP(44100, 64, 0, 0, -1);
    HostBuffers in(1, 64), out(1, 64);
    fillRamp(in, 0);
    block(in, out, 64);
    EXPECT_EQ(out.data, in.data);
}

TEST_F(PluginDeviceBlockTest, SixtyFourBitHostBuffers) {
    makeInstance(44100, 64);
    makeDevice();
    passThrough(2);
    play();
    std::vector<std::vector<double>> in(2, std::vector<double>(64)), out(2, std::vector<double>(64, 7.0));
    for (std::size_t k = 0; k < 2; ++k)
        for (std::size_t n = 0; n < 64; ++n)
            in[k][n] = 0.1 * static_cast<double>(n) + static_cast<double>(k);
    const double* inputs[] = {in[0].data(), in[1].data()};
    double* outputs[] = {out[0].data(), out[1].data()};
    HostMIDIList midiOut;
    device->processInternalBlock64(inputs, outputs, 64, {}, midiOut, {});
#if VORBEL_DOUBLE_SAMPLES
    EXPECT_EQ(out, in);
#else
    // In a build with single-precision samples the 64-bit entry point is expected to give silence;
    // the prefill of 7 shows that the zeros are really written.
    EXPECT_EQ(out, (std::vector<std::vector<double>>(2, std::vector<double>(64, 0.0))));
#endif
}

TEST_F(PluginDeviceBlockTest, BlocksDoNotAllocate) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocation counting unavailable";
    makeInstance(44100, 64);
    makeDevice();
    passThrough(2);
    MIDIRecorder& recorder = add<MIDIRecorder>();
    ASSERT_TRUE(link(*device, 2, recorder, 0));
    ASSERT_TRUE(link(recorder, 0, *device, 2));
    play();
    SlaveAdapter adapter(2, 2, 64, 512, device);
    HostBuffers in(2, 512), out(2, 512);
    HostMIDIList midiIn = {HostMIDIRecord::fromHost(0x90, 0, 60, 1, 10), HostMIDIRecord::fromHost(0x80, 0, 60, 0, 30)};
    HostMIDIList midiOut;
    midiOut.reserve(256);
    HostTransportRecord transport;
    transport.sampleRate = 44100;
    transport.isPlaying = 1;
    // The recorder's own list must not grow while allocations are counted. Each pass adds about
    // four events, so 58 passes stay far below this.
    recorder.seen.reserve(100000);
    auto run = [&](int calls) {
        for (int c = 0; c < calls; ++c) {
            midiOut.clear();
            device->processInternalBlock(in.table(), out.table(), 64, midiIn, midiOut, transport);
            midiOut.clear();
            // The lengths cycle through 100, 237 and 374 frames, all within the adapter's limit of
            // 512. The eight warm-up passes cover each of them before counting starts.
            adapter.process(in.table(), out.table(), 100 + (c % 3) * 137, midiIn, midiOut, transport);
        }
    };
    run(8);  // warm-up: first-block lines, event lists at their working size
    // Created only after the warm-up, since the first blocks may allocate for their log lines and
    // event lists.
    test::AllocationCounter counter;
    run(50);
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace plugin_device_block_test
} // namespace kestro
