/*
 * Turns the bytes of a MIDI file into a list of events stamped with sample frames. One
 * bounds-checked cursor moves through the chunks, and each track is read through a cursor of its
 * own; the readers throw a byte offset and a reason, which the public read call turns into an
 * error line. Channel events and tempo changes from all tracks go into two separate lists, so a
 * tempo change in one track times the events of the others. The clock that maps ticks to seconds
 * keeps its place between calls, so both lists must be sorted before conversion starts.
 */
#include "tools/auhost/lib/StandardMidiFile.h"

#include <algorithm>
#include <cmath>

// The file is a header chunk ("MThd") followed by chunks of which "MTrk"
// holds a track and any other type is skipped by its length. Each track is a
// list of (delta ticks, event) pairs; the reader turns them into events at
// absolute ticks, merges the tracks with a stable sort, then converts ticks
// to seconds through the tempo map and seconds to frames.

namespace kestro::auhost {

namespace {

constexpr std::uint32_t kDefaultTempo = 500000; // microseconds per quarter note
// A power of two is exact in a double, and this one lies well inside the 64-bit unsigned range, so
// casting a frame clamped to it is defined.
constexpr double kLastFrame = 4611686018427387904.0; // 2^62

struct TickEvent {
    std::uint64_t tick;
    MidiEvent event;
};

struct TempoChange {
    std::uint64_t tick;
    std::uint32_t microsPerQuarter;
};

// Thrown by the readers below and caught in StandardMidiFile::read. The offset counts from the
// start of the file even inside a track, because every cursor indexes the whole byte vector.
struct ParseError {
    std::size_t offset;
    std::string reason;
};

// Bounds-checked reading over [pos, end); every failure names its offset.
class Cursor {
public:
    // The cursor keeps a reference, so the vector must outlive it. The range must satisfy pos <=
    // end <= bytes.size(), since left() subtracts unsigned values and the reads check against end
    // alone.
    Cursor(const std::vector<std::uint8_t>& bytes, std::size_t pos, std::size_t end)
        : bytes_(bytes), pos_(pos), end_(end) {}

    std::size_t pos() const { return pos_; }
    std::size_t left() const { return end_ - pos_; }
    bool atEnd() const { return pos_ >= end_; }

    std::uint8_t byte(const char* what) {
        need(1, what);
        return bytes_[pos_++];
    }
    // Checks all count bytes before taking the first, so a failure names the start of the field. A
    // count above 4 would shift the leading bytes out of the 32-bit value.
    std::uint32_t bigEndian(std::size_t count, const char* what) {
        need(count, what);
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < count; ++i)
            value = (value << 8) | bytes_[pos_++];
        return value;
    }
    // Each byte gives seven bits, and a set high bit means another byte follows: 81 48 gives (1 <<
    // 7) | 0x48 = 200. Four bytes hold at most 28 bits, so the value cannot overflow.
    std::uint32_t quantity() {
        const std::size_t start = pos_;
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t b = byte("variable-length quantity");
            value = (value << 7) | (b & 0x7F);
            if (!(b & 0x80))
                return value;
        }
        throw ParseError{start, "variable-length quantity longer than 4 bytes"};
    }
    // A length just read, checked against what is left.
    std::size_t span(std::uint32_t length, std::size_t lengthOffset, const char* what) {
        // Only checks and does not move the cursor. The argument is read before this call starts,
        // so left() already excludes the length field itself.
        if (length > left())
            throw ParseError{lengthOffset, std::string(what) + " length " + std::to_string(length) +
                                               " runs past the end (" + std::to_string(left()) + " bytes left)"};
        return length;
    }
    // Has no check of its own: callers pass a count that span() or left() has already covered.
    void skip(std::size_t count) { pos_ += count; }
    const std::uint8_t* here() const { return bytes_.data() + pos_; }

private:
    void need(std::size_t count, const char* what) const {
        if (count > left())
            throw ParseError{pos_, std::string("truncated ") + what};
    }

    const std::vector<std::uint8_t>& bytes_;
    std::size_t pos_;
    std::size_t end_;
};

// Digits are put in from the lowest up and padded to at least two, so 5 gives "05" and 0xF4 gives
// "f4". The loop body runs once even for zero, which gives "00".
std::string hex(unsigned value) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value);
    return text.size() == 1 ? "0" + text : text;
}

