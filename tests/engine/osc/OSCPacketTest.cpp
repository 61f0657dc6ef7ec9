/*
 * Tests writing and reading OSC packets against byte sequences built by hand. word and text append
 * big-endian words and padded strings, parse runs the reader over them, and describe turns the
 * arguments into one line to compare. The writer tests cover the layout, the bundle around each
 * message and the size limit. The reader tests follow a datagram from the first check through
 * splitting into elements and messages to the arguments, with much attention to input whose tags
 * or sizes do not match its bytes.
 */
#include "engine/osc/OSCPacketReader.h"
#include "engine/osc/OSCPacketWriter.h"

#include "platform/log/OutsideInputLog.h"
#include "tests/fixtures/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kestro {
namespace osc_packet_test {

using Bytes = std::vector<std::uint8_t>;

// Most significant byte first, as OSC requires: 0x3F800000 is appended as 3F 80 00 00.
void word(Bytes& b, std::uint32_t w) {
    for (int shift : {24, 16, 8, 0})
        b.push_back(static_cast<std::uint8_t>(w >> shift));
}

// Appends at least one zero and then fills up to a multiple of 4, so "hi" takes 4 bytes but "abcd"
// takes 8. The padding looks at the whole buffer, which therefore has to be aligned before the
// call.
void text(Bytes& b, const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
    do
        b.push_back(0);
    while (b.size() % 4 != 0);
}

std::vector<OSCArgument> parse(const Bytes& args) {
    std::vector<OSCArgument> out;
    OSCPacketReader::parseArguments(static_cast<std::int32_t>(args.size()), args.data(), out);
    return out;
}

// Whatever is neither String nor Float is printed as an integer. Floats get the six decimals of
// std::to_string, and each entry ends with a space, so the expected texts do too.
std::string describe(const std::vector<OSCArgument>& list) {
    std::string out;
    for (const OSCArgument& a : list) {
        if (a.type == OSCArgument::String)
            out += "s:" + a.stringValue + " ";
        else if (a.type == OSCArgument::Float)
            out += "f:" + std::to_string(a.floatValue) + " ";
        else
            out += "i:" + std::to_string(a.intValue) + " ";
    }
    return out;
}

TEST(OSCPacketWriter, AMessageWithFloatIntAndTextReadsBack) {
    OSCPacketWriter w;
    const OSCSendArgument args[] = {OSCSendArgument::ofFloat(0.5f), OSCSendArgument::ofInt(7),
                                    OSCSendArgument::ofText("hello")};
    ASSERT_TRUE(w.writeMessage("/a/b", args));
    Bytes expected;
    text(expected, "/a/b");
    text(expected, ",fis");
    word(expected, 0x3F000000);
    word(expected, 7);
    text(expected, "hello");
    // 8 bytes of address, 8 of type tags, 4 for the float, 4 for the int and 8 for "hello" make
    // 32.
    ASSERT_EQ(w.length(), 32u);
    EXPECT_EQ(Bytes(w.data(), w.data() + w.length()), expected);

    // splitMessage works on a writable copy, which has to stay alive as long as address and
    // arguments are read.
    Bytes packet(w.data(), w.data() + w.length());
    char* address = nullptr;
    std::uint8_t* arguments = nullptr;
    std::int32_t count = 0;
    ASSERT_TRUE(OSCPacketReader::splitMessage(packet.data(), packet.size(), address, arguments, count));
    EXPECT_STREQ(address, "/a/b");
    std::vector<OSCArgument> list;
    OSCPacketReader::parseArguments(count, arguments, list);
    EXPECT_EQ(describe(list), "f:0.500000 i:7 s:hello ");
}

TEST(OSCPacketWriter, EverySentPacketIsOneBundleWithOneElement) {
    for (const bool alternate : {false, true}) {
        OSCPacketWriter w;
        const OSCSendArgument args[] = {OSCSendArgument::ofBool(true)};
        ASSERT_TRUE(w.buildSingleMessageBundle(alternate, "/Gain/Value", args));
        const std::uint8_t* d = w.data();
        EXPECT_EQ(std::memcmp(d, "#bundle\0", 8), 0);
        // Bytes 8 to 15 are the time tag. Only its last byte may differ, being 1 with the
        // alternate flag and 0 without.
        for (int i = 8; i < 15; ++i)
            EXPECT_EQ(d[i], 0);
        EXPECT_EQ(d[15], alternate ? 1 : 0);
        // The element's size is stored big-endian behind 8 bytes of marker and 8 of time tag. With
        // its own 4 bytes that makes 20, and a size covering all the rest means there is no second
        // element.
        const std::uint32_t size = (d[16] << 24) | (d[17] << 16) | (d[18] << 8) | d[19];
        EXPECT_EQ(size, w.length() - 20);
    }
}

TEST(OSCPacketWriter, AMessageTooLongForTheBufferIsRefusedNotCut) {
    OSCPacketWriter w;
    const std::string long_text(2000, 'x');
    const OSCSendArgument args[] = {OSCSendArgument::ofText(long_text.c_str())};
    EXPECT_FALSE(w.buildSingleMessageBundle(false, "/a", args));
    EXPECT_FALSE(w.isComplete());
    // Even after a refusal the recorded length must stay within the buffer.
    EXPECT_LE(w.length(), OSCPacketWriter::kCapacity);
}

TEST(OSCPacketReader, DatagramCheck) {
    Bytes bundle;
    text(bundle, "#bundle");
    word(bundle, 0);
    word(bundle, 1);
    // 12 bytes hold the marker and only half of the time tag, so the bundle header of 16 bytes is
    // incomplete.
    Bytes shortBundle(bundle.begin(), bundle.begin() + 12);
    const Bytes odd(6, 0);
    // 10004 is a multiple of 4, so only the size limit can reject it. The 10000 zero bytes below
    // are still accepted, and without the bundle marker they count as a message.
    const Bytes huge(10004, 0);
    const Bytes biggest(10000, 0);
    EXPECT_EQ(OSCPacketReader::check(bundle.data(), bundle.size()), OSCPacketKind::Bundle);
    EXPECT_EQ(OSCPacketReader::check(shortBundle.data(), shortBundle.size()), OSCPacketKind::Rejected);
    EXPECT_EQ(OSCPacketReader::check(odd.data(), odd.size()), OSCPacketKind::Rejected);
    EXPECT_EQ(OSCPacketReader::check(huge.data(), huge.size()), OSCPacketKind::Rejected);
    EXPECT_EQ(OSCPacketReader::check(biggest.data(), biggest.size()), OSCPacketKind::Message);
}

TEST(OSCPacketReader, TypedArguments) {
    struct Case {
        const char* name;
        Bytes args;
        const char* expected;
    };
    auto make = [](const std::string& tags, auto fill) {
        Bytes b;
        text(b, tags);
        fill(b);
        return b;
    };
    // Each skipping case ends with an int whose value appears only if the exact number of bytes
    // was passed over. The 5-byte blob, for example, occupies 8 bytes after its size, and the 11
    // follows. After an unknown tag the length of its data is not known, so nothing behind it can
    // be read.
    const Case cases[] = {
        {"four-character string takes 8 bytes",
         make(",si", [](Bytes& b) { text(b, "abcd"); word(b, 3); }), "s:abcd i:3 "},
        {"a double skips its 8 bytes",
         make(",dfi", [](Bytes& b) { word(b, 0x40000000); word(b, 0); word(b, 0x3F800000); word(b, 9); }),
         "f:1.000000 i:9 "},
        {"h and t skip 8, c r m skip 4",
         make(",hcti", [](Bytes& b) { word(b, 1); word(b, 2); word(b, 3); word(b, 4); word(b, 5); word(b, 6); }),
         "i:6 "},
        {"a blob skips its padded bytes",
         make(",bi", [](Bytes& b) { word(b, 5); word(b, 0x01020304); word(b, 0x05000000); word(b, 11); }),
         "i:11 "},
        {"T F N I carry no bytes", make(",TFNIi", [](Bytes& b) { word(b, 12); }), "i:12 "},
        {"an unknown tag stops the reading", make(",iXi", [](Bytes& b) { word(b, 1); word(b, 2); }), "i:1 "},
        {"an int past the end stops", make(",ii", [](Bytes& b) { word(b, 1); }), "i:1 "},
        {"a blob size past the end stops", make(",bi", [](Bytes& b) { word(b, 400); word(b, 1); }), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(parse(c.args)), c.expected);
    }
}

TEST(OSCPacketReader, ABadStringUnderAStringTagIsLoggedAndPassedOver) {
    test::LogCapture log;
    Bytes b;
    text(b, ",si");
    word(b, 0x01020300); // not printable
    // The rejected string uses up no bytes, so the i tag reads the same word: 0x01020300 is
    // 16909056.
    EXPECT_EQ(describe(parse(b)), "i:16909056 ");
    EXPECT_TRUE(log.contains("OSCServer: Type tag said this arg is a string but it's not!"));
}

// Thousands of lying tags in one datagram make one line, and the same
// datagram again only counts.
TEST(OSCPacketReader, ManyBadStringTagsMakeOneLinePerMessageAndRepeatsAreCounted) {
    test::LogCapture log;
    Bytes b;
    // The comma and 9960 tags are padded to 9964 bytes; with one word of data that is 9968, still
    // within the 10000 a datagram may have. As no bad string moves the position, all tags fail on
    // that one word.
    text(b, "," + std::string(9960, 's'));
    word(b, 0x01020300);
    // Each round reads the arguments twice, once in full and once for the first argument. Of the
    // six identical lines one is written and five are counted.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(parse(b).empty());
        OSCArgument first;
        EXPECT_FALSE(OSCPacketReader::readFirstArgument(static_cast<std::int32_t>(b.size()), b.data(), first));
    }
    // The count of repeats is held back until the flush, so it has to come before the messages are
    // compared.
    OutsideInputLog::flush();
    const std::string line = "OSCServer: Type tag said this arg is a string but it's not! (9960 arguments)";
    EXPECT_EQ(log.messages(), (std::vector<std::string>{line, line + " (repeated 5 times)"}));
}

