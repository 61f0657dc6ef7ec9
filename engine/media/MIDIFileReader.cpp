/*
 * Parses the bytes of a standard MIDI file and fills a MIDIFile with tracks, events, tempos and
 * time signatures. Midifile_reader walks the chunks and calls a virtual method for what it meets;
 * Kmds_midifile_reader supplies the bytes and turns those calls into stored data. The parser adds
 * each delta time to its ticks before the callback, which takes its position in quarter notes from
 * them. error is called for skipped data as well as for fatal faults; what makes readMIDIBytes
 * refuse the file is midifile returning false.
 */
#include "engine/media/MIDIFileReader.h"

#include "engine/media/MIDIFile.h"
#include "engine/util/StringUtils.h"
#include "platform/files/WholeFile.h"
#include "platform/log/TraceLog.h"

#include <cmath>
#include <sstream>

namespace kestro {

// left is the rest of the chunk, and it is counted here but not tested: an event that runs past
// its chunk makes it negative, which ends the loop in readTrack. eof_ lets callers tell the end of
// the input from the end of a chunk.
int Midifile_reader::next(std::int64_t& left) {
    const int c = readByte();
    if (c == EOF) {
        eof_ = true;
        return EOF;
    }
    --left;
    return c;
}

// A chunk length is unsigned: from 2^31 on, as a signed count, it would
// pass for an empty chunk.
std::int64_t Midifile_reader::read32() {
    std::int64_t ignore = 0;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const int c = next(ignore);
        if (c == EOF)
            return -1;
        // The high byte comes first: 00 00 01 E0 gives 480. The result stays within 0 .. 2^32 - 1,
        // so -1 is free to mean the end of the input.
        value = (value << 8) | static_cast<std::uint32_t>(c);
    }
    return value;
}

bool Midifile_reader::readChunkTag(const char* tag) {
    std::int64_t ignore = 0;
    for (int i = 0; i < 4; ++i) {
        const int c = next(ignore);
        if (c == EOF) {
            error((std::string("EOF while expecting ") + tag).c_str());
            return false;
        }
        // A chunk with another tag is not skipped; it ends the parse.
        if (c != tag[i]) {
            error((std::string("expecting ") + tag).c_str());
            return false;
        }
    }
    return true;
}

bool Midifile_reader::readVarLength(std::int64_t& left, std::int64_t& value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
        const int c = next(left);
        if (c == EOF)
            return false;
        // Seven bits a byte, high group first, and a set top bit means more follow: 81 48 gives 1
        // * 128 + 72 = 200. Four groups reach at most 268,435,455.
        value = (value << 7) | (c & 0x7F);
        if (!(c & 0x80))
            return true;
    }
    return true; // a fifth group never comes: four groups is the format's limit
}

bool Midifile_reader::readData(std::int64_t& left, std::int64_t size) {
    // The buffer is reused, so callbacks must copy what they want to keep. It grows as bytes
    // arrive instead of reserving size, so a false size takes no more memory than the input can
    // fill.
    data_.clear();
    for (std::int64_t i = 0; i < size; ++i) {
        const int c = next(left);
        if (c == EOF)
            return false;
        data_.push_back(static_cast<char>(c));
    }
    return true;
}

bool Midifile_reader::midifile() {
    if (!readChunkTag("MThd"))
        return false;
    // If the input ends here the length is -1; the reads below then meet the end as well and
    // report it.
    const std::int64_t headerLength = read32();
    std::int64_t ignore = 0;
    int words[3];
    for (int& word : words) {
        const int high = next(ignore);
        const int low = next(ignore);
        if (high == EOF || low == EOF) {
            error("premature EOF");
            return false;
        }
        word = (high << 8) | low;
    }
    // A header longer than the six bytes used is read over, so that the first track tag is found
    // where it starts.
    for (std::int64_t i = 6; i < headerLength; ++i)
        if (next(ignore) == EOF) {
            error("premature EOF");
            return false;
        }
    header(words[0], words[1], words[2]);
    // header may stop the parse, for example over the division, and then no track may be read.
    if (aborted_)
        return false;
    if (words[1] == 0) {
        error("No tracks!");
        return false;
    }
    // The header's count decides how many chunks are read; whatever follows them is left alone.
    for (int t = 0; t < words[1]; ++t) {
        if (!readChunkTag("MTrk") || !readTrack() || aborted_)
            return false;
    }
    return true;
}

