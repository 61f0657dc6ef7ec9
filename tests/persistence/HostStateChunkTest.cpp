/*
 * Checks the packing of a text into a chunk and the way back: eight header bytes, a magic word and
 * the text length, followed by one zlib stream. Good chunks come from pack; handMade builds those
 * whose header disagrees with the stream, which pack would not write. The tag "0x1" goes into both
 * calls and leads the log lines the tests look for. Unpacking is judged by three results together:
 * the status, the text left in the output and the lines caught by log.
 */
#include "persistence/HostStateChunk.h"

#include "tests/fixtures/LogCapture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace kestro {
namespace host_state_chunk_test {

using Bytes = std::vector<std::uint8_t>;
using Status = HostStateChunk::Status;

const std::string kText = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<BoardLayout scaleFactor=\"-1\">\n"
                          "\t<VorbelGroup/>\n\t<Automation id=\"Automation\"/>\n</BoardLayout>\n";

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A chunk made by hand: the header words as given (little-endian), then
// the zlib stream of payload.
Bytes handMade(std::uint32_t magic, std::uint32_t size, const Bytes& payload) {
    // compress takes length as the room available and writes back the size used. The room is
    // therefore the worst case from compressBound, and the second resize cuts off the unused tail;
    // left in place, it would be stray bytes after the stream.
    uLongf length = compressBound(static_cast<uLong>(payload.size()));
    Bytes chunk(length + 8);
    EXPECT_EQ(compress(chunk.data() + 8, &length, payload.data(), static_cast<uLong>(payload.size())), Z_OK);
    chunk.resize(length + 8);
    // memcpy keeps the byte order of the host, so the words come out little-endian on a
    // little-endian host.
    std::memcpy(chunk.data(), &magic, 4);
    std::memcpy(chunk.data() + 4, &size, 4);
    return chunk;
}

// Reverses the two header words and leaves the stream from byte 8 on alone, so "CroV" becomes
// "VorC". The chunk is taken by value, which keeps the caller's copy as it was; it must hold at
// least 8 bytes.
Bytes byteSwappedHeader(Bytes chunk) {
    std::swap(chunk[0], chunk[3]);
    std::swap(chunk[1], chunk[2]);
    std::swap(chunk[4], chunk[7]);
    std::swap(chunk[5], chunk[6]);
    return chunk;
}

class HostStateChunkTest : public ::testing::Test {
protected:
    Bytes pack(const std::string& text) {
        Bytes chunk;
        EXPECT_TRUE(HostStateChunk::pack(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), chunk,
                                         "0x1"));
        return chunk;
    }
    Status unpack(const Bytes& chunk, Bytes& text) {
        return HostStateChunk::unpack(chunk.data(), chunk.size(), text, "0x1");
    }

    test::LogCapture log;
};

TEST_F(HostStateChunkTest, PackWritesTheMagicTheTextLengthAndOneZlibStream) {
    const Bytes chunk = pack(kText);

    ASSERT_GT(chunk.size(), 8u);
    // "VorC" as a little-endian word reads backwards.
    EXPECT_EQ(std::string(chunk.begin(), chunk.begin() + 4), "CroV");
    std::int32_t size = 0;
    std::memcpy(&size, chunk.data() + 4, 4);
    EXPECT_EQ(size, static_cast<std::int32_t>(kText.size()));
    // The buffer has exactly the announced length, so uncompress can only answer Z_OK if the
    // stream holds no more than that; the comparison below then catches a shorter one.
    Bytes text(kText.size());
    uLongf length = text.size();
    ASSERT_EQ(uncompress(text.data(), &length, chunk.data() + 8, static_cast<uLong>(chunk.size() - 8)), Z_OK);
    EXPECT_EQ(std::string(text.begin(), text.begin() + static_cast<long>(length)), kText);
    // Shrinking a vector keeps its capacity, so this still shows that pack made room for the worst
    // case before compressing.
    EXPECT_GE(chunk.capacity(), compressBound(static_cast<uLong>(kText.size())) + 8);
    EXPECT_TRUE(log.contains("0x1 saveDocumentChunk compress: Z_OK"));
}

TEST_F(HostStateChunkTest, PackOfNoTextIsAChunkOfAnEmptyText) {
    Bytes chunk;
    ASSERT_TRUE(HostStateChunk::pack(nullptr, 0, chunk, "0x1"));
    // Filled beforehand, so the empty text below proves that unpack replaced the old content.
    Bytes text{1, 2, 3};
    EXPECT_EQ(unpack(chunk, text), Status::Ok);
    EXPECT_TRUE(text.empty());
}