TEST(OSCPacketReader, UntypedWordsAreGuessed) {
    Bytes b;
    word(b, 42);
    word(b, 0x40600000);  // 3.5
    word(b, 0x3F800000);  // 1.0, above the int range
    word(b, 2000000);     // neither int nor float nor string
    text(b, "hi");
    // Four results from five words: 2000000 fits no type and is dropped without ending the
    // reading.
    EXPECT_EQ(describe(parse(b)), "i:42 f:3.500000 f:1.000000 s:hi ");

    Bytes commas;
    text(commas, ",,x");
    word(commas, 5);
    // Two leading commas give one string without the first comma, and the word 5 behind it yields
    // no argument.
    EXPECT_EQ(describe(parse(commas)), "s:,x ");
}

TEST(OSCPacketReader, FirstArgumentSkipsJunkWithOneLogLine) {
    test::LogCapture log;
    Bytes b;
    // Fifty words that fit no type come before the 8; they must be stepped over without a log line
    // for each.
    for (int i = 0; i < 50; ++i)
        word(b, 2000000);
    word(b, 8);
    OSCArgument first;
    ASSERT_TRUE(OSCPacketReader::readFirstArgument(static_cast<std::int32_t>(b.size()), b.data(), first));
    EXPECT_EQ(first.intValue, 8);
    std::size_t heuristic = 0;
    for (const std::string& m : log.messages())
        heuristic += m.rfind("Heuristic unknown type: ", 0) == 0;
    EXPECT_EQ(heuristic, 1u);
    // A length of 0 means no argument, even though the pointer still leads to data.
    EXPECT_FALSE(OSCPacketReader::readFirstArgument(0, b.data(), first));
}

