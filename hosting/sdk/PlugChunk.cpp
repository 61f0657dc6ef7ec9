/*
 * Turns a block of bytes into three texts and back. Encoding compresses with zlib, then writes
 * base64 text and both lengths in decimal; decoding parses the lengths, undoes the base64, bounds
 * the claimed size, and only then allocates and inflates. Failures are returned: a zlib code from
 * encoding, an error text and no bytes from decoding.
 */
#include "hosting/sdk/PlugChunk.h"

#include "engine/util/Base64.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <new>

namespace kestro {

namespace {
namespace plugchunk {

// A whole decimal number, nothing before or after it.
bool readLength(const std::string& text, std::uint64_t& out) {
    // strtoull alone would take leading blanks and a sign, so only digits pass; the largest 64-bit
    // value, 18446744073709551615, has 20 of them.
    if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // strtoull does not reset errno on success, so a stale value must go first;
    // 99999999999999999999 passes the digit test and fails here as out of range.
    errno = 0;
    out = std::strtoull(text.c_str(), nullptr, 10);
    return errno == 0;
}

} // namespace plugchunk
} // namespace

bool PlugChunk::encode(const std::uint8_t* bytes, std::size_t length, Attributes& out, int& zlibCode) {
    zlibCode = Z_OK;
    if (length > std::numeric_limits<uLong>::max()) {
        zlibCode = Z_BUF_ERROR;
        return false;
    }
    // Goes into compress as the worst-case capacity and comes out as the length really written.
    uLongf packedLength = compressBound(static_cast<uLong>(length));
    std::vector<std::uint8_t> packed;
    try {
        packed.resize(packedLength);
    } catch (const std::bad_alloc&) {
        zlibCode = Z_MEM_ERROR;
        return false;
    }
    zlibCode = compress(packed.data(), &packedLength, bytes, static_cast<uLong>(length));
    if (zlibCode != Z_OK)
        return false;
    base64Encode(packed.data(), packedLength, out.data);
    out.size = std::to_string(length);
    out.compressedSize = std::to_string(packedLength);
    return true;
}

PlugChunk::Decoded PlugChunk::decode(const Attributes& in) {
    Decoded d;
    std::uint64_t size = 0;
    std::uint64_t compressedSize = 0;
    if (!plugchunk::readLength(in.size, size) || !plugchunk::readLength(in.compressedSize, compressedSize)) {
        d.error = "its sizes are not numbers";
        return d;
    }
    std::vector<std::uint8_t> packed;
    std::size_t count = 0;
    std::int64_t sum = 0;
    if (!base64Decode(in.data, count, sum, packed)) {
        d.error = "its data is not base64";
        return d;
    }
    // Never more than the stored compressed length is used.
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, compressedSize));
    // Bounds the allocation below: 10 compressed bytes admit at most 10 * 1032 = 10320, so a size
    // of 10321 stops here.
    if (size == 0 || count == 0 || size > kMaxExpansion * count || size > std::numeric_limits<uLong>::max()) {
        d.error = "its size " + in.size + " cannot come from " + std::to_string(count) + " compressed bytes";
        return d;
    }
    try {
        d.bytes.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        d.error = "there is no memory for " + in.size + " bytes";
        d.bytes.clear();
        return d;
    }
    uLongf length = static_cast<uLongf>(size);
    const int rc = uncompress(d.bytes.data(), &length, packed.data(), static_cast<uLong>(count));
    // A stream shorter than the stored size still gives Z_OK, so the length written must match
    // too.
    if (rc != Z_OK || length != size) {
        d.error = "it does not inflate to its size " + in.size + " (zlib " + std::to_string(rc) + ", " +
                  std::to_string(length) + " bytes)";
        d.bytes.clear();
        return d;
    }
    d.ok = true;
    return d;
}

} // namespace kestro