bool Midifile_reader::readMeta(std::int64_t& left) {
    const int type = next(left);
    std::int64_t size = 0;
    // False is returned only at the end of the input; readTrack counts on that when it breaks out
    // of its loop.
    if (type == EOF || !readVarLength(left, size) || !readData(left, size))
        return false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data_.data());
    // Bytes beyond the event's own data read as 0, so an event shorter than its type calls for
    // cannot index past the buffer.
    const auto at = [&](std::size_t i) { return i < data_.size() ? bytes[i] : 0; };
    switch (type) {
    case 0x00: sequenceNumber((at(0) << 8) | at(1)); break;
    case 0x20: channelPrefix(at(0)); break;
    case 0x21: portPrefix(at(0)); break;
    case 0x2F: endOfTrack(); break;
    // Three bytes, high first: 07 A1 20 is 500,000 microseconds a quarter note.
    case 0x51: tempo(static_cast<std::int32_t>((at(0) << 16) | (at(1) << 8) | at(2))); break;
    case 0x54: smpte(at(0), at(1), at(2), at(3), at(4)); break;
    case 0x58: timeSignature(at(0), at(1), at(2), at(3)); break;
    // The first byte is signed: 0xFD is -3, which means three flats.
    case 0x59: keySignature(static_cast<std::int8_t>(at(0)), at(1)); break;
    case 0x7F: sequencerSpecific(bytes, data_.size()); break;
    default:
        if (type >= 0x01 && type <= 0x0F)
            text(type, bytes, data_.size());
        else
            metaMisc(type, bytes, data_.size());
    }
    return true;
}

bool Midifile_reader::readTrack() {
    // Data bytes per message, indexed by the status bits 4 to 6: 0x90 gives entry 1 and so two
    // bytes, 0xC0 gives entry 4 and so one. The last entry is not reached, as status never holds
    // 0xF0 or above.
    static const int dataBytes[8] = {2, 2, 2, 2, 1, 1, 2, 0};
    std::int64_t left = read32();
    if (eof_) {
        error("premature EOF");
        return false;
    }
    ticks_ = 0;
    int status = 0;
    trackStart();
    while (left > 0 && !aborted_) {
        std::int64_t delta = 0;
        if (!readVarLength(left, delta))
            break;
        // Added before the kind of event is known, so time also advances over events that are
        // skipped.
        ticks_ += delta;
        int c = next(left);
        if (c == EOF)
            break;
        if (c == 0xFF) {
            if (!readMeta(left))
                break;
            // status is left as it was, so running status carries on across a meta event.
            continue;
        }
        if (c == 0xF0 || c == 0xF7) {
            std::int64_t size = 0;
            if (!readVarLength(left, size) || !readData(left, size))
                break;
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(data_.data());
            if (c == 0xF0)
                sysex(bytes, data_.size());
            else
                arbitrary(bytes, data_.size());
            continue;
        }
        if (c == 0xF1 || c == 0xF4 || c == 0xF5 || c == 0xF9 || c == 0xFD)
            continue; // undefined status bytes carry nothing
        if (c > 0xF0) {
            char message[32];
            std::snprintf(message, sizeof message, "unexpected byte: 0x%02x", c);
            error(message);
            return false;
        }
        int first = 0;
        // Running status: a byte below 0x80 is already the first data byte of a message that
        // repeats the last status. After 92 3C 40, the bytes 00 3E 40 are a delta of 0 and another
        // note-on for channel 2. first stays -1 when the data byte has yet to be read.
        if (c & 0x80) {
            status = c;
            first = -1;
        } else {
            if (status == 0) {
                error("unexpected running status");
                return false;
            }
            first = c;
        }
        const int needed = dataBytes[(status >> 4) & 7];
        int d1 = first;
        if (d1 < 0)
            d1 = next(left);
        // Messages with one data byte get 0 here, which passes the tests below.
        int d2 = needed == 2 ? next(left) : 0;
        if (d1 == EOF || d2 == EOF)
            break;
        // A byte with its top bit set is a status, never data: read as data
        // it would put notes above 127 on the cables.
        if ((d1 | d2) & 0x80) {
            char message[32];
            std::snprintf(message, sizeof message, "unexpected byte: 0x%02x", d1 & 0x80 ? d1 : d2);
            error(message);
            return false;
        }
        const int channel = status & 0x0F;
        switch (status & 0xF0) {
        case 0x80: noteOff(channel, d1, d2); break;
        case 0x90: noteOn(channel, d1, d2); break;
        case 0xA0: keyPressure(channel, d1, d2); break;
        case 0xB0: controller(channel, d1, d2); break;
        case 0xC0: programChange(channel, d1); break;
        case 0xD0: channelPressure(channel, d1); break;
        case 0xE0: pitchBend(channel, d1, d2); break;
        }
    }
    if (aborted_)
        return false;
    // The breaks above all stem from the end of the input. A chunk that is used up leaves through
    // the loop condition and gets its trackEnd.
    if (eof_) {
        error("premature EOF");
        return false;
    }
    trackEnd();
    return true;
}