// The same list is passed for every track, so the limit applies to the file as a whole and not to
// one track.
void addEvent(std::vector<TickEvent>& out, std::uint64_t tick, MidiEvent&& event, std::size_t offset) {
    if (out.size() >= StandardMidiFile::kMaxEvents)
        throw ParseError{offset, "more than " + std::to_string(StandardMidiFile::kMaxEvents) + " events"};
    out.push_back({tick, std::move(event)});
}

// The status byte is already consumed, hence the step back for eventOffset. The whole packet is
// skipped before it is judged, so a dropped one still leaves the cursor at the next delta time.
void readSysex(Cursor& in, std::uint8_t status, std::uint64_t tick, std::vector<TickEvent>& out) {
    const std::size_t eventOffset = in.pos() - 1;
    const std::size_t lengthOffset = in.pos();
    const std::size_t length = in.span(in.quantity(), lengthOffset, "system exclusive");
    const std::size_t dataOffset = in.pos();
    const std::uint8_t* data = in.here();
    in.skip(length);
    // The test for length 0 must come before data[length - 1], which would otherwise read ahead of
    // the packet.
    if (status == 0xF7 || length == 0 || data[length - 1] != 0xF7)
        return;
    MidiEvent event;
    event.bytes.reserve(length + 1);
    event.bytes.push_back(0xF0);
    // Stops before the closing F7, which is added by hand below. The file bytes F0 03 43 10 F7
    // become the message F0 43 10 F7: the length field goes and the status byte stays.
    for (std::size_t i = 0; i + 1 < length; ++i) {
        if (data[i] >= 0x80)
            throw ParseError{dataOffset + i, "status byte inside a system exclusive message"};
        event.bytes.push_back(data[i]);
    }
    event.bytes.push_back(0xF7);
    addEvent(out, tick, std::move(event), eventOffset);
}

// Returns false at the end-of-track event.
bool readMeta(Cursor& in, std::uint64_t tick, std::vector<TempoChange>& tempi) {
    const std::size_t eventOffset = in.pos() - 1;
    const std::uint8_t type = in.byte("meta event");
    const std::size_t lengthOffset = in.pos();
    const std::size_t length = in.span(in.quantity(), lengthOffset, "meta event");
    // Whatever length the end-of-track event declares is skipped; the false result makes readTrack
    // ignore anything left in the chunk.
    if (type == 0x2F) {
        in.skip(length);
        return false;
    }
    if (type != 0x51) {
        in.skip(length);
        return true;
    }
    if (length != 3)
        throw ParseError{lengthOffset, "set-tempo event of length " + std::to_string(length) + ", not 3"};
    if (tempi.size() >= StandardMidiFile::kMaxEvents)
        throw ParseError{eventOffset, "more than " + std::to_string(StandardMidiFile::kMaxEvents) + " events"};
    // The three bytes are microseconds per quarter note: 07 A1 20 is 500000, or 120 beats per
    // minute.
    tempi.push_back({tick, in.bigEndian(3, "set-tempo event")});
    return true;
}

// firstData is the data byte already read under running status, or -1.
void readChannelMessage(Cursor& in, std::uint8_t status, int firstData, std::size_t eventOffset, std::uint64_t tick,
                        std::vector<TickEvent>& out) {
    MidiEvent event;
    // The expected length counts the status byte, as the loop below compares it with a vector that
    // already holds that byte. Under running status the first data byte is in there too, so one
    // byte fewer is read.
    const std::size_t length = MidiEventList::expectedLength(status);
    event.bytes.reserve(length);
    event.bytes.push_back(status);
    if (firstData >= 0)
        event.bytes.push_back(static_cast<std::uint8_t>(firstData));
    while (event.bytes.size() < length) {
        const std::size_t at = in.pos();
        const std::uint8_t b = in.byte("channel message");
        if (b >= 0x80)
            throw ParseError{at, "status byte inside a channel message"};
        event.bytes.push_back(b);
    }
    addEvent(out, tick, std::move(event), eventOffset);
}

