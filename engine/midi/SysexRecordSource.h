#pragma once

#include <cstdint>
#include <span>

namespace kestro {

// One stored system-exclusive message of at most 63 bytes (F0 ... F7), with
// its byte count in the last byte.
struct SysexRecord {
    static constexpr std::size_t kSize = 64;
    std::uint8_t bytes[kSize] = {};

    std::uint8_t count() const { return bytes[kSize - 1]; }
};

static_assert(sizeof(SysexRecord) == 64, "a system-exclusive record is 64 bytes");

// A module that keeps system-exclusive records for the output device
// modules wired to it, which send every record whose count is not 0.
class SysexRecordSource {
public:
    virtual ~SysexRecordSource() = default;
    // Render thread, during the block; the records stay valid until its end.
    virtual std::span<const SysexRecord> getSysexRecords() const = 0;
};

} // namespace kestro