namespace {
std::string positionText(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}
} // namespace

// Fills a MIDIFile from the parser's callbacks.
class Kmds_midifile_reader : public Midifile_reader {
public:
    Kmds_midifile_reader(MIDIFile& owner, const std::uint8_t* bytes, std::size_t size)
        : owner_(owner), bytes_(bytes), size_(size) {}

protected:
    // At the end at_ stays put, so further calls give EOF again. The bytes are unsigned, so 0xFF
    // arrives as 255 and cannot be taken for EOF.
    int readByte() override { return at_ < size_ ? bytes_[at_++] : EOF; }

    void error(const char* text) override {
        TraceLog::info(std::string("MIDIfile reader error: ") + text);
        lastError_ = text; // the one that stops a parse comes last
    }

    void header(int format, int tracks, int division) override {
        // Logged, but the parse goes on and the tracks are read as in format 1.
        if (format > 1) {
            char text[64];
            std::snprintf(text, sizeof text, "file format %d not implemented", format);
            error(text);
        }
        TraceLog::info("MIDI Header:  format: " + std::to_string(format) + " ntrks: " + std::to_string(tracks) +
                       " division: " + std::to_string(division));
        owner_.numTracks = format == 0 ? 1 : static_cast<std::uint64_t>(tracks);
        // Set before the first track, since position divides by it. The values refused below end
        // the parse before that can happen.
        division_ = division;
        // Time-code or zero divisions give no quarter-note positions.
        if (division <= 0 || (division & 0x8000)) {
            error(("unusable division " + std::to_string(division)).c_str());
            abort();
        }
    }

    void trackStart() override {
        TraceLog::info("starting new track");
        endSeen_ = false;
    }
    void trackEnd() override {
        // A track whose chunk ends without an End of Track lasts to its last
        // event: at 0 it would cut the file to its first bar.
        if (!endSeen_ && position() > owner_.tracks[trackIndex_].length) {
            owner_.tracks[trackIndex_].length = position();
            TraceLog::info("MIDIfile track without EOT ends at: " + positionText(position()));
        }
        // Moves on only after a whole chunk, so events and lengths of the present track share one
        // key. Keys count from 0, as the loop in MIDIFile::init expects.
        ++trackIndex_;
    }

    void endOfTrack() override {
        endSeen_ = true;
        // Indexing creates the track if it has no events yet, so an empty one still gets its
        // length.
        owner_.tracks[trackIndex_].length = position();
        TraceLog::info("MIDIfile EOT at: " + positionText(position()));
    }

    void noteOn(int channel, int note, int velocity) override {
        if (velocity == 0)
            noteOff(channel, note, 0);
        else
            storeNote(channel, note, velocity, true);
    }
    void noteOff(int channel, int note, int velocity) override { storeNote(channel, note, velocity, false); }
    void keyPressure(int channel, int note, int pressure) override { storeSimple(channel, 0xA0, note, pressure); }
    void controller(int channel, int number, int value) override { storeSimple(channel, 0xB0, number, value); }
    void pitchBend(int channel, int lsb, int msb) override { storeSimple(channel, 0xE0, lsb, msb); }
    void programChange(int channel, int program) override { storeSimple(channel, 0xC0, program, 0); }
    void channelPressure(int channel, int pressure) override { storeSimple(channel, 0xD0, pressure, 0); }

    void sysex(const std::uint8_t*, std::size_t) override { error("sysex message ignored - not implemented"); }
    void arbitrary(const std::uint8_t*, std::size_t) override { error("arbitrary data ignored"); }
    void metaMisc(int, const std::uint8_t*, std::size_t) override { error("metamisc data ignored"); }
    void sequenceNumber(int) override { error("seqnum data ignored"); }
    void smpte(int, int, int, int, int) override { error("SMPTE data ignored"); }
    void sequencerSpecific(const std::uint8_t*, std::size_t) override { error("sq specific data ignored"); }

