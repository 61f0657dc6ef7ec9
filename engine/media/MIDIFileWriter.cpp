/*
 * Merges note events and tempo or signature changes by position into one MIDI track and writes it
 * to an already open stream. write drives everything: it puts out the headers, merges the two
 * sorted maps, closes notes still sounding, then goes back to fill in the track length. Every
 * event passes through writeDelta, which turns its position into a gap from lastTick, so the order
 * of calls decides the timing. Byte errors collect in failed_ and are judged once at the end.
 */
#include "engine/media/MIDIFileWriter.h"

#include "engine/module/MIDINoteMonitor.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

namespace kestro {

namespace {
// Notes still held at the end, per channel, in (note, cents) order.
class HeldNotes {
public:
    // Keeps the set in step with what a player would have sounding. A repeated note-on with the
    // same cents adds no second entry, so one note-off clears it. A note-on with velocity 0 counts
    // as a note-off.
    void monitor(const MIDIEvent& event) {
        const int kind = event.status & 0xF0;
        const int channel = event.status & 0x0F;
        if (kind == 0x90 && event.data2 > 0) {
            held_[channel].insert({event.data1, event.cents});
        } else if (kind == 0x80 || kind == 0x90) {
            auto& notes = held_[channel];
            // Only a note with matching cents is released: with note 60 held at two different
            // cents, an off for one leaves the other held.
            for (auto it = notes.begin(); it != notes.end(); ++it)
                if (it->first == event.data1 && MIDINoteMonitor::sameCents(it->second, event.cents)) {
                    notes.erase(it);
                    break;
                }
        }
    }
    // Appends a note-on with velocity 0 for each note still held on the channel, then forgets
    // them.
    void close(std::vector<MIDIEvent>& out, int channel) {
        for (const auto& [note, cents] : held_[channel]) {
            MIDIEvent off;
            off.status = static_cast<std::uint8_t>(0x90 | channel);
            off.data1 = note;
            off.data2 = 0;
            off.cents = cents;
            out.push_back(off);
        }
        held_[channel].clear();
    }

private:
    // Cents ordered as the note monitor's: all NaN are one key, sorted last
    // (a plain < takes a NaN for every other note of its number).
    struct Before {
        bool operator()(const std::pair<std::uint8_t, float>& a, const std::pair<std::uint8_t, float>& b) const {
            if (a.first != b.first)
                return a.first < b.first;
            return MIDINoteMonitor::centsBefore(a.second, b.second);
        }
    };
    // Indexed by the low four bits of the status, so the index stays within 0 to 15.
    std::set<std::pair<std::uint8_t, float>, Before> held_[16];
};
} // namespace

void MIDIFileWriter::put(std::uint8_t byte) {
    if (std::fputc(byte, file) == EOF)
        failed_ = true;
}

// Highest byte first, as MIDI files store numbers: 500000 in 3 bytes gives 07 A1 20.
void MIDIFileWriter::putWord(std::uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        put(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Seven bits a byte, highest group first, with the top bit set on all but the last. 960 splits
// into 0x40 and 0x07 and is written as 87 40. Four groups hold at most kMaxDelta.
void MIDIFileWriter::writeVarLength(std::uint32_t value) {
    std::uint8_t groups[4];
    int count = 0;
    do {
        groups[count++] = value & 0x7F;
        value >>= 7;
    } while (value && count < 4);
    for (int i = count - 1; i >= 0; --i)
        put(static_cast<std::uint8_t>(groups[i] | (i ? 0x80 : 0)));
}

void MIDIFileWriter::writeDelta(double position) {
    // The absolute position is rounded, not the gap, so rounding errors do not add up along the
    // track. At 960 ticks a quarter note, position 1.5 is tick 1440.
    const std::int64_t tick = static_cast<std::int64_t>(ppq * position + 0.5);
    std::int64_t delta = tick - lastTick;
    if (delta < 0)
        delta = 0;
    lastTick = tick;
    if (delta > kMaxDelta)
        TraceLog::errorf("MIDI file gap of %lld ticks bridged with empty meta events", static_cast<long long>(delta));
    // A gap beyond the field's four bytes is bridged with empty text events.
    while (delta > kMaxDelta) {
        writeVarLength(kMaxDelta);
        put(0xFF);
        put(0x01);
        put(0x00);
        delta -= kMaxDelta;
    }
    writeVarLength(static_cast<std::uint32_t>(delta));
}

void MIDIFileWriter::writeEvent(const MIDIEvent& event, double position) {
    // Leaves before the delta is written: a delta without an event behind it would garble the rest
    // of the track.
    if (event.status < 0x80 || event.status >= 0xF0)
        return;
    writeDelta(position);
    put(event.status);
    put(event.data1 & 0x7F);
    const int kind = event.status & 0xF0;
    // Program change and channel pressure carry one data byte, the other channel messages two.
    if (kind != 0xC0 && kind != 0xD0)
        put(event.data2 & 0x7F);
}

void MIDIFileWriter::writeTempoAndSignature(const TempoSignature& change, double position) {
    const bool tempoChanged = change.bpm != bpm;
    // Written as a negated test so that a NaN tempo is skipped as well as zero and negative ones.
    if (tempoChanged && !(change.bpm > 0.0)) {
        TraceLog::errorf("MIDI file tempo %f skipped", change.bpm);
    } else if (tempoChanged) {
        double micros = 60000000.0 / change.bpm;
        // The tempo field has three bytes, so 16777215 is its largest value. 120 bpm gives 500000.
        if (micros > 16777215.0) {
            TraceLog::errorf("MIDI file tempo %f too slow, written as the slowest", change.bpm);
            micros = 16777215.0;
        } else if (micros < 1.0) {
            // 0 us a quarter note is no tempo a reader can play.
            TraceLog::errorf("MIDI file tempo %f too fast, written as the fastest", change.bpm);
            micros = 1.0;
        }
        writeDelta(position);
        put(0xFF);
        put(0x51);
        put(0x03);
        putWord(static_cast<std::uint32_t>(micros), 3);
        // Stores the tempo asked for, not the clamped one, so the same out-of-range tempo is not
        // written again at the next change.
        bpm = change.bpm;
    }
    if (change.numerator != numerator || change.denominator != denominator) {
        int d = 0;
        // The file holds the denominator as a power of two: 8 is halved three times and gives 3.
        for (std::int32_t den = change.denominator; den > 1; den /= 2)
            ++d;
        writeDelta(position);
        put(0xFF);
        put(0x58);
        put(0x04);
        put(static_cast<std::uint8_t>(change.numerator));
        put(static_cast<std::uint8_t>(d));
        put(0x18);
        put(0x08);
        numerator = change.numerator;
        denominator = change.denominator;
    }
}

bool MIDIFileWriter::write(const std::multimap<double, MIDIEvent>& events,
                           const std::multimap<double, TempoSignature>& changes, std::uint8_t format) {
    if (!file)
        return false;
    failed_ = false;
    std::fwrite("MThd", 1, 4, file);
    putWord(6, 4);
    put(0);
    put(format);
    putWord(1, 2);
    putWord(static_cast<std::uint32_t>(ppq), 2);
    std::fwrite("MTrk", 1, 4, file);
    const long lengthAt = std::ftell(file);
    // Placeholder for the track length, which is known only after the events are written.
    putWord(0, 4);
    std::vector<MIDIEvent> written;
    written.reserve(events.size());
    auto event = events.begin();
    auto change = changes.begin();
    double end = 0.0;
    while (event != events.end() || change != changes.end()) {
        // At equal positions the event goes before the change.
        const bool takeChange =
            event == events.end() || (change != changes.end() && change->first < event->first);
        if (takeChange) {
            end = std::max(end, change->first);
            writeTempoAndSignature(change->second, change->first);
            ++change;
        } else {
            end = std::max(end, event->first);
            written.push_back(event->second);
            writeEvent(event->second, event->first);
            ++event;
        }
    }
    HeldNotes held;
    for (const MIDIEvent& e : written)
        held.monitor(e);
    std::vector<MIDIEvent> closing;
    for (int channel = 0; channel < 16; ++channel)
        held.close(closing, channel);
    // Held notes end at the position of the last event or change, so none sounds on past the
    // track.
    for (const MIDIEvent& e : closing)
        writeEvent(e, end);
    // A delta of 0 followed by the End of Track event, FF 2F 00.
    putWord(0x00FF2F00, 4);
    const long endAt = std::ftell(file);
    if (lengthAt < 0 || endAt < 0 || std::fseek(file, lengthAt, SEEK_SET) != 0) {
        failed_ = true;
    } else {
        // The length counts neither itself nor the tag. The field starts at byte 18, so a track
        // with only its End of Track ends at 26 and has length 4.
        putWord(static_cast<std::uint32_t>(endAt - lengthAt - 4), 4);
        std::fseek(file, 0, SEEK_END);
    }
    if (std::ferror(file))
        failed_ = true;
    // Closing flushes buffered bytes, so a write error may show up only here.
    if (std::fclose(file) != 0)
        failed_ = true;
    file = nullptr;
    if (failed_)
        TraceLog::error("MIDI file write failed: " + (path.empty() ? std::string("(unnamed)") : path));
    return !failed_;
}

} // namespace kestro
