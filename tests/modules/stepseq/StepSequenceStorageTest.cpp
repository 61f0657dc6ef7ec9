// The step sequencer's layout attributes and .vmsd files: the round trip,
// old and damaged data, the byte-order repair, the play-list lines and the
// limits every stored value is brought within.

#include "engine/instance/InstanceEvent.h"
#include "engine/util/Base64.h"
#include "modules/stepseq/StepSequenceFile.h"
#include "modules/stepseq/StepSequenceStorage.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/modules/stepseq/StepSequencerRun.h"
#include "tests/persistence/FileSizeLimit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kestro::test {
namespace step_storage_test {

using namespace stepseq;

std::string b64(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    base64Encode(bytes.data(), bytes.size(), text);
    return text;
}

// Gives the values in the machine's own byte order, or with each value's four bytes reversed to
// imitate data stored on a machine of the other order. Reversed, 1 (bytes 01 00 00 00 on a
// little-endian host) becomes 16777216.
std::vector<std::uint8_t> int32Bytes(const std::vector<std::int32_t>& values, bool swap) {
    std::vector<std::uint8_t> bytes;
    for (std::int32_t v : values) {
        std::uint8_t b[4];
        std::memcpy(b, &v, 4);
        if (swap)
            std::swap(b[0], b[3]), std::swap(b[1], b[2]);
        bytes.insert(bytes.end(), b, b + 4);
    }
    return bytes;
}

// Collects the sequence choices of all 16 channels in channel order, so that one comparison covers
// them and a failure prints the whole set.
std::vector<std::int32_t> seqsPlaying(S& m) {
    std::vector<std::int32_t> v;
    for (int k = 0; k < 16; ++k)
        v.push_back(m.grid().sequenceFor(k));
    return v;
}

// Sixteen consecutive choices from `from` upward: counting(2) is 2 to 17. Distinct neighbours make
// a shifted or swapped channel show up in a comparison.
std::vector<std::int32_t> counting(int from = 0) {
    std::vector<std::int32_t> v;
    for (int k = 0; k < 16; ++k)
        v.push_back(from + k);
    return v;
}

// A module loaded from attributes, as the layout reader does.
struct Loaded {
    // All attributes are in place before postLoad runs, because it reads several of them together,
    // such as a block with its compressed flag and its stated size. The map hands them over in key
    // order, so a test cannot depend on the order it lists them in.
    explicit Loaded(const std::map<std::string, std::string>& attributes) {
        for (const auto& [key, value] : attributes)
            r.m.setAttribute(key, value);
        r.m.postLoad();
    }
    Sequencer r;
};

TEST(StepSequenceStorageTest, LayoutRoundTripKeepsEverything) {
    Sequencer a;
    // The cells cover positive values, the two negative ones and the far corners: first and last
    // sequence, last step, notes 0 and 127.
    a.cell(0, 3, 60, 127);
    a.cell(0, 4, 60, -1);
    a.cell(0, 5, 60, -2);
    a.cell(63, 31, 0, 1);
    a.cell(17, 7, 127, 64);
    // Sixteen different choices, from 63 for channel 0 down to 18 for channel 15, all within the
    // 64 sequences.
    for (int k = 0; k < 16; ++k)
        a.m.grid().setSequenceFor(k, 63 - k * 3);
    PlayList& list = a.m.playList();
    list.setDefaultBPM(96.5f);
    list.setDefaultNumSteps(12);
    // The list starts with 16 events, so it must grow before event 19 is touched and before the
    // end event is set to 17.
    ASSERT_TRUE(list.resize(20));
    list.event(19).channelSequences[5] = 7;
    list.event(19).bpm = 133.25f;
    list.event(19).numSteps = 5;
    list.setStartEvent(2);
    list.setEndEvent(17);
    a.m.preSave();
    EXPECT_EQ(a.m.getAttribute("sequencesCompressed"), "yes");
    EXPECT_EQ(a.m.getAttribute("playListSize"), "20");
    EXPECT_EQ(a.m.getAttribute("defaultBPM"), "96.500000");

    // Only text passes from one module to the other, so whatever the second one holds must have
    // come through the attributes.
    std::map<std::string, std::string> attributes;
    for (const std::string& key : a.m.getAttributeNames())
        attributes[key] = a.m.getAttribute(key);
    Loaded b(attributes);
    std::vector<std::uint8_t> want(StepGrid::kUserBytes), got(StepGrid::kUserBytes);
    a.m.grid().copyUserBytes(want.data());
    b.r.m.grid().copyUserBytes(got.data());
    EXPECT_EQ(got, want);
    // Loaded does not call the cell helper, which would refresh these flags, so they are true here
    // only if loading worked them out from the cells.
    EXPECT_TRUE(b.r.m.grid().noteUsed(0, 60));
    EXPECT_TRUE(b.r.m.grid().noteUsed(17, 127));
    EXPECT_FALSE(b.r.m.grid().noteUsed(0, 61));
    EXPECT_EQ(seqsPlaying(b.r.m), seqsPlaying(a.m));
    const PlayList& loaded = b.r.m.playList();
    EXPECT_EQ(loaded.size(), 20u);
    EXPECT_EQ(loaded.startEvent(), 2u);
    EXPECT_EQ(loaded.endEvent(), 17u);
    EXPECT_EQ(loaded.defaultBPM(), 96.5f);
    EXPECT_EQ(loaded.defaultNumSteps(), 12);
    for (std::uint32_t i = 0; i < 20; ++i)
        EXPECT_EQ(StepSequenceStorage::playListLine(loaded, i), StepSequenceStorage::playListLine(list, i)) << i;
    // An event nobody edited holds 64 (no sequence) for the 16 channels, then 120 BPM and 32
    // steps. The defaults of 96.5 and 12 set earlier do not reach back into it.
    EXPECT_EQ(StepSequenceStorage::playListLine(loaded, 0),
              "64,64,64,64,64,64,64,64,64,64,64,64,64,64,64,64,120.0,32");
    EXPECT_EQ(StepSequenceStorage::playListLine(loaded, 19),
              "64,64,64,64,64,7,64,64,64,64,64,64,64,64,64,64,133.250000,5");
}

// Tempos typed with more than six decimals are written with as many more as
// reading them back as the same float takes; the others keep the usual form.
// A channel set to silence (a choice beyond the last sequence, from a link
// or a stored value) comes back silent, and every other channel's choice
// with it.
TEST(StepSequenceStorageTest, ASilentChannelKeepsEveryChoiceThroughARoundTrip) {
    Sequencer a;
    // Channel k takes k + 1, so the choices run from 1 to 16 until channel 3 gets 64, one past the
    // last sequence, 63. A block turned round by mistake would change the neighbours too: 1 would
    // come back as silence.
    for (int k = 0; k < 16; ++k)
        a.m.grid().setSequenceFor(k, k + 1);
    a.m.grid().setSequenceFor(3, 64);
    a.m.preSave();
    std::map<std::string, std::string> attributes;
    for (const std::string& key : a.m.getAttributeNames())
        attributes[key] = a.m.getAttribute(key);
    Loaded b(attributes);
    EXPECT_EQ(seqsPlaying(b.r.m), seqsPlaying(a.m));
    // Comparing the two modules alone would also pass if both had changed the value in the same
    // way, so the 64 itself is checked.
    EXPECT_EQ(b.r.m.grid().sequenceFor(3), 64);
}

TEST(StepSequenceStorageTest, EveryTempoReadsBackAsTheSameFloat) {
    // Whole tempos are written with one decimal and others with at least six. Six are enough for
    // 999.999f, whose nearest float prints as 999.999023. For 1.2345678f they would give 1.234568,
    // which reads back as a different float, so a seventh is written.
    const struct {
        float bpm;
        const char* text;
    } cases[] = {
        {1.2345678f, "1.2345678"}, {0.0123457f, "0.0123457"}, {0.0012345f, "0.0012345"},
        {12.345679f, "12.345679"}, {120.0f, "120.0"},          {999.999f, "999.999023"},
    };
    for (const auto& c : cases) {
        Sequencer a;
        PlayList& list = a.m.playList();
        list.setDefaultBPM(c.bpm);
        // The default tempo and an event's tempo are stored in different attributes, so the same
        // value goes through both.
        list.event(3).bpm = c.bpm;
        a.m.preSave();
        EXPECT_EQ(a.m.getAttribute("defaultBPM"), c.text);
        EXPECT_EQ(StepSequenceStorage::playListLine(list, 3),
                  std::string("64,64,64,64,64,64,64,64,64,64,64,64,64,64,64,64,") + c.text + ",32");
        std::map<std::string, std::string> attributes;
        for (const std::string& key : a.m.getAttributeNames())
            attributes[key] = a.m.getAttribute(key);
        Loaded b(attributes);
        // Exact equality is intended: a tolerance would hide the loss of the last digits that this
        // test is about.
        EXPECT_EQ(b.r.m.playList().defaultBPM(), c.bpm) << c.text;
        EXPECT_EQ(b.r.m.playList().event(3).bpm.load(), c.bpm) << c.text;
    }
}

TEST(StepSequenceStorageTest, OldUncompressedSequencesAndSwappedChoices) {
    std::vector<std::uint8_t> raw(StepGrid::kUserBytes, 0);
    // A step is 128 notes and a sequence 32 steps, or 4096 bytes, so this cell lies at 8192 + 640
    // + 64 = 8896.
    raw[4096 * 2 + 128 * 5 + 64] = 90;  // sequence 2, step 5, note 64
    const std::vector<std::uint8_t> swapped = int32Bytes(counting(), true);
    // Without a sequencesCompressed attribute the block is taken as plain cells. The swapped
    // choices hold values such as 16777216, far beyond any sequence, and come back as 0 to 15.
    Loaded l({{"sequences", b64(raw)}, {"seqsPlaying", b64(swapped)}, {"playList", ""}});
    EXPECT_EQ(l.r.m.grid().cell(2, 5, 64), 90);
    EXPECT_TRUE(l.r.m.grid().noteUsed(2, 64));
    EXPECT_EQ(seqsPlaying(l.r.m), counting()) << "repaired byte order";

    // Exactly 64 turns the layout's block round (and so reads as silence).
    std::vector<std::int32_t> with64 = counting();
    // The turn applies to the whole block, not just to the value that sets it off, so channel 1
    // loses its choice as well. The same choices in a .vmsd file stay as they are;
    // SequenceFilesSaveAndOpen checks that.
    with64[3] = 64;
    Loaded l64({{"seqsPlaying", b64(int32Bytes(with64, false))}, {"playList", ""}});
    EXPECT_EQ(l64.r.m.grid().sequenceFor(0), 0) << "0 turned round is 0";
    EXPECT_EQ(l64.r.m.grid().sequenceFor(1), 64) << "1 turned round is 16777216: silence";
}

TEST(StepSequenceStorageTest, DamagedOrOversizedDataIsRefusedAndTheGridKept) {
    // One byte more than the grid holds. The filler is 1 rather than 0 so that even a partial copy
    // into the empty grid would show.
    std::vector<std::uint8_t> tooMany(StepGrid::kUserBytes + 1, 1);
    // compress reads packedSize as the room available and writes back the length used. It
    // therefore starts at the worst case, and the buffer is cut to the real length afterwards.
    uLongf packedSize = compressBound(static_cast<uLong>(tooMany.size()));
    std::vector<std::uint8_t> packed(packedSize);
    ASSERT_EQ(compress(packed.data(), &packedSize, tooMany.data(), static_cast<uLong>(tooMany.size())), Z_OK);
    packed.resize(packedSize);
    std::vector<std::uint8_t> damaged = packed;
    // Two bytes in the middle are altered and the length is kept, so the block passes the size
    // check and fails inside zlib.
    damaged[packedSize / 2] ^= 0x5A;
    damaged[packedSize / 2 + 1] ^= 0xA5;

    struct Case {
        const char* what;
        std::map<std::string, std::string> attributes;
        std::string line;
    };
    const std::string size = std::to_string(packedSize);
    // The numbers in the messages are zlib's: -5 (Z_BUF_ERROR) when the output does not fit, -3
    // (Z_DATA_ERROR) for corrupt input. A stated size of 4294967295 passes the check against the
    // real length, so that case ends in the same -5 as the first. The 68 bytes of seqsPlaying are
    // 17 values, one more than there are channels.
    const std::vector<Case> cases = {
        {"more than 64 sequences, compressed",
         {{"sequences", b64(packed)}, {"sequencesCompressed", "yes"}, {"sequencesCompressedSize", size}},
         "MIDIStepSequencer::postLoad sequences uncompress error:-5; not loaded"},
        {"damaged block",
         {{"sequences", b64(damaged)}, {"sequencesCompressed", "yes"}, {"sequencesCompressedSize", size}},
         "MIDIStepSequencer::postLoad sequences uncompress error:-3; not loaded"},
        {"more than the stated compressed size",
         {{"sequences", b64(packed)}, {"sequencesCompressed", "yes"}, {"sequencesCompressedSize", "10"}},
         "MIDIStepSequencer::postLoad sequences: " + size + " compressed bytes, more than the stated 10; not loaded"},
        {"more than 64 sequences, raw", {{"sequences", b64(tooMany)}},
         "MIDIStepSequencer::postLoad sequences: 262145 bytes, more than the 262144 of 64 sequences; not loaded"},
        {"a huge stated size allocates nothing",
         {{"sequences", b64(packed)}, {"sequencesCompressed", "yes"}, {"sequencesCompressedSize", "4294967295"}},
         "MIDIStepSequencer::postLoad sequences uncompress error:-5; not loaded"},
        {"seqsPlaying over 64 bytes", {{"seqsPlaying", b64(std::vector<std::uint8_t>(68, 0))}},
         "MIDIStepSequencer::postLoad seqsPlaying: 68 bytes, more than 64; not loaded"},
        {"not base64", {{"sequences", "@@@@"}}, "ERROR! Unhandled exception in sequences decoding!"},
    };
    // A fresh log and module for each case, so a message or a cell left by one case cannot satisfy
    // the next.
    for (const Case& c : cases) {
        LogCapture log;
        Sequencer r;
        r.cell(1, 2, 3, 44);
        r.m.grid().setSequenceFor(0, 9);
        for (const auto& [key, value] : c.attributes)
            r.m.setAttribute(key, value);
        r.m.setAttribute("playList", "");
        r.m.postLoad();
        // Three marks show that nothing was written: the cell set beforehand, the first cell,
        // which the oversized blocks of ones would have made 1, and choice 9, which the block of
        // zeros would have made 0.
        EXPECT_EQ(r.m.grid().cell(1, 2, 3), 44) << c.what;
        EXPECT_EQ(r.m.grid().cell(0, 0, 0), 0) << c.what;
        EXPECT_EQ(r.m.grid().sequenceFor(0), 9) << c.what;
        EXPECT_TRUE(log.containsError(c.line)) << c.what;
    }
}

TEST(StepSequenceStorageTest, ChecksumDifferencesAreLoggedAndTheDataKept) {
    LogCapture log;
    std::vector<std::uint8_t> raw(StepGrid::kUserBytes, 0);
    raw[7] = 12;
    // Both stated sums are wrong for their data. Unlike a block that fails to decompress, a sum
    // that differs is only reported, once for each block, and the data is used.
    Loaded l({{"sequences", b64(raw)}, {"sequencesSum", "1"}, {"seqsPlaying", b64(int32Bytes(counting(1), false))},
              {"seqsPlayingSum", "0"}, {"playList", ""}});
    EXPECT_EQ(l.r.m.grid().cell(0, 0, 7), 12);
    EXPECT_EQ(seqsPlaying(l.r.m), counting(1));
    EXPECT_TRUE(log.containsError("ERROR! Checksum failed on sequences load!"));
    EXPECT_TRUE(log.containsError("ERROR! Checksum failed on seqsPlaying load!"));
}

TEST(StepSequenceStorageTest, PlayListTextIsReadWithinTheLimits) {
    LogCapture log;
    // A start of 7 in a list of 4 events falls back to 0, while an end of 9 becomes the last
    // event, 3. The default tempo is accepted with a decimal comma, and 40 steps come down to 32.
    Loaded l({{"playListSize", "4"},
              {"playListStartEvent", "7"},
              {"playListEndEvent", "9"},
              {"defaultBPM", "96,5"},
              {"defaultNumSteps", "40"},
              {"playList", "1,2,3\n70,-1,5,5,5,5,5,5,5,5,5,5,5,5,5,5,abc,0\r\n2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,90.5,"
                           "65537\n1\n9,9\n"}});
    const PlayList& list = l.r.m.playList();
    EXPECT_EQ(list.size(), 4u);
    EXPECT_EQ(list.startEvent(), 0u);
    EXPECT_EQ(list.endEvent(), 3u);
    EXPECT_EQ(list.defaultBPM(), 96.5f);
    EXPECT_EQ(list.defaultNumSteps(), 32);
    // A line that ends early repeats its last number in the remaining fields, tempo and step count
    // included: "1,2,3" gives 3 for channels 3 to 16, 3 BPM and 3 steps.
    EXPECT_EQ(StepSequenceStorage::playListLine(list, 0), "1,2,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3.0,3");
    // 70 and -1 are no sequences and become 64, silence; 0 steps rise to 1. The line's carriage
    // return does no harm to its last field.
    EXPECT_EQ(StepSequenceStorage::playListLine(list, 1), "64,64,5,5,5,5,5,5,5,5,5,5,5,5,5,5,0.001000,1")
        << "not a number: the parser's 0, brought up to the slowest tempo";
    EXPECT_EQ(StepSequenceStorage::playListLine(list, 2), "2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,90.500000,1")
        << "65537 narrowed to 16 bits is 1";
    EXPECT_EQ(StepSequenceStorage::playListLine(list, 3), "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1.0,1");
    EXPECT_TRUE(log.containsError("MIDIStepSequencer::postLoad bpm"));
    // The text has five lines for four events; "9,9" is the one left over.
    EXPECT_TRUE(log.containsError("MIDIStepSequencer::postLoad playList has more lines than its 4 events; the rest is ignored"));

    // One size below and one above the range of 1 to 4096. Neither is moved to the nearest limit;
    // the list keeps its 16 events and says so exactly once.
    for (const char* size : {"0", "5000"}) {
        LogCapture sizes;
        Loaded bad({{"playListSize", size}, {"playList", ""}});
        EXPECT_EQ(bad.r.m.playList().size(), 16u) << size;
        EXPECT_EQ(sizes.count(std::string("MIDIStepSequencer::postLoad playListSize ") + size +
                              " is not within 1..4096; the play list keeps 16 events"),
                  1u);
    }
    LogCapture bpm;
    Loaded notANumber({{"defaultBPM", "fast"}, {"playList", ""}});
    // An unreadable default keeps 120, whereas an unreadable tempo in an event's line becomes the
    // slowest one.
    EXPECT_EQ(notANumber.r.m.playList().defaultBPM(), 120.0f);
    EXPECT_TRUE(bpm.containsError("Vorbel MIDI SEquencer default bpm read error!!"));
}

TEST(StepSequenceStorageTest, WithoutPlayListTheAttributesGo) {
    // No playList attribute here, not even an empty one: the choices still load, the list keeps
    // its 16 events, and no attributes are left on the module afterwards.
    Loaded l({{"seqsPlaying", b64(int32Bytes(counting(2), false))}});
    EXPECT_EQ(seqsPlaying(l.r.m), counting(2));
    EXPECT_EQ(l.r.m.playList().size(), 16u);
    EXPECT_TRUE(l.r.m.getAttributeNames().empty());
}

TEST(StepSequenceStorageTest, SequenceFilesSaveAndOpen) {
    TempFolder folder;
    Sequencer a;
    a.cell(0, 0, 0, 5);
    a.cell(63, 31, 127, -2);
    a.m.grid().setSequenceFor(15, 40);
    const std::string path = folder / "a.vmsd";
    ASSERT_TRUE(a.m.saveSequenceFile(path));
    // 64 x 32 x 128 cells of one byte make 262144, followed by 16 choices of four bytes, 64 more.
    EXPECT_EQ(std::filesystem::file_size(path), 262208u);
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes[0], 5);
    // The last cell: 63 x 4096 + 31 x 128 + 127 = 262143. The choices begin right after it, with
    // channel 16's at 15 x 4 = 60 bytes further on.
    EXPECT_EQ(bytes[262143], -2);
    EXPECT_EQ(bytes[262144 + 60], 40) << "channel 16, little-endian";

