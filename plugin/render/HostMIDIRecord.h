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

// Records that end a note or a hold: note-offs (a note-on of velocity 0
// too), sustain and sostenuto released, all sound off, reset of the
// controllers, all notes off. Whatever else waiting MIDI a restart or a
// reset drops, these still go, so that no note is left sounding.
inline bool endsANote(const HostMIDIRecord& record) {
    switch (record.status & 0xF0) {
    case 0x80:
        return true;
    case 0x90:
        return record.data2 == 0;
    case 0xB0:
        switch (record.data1) {
        case 64:  // sustain
        case 66:  // sostenuto
            return record.data2 < 64;
        case 120:  // all sound off
        case 121:  // reset all controllers
        case 123:  // all notes off
            return true;
        default:
            return false;
        }
    default:
        return false;
    }
}

} // namespace kestro