TEST_F(HostStateChunkTest, BothByteOrdersReadTheSameText) {
    const Bytes little = pack(kText);
    struct Case {
        const char* name;
        Bytes chunk;
        const char* line;
    };
    const Case cases[] = {
        {"little-endian", little, "0x1 openDocumentChunk valid chunk, right endian!"},
        {"big-endian", byteSwappedHeader(little), "0x1 openDocumentChunk valid chunk, endian swapped!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a line logged for the little-endian case could satisfy the checks of the
        // big-endian one.
        log.clear();
        Bytes text;
        ASSERT_EQ(unpack(c.chunk, text), Status::Ok);
        EXPECT_EQ(std::string(text.begin(), text.end()), kText);
        EXPECT_TRUE(log.contains(c.line));
        EXPECT_TRUE(log.contains("0x1 openDocumentChunk current valid chunk size:" + std::to_string(kText.size())));
    }
    EXPECT_EQ(std::string(cases[1].chunk.begin(), cases[1].chunk.begin() + 4), "VorC");
}

TEST_F(HostStateChunkTest, AStreamShorterThanAnnouncedIsTakenWithItsLength) {
    // The announced size acts as an upper bound: 100 bytes too many are accepted and the text gets
    // the stream's real length, while one byte too few is refused in the next test.
    const Bytes chunk = handMade(HostStateChunk::kMagic, static_cast<std::uint32_t>(kText.size() + 100), bytesOf(kText));
    Bytes text;
    ASSERT_EQ(unpack(chunk, text), Status::Ok);
    EXPECT_EQ(std::string(text.begin(), text.end()), kText);
}

TEST_F(HostStateChunkTest, DamagedChunksAreRefusedWithALogLine) {
    const Bytes good = pack(kText);
    const auto size = static_cast<std::uint32_t>(kText.size());
    // Drops the last ten bytes: the four of zlib's closing checksum and six of the compressed data
    // before it.
    Bytes truncated(good.begin(), good.end() - 10);
    Bytes corrupted = good;
    // Flips four bits in the middle of the chunk, well past the header, so magic and length still
    // pass and the damage is left for zlib to find.
    corrupted[corrupted.size() / 2] ^= 0x5a;
    Bytes garbageStream(400, 0x33);
    // Only the eight header bytes of this chunk are kept. The 400 bytes put behind them cannot
    // start a zlib stream: the low four bits of its first byte must be 8, and 0x33 has 3 there.
    Bytes garbageChunk = handMade(HostStateChunk::kMagic, 1, {});
    garbageChunk.resize(8);
    garbageChunk.insert(garbageChunk.end(), garbageStream.begin(), garbageStream.end());
    // Read as a signed 32-bit number this is -2147483648 + 16 = -2147483632, the figure in the
    // expected log line.
    std::uint32_t negative = 0x80000010u;
    Bytes bigStream(4096, 0x41);

    struct Case {
        const char* name;
        Bytes chunk;
        Status status;
        std::string errorLine;
    };
    // Eight bytes count as too short because a header needs a stream behind it. An empty errorLine
    // means that only the status and some error entry are checked, not the wording.
    const Case cases[] = {
        {"header only", Bytes(good.begin(), good.begin() + 8), Status::TooShort, "0x1 openDocumentChunk INVALID CHUNK 1"},
        {"three bytes", Bytes{'C', 'r', 'o'}, Status::TooShort, "0x1 openDocumentChunk INVALID CHUNK 1"},
        {"other magic", handMade(0x566F7244u, size, bytesOf(kText)), Status::BadMagic,
         "0x1 openDocumentChunk INVALID CHUNK 2"},
        {"negative size", handMade(HostStateChunk::kMagic, negative, bytesOf(kText)), Status::BadLength,
         "0x1 openDocumentChunk size -2147483632 does not fit a chunk of " +
             std::to_string(handMade(HostStateChunk::kMagic, negative, bytesOf(kText)).size()) + " bytes"},
        // 2 GB announced for a stream of a few dozen bytes: no allocation.
        {"huge size", handMade(HostStateChunk::kMagic, 0x7ffffff0u, bytesOf("x")), Status::BadLength, ""},
        // Within zlib's reach of a 4 kB stream, but beyond any layout.
        {"size above the limit", handMade(HostStateChunk::kMagic, 0x7ffffff0u, bigStream), Status::BadLength, ""},
        {"stream inflates beyond the size", handMade(HostStateChunk::kMagic, size - 1, bytesOf(kText)),
         Status::BadStream, "0x1 openDocumentChunk uncompress: Z_BUF_ERROR"},
        {"truncated stream", truncated, Status::BadStream, "0x1 openDocumentChunk uncompress: Z_DATA_ERROR"},
        {"corrupted stream", corrupted, Status::BadStream, ""},
        {"no zlib stream", garbageChunk, Status::BadStream, "0x1 openDocumentChunk uncompress: Z_DATA_ERROR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // Starts with content, so the test also shows that a refused chunk leaves no old bytes in
        // the output.
        Bytes text{1, 2, 3};
        EXPECT_EQ(unpack(c.chunk, text), c.status);
        EXPECT_TRUE(text.empty());
        EXPECT_FALSE(log.entries().empty());
        bool anError = false;
        for (const auto& entry : log.entries())
            anError = anError || entry.level == LogLevel::Error;
        EXPECT_TRUE(anError);
        if (!c.errorLine.empty()) {
            EXPECT_TRUE(log.containsError(c.errorLine));
        }
    }
}

} // namespace host_state_chunk_test
} // namespace kestro