    Sequencer b;
    // Set before the load to a value other than the file's 40, so the check below can tell the
    // grid's choice, which the file replaces, from the parameter, which it leaves alone.
    b.m.set(S::FirstChannelSequenceId + 15, 3.0);
    ASSERT_TRUE(b.m.loadSequenceFile(path));
    EXPECT_EQ(b.m.grid().cell(0, 0, 0), 5);
    EXPECT_TRUE(b.m.grid().noteUsed(0, 0));
    EXPECT_EQ(b.m.grid().sequenceFor(15), 40);
    EXPECT_EQ(b.m.get(S::FirstChannelSequenceId + 15), 3.0) << "parameters stay";

    // Swapped choices are turned round; 64 alone is not, in a file.
    std::vector<std::uint8_t> file(262144, 0);
    const std::vector<std::uint8_t> swapped = int32Bytes(counting(), true);
    file.insert(file.end(), swapped.begin(), swapped.end());
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is opened for loading. A named stream could still hold part of the data in
    // its buffer.
    std::ofstream(folder / "swapped.vmsd", std::ios::binary).write(reinterpret_cast<const char*>(file.data()), 262208);
    ASSERT_TRUE(b.m.loadSequenceFile(folder / "swapped.vmsd"));
    EXPECT_EQ(seqsPlaying(b.m), counting());
    std::vector<std::int32_t> with64 = counting();
    with64[0] = 64;
    const std::vector<std::uint8_t> plain = int32Bytes(with64, false);
    // Only the 64 bytes of choices are replaced; the empty cells before them are reused.
    std::memcpy(file.data() + 262144, plain.data(), 64);
    std::ofstream(folder / "64.vmsd", std::ios::binary).write(reinterpret_cast<const char*>(file.data()), 262208);
    ASSERT_TRUE(b.m.loadSequenceFile(folder / "64.vmsd"));
    EXPECT_EQ(seqsPlaying(b.m), with64);

