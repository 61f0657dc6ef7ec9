#pragma once

#include "engine/module/MIDIEvent.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

namespace kestro {

// A tempo and time-signature change at a position in quarter notes.
struct TempoSignature {
    std::int32_t numerator = 4;
    std::int32_t denominator = 4;
    double bpm = 120.0;
};

// Writes one standard MIDI file with a single track holding the tempo map,
// the time signatures and the channel events (no running status). The
// caller fills the record, opens `file` with "wb" and calls write, which
// closes it. Any thread but the render thread.
struct MIDIFileWriter {
    static constexpr std::uint32_t kMaxDelta = 0x0FFFFFFF;

    FILE* file = nullptr;
    std::int32_t ppq = 960;
    double bpm = -1.0;
    std::int32_t numerator = -1;
    std::int32_t denominator = -1;
    std::int64_t lastTick = 0;
    // Named in the log line of a failed write.
    std::string path;

    // Writes the whole file and closes the stream. False (logged once, with
    // the path) when the stream reported a write error.
    bool write(const std::multimap<double, MIDIEvent>& events, const std::multimap<double, TempoSignature>& changes,
               std::uint8_t format);
    void writeEvent(const MIDIEvent& event, double position);
    void writeTempoAndSignature(const TempoSignature& change, double position);

private:
    void writeDelta(double position);
    void writeVarLength(std::uint32_t value);
    void put(std::uint8_t byte);
    void putWord(std::uint32_t value, int bytes);

    bool failed_ = false;
};

} // namespace kestro
