/*
 * Checks the two plain records in which the host's data reaches the plug-in: one MIDI message and
 * the transport of one block. The transport record is copied into a SyncInfo and back, where
 * several fields have other names and the block length is wider than the record's 16 bits.
 */
#include "engine/sync/SyncInfo.h"
#include "plugin/render/HostMIDIRecord.h"
#include "plugin/render/HostTransportRecord.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kestro {
namespace host_records_test {

TEST(HostMIDIRecord, FromHostJoinsStatusAndChannel) {
    const HostMIDIRecord r = HostMIDIRecord::fromHost(0x90, 2, 60, 100, 17);
    EXPECT_EQ(r.status, 0x92);
    EXPECT_EQ(r.data1, 60);
    EXPECT_EQ(r.data2, 100);
    EXPECT_EQ(r.port, 0);
    EXPECT_EQ(r.offset, 17);
    EXPECT_EQ(r.word, 0u);
    // Only the channel's four bits reach the status byte.
    EXPECT_EQ(HostMIDIRecord::fromHost(0xB0, 0x1F, 0, 0, 0).status, 0xBF);
}

TEST(HostTransportRecord, DefaultsAreAStoppedFourFourRecord) {
    const HostTransportRecord r;
    EXPECT_EQ(r.tempo, 120.0);
    EXPECT_EQ(r.timeSigNumerator, 4);
    EXPECT_EQ(r.timeSigDenominator, 4);
    EXPECT_EQ(r.nextBarOffset, 9999999);
    // Fits the default signature: 4 beats of a quarter note each.
    EXPECT_EQ(r.quarterNotesPerBar, 4.0);
    EXPECT_EQ(r.prevPpqPos, -1.0);
    EXPECT_EQ(r.isPlaying, 0);
    EXPECT_EQ(r.sampleRate, 0.0);
    EXPECT_EQ(r.blockLength, 0);
}

// The values agree with each other: a 7/8 bar is 7 * 4 / 8 = 3.5 quarter notes long, so position
// 9.25 lies in the bar that starts at 8 and inside the loop from 4 to 16.
HostTransportRecord playingRecord() {
    HostTransportRecord r;
    r.samplePos = 1000;
    r.sampleRate = 48000;
    r.hostTimeNs = 5;
    r.ppqPos = 9.25;
    r.tempo = 133;
    r.barStartPos = 8;
    r.loopStartPos = 4;
    r.loopEndPos = 16;
    r.timeSigNumerator = 7;
    r.timeSigDenominator = 8;
    r.reservedWord = 11;
    r.isPlaying = 1;
    r.isLooping = 1;
    r.transportChanged = 1;
    r.barInBlock = 1;
    r.loopInBlock = 1;
    r.blockLength = 512;
    r.nextBarOffset = 300;
    r.quarterNotesPerBar = 3.5;
    r.blockPpqAdvance = 0.02;
    r.prevPpqPos = 9.0;
    return r;
}

TEST(HostTransportRecord, CopiesIntoASyncInfoKeepingItsSource) {
    SyncInfo info;
    // The record has no source of its own, so the copy must leave this field as it was.
    info.sourceId = 42;
    copyTransportInto(playingRecord(), info);
    EXPECT_EQ(info.sourceId, 42);
    EXPECT_EQ(info.samplePos, 1000);
    EXPECT_EQ(info.sampleRate, 48000);
    EXPECT_EQ(info.hostTimeNs, 5);
    EXPECT_EQ(info.ppqPos, 9.25);
    EXPECT_EQ(info.tempo, 133);
    EXPECT_EQ(info.barStartPos, 8);
    EXPECT_EQ(info.cycleStartPos, 4);
    EXPECT_EQ(info.cycleEndPos, 16);
    EXPECT_EQ(info.numerator, 7);
    EXPECT_EQ(info.denominator, 8);
    EXPECT_EQ(info.reserved, 11);
    EXPECT_TRUE(info.playing && info.looping && info.transportChanged && info.barStartsInBlock &&
                info.loopWrapsInBlock);
    EXPECT_EQ(info.blockLength, 512);
    EXPECT_EQ(info.samplesToBarStart, 300);
    EXPECT_EQ(info.barLength, 3.5);
    EXPECT_EQ(info.ppqAdvance, 0.02);
    EXPECT_EQ(info.previousPpqPos, 9.0);
}

TEST(HostTransportRecord, RoundTripsThroughASyncInfo) {
    const HostTransportRecord original = playingRecord();
    SyncInfo info;
    copyTransportInto(original, info);
    HostTransportRecord back;
    copyTransportFrom(info, back);
    // Compares every byte, so a field that either copy leaves out shows up as its default in back.
    EXPECT_EQ(std::memcmp(&back, &original, sizeof back), 0);
}

// The length is held at the limits of 16 bits instead of wrapping: 70000 cut to its low 16 bits
// would be 4464, a believable but wrong length.
TEST(HostTransportRecord, LongBlocksHoldAtSixteenBits) {
    SyncInfo info;
    HostTransportRecord r;
    info.blockLength = 70000;
    copyTransportFrom(info, r);
    EXPECT_EQ(r.blockLength, 32767);
    info.blockLength = -70000;
    copyTransportFrom(info, r);
    EXPECT_EQ(r.blockLength, -32768);
}

} // namespace host_records_test
} // namespace kestro