TEST(OSCPacketReader, MessagesWhoseAddressRunsOutAreDropped) {
    // Four bytes without a terminating zero: the address would run past the end, so the split
    // fails.
    Bytes noZero = {'/', 'a', 'b', 'c'};
    char* address = nullptr;
    std::uint8_t* arguments = nullptr;
    std::int32_t count = 0;
    EXPECT_FALSE(OSCPacketReader::splitMessage(noZero.data(), noZero.size(), address, arguments, count));
    Bytes zeros(4, 0);
    // A message of zeros alone is accepted, with an empty address and no bytes left for arguments.
    ASSERT_TRUE(OSCPacketReader::splitMessage(zeros.data(), zeros.size(), address, arguments, count));
    EXPECT_STREQ(address, "");
    EXPECT_EQ(count, 0);
}

TEST(OSCPacketReader, BundleElementsEndAtTheFirstBadSize) {
    Bytes b;
    text(b, "#bundle");
    word(b, 0);
    word(b, 1);
    word(b, 20);
    Bytes message;
    text(message, "/first");
    text(message, ",i");
    word(message, 1);
    // The message is 8 + 4 + 4 = 16 bytes; the padding brings it to the 20 announced above.
    message.resize(20, 0);
    b.insert(b.end(), message.begin(), message.end());
    // 13 would fit into the 16 bytes that follow, so the element is refused only because its size
    // is not a multiple of 4.
    word(b, 13);
    b.resize(b.size() + 16, 0);
    OSCPacketReader::BundleCursor cursor(b.data(), b.size());
    std::uint8_t* element = nullptr;
    std::size_t size = 0;
    ASSERT_TRUE(cursor.next(element, size));
    EXPECT_EQ(size, 20u);
    EXPECT_FALSE(cursor.next(element, size));
    // Asking again must not move on into the bytes behind the bad size; the cursor stays at its
    // end.
    EXPECT_FALSE(cursor.next(element, size));
}

} // namespace osc_packet_test
} // namespace kestro
