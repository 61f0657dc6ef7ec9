/*
 * Packs a layout text into one block of bytes for the host and unpacks it again. A chunk is a
 * magic word, the length of the text and a zlib stream. pack writes both words in the machine's
 * own byte order, and unpack recognises the order from the magic word. Since a chunk comes from
 * outside, unpack checks the announced length against the stream before allocating anything. On
 * failure both leave their output vector empty.
 */
#include "persistence/HostStateChunk.h"

#include "platform/log/TraceLog.h"

#include <zlib.h>

#include <cinttypes>
#include <cstring>
#include <limits>
#include <new>

namespace kestro {

namespace {

// Reverses the four bytes: 0x01020304 becomes 0x04030201.
std::uint32_t byteSwapped(std::uint32_t word) { return __builtin_bswap32(word); }

void logZlibResult(const std::string& prefix, const char* operation, int code) {
    const std::string line = prefix + operation + HostStateChunk::zlibResultName(code);
    if (code == Z_OK)
        TraceLog::info(line);
    else
        TraceLog::error(line);
}

} // namespace

// Codes without a name keep their number, so -2 gives "unknown ERROR:-2".
std::string HostStateChunk::zlibResultName(int code) {
    switch (code) {
    case Z_OK: return "Z_OK";
    case Z_BUF_ERROR: return "Z_BUF_ERROR";
    case Z_MEM_ERROR: return "Z_MEM_ERROR";
    case Z_DATA_ERROR: return "Z_DATA_ERROR";
    default: return "unknown ERROR:" + std::to_string(code);
    }
}

bool HostStateChunk::pack(const std::uint8_t* text, std::size_t length, std::vector<std::uint8_t>& chunk,
                          const std::string& logPrefix) {
    // The old chunk goes first, as its memory may be needed for the new one.
    std::vector<std::uint8_t>().swap(chunk);
    // The size word holds 32 bits and the reader takes no more than this.
    if (length > kMaxTextSize) {
        TraceLog::errorf("%s saveDocumentChunk layout of %zu bytes is too long for a chunk", logPrefix.c_str(),
                         length);
        return false;
    }
    // compressBound gives the largest size compress can need for this length, so the buffer is
    // made once and trimmed afterwards.
    const uLong bound = compressBound(static_cast<uLong>(length));
    TraceLog::infof("%s saveDocumentChunk KcompressBound(%zu) = %lu", logPrefix.c_str(), length, bound);
    try {
        chunk.resize(static_cast<std::size_t>(bound) + kHeaderSize);
    } catch (const std::bad_alloc&) {
        TraceLog::errorf("%s saveDocumentChunk cannot allocate %lu bytes", logPrefix.c_str(), bound);
        std::vector<std::uint8_t>().swap(chunk);
        return false;
    }
    // On entry this holds the room available after the header, and compress replaces it with the
    // bytes it used.
    uLongf compressed = bound;
    // zlib wants a readable address even for no bytes.
    static const std::uint8_t kNothing = 0;
    const int result = compress(chunk.data() + kHeaderSize, &compressed, length ? text : &kNothing,
                                static_cast<uLong>(length));
    logZlibResult(logPrefix, " saveDocumentChunk compress: ", result);
    if (result != Z_OK || compressed > bound) {
        std::vector<std::uint8_t>().swap(chunk);
        return false;
    }
    TraceLog::infof("%s saveDocumentChunk real compressed size = %lu + size header:%zu", logPrefix.c_str(),
                    compressed, kHeaderSize);
    const std::uint32_t magic = kMagic;
    const auto size = static_cast<std::int32_t>(length);
    // The header is written only after compression has succeeded. memcpy avoids any demand on the
    // alignment of the buffer.
    std::memcpy(chunk.data(), &magic, sizeof magic);
    std::memcpy(chunk.data() + 4, &size, sizeof size);
    // The unused part of the bound is dropped. If the bound was 1013 and the stream took 300
    // bytes, the chunk ends at 300 plus the header.
    chunk.resize(static_cast<std::size_t>(compressed) + kHeaderSize);
    return true;
}

HostStateChunk::Status HostStateChunk::unpack(const std::uint8_t* chunk, std::uint64_t size,
                                              std::vector<std::uint8_t>& text, const std::string& logPrefix) {
    text.clear();
    // A bare header is refused as well, because even an empty text compresses to a stream of some
    // bytes.
    if (!chunk || size <= kHeaderSize) {
        TraceLog::errorf("%s openDocumentChunk INVALID CHUNK 1", logPrefix.c_str());
        return Status::TooShort;
    }
    std::uint32_t magic = 0;
    std::uint32_t lengthWord = 0;
    std::memcpy(&magic, chunk, sizeof magic);
    std::memcpy(&lengthWord, chunk + 4, sizeof lengthWord);
    if (magic == kMagic) {
        TraceLog::infof("%s openDocumentChunk valid chunk, right endian!", logPrefix.c_str());
    } else if (magic == byteSwapped(kMagic)) {
        TraceLog::infof("%s openDocumentChunk valid chunk, endian swapped!", logPrefix.c_str());
        // Only the header words depend on byte order. The zlib stream is a plain byte sequence and
        // is used as it stands. A length of 1000, 0x000003E8, arrives as 0xE8030000 and is turned
        // back here.
        lengthWord = byteSwapped(lengthWord);
    } else {
        TraceLog::errorf("%s openDocumentChunk INVALID CHUNK 2", logPrefix.c_str());
        return Status::BadMagic;
    }
    const auto announced = static_cast<std::int32_t>(lengthWord);
    TraceLog::infof("%s openDocumentChunk previous valid chunk size:%" PRId32, logPrefix.c_str(), announced);

    // The announced length decides the allocation, so it must be one the
    // stream can really fill.
    const std::uint64_t streamLength = size - kHeaderSize;
    // A stream of 10 bytes may announce at most 10 * kMaxInflateRatio bytes. The product is
    // compared only for streams shorter than kMaxTextSize, which keeps the multiplication within a
    // bounded range.
    const bool beyondReach = streamLength < kMaxTextSize && static_cast<std::uint64_t>(announced) >
                                                                streamLength * kMaxInflateRatio;
    // The sign is tested first, as a negative length would become enormous in the unsigned
    // comparison. The last test matters where uLong has 32 bits: a longer stream would be cut by
    // the cast in the uncompress call.
    if (announced < 0 || static_cast<std::uint64_t>(announced) > kMaxTextSize || beyondReach ||
        streamLength > std::numeric_limits<uLong>::max()) {
        TraceLog::errorf("%s openDocumentChunk size %" PRId32 " does not fit a chunk of %" PRIu64 " bytes",
                         logPrefix.c_str(), announced, size);
        return Status::BadLength;
    }
    try {
        // One byte more, so that even an empty text has an address.
        text.resize(static_cast<std::size_t>(announced) + 1);
    } catch (const std::bad_alloc&) {
        TraceLog::errorf("%s openDocumentChunk cannot allocate %" PRId32 " bytes", logPrefix.c_str(), announced);
        text.clear();
        return Status::NoMemory;
    }
    // The room offered is the announced length, without the spare byte, so a stream that holds
    // more than it announced fails instead of filling that byte.
    uLongf inflated = static_cast<uLongf>(announced);
    const int result = uncompress(text.data(), &inflated, chunk + kHeaderSize, static_cast<uLong>(streamLength));
    logZlibResult(logPrefix, " openDocumentChunk uncompress: ", result);
    if (result != Z_OK || inflated > static_cast<uLongf>(announced)) {
        std::vector<std::uint8_t>().swap(text);
        return Status::BadStream;
    }
    // This removes the spare byte and follows the real size: a chunk that announced 100 bytes but
    // held 90 yields a text of 90.
    text.resize(static_cast<std::size_t>(inflated));
    TraceLog::infof("%s openDocumentChunk current valid chunk size:%lu", logPrefix.c_str(), inflated);
    return Status::Ok;
}

} // namespace kestro