    // A short file fills what it reaches and says so.
    LogCapture log;
    // This cell lies at byte 129, beyond the single byte of the file, so it must keep its 77 while
    // the first cell becomes 9. The load still counts as a success, and the shortfall goes to the
    // log.
    b.cell(0, 1, 1, 77);
    std::ofstream(folder / "short.vmsd", std::ios::binary).write("\x09", 1);
    ASSERT_TRUE(b.m.loadSequenceFile(folder / "short.vmsd"));
    EXPECT_EQ(b.m.grid().cell(0, 0, 0), 9);
    EXPECT_EQ(b.m.grid().cell(0, 1, 1), 77);
    EXPECT_TRUE(log.containsError("MIDIStepSequencer::manualLoad read 1 of 262208 bytes from " + folder / "short.vmsd"));
}

// Saving over a pattern file on a disk that fills keeps the pattern saved
// before, and leaves no other file.
TEST(StepSequenceStorageTest, APatternSavedOverAnotherOnAFullDiskKeepsTheOld) {
    TempFolder folder;
    Sequencer r;
    r.cell(0, 0, 0, 5);
    const std::string path = folder / "a.vmsd";
    ASSERT_TRUE(r.m.saveSequenceFile(path));
    r.cell(0, 0, 0, 6);
    {
        // The limit lies far below the 262208 bytes of a pattern, so the save fails part way. It
        // is confined to this block.
        FileSizeLimit full(64);
        EXPECT_FALSE(r.m.saveSequenceFile(path));
    }
    EXPECT_EQ(std::filesystem::file_size(path), 262208u);
    std::ifstream in(path, std::ios::binary);
    // The first byte is the cell changed from 5 to 6 between the two saves, so it tells which
    // pattern is on disk. The size check above rules out a file that was cut short.
    EXPECT_EQ(in.get(), 5);
    // Counts the folder's entries: a temporary file left behind by the failed save would make it
    // 2.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator()),
              1);
}

