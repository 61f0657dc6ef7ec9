// Feeds arbitrary bytes to the host-state chunk reader and the layout text
// check that guards the XML parser.
//
// The first byte chooses how the rest is used: as a chunk as the host hands
// it back (even), or as a layout text that is packed first (odd), so that
// the reader and the text check also see well-formed streams. Whatever the
// reader accepts must stay within the size it announced, a packed text must
// come back unchanged in both byte orders, and the nesting count must never
// be below what the parser builds, since it decides whether the parser runs.
#include "persistence/HostStateChunk.h"
#include "persistence/LayoutTextCheck.h"
#include "tests/fixtures/XmlNesting.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using kestro::HostStateChunk;
using kestro::LayoutTextCheck;
using kestro::test::parsedDepth;

// The count against the parser's nesting, for text handed to the parser as
// it is.
void checkDepth(std::string_view text) {
    const std::size_t counted = LayoutTextCheck::elementDepth(text, LayoutTextCheck::kMaxElementDepth);
    if (counted > LayoutTextCheck::kMaxElementDepth)
        return;
    // Only text the readers would hand the parser: it mishandles malformed
    // UTF-8. Cut at a NUL as a reader's text would be.
    const std::string copy(text);
    TiXmlDocument document;
    std::string why;
    LayoutTextCheck::parse(document, copy.c_str(), why);
    if (parsedDepth(&document) > counted)
        std::abort();
}

void checkText(const std::vector<std::uint8_t>& bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    LayoutTextCheck::holdsLayout(text);
    checkDepth(text);
    checkDepth(LayoutTextCheck::asLoaded(text));
}

void swapHeader(std::vector<std::uint8_t>& chunk) {
    std::swap(chunk[0], chunk[3]);
    std::swap(chunk[1], chunk[2]);
    std::swap(chunk[4], chunk[7]);
    std::swap(chunk[5], chunk[6]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const bool asText = (data[0] & 1) != 0;
    ++data;
    --size;
    std::vector<std::uint8_t> text;
    if (!asText) {
        if (HostStateChunk::unpack(data, size, text, "") == HostStateChunk::Status::Ok) {
            std::int32_t announced = 0;
            if (size >= 8)
                announced = static_cast<std::int32_t>(data[4] | data[5] << 8 | data[6] << 16 |
                                                      static_cast<std::uint32_t>(data[7]) << 24);
            if (text.size() > HostStateChunk::kMaxTextSize)
                std::abort();
            // Either byte order: the smaller reading is a bound too.
            const std::uint32_t swapped = __builtin_bswap32(static_cast<std::uint32_t>(announced));
            if (text.size() > static_cast<std::uint32_t>(announced) && text.size() > swapped)
                std::abort();
            checkText(text);
        }
        return 0;
    }
    std::vector<std::uint8_t> chunk;
    if (!HostStateChunk::pack(data, size, chunk, ""))
        std::abort();
    for (int order = 0; order < 2; ++order) {
        if (order == 1)
            swapHeader(chunk);
        if (HostStateChunk::unpack(chunk.data(), chunk.size(), text, "") != HostStateChunk::Status::Ok ||
            text != std::vector<std::uint8_t>(data, data + size))
            std::abort();
    }
    checkText(text);
    return 0;
}
