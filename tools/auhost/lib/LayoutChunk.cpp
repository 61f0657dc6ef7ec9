/*
 * Converts layout text to and from a state chunk, an 8-byte header followed by a zlib stream.
 * pack() and unpack() mirror each other and share the same length limit. unpack() checks the
 * header before it allocates or inflates, and fills text only once the whole chunk has proved
 * good.
 */
#include "tools/auhost/lib/LayoutChunk.h"

#include <zlib.h>

#include <cstring>

namespace kestro::auhost {

namespace {

constexpr std::size_t kHeader = 8;

// Copied with memcpy because the address need not be aligned for a 32-bit read.
std::uint32_t word(const std::uint8_t* at) {
    std::uint32_t value = 0;
    std::memcpy(&value, at, sizeof value);
    return value;
}

} // namespace

bool LayoutChunk::pack(const std::string& text, std::vector<std::uint8_t>& chunk, std::string& error) {
    if (text.size() > kMaxText) {
        error = "layout too long for a state chunk";
        return false;
    }
    // compressBound gives the worst case, so the buffer is large enough. compress then overwrites
    // packed with the real size, and the resize below cuts off the rest.
    uLongf packed = compressBound(static_cast<uLong>(text.size()));
    chunk.assign(kHeader + packed, 0);
    const std::uint32_t magic = kMagic;
    const auto length = static_cast<std::uint32_t>(text.size());
    std::memcpy(chunk.data(), &magic, 4);
    std::memcpy(chunk.data() + 4, &length, 4);
    if (compress(chunk.data() + kHeader, &packed, reinterpret_cast<const Bytef*>(text.data()),
                 static_cast<uLong>(text.size())) != Z_OK) {
        error = "cannot compress the layout";
        chunk.clear();
        return false;
    }
    chunk.resize(kHeader + packed);
    return true;
}

bool LayoutChunk::unpack(const std::vector<std::uint8_t>& chunk, std::string& text, std::string& error) {
    text.clear();
    // The size test comes first, so both header words can be read. A bare header is refused too,
    // as even empty text yields a non-empty zlib stream.
    if (chunk.size() <= kHeader || word(chunk.data()) != kMagic) {
        error = "not a layout chunk";
        return false;
    }
    const std::uint32_t length = word(chunk.data() + 4);
    // Deflate expands at most about 1032 to 1, so a larger claim cannot be true. A 100-byte chunk
    // announcing 104232 bytes is refused before that memory is allocated.
    if (length > kMaxText || length / 1032 > chunk.size()) {
        error = "layout chunk announces a bad length";
        return false;
    }
    std::string out(length, '\0');
    uLongf size = length;
    // A stream shorter than announced still returns Z_OK, with size lowered to what came out,
    // hence the comparison.
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size, chunk.data() + kHeader,
                   static_cast<uLong>(chunk.size() - kHeader)) != Z_OK ||
        size != length) {
        error = "layout chunk does not inflate";
        return false;
    }
    text = std::move(out);
    return true;
}

} // namespace kestro::auhost
