#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace kestro {

class MIDIFile;

// A standard MIDI file parser that hands every item to its callbacks: the
// header, track starts and ends, channel messages, system-exclusive and
// arbitrary packets and meta events. Undefined status bytes F1, F4, F5, F9
// and FD are skipped; any other F1..FE, a status byte where a data byte
// belongs, a running status without a status, a wrong chunk tag or a
// premature end stops the parse through error().
class Midifile_reader {
public:
    virtual ~Midifile_reader() = default;
    // Parses the whole file; false when it stopped on an error.
    bool midifile();

protected:
    // Current position: absolute ticks of the current track.
    std::int64_t currentTicks() const { return ticks_; }
    // Stops the parse after the current item.
    void abort() { aborted_ = true; }

    virtual int readByte() = 0; // EOF at the end
    virtual void error(const char* text) = 0;
    virtual void header(int format, int tracks, int division) = 0;
    virtual void trackStart() {}
    virtual void trackEnd() {}
    virtual void noteOn(int channel, int note, int velocity) = 0;
    virtual void noteOff(int channel, int note, int velocity) = 0;
    virtual void keyPressure(int channel, int note, int pressure) = 0;
    virtual void controller(int channel, int number, int value) = 0;
    virtual void pitchBend(int channel, int lsb, int msb) = 0;
    virtual void programChange(int channel, int program) = 0;
    virtual void channelPressure(int channel, int pressure) = 0;
    virtual void sysex(const std::uint8_t* data, std::size_t size) = 0;
    virtual void arbitrary(const std::uint8_t* data, std::size_t size) = 0;
    virtual void metaMisc(int type, const std::uint8_t* data, std::size_t size) = 0;
    virtual void sequenceNumber(int number) = 0;
    virtual void smpte(int hours, int minutes, int seconds, int frames, int fractions) = 0;
    virtual void timeSignature(int nn, int dd, int cc, int bb) = 0;
    virtual void tempo(std::int32_t microseconds) = 0;
    virtual void keySignature(int sharps, int minor) {}
    virtual void sequencerSpecific(const std::uint8_t* data, std::size_t size) = 0;
    virtual void text(int type, const std::uint8_t* data, std::size_t size) = 0;
    virtual void endOfTrack() = 0;
    // Later additions (channel and port prefixes) do nothing.
    virtual void channelPrefix(int) {}
    virtual void portPrefix(int) {}

private:
    bool readChunkTag(const char* tag);
    bool readTrack();
    bool readMeta(std::int64_t& left);
    int next(std::int64_t& left);
    bool readVarLength(std::int64_t& left, std::int64_t& value);
    bool readData(std::int64_t& left, std::int64_t size);
    std::int64_t read32();  // -1 at the end

    std::int64_t ticks_ = 0;
    bool aborted_ = false;
    bool eof_ = false;
    std::string data_;
};

// Larger files are refused unread; more events than a file may give.
constexpr std::size_t kMaxMIDIFileBytes = 16u << 20;
constexpr std::size_t kMaxMIDIFileEvents = 1000000;

// Reads the file at file.path into it. False when it cannot be read (no
// regular file, larger than kMaxMIDIFileBytes) or is refused; then
// file.readOk() is false and file.readError says why, logged too. A file
// is refused when it is empty, stops before its header or a track ends
// (truncated), holds no track, a division of 0 or in SMPTE form, a byte the
// format does not allow or more than kMaxMIDIFileEvents events. A track
// chunk without an End of Track lasts to its last event.
bool readMIDIFile(MIDIFile& file);
// The same from bytes (for the fuzz target and tests).
bool readMIDIBytes(MIDIFile& file, const std::uint8_t* bytes, std::size_t size);

} // namespace kestro
