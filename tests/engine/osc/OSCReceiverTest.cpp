/*
 * Feeds hand-built OSC datagrams to an OSCReceiver and checks which handlers run, in what order,
 * and what gets dropped. The fixture builds a small tree of containers and methods, and receive()
 * takes a buffer from the receiver, fills it and has it processed on the calling thread, so
 * results can be read straight afterwards. Handlers are plain functions and report through two
 * global lists, which SetUp clears before each test. Most tests end by checking that the
 * receiver's pools are full again, since a buffer, item or node lost on an error path would show
 * there.
 */
#include "engine/osc/OSCReceiver.h"

#include "engine/osc/OSCPacketWriter.h"
#include "tests/fixtures/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kestro {
namespace osc_receiver_test {

using Bytes = std::vector<std::uint8_t>;

// What the handlers saw: the context's label and the address.
std::vector<std::string> calls;
// Addresses handed to the non-processed hook, which runs when a message finds no method.
std::vector<std::string> nonProcessed;

// The context carries the label given at registration, which tells apart handlers reached by the
// same address pattern. The time tag is checked on each call, so messages from a bundle with a
// future tag must arrive as immediate too.
void record(const char* address, void* context, std::int32_t, const std::uint8_t*, std::uint64_t timeTag,
            const UdpAddress*) {
    EXPECT_EQ(timeTag, OSCReceiver::kImmediately);
    calls.push_back(std::string(static_cast<const char*>(context)) + " " + address);
}

void recordNonProcessed(const char* address, std::int32_t, const std::uint8_t*, const UdpAddress*) {
    nonProcessed.push_back(address);
}

// Appends the word in big-endian order, as OSC requires: 0x7FFFFFFF becomes 7F FF FF FF.
void word(Bytes& b, std::uint32_t w) {
    for (int shift : {24, 16, 8, 0})
        b.push_back(static_cast<std::uint8_t>(w >> shift));
}

// The bytes are copied out because the writer, which holds them, ends with this function.
Bytes message(const char* address) {
    OSCPacketWriter w;
    const OSCSendArgument args[] = {OSCSendArgument::ofInt(1)};
    w.writeMessage(address, args);
    return Bytes(w.data(), w.data() + w.length());
}

// Lays out the "#bundle" string with its terminator, two words of time tag, then each element
// behind its byte count. An element may itself be a bundle, which is how the nested case is built.
Bytes bundleOf(const std::vector<Bytes>& elements) {
    Bytes b = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0};
    word(b, 0x7FFFFFFF); // far in the future: runs at once anyway
    word(b, 0);
    for (const Bytes& e : elements) {
        word(b, static_cast<std::uint32_t>(e.size()));
        b.insert(b.end(), e.begin(), e.end());
    }
    return b;
}

class OSCReceiverTest : public ::testing::Test {
protected:
    void SetUp() override {
        calls.clear();
        nonProcessed.clear();
        receiver.setRoot(&root);
        receiver.setNonProcessedHook(&recordNonProcessed);
        group = OSCContainer::addChild("Group_1", &root);
        a = OSCContainer::addChild("A", group);
        b = OSCContainer::addChild("B", group);
        OSCContainer::addMethod("Gain", a, &record, const_cast<char*>("A.Gain"));
        OSCContainer::addMethod("Gain", b, &record, const_cast<char*>("B.Gain"));
        OSCContainer::addMethod("Offset", b, &record, const_cast<char*>("B.Offset"));
    }

    // A non-zero length replaces the size recorded in the buffer. The copy stops at the buffer's
    // capacity while the recorded length does not, so an oversized datagram can be presented
    // without writing past the array.
    void receive(const Bytes& datagram, std::size_t length = 0) {
        OSCPacketBuffer* buffer = receiver.takeBuffer();
        ASSERT_NE(buffer, nullptr);
        const std::size_t kept = std::min(datagram.size(), buffer->data.size());
        if (kept > 0)  // an empty datagram has no data pointer to copy from
            std::memcpy(buffer->data.data(), datagram.data(), kept);
        buffer->length = length ? length : datagram.size();
        receiver.process(buffer);
    }

    void expectPoolsFull() {
        EXPECT_EQ(receiver.freeBuffers(), OSCReceiver::kBufferCount);
        EXPECT_EQ(receiver.freeItems(), OSCReceiver::kItemCount);
        EXPECT_EQ(receiver.freeNodes(), OSCReceiver::kNodeCount);
    }