// The cursor is taken by value, so the caller's position stays at the chunk start and the caller
// skips the chunk by its length, however far this loop got. A track may also simply end without an
// end-of-track event.
void readTrack(Cursor in, std::vector<TickEvent>& out, std::vector<TempoChange>& tempi) {
    std::uint64_t tick = 0;
    std::uint8_t running = 0;
    while (!in.atEnd()) {
        // Every delta counts, including those before meta events and dropped packets, or the
        // events after them would come too early.
        tick += in.quantity();
        const std::size_t at = in.pos();
        const std::uint8_t b = in.byte("event");
        if (b < 0x80) {
            if (!running)
                throw ParseError{at, "running status with no previous status"};
            readChannelMessage(in, running, b, at, tick, out);
        } else if (b < 0xF0) {
            running = b;
            readChannelMessage(in, b, -1, at, tick, out);
        } else if (b == 0xF0 || b == 0xF7) {
            // A system exclusive packet cancels running status, so a data byte right after it is
            // an error and needs a new status byte first.
            running = 0;
            readSysex(in, b, tick, out);
        } else if (b == 0xFF) {
            // Running status survives meta events: some writers rely on it.
            if (!readMeta(in, tick, tempi))
                return;
        } else {
            throw ParseError{at, "status byte " + hex(b) + " is not allowed in a track"};
        }
    }
}

struct Header {
    std::uint16_t format;
    std::uint16_t tracks;
    std::uint16_t division;
};

Header readHeader(Cursor& in) {
    if (in.left() < 4 || std::string_view(reinterpret_cast<const char*>(in.here()), 4) != "MThd")
        throw ParseError{0, "no MThd header chunk"};
    in.skip(4);
    const std::size_t lengthOffset = in.pos();
    const std::uint32_t length = in.bigEndian(4, "header chunk");
    // Longer headers are accepted: the six known bytes are read and the rest is skipped. The check
    // here also keeps length - 6 below from wrapping around.
    if (length < 6)
        throw ParseError{lengthOffset, "header chunk length " + std::to_string(length) + " is below 6"};
    in.span(length, lengthOffset, "header chunk");
    const std::size_t formatOffset = in.pos();
    Header h;
    h.format = static_cast<std::uint16_t>(in.bigEndian(2, "header chunk"));
    h.tracks = static_cast<std::uint16_t>(in.bigEndian(2, "header chunk"));
    const std::size_t divisionOffset = in.pos();
    h.division = static_cast<std::uint16_t>(in.bigEndian(2, "header chunk"));
    in.skip(length - 6);
    if (h.format == 2)
        throw ParseError{formatOffset, "format 2 (independent sequences) is not supported"};
    if (h.format > 2)
        throw ParseError{formatOffset, "unknown format " + std::to_string(h.format)};
    if (h.division & 0x8000) {
        // With the top bit set, the high byte is a negative frame rate in two's complement and the
        // low byte the ticks per frame: 0xE7 is -25, so 25 frames per second. A low byte of 0 is
        // refused because TickClock divides by it.
        const int fps = -static_cast<std::int8_t>(h.division >> 8);
        if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || (h.division & 0xFF) == 0)
            throw ParseError{divisionOffset, "bad SMPTE division " + hex(h.division >> 8) + " " + hex(h.division & 0xFF)};
    } else if (h.division == 0) {
        throw ParseError{divisionOffset, "division of 0 ticks per quarter note"};
    }
    return h;
}

// Seconds of each tick through the tempo map; events and tempi sorted by tick.
class TickClock {
public:
    // Expects a division that readHeader accepted, and picks one of two modes. A fixed tick length
    // above zero marks the SMPTE mode, in which the tempo list is cleared.
    TickClock(std::uint16_t division, std::vector<TempoChange> tempi) : tempi_(std::move(tempi)) {
        if (division & 0x8000) {
            const int fps = -static_cast<std::int8_t>(division >> 8);
            // Rate 29 stands for 29.97 frames per second, which is exactly 30000/1001. As a plain
            // case, 25 frames of 40 ticks make 1000 ticks per second, or 1 ms each.
            const double framesPerSecond = fps == 29 ? 30000.0 / 1001.0 : fps;
            fixedSecondsPerTick_ = 1.0 / (framesPerSecond * (division & 0xFF));
            tempi_.clear();
        } else {
            ticksPerQuarter_ = division;
        }
    }

