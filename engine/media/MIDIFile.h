#pragma once

#include "engine/media/MediaFile.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kestro {

// A stored event of a standard MIDI file; positions are quarter notes.
class Kmds_midiEvent {
public:
    virtual ~Kmds_midiEvent() = default;
    virtual void touch() {}
    virtual void getBytes(std::uint8_t& status, std::uint8_t& data1, std::uint8_t& data2) const = 0;
};

// A note-on or note-off (a note-on of velocity 0 is stored as a note-off).
class Kmds_note : public Kmds_midiEvent {
public:
    void getBytes(std::uint8_t& status, std::uint8_t& data1, std::uint8_t& data2) const override;

    std::int32_t channel = 0;
    std::int64_t note = 0;
    double pitch = 0.0;
    double velocity = 0.0; // byte x the float nearest 1/127
    double position = 0.0;
    bool isOn = false;
};

// Any other channel message; pitch bend keeps its two bytes (LSB, MSB).
class Kmds_simple : public Kmds_midiEvent {
public:
    void getBytes(std::uint8_t& status, std::uint8_t& data1, std::uint8_t& data2) const override;

    std::int32_t channel = 0;
    std::int32_t kind = 0; // 0xA0, 0xB0, 0xC0, 0xD0, 0xE0
    std::int32_t data1 = 0;
    std::int32_t data2 = 0;
};

// One track: its end-of-track position and its events by position, equal
// positions in arrival order. Does not own the events.
class Kmds_track {
public:
    virtual ~Kmds_track() = default;
    double length = 0.0;
    std::multimap<double, Kmds_midiEvent*> events;
};

struct MIDIFileBar {
    double start = 0.0;
    double end = 0.0;
    std::int32_t numerator = 4;
    std::int32_t denominator = 4;
    std::int32_t index = 0;
};

// A standard MIDI file in the pool: filled by readMIDIFile, completed by
// init (merge, length, time signature, bars), read-only afterwards, so
// players read it without locks.
class MIDIFile : public MediaFile {
public:
    // Bars beyond this are not made (logged): a far end of track with tiny
    // bars would otherwise exhaust memory.
    static constexpr std::size_t kMaxBars = 100000;

    explicit MIDIFile(std::string path) : path(std::move(path)) {}
    ~MIDIFile() override;

    bool getInfo(std::vector<MediaInfoRow>& rows) override;
    int getKind() const override { return kMediaMIDI; }

    void init();
    // Logs "ppq:"; the first signature at a position wins. Signatures whose
    // bar length is not positive and finite are ignored (logged).
    void addTimeSignature(double position, double numerator, double denominator);
    // False when the reader refused the file; readError says why.
    bool readOk() const { return !refused; }

    std::uint64_t numTracks = 0;
    std::int64_t numBars = 0;
    double length = 0.0;
    std::string path;
    std::map<double, double> tempos;
    std::map<double, std::pair<std::int32_t, std::int32_t>> timeSignatures;
    std::vector<MIDIFileBar> bars;
    Kmds_track mergedTrack;
    std::map<std::int32_t, Kmds_track> tracks;
    bool refused = false;
    std::string readError;

private:
    void divideIntoBars();
    bool appendBars(std::int64_t count, double& start, double barLength, std::int32_t num, std::int32_t den,
                    std::int32_t& index);
};

} // namespace kestro
