/*
 * Turns the stored text attributes of a plug-in's state back into bytes. The text is
 * base64-decoded first, which also yields a byte count and a sum; compressed data is then
 * inflated, and plain data is used as decoded. Both paths compare the sum and the size with the
 * stored ones before ok is set, so a caller that finds ok false also finds no bytes.
 */
#include "hosting/vst2/VSTChunkAttributes.h"

#include "engine/util/Base64.h"
#include "platform/log/TraceLog.h"

#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <limits>
#include <new>

namespace kestro {

namespace {
namespace chunkattributes {

// A stored size far beyond what zlib can expand the stored bytes to is a
// damaged or hostile layout, not something to allocate.
constexpr std::uint64_t kMaxExpansion = 1032;

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace chunkattributes
} // namespace

// Decodes "VSTChunk" and, when it is compressed, inflates it. The stored
// size is trusted only when inflating gives exactly that many bytes, and a
// size beyond what the compressed bytes can expand to is refused before
// anything is allocated.
VSTChunkDecoded decodeVSTChunk(const VSTChunkAttributes& a, const std::string& name, const std::string& display) {
    VSTChunkDecoded out;
    // A missing chunk, or text that base64Decode rejects, returns with ok false and writes no
    // error line here.
    if (!a.chunk)
        return out;
    const std::string& text = *a.chunk;
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::uint8_t> decoded;
    std::size_t count = 0;
    std::int64_t sum = 0;
    if (!base64Decode(text, count, sum, decoded))
        return out;
    // The buffer is set to the decoded count, because the uncompressed path hands this vector over
    // whole.
    decoded.resize(count);
    const double took = chunkattributes::seconds(t0);
    // An absent or non-numeric size reads as 0, which the compressed path refuses and the plain
    // path accepts only for an empty chunk.
    const std::uint64_t storedSize = a.size ? std::strtoull(a.size->c_str(), nullptr, 10) : 0;
    const std::int64_t storedSum = a.sum ? std::strtoll(a.sum->c_str(), nullptr, 10) : 0;
    const bool compressed = a.compressed && *a.compressed == "yes";
    if (compressed) {
        // With 10 decoded bytes, a stored size up to 10320 passes and 10321 is refused.
        if (storedSize == 0 || storedSize > chunkattributes::kMaxExpansion * static_cast<std::uint64_t>(count) ||
            storedSize > static_cast<std::uint64_t>(std::numeric_limits<uLong>::max())) {
            TraceLog::error(name + " has different chunk size between save and load");
            return out;
        }
        std::vector<std::uint8_t> inflated;
        try {
            inflated.resize(static_cast<std::size_t>(storedSize));
        } catch (const std::bad_alloc&) {
            TraceLog::error(name + " postLoad chunk2 is 0");
            return out;
        }
        // uncompress takes the buffer's capacity in length and leaves the number of bytes written
        // there. A stream that ends early can still give Z_OK with a smaller length, so both are
        // tested below.
        uLongf length = static_cast<uLongf>(storedSize);
        const int rc = uncompress(inflated.data(), &length, decoded.data(), static_cast<uLong>(count));
        TraceLog::infof("Decoded %s's chunks in %f seconds (estimate:%zu loaded chunks:%zu saved chunks:%llu loaded "
                        "sum:%lld saved sum:%lld loaded chunks uncompressed:%lu saved chunks uncompressed:%llu)",
                        display.c_str(), took, text.size() * 3 / 4 + 10, count,
                        static_cast<unsigned long long>(storedSize), static_cast<long long>(sum),
                        static_cast<long long>(storedSum), static_cast<unsigned long>(length),
                        static_cast<unsigned long long>(storedSize));
        // The sum comes from the base64 step, so it covers the data before inflating. It is tested
        // ahead of zlib's result, so damaged bytes are reported as a checksum failure.
        if (sum != storedSum) {
            TraceLog::error(name + " has a chunk checksum failure");
            return out;
        }
        if (rc != Z_OK || length != storedSize) {
            TraceLog::error(name + " has different chunk size between save and load");
            return out;
        }
        out.bytes = std::move(inflated);
        out.ok = true;
        return out;
    }
    TraceLog::infof("Decoded %s's chunks in %f seconds (estimate:%zu loaded chunks:%zu saved chunks:%llu loaded "
                    "sum:%lld saved sum:%lld)",
                    display.c_str(), took, text.size() * 3 / 4 + 10, count,
                    static_cast<unsigned long long>(storedSize), static_cast<long long>(sum),
                    static_cast<long long>(storedSum));
    if (count != storedSize) {
        TraceLog::error(name + " has different chunk size between save and load");
        return out;
    }
    if (sum != storedSum) {
        TraceLog::error(name + " has a chunk checksum failure");
        return out;
    }
    out.bytes = std::move(decoded);
    out.ok = true;
    return out;
}

} // namespace kestro