    // Ticks must not decrease from one call to the next.
    double seconds(std::uint64_t tick) {
        if (fixedSecondsPerTick_ > 0)
            return static_cast<double>(tick) * fixedSecondsPerTick_;
        // Closes each tempo segment that starts at or before this tick and adds its length in
        // seconds. With 480 ticks per quarter and a change to 250000 at tick 480, tick 960 gives
        // 0.5 + 0.25 = 0.75 s.
        while (next_ < tempi_.size() && tempi_[next_].tick <= tick) {
            segmentSeconds_ += span(tempi_[next_].tick - segmentTick_);
            segmentTick_ = tempi_[next_].tick;
            tempo_ = tempi_[next_].microsPerQuarter;
            ++next_;
        }
        return segmentSeconds_ + span(tick - segmentTick_);
    }

private:
    double span(std::uint64_t ticks) const {
        // The product is formed in double, so a large tick count times the tempo cannot overflow
        // an integer.
        return static_cast<double>(ticks) * tempo_ / (1e6 * ticksPerQuarter_);
    }

    std::vector<TempoChange> tempi_;
    double fixedSecondsPerTick_ = 0;
    double ticksPerQuarter_ = 1;
    std::size_t next_ = 0;
    std::uint64_t segmentTick_ = 0;
    double segmentSeconds_ = 0;
    std::uint32_t tempo_ = kDefaultTempo;
};

} // namespace

// Input shorter than four bytes gives a shorter piece, which compares unequal rather than failing.
bool StandardMidiFile::looksLike(std::string_view bytes) {
    return bytes.substr(0, 4) == "MThd";
}

bool StandardMidiFile::read(const std::vector<std::uint8_t>& bytes, double sampleRate, std::vector<MidiEvent>& events,
                            std::string& error) {
    // Written as a negated comparison so that NaN, which compares false with everything, is
    // refused too.
    if (!(sampleRate > 0) || !std::isfinite(sampleRate)) {
        error = "sample rate must be positive";
        return false;
    }
    if (bytes.size() > kMaxFileBytes) {
        error = "file of " + std::to_string(bytes.size()) + " bytes is larger than " + std::to_string(kMaxFileBytes);
        return false;
    }
    std::vector<TickEvent> merged;
    std::vector<TempoChange> tempi;
    Header header{};
    try {
        Cursor in(bytes, 0, bytes.size());
        header = readHeader(in);
        std::size_t tracks = 0;
        // Extra tracks beyond the declared count are read as well; missing ones are an error.
        while (!in.atEnd()) {
            // Fewer than eight bytes cannot hold a chunk header. While declared tracks are still
            // missing, the loop goes on and the read below reports the truncation.
            if (in.left() < 8 && tracks >= header.tracks)
                break; // trailing padding after the last track
            const std::uint32_t tag = in.bigEndian(4, "chunk header");
            const std::size_t lengthOffset = in.pos();
            const std::size_t length = in.span(in.bigEndian(4, "chunk header"), lengthOffset, "chunk");
            if (tag == 0x4D54726B) { // "MTrk"
                readTrack(Cursor(bytes, in.pos(), in.pos() + length), merged, tempi);
                ++tracks;
            }
            in.skip(length);
        }
        if (tracks < header.tracks)
            throw ParseError{bytes.size(), "header declares " + std::to_string(header.tracks) + " tracks, file holds " +
                                               std::to_string(tracks)};
    } catch (const ParseError& e) {
        error = "offset " + std::to_string(e.offset) + ": " + e.reason;
        return false;
    }

    // Tracks were appended in order, so a stable sort keeps the earlier track first at equal ticks.
    const auto byTick = [](const auto& a, const auto& b) { return a.tick < b.tick; };
    std::stable_sort(merged.begin(), merged.end(), byTick);
    // Tempo changes at the same tick are all applied in this order, so the one from the later
    // track is the one that stays in force.
    std::stable_sort(tempi.begin(), tempi.end(), byTick);
    TickClock clock(header.division, std::move(tempi));
    std::vector<MidiEvent> result;
    result.reserve(merged.size());
    // Walks the events in rising tick order, as TickClock::seconds requires. An event at 0.75 s
    // lands on frame 36000 at 48000 Hz.
    for (auto& e : merged) {
        // Far past any render; clamped so the conversion stays defined.
        const double frame = std::min(std::round(clock.seconds(e.tick) * sampleRate), kLastFrame);
        e.event.frame = static_cast<std::uint64_t>(frame);
        result.push_back(std::move(e.event));
    }
    events = std::move(result);
    return true;
}

} // namespace kestro::auhost
