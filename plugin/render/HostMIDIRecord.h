#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestro {

// One MIDI event as it travels between the host, the re-blocking adapter
// and the host-device module: 12 bytes, multi-byte fields in host order.
struct HostMIDIRecord {
    std::uint8_t status = 0;  // status bits OR the channel (0..15)
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    // 0 on records from the host; on records for the host, the MIDI output
    // (0..3) they leave by.
    std::uint8_t port = 0;
    std::int32_t offset = 0;  // sample offset within its block
    // Carried unchanged: 0 on records from the host; on records from the
    // layout, the bits of the event's cents deviation.
    std::uint32_t word = 0;

    // A record from the host: status with its channel bits cleared, and the
    // channel separately, as the host's MIDI callback delivers them.
    static HostMIDIRecord fromHost(std::uint8_t status, std::uint8_t channel, std::uint8_t data1,
                                   std::uint8_t data2, std::int32_t startFrame) {
        HostMIDIRecord record;
        record.status = static_cast<std::uint8_t>(status | (channel & 0x0F));
        record.data1 = data1;
        record.data2 = data2;
        record.offset = startFrame;
        return record;
    }
};

static_assert(sizeof(HostMIDIRecord) == 12, "the host MIDI record is 12 bytes");
static_assert(offsetof(HostMIDIRecord, port) == 3 && offsetof(HostMIDIRecord, offset) == 4 &&
                  offsetof(HostMIDIRecord, word) == 8,
              "host MIDI record layout");

// The records of one block, in arrival order.
using HostMIDIList = std::vector<HostMIDIRecord>;

} // namespace kestro
