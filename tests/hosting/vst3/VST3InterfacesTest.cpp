/*
 * Exercises the host's side of the VST3 interfaces directly, with no plug-in loaded: interface
 * ids, parameter queues, the event list, messages with their attributes, and memory streams. Each
 * test makes the calls a plug-in would make and checks both the result code and the values written
 * through the out parameters. Those are mostly preset to something a right answer would not leave
 * there, such as -1 for an index. The changes, event lists and streams are locals of their test,
 * while the host is one shared instance and its message is counted by reference.
 */
#include "hosting/vst3/VST3Host.h"
#include "hosting/vst3/VST3HostAttributeList.h"
#include "hosting/vst3/VST3HostMessage.h"
#include "hosting/vst3/VST3MemoryStream.h"
#include "hosting/vst3/VorbelVST3ParameterChanges.h"
#include "platform/vst3/VST3ABI.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace kestro::vst3interfaces_test {

using namespace vst3;

// Bytes are taken in memory order with the high half first, so 0x70 becomes "70". The text
// therefore shows the byte order itself.
std::string hex(const IID& iid) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char b : iid.bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Byte images as they appear in the .rodata of Debian's zam-plugins
// bundles (words most significant byte first, not COM order).
TEST(VST3InterfacesTest, InterfaceIdsHaveTheLinuxByteOrder) {
    const struct {
        const IID& iid;
        const char* bytes;
    } cases[] = {
        {IConnectionPoint_iid, "70a4156f6e6e4026989148bfaa60d8d1"},
        {IMessage_iid, "936f033bc6c047dbbb0882f813c1e613"},
        {IHostApplication_iid, "58e595ccdb2d49698b6aaf8c36a664e5"},
        {IRunLoop_iid, "18c3536697764f1a9c5b83857a871389"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hex(c.iid), c.bytes);
    // The first eight bytes are zero, so this id looks the same in COM order; the four above are
    // the ones that tell the orders apart.
    EXPECT_EQ(hex(FUnknown_iid), "0000000000000000c000000000000046");
}

TEST(VST3InterfacesTest, QueuesKeepOnePointPerOffsetInOrder) {
    VorbelVST3ParameterChanges changes;
    std::int32_t index = -1;
    IParamValueQueue* q = changes.addParameterData(7, index);
    ASSERT_NE(q, nullptr);
    // The index is the queue's place in the block's list, not the parameter id 7.
    EXPECT_EQ(index, 0);
    q->addPoint(10, 0.1, index);
    EXPECT_EQ(index, 0);
    // Offset 0 goes in front of the point at 10, which moves to place 1. A plug-in may thus add
    // its points out of order.
    q->addPoint(0, 0.2, index);
    EXPECT_EQ(index, 0);
    // A point at a taken offset replaces the value there: 0.1 becomes 0.3, and the count stays 2.
    q->addPoint(10, 0.3, index);
    EXPECT_EQ(index, 1);
    ASSERT_EQ(q->getPointCount(), 2);
    std::int32_t offset = -1;
    double value = -1;
    EXPECT_EQ(q->getPoint(0, offset, value), kResultOk);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(value, 0.2);
    EXPECT_EQ(q->getPoint(1, offset, value), kResultOk);
    EXPECT_EQ(offset, 10);
    EXPECT_EQ(value, 0.3);
    EXPECT_EQ(q->getPoint(2, offset, value), kResultFalse);
    EXPECT_EQ(q->getPoint(-1, offset, value), kResultFalse);

    // The same id twice in a block: the same queue.
    std::int32_t again = -1;
    EXPECT_EQ(changes.addParameterData(7, again), q);
    EXPECT_EQ(again, 0);
    // One queue is in use, so place 1 is past the end and gives null.
    EXPECT_EQ(changes.getParameterData(1), nullptr);

    // After a reset, another id recycles the queue, emptied.
    changes.clear();
    IParamValueQueue* r = changes.addParameterData(9, again);
    // The queue object survives clear(), so a pointer kept from an earlier block now answers for
    // id 9. Such pointers must not be kept across blocks.
    EXPECT_EQ(r, q);
    EXPECT_EQ(again, 0);
    EXPECT_EQ(r->getParameterId(), 9u);
    EXPECT_EQ(r->getPointCount(), 0);
}

TEST(VST3InterfacesTest, EventListRefusesThe257thEvent) {
    VorbelVST3EventList list;
    Event e{};
    for (int i = 0; i < 256; ++i) {
        // Each event carries its own place as offset, so reading 255 back at place 255 shows that
        // nothing was moved or lost.
        e.sampleOffset = i;
        ASSERT_EQ(list.addEvent(e), kResultOk);
    }
    // A full list refuses the event with a result code, and the count below shows that nothing was
    // stored.
    EXPECT_EQ(list.addEvent(e), kResultFalse);
    EXPECT_EQ(list.getEventCount(), 256);
    Event out{};
    EXPECT_EQ(list.getEvent(255, out), kResultOk);
    EXPECT_EQ(out.sampleOffset, 255);
    EXPECT_EQ(list.getEvent(256, out), kResultFalse);
}

TEST(VST3InterfacesTest, QueryInterfaceAnswersByFace) {
    VorbelVST3ParameterChanges changes;
    VorbelVST3EventList events;
    void* obj = &changes;
    EXPECT_EQ(changes.queryInterface(IParameterChanges_iid.data(), &obj), kResultOk);
    EXPECT_EQ(obj, static_cast<IParameterChanges*>(&changes));
    EXPECT_EQ(changes.queryInterface(IEventList_iid.data(), &obj), kResultFalse);
    // obj still held the pointer from the query before, so null shows that a refused query clears
    // it. The two classes refuse with different codes, kResultFalse here and kNoInterface below.
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(events.queryInterface(IParameterChanges_iid.data(), &obj), kNoInterface);
    EXPECT_EQ(events.queryInterface(FUnknown_iid.data(), &obj), kResultOk);
    // The list is a local of this test, so a release after a query must not bring its count down
    // to 0.
    EXPECT_EQ(events.release(), 1u);
}

TEST(VST3InterfacesTest, HostNamesItselfAndMakesMessages) {
    VST3Host* host = VST3Host::instance();
    String128 name{};
    EXPECT_EQ(host->getName(name), kResultOk);
    EXPECT_EQ(toUtf8(name), "Kestro Vorbel");
    TUID cid, iid;
    // TUID is an array type and cannot be assigned, so its 16 bytes are copied.
    std::memcpy(cid, IMessage_iid.bytes, 16);
    std::memcpy(iid, IMessage_iid.bytes, 16);
    void* obj = nullptr;
    ASSERT_EQ(host->createInstance(cid, iid, &obj), kResultOk);
    auto* message = static_cast<IMessage*>(obj);
    // A new message has a null id, not an empty one, until setMessageID is called.
    EXPECT_EQ(message->getMessageID(), nullptr);
    message->setMessageID("hello");
    EXPECT_STREQ(message->getMessageID(), "hello");
    IAttributeList* a = message->getAttributes();
    ASSERT_NE(a, nullptr);
    // Repeated calls give the same list, so attributes set through one pointer are seen through
    // the other.
    EXPECT_EQ(message->getAttributes(), a);
    a->setInt("n", -5);
    std::int64_t n = 0;
    EXPECT_EQ(a->getInt("n", n), kResultOk);
    EXPECT_EQ(n, -5);
    EXPECT_EQ(a->getInt("missing", n), kResultFalse);
    const std::uint8_t bytes[3] = {1, 2, 3};
    a->setBinary("b", bytes, 3);
    const void* data = nullptr;
    std::uint32_t size = 0;
    EXPECT_EQ(a->getBinary("b", data, size), kResultOk);
    ASSERT_EQ(size, 3u);
    EXPECT_EQ(std::memcmp(data, bytes, 3), 0);
    a->setString("s", u"abcdef");
    char16_t small[4] = {};
    // The size is in bytes: 8 bytes are four char16_t, room for three letters and the terminator.
    // The text is cut to "abc" and the result is still kResultOk.
    EXPECT_EQ(a->getString("s", small, sizeof small), kResultOk);
    EXPECT_EQ(std::u16string(small), u"abc");
    // This gives back the single reference createInstance handed out; message and a are not used
    // after it.
    EXPECT_EQ(message->release(), 0u);

    std::memcpy(iid, IAttributeList_iid.bytes, 16);
    // cid still names the message class while iid asks for an attribute list, and such a pair is
    // refused. obj held the old message's address, so null shows that it was cleared.
    EXPECT_EQ(host->createInstance(cid, iid, &obj), kResultFalse);
    EXPECT_EQ(obj, nullptr);
}

TEST(VST3InterfacesTest, MemoryStreamsReadWriteAndClampSeeks) {
    VST3MemoryStream grow;
    char text[] = "state bytes";
    std::int32_t n = 0;
    EXPECT_EQ(grow.write(text, 11, &n), kResultOk);
    EXPECT_EQ(n, 11);
    EXPECT_EQ(grow.size(), 11);
    VST3MemoryStream view(grow.data(), grow.size());
    char back[32] = {};
    // Asking for 32 bytes when 11 are left is no error; n tells how many came.
    EXPECT_EQ(view.read(back, 32, &n), kResultOk);
    EXPECT_EQ(n, 11);
    EXPECT_STREQ(back, "state bytes");
    std::int64_t pos = 0;
    // 100 is past the end, so the cursor stops at 11. The write there is refused, since a stream
    // made over given bytes does not grow. From the end, -5 lands on 11 - 5 = 6.
    view.seek(100, kIBSeekSet, &pos);
    EXPECT_EQ(pos, 11);
    EXPECT_EQ(view.write(text, 1, &n), kResultFalse);
    view.seek(-5, kIBSeekEnd, &pos);
    EXPECT_EQ(pos, 6);
}

// A plug-in's getState that seeks far past the end and writes, or reads
// with a negative count, gets a refusal and nothing thrown or allocated;
// what it wrote before stays.
TEST(VST3InterfacesTest, MemoryStreamsRefuseWritesBeyondWhatALayoutHolds) {
    const struct {
        const char* name;
        std::int64_t pos;
        std::int32_t mode;
        std::int64_t at;  // where the seek lands
    } cases[] = {
        {"far past the end", std::int64_t{1} << 40, kIBSeekSet, VST3MemoryStream::kMaxSize},
        {"the largest offset from the cursor", INT64_MAX, kIBSeekCur, VST3MemoryStream::kMaxSize},
        {"the largest offset from the end", INT64_MAX, kIBSeekEnd, VST3MemoryStream::kMaxSize},
        {"the smallest offset from the end", INT64_MIN, kIBSeekEnd, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VST3MemoryStream stream;
        char text[] = "state";
        std::int32_t n = -1;
        ASSERT_EQ(stream.write(text, 5, &n), kResultOk);
        std::int64_t pos = -1;
        // The cursor and the end are both at 5 here. Adding INT64_MAX to 5 would overflow, so the
        // target has to be limited before the sum is formed.
        EXPECT_EQ(stream.seek(c.pos, c.mode, &pos), kResultOk);
        EXPECT_EQ(pos, c.at);
        // The INT64_MIN case lands on 0, where a write is allowed and would overwrite the first
        // letter, so only the far seeks try one.
        if (c.at == VST3MemoryStream::kMaxSize) {
            EXPECT_EQ(stream.write(text, 1, &n), kResultFalse);
            EXPECT_EQ(n, 0);
            EXPECT_EQ(stream.size(), 5);
        }
        stream.rewind();
        char back[8] = {};
        // A negative count reads nothing and leaves the cursor alone, as the full five bytes of
        // the next read show.
        EXPECT_EQ(stream.read(back, -3, &n), kResultOk);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(stream.read(back, 8, &n), kResultOk);
        EXPECT_EQ(n, 5);
        EXPECT_STREQ(back, "state");
    }
}

} // namespace kestro::vst3interfaces_test
