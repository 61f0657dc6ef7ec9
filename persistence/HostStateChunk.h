#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestro {

// The layout as the host keeps it in the plug-in's state:
//
//   offset 0  magic: the four-character code "VorC" as a 32-bit word ('V'
//             most significant), in the byte order of the writer
//   offset 4  length of the layout text in bytes, 32 bits, same byte order,
//             read as signed
//   offset 8  the text as one zlib stream (compress() at the default level)
//
// Chunks are written in this machine's (little-endian) order; a chunk whose
// two words are byte-reversed (written big-endian) reads the same.
//
// The reader trusts none of it: the announced length must lie within
// kMaxTextSize and within what the stream's length can hold at zlib's best
// ratio before anything is allocated, and the stream must inflate
// completely into at most that many bytes.
//
// Log lines start with logPrefix (the document's instance address) followed
// by " saveDocumentChunk ..." or " openDocumentChunk ...".
//
// Plain functions of their arguments; any thread but the render thread.
class HostStateChunk {
public:
    static constexpr std::uint32_t kMagic = 0x566F7243u;  // "VorC"
    static constexpr std::size_t kHeaderSize = 8;
    // Longest layout text, in bytes, a chunk is written or read for.
    static constexpr std::uint64_t kMaxTextSize = std::uint64_t{512} << 20;
    // No zlib stream inflates to more than this many bytes per byte.
    static constexpr std::uint64_t kMaxInflateRatio = 1032;

    enum class Status {
        Ok,
        TooShort,    // 8 bytes or less
        BadMagic,    // the first word is no magic in either byte order
        BadLength,   // negative, above kMaxTextSize or beyond the stream's reach
        NoMemory,    // the text buffer could not be had
        BadStream,   // zlib refused the stream (damaged, truncated, longer than announced)
    };

    // chunk := header + compressed text; its capacity is zlib's bound for
    // the text plus the header. False, with chunk emptied and an error line,
    // for a text longer than kMaxTextSize or when zlib or the allocation
    // fails.
    static bool pack(const std::uint8_t* text, std::size_t length, std::vector<std::uint8_t>& chunk,
                     const std::string& logPrefix);

    // text := the layout text of the chunk. Anything but Ok leaves text
    // empty and has logged why.
    static Status unpack(const std::uint8_t* chunk, std::uint64_t size, std::vector<std::uint8_t>& text,
                         const std::string& logPrefix);

    // zlib's result code as the log lines name it.
    static std::string zlibResultName(int code);
};

} // namespace kestro