    void timeSignature(int nn, int dd, int, int) override {
        // The file gives the denominator as a power of two: 6 and 3 mean 6/8. The remainder keeps
        // the exponent at 31 or less, and 2^31 itself is then refused by addTimeSignature.
        owner_.addTimeSignature(position(), nn, std::ldexp(1.0, dd % 32));
    }

    void tempo(std::int32_t microseconds) override {
        // Zero would divide by zero below.
        if (microseconds <= 0)
            return;
        // 500,000 microseconds give 120 beats a minute. Assignment lets a later tempo at the same
        // position replace the earlier one, unlike time signatures.
        owner_.tempos[position()] = 60000000.0 / microseconds;
    }

    void text(int type, const std::uint8_t* data, std::size_t size) override {
        static const char* const labels[] = {"texts", "copyrights", "names", "instruments", "lyrics", "markers", "cues"};
        // Types 1 to 7 have a label of their own; 8 to 15 share the last one.
        const char* label = type >= 1 && type <= 7 ? labels[type - 1] : "miscs";
        std::string content;
        // Stops at the first zero byte, so padding does not reach the log.
        for (std::size_t i = 0; i < size && data[i] != 0; ++i)
            content.push_back(static_cast<char>(data[i]));
        TraceLog::info(std::string("TEXT: ") + label + " : " + content);
    }

private:
    // With a division of 480, tick 720 is at 1.5 quarter notes.
    double position() const { return static_cast<double>(currentTicks()) / division_; }

    void store(Kmds_midiEvent* event) {
        // From here the MIDIFile owns the event. If the parse fails later, what was stored stays
        // there until the file is deleted.
        owner_.tracks[trackIndex_].events.emplace(position(), event);
    }

    // False, with the parse stopped, once the file gives more events than
    // are kept.
    bool roomForEvent() {
        // Asked before the event is created, so a refused one leaves nothing to free.
        if (++events_ <= kMaxMIDIFileEvents)
            return true;
        if (events_ == kMaxMIDIFileEvents + 1)
            error(("more than " + std::to_string(kMaxMIDIFileEvents) + " events").c_str());
        abort();
        return false;
    }

    void storeNote(int channel, int note, int velocity, bool on) {
        if (!roomForEvent())
            return;
        auto* event = new Kmds_note();
        event->channel = channel;
        event->note = note;
        event->pitch = note;
        // Scales 0..127 to 0..1 in float before widening; Kmds_note::getBytes reverses it by
        // rounding.
        event->velocity = static_cast<double>(static_cast<float>(velocity) * 0.0078740157f);
        event->position = position();
        event->isOn = on;
        store(event);
    }

    void storeSimple(int channel, int kind, int data1, int data2) {
        if (!roomForEvent())
            return;
        auto* event = new Kmds_simple();
        event->channel = channel;
        event->kind = kind;
        event->data1 = data1;
        event->data2 = data2;
        store(event);
    }

    MIDIFile& owner_;
    const std::uint8_t* bytes_;
    std::size_t size_;
    std::size_t at_ = 0;
    int division_ = 0;
    std::int32_t trackIndex_ = 0;
    std::size_t events_ = 0;
    bool endSeen_ = false;  // the current track gave its End of Track

public:
    std::string lastError_;
};

namespace {
void refuse(MIDIFile& file, const std::string& why) {
    file.refused = true;
    file.readError = why;
    TraceLog::error("MIDI file refused, " + why + ": " + file.path);
}
} // namespace

bool readMIDIBytes(MIDIFile& file, const std::uint8_t* bytes, std::size_t size) {
    if (size == 0) {
        refuse(file, "empty file");
        return false;
    }
    Kmds_midifile_reader reader(file, bytes, size);
    // Success does not mean that nothing was logged: skipped data also sets lastError_, which is
    // then ignored.
    if (reader.midifile())
        return true;
    // The fallback text covers a parse that stopped without a call to error.
    refuse(file, reader.lastError_.empty() ? std::string("parse stopped") : reader.lastError_);
    return false;
}

bool readMIDIFile(MIDIFile& file) {
    std::string systemPath;
    toSystemEncoding(file.path, systemPath);
    std::string bytes, why;
    // The size limit is applied while reading, so a file above it is refused before any parsing.
    if (!readWholeFile(systemPath, bytes, kMaxMIDIFileBytes, &why)) {
        refuse(file, "cannot read it (" + why + ")");
        return false;
    }
    // bytes has to live until the parse returns, since the reader keeps a bare pointer to it.
    // Stored events hold copied values, so it may go afterwards.
    return readMIDIBytes(file, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

} // namespace kestro