    OSCContainer root;
    OSCContainer* group = nullptr;
    OSCContainer* a = nullptr;
    OSCContainer* b = nullptr;
    OSCReceiver receiver;
};

// B was added after A, and Offset after Gain, so they come first when a pattern reaches both. An
// empty part, from a double or a trailing slash, matches no container or method.
TEST_F(OSCReceiverTest, PatternsReachEveryMatchingMethodLaterRegisteredFirst) {
    struct Case {
        const char* address;
        std::vector<std::string> expected;
    } cases[] = {
        {"/Group_1/A/Gain", {"A.Gain /Group_1/A/Gain"}},
        {"/Group_1/*/Gain", {"B.Gain /Group_1/*/Gain", "A.Gain /Group_1/*/Gain"}},
        {"/Group_1/{A,B}/Gain", {"B.Gain /Group_1/{A,B}/Gain", "A.Gain /Group_1/{A,B}/Gain"}},
        {"/Group_1/B/*", {"B.Offset /Group_1/B/*", "B.Gain /Group_1/B/*"}},
        {"/Group_1//Gain", {}},
        {"/Group_1/A/Gain/", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        calls.clear();
        receive(message(c.address));
        EXPECT_EQ(calls, c.expected);
        expectPoolsFull();
    }
}

TEST_F(OSCReceiverTest, AMessageReachingNoMethodIsNonProcessed) {
    receive(message("/Nothing/Here"));
    receive(message("no/slash"));
    // Four zero bytes read as an empty address, which is why the last expected entry is "".
    receive(Bytes(4, 0));
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(nonProcessed, (std::vector<std::string>{"/Nothing/Here", "no/slash", ""}));
    expectPoolsFull();
}

TEST_F(OSCReceiverTest, NestedBundlesRunAfterTheMessagesThatFollowThem) {
    receive(bundleOf({message("/Group_1/A/Gain"), bundleOf({message("/Group_1/B/Offset")}),
                      message("/Group_1/B/Gain")}));
    EXPECT_EQ(calls, (std::vector<std::string>{"A.Gain /Group_1/A/Gain", "B.Gain /Group_1/B/Gain",
                                               "B.Offset /Group_1/B/Offset"}));
    expectPoolsFull();
}

// The 199 handled and 101 dropped messages add up to the 300 sent, and the drops share a single
// log line.
TEST_F(OSCReceiverTest, ABundleOf300MessagesRuns199AndLogsOnce) {
    test::LogCapture log;
    receive(bundleOf(std::vector<Bytes>(300, message("/Group_1/A/Gain"))));
    EXPECT_EQ(calls.size(), 199u);
    EXPECT_EQ(log.count("OSCThread dropped 101 bundle elements: no free queue items"), 1u);
    expectPoolsFull();
}

TEST_F(OSCReceiverTest, BadDatagramsLeaveEveryPoolFull) {
    test::LogCapture log;
    // Ten bytes of 1 hold no terminator, so no address string ever ends.
    receive(Bytes(10, 1));
    Bytes truncated = bundleOf({message("/Group_1/A/Gain")});
    // The element's byte count now promises four bytes more than remain.
    truncated.resize(truncated.size() - 4);
    receive(truncated);
    receive(Bytes(12000, 0), 12000);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(log.containsError("OSCThread refused a datagram of 12000 bytes (at most 10000)"));
    expectPoolsFull();
    // A good message must still run after the three bad ones.
    receive(message("/Group_1/A/Gain"));
    EXPECT_EQ(calls.size(), 1u);
}

// The 149 added here join the one from SetUp; the 50 beyond the first 100 do not run.
TEST_F(OSCReceiverTest, AMessageMatching150HandlersRuns100) {
    for (int i = 0; i < 149; ++i)
        OSCContainer::addHandler(a, "Gain", &record, const_cast<char*>("A.Gain"));
    receive(message("/Group_1/A/Gain"));
    EXPECT_EQ(calls.size(), 100u);
    expectPoolsFull();
}

TEST_F(OSCReceiverTest, APathologicalPatternStillAnswers) {
    std::string address = "/Group_1/";
    // Each "*?" needs at least one character, so the part needs 1200, while A and B have one each.
    for (int i = 0; i < 1200; ++i)
        address += "*?";
    address += "/Gain";
    receive(message(address.c_str()));
    EXPECT_TRUE(calls.empty());
    std::string deep;
    for (int i = 0; i < 2000; ++i)
        deep += "/*";
    receive(message(deep.c_str()));
    expectPoolsFull();
}

} // namespace osc_receiver_test
} // namespace kestro