TEST(StepSequenceStorageTest, FailedOpenAndSaveAreShown) {
    TempFolder folder;
    Sequencer r;
    const std::string missing = folder / "none.vmsd";
    EXPECT_FALSE(r.m.loadSequenceFile(missing));
    const std::string unwritable = folder / "no-such-folder/a.vmsd";
    EXPECT_FALSE(r.m.saveSequenceFile(unwritable));
    std::vector<std::string> shown;
    // The context collects events of several kinds, so just the error messages are picked out.
    // Their text is compared in order, the failed load before the failed save.
    for (const InstanceEvent& e : static_cast<FakeVorbelContext*>(r.m.getContext())->events)
        if (e.kind == ErrorMessage)
            shown.emplace_back(e.payload.text);
    const std::vector<std::string> want = {"Midi Sequencer loading error : Unable to load " + missing,
                                           "Midi Sequencer saving error : Unable to save " + unwritable};
    EXPECT_EQ(shown, want);
}

// What the Open dialog may hand over besides a pattern file: each is refused
// at once, shown, and the grid and the choices stay.
TEST(StepSequenceStorageTest, FoldersPipesAndDevicesAreRefusedAndTheGridKept) {
    TempFolder folder;
    const std::string pipe = folder / "pipe.vmsd";
    // Opening a pipe for reading normally waits until someone writes to it, and nobody does here.
    // A loader that opened it that way before looking at what kind of file it is would hang this
    // test.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // /dev/zero delivers bytes without end, so a loader that simply read the amount it needs would
    // succeed and wipe the grid with zeros.
    const struct {
        std::string path;
        const char* why;
    } cases[] = {
        {folder.path(), "is a folder"},
        {"/dev/zero", "is no regular file"},
        {pipe, "is no regular file"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        Sequencer r;
        r.cell(4, 5, 6, 70);
        r.m.grid().setSequenceFor(2, 30);
        EXPECT_FALSE(r.m.loadSequenceFile(c.path)) << c.path;
        EXPECT_EQ(r.m.grid().cell(4, 5, 6), 70) << c.path;
        EXPECT_TRUE(r.m.grid().noteUsed(4, 6)) << c.path;
        EXPECT_EQ(r.m.grid().sequenceFor(2), 30) << c.path;
        EXPECT_TRUE(log.containsError("MIDIStepSequencer::manualLoad cannot read " + c.path + ": " + c.why)) << c.path;
        std::vector<std::string> shown;
        for (const InstanceEvent& e : static_cast<FakeVorbelContext*>(r.m.getContext())->events)
            if (e.kind == ErrorMessage)
                shown.emplace_back(e.payload.text);
        // The user sees one general message for each refusal; the reason, such as "is a folder",
        // goes to the log.
        EXPECT_EQ(shown, std::vector<std::string>{"Midi Sequencer loading error : Unable to load " + c.path});
    }
}

} // namespace step_storage_test
} // namespace kestro::test
