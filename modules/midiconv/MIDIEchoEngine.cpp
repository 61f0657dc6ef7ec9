/*
 * Repeats played notes as echoes that grow quieter until their level falls below zero. noteOn and
 * noteOff queue the played note as pending and keep a voice for it, and the release turns the held
 * length into a repeating pattern. advance then queues the echoes due in a run of frames, sorts
 * all pending records and passes them through the mono filter into the ready queue, which drain
 * turns into MIDI events. Notes therefore have to be given before the advance that covers them,
 * and drain called after it.
 */
#include "modules/midiconv/MIDIEchoEngine.h"

#include "engine/module/MIDIEvent.h"
#include "engine/module/MIDINoteMonitor.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kestro {

namespace {
namespace echo_engine {
// Records keep the status without a channel; drain puts the channel into the low four bits.
constexpr std::uint8_t kOn = 0x90;
constexpr std::uint8_t kOff = 0x80;
// Note 60 in a pattern stands for the voice's own note.
constexpr std::int32_t kPatternNote = 60;
// Due times are sums of quarter notes turned into samples: one that exact
// arithmetic puts on a sample can come out a rounding below it, and would
// then fire a sample early in some block sizes. Within this much of a
// sample, a time counts as that sample.
constexpr double kDueSlack = 1e-6;

// An on and an off at the same offset are left unordered, so they stay as queued. Otherwise played
// notes come before echoes, and louder ones first, which decides what the mono filter sees first.
bool before(const MIDIEchoEngine::Record& a, const MIDIEchoEngine::Record& b) {
    if (a.offset != b.offset)
        return a.offset < b.offset;
    if (a.status != b.status)
        return false;
    if (a.echo != b.echo)
        return !a.echo;
    return a.velocity > b.velocity;
}
} // namespace echo_engine
} // namespace

void MIDIEchoEngine::setTiming(double tempo, double sampleRate, double interval) {
    tempo_ = tempo;
    rate_ = sampleRate > 0.0 ? sampleRate : 44100.0;
    // Echoes closer than a sample would never move a voice on: advance
    // would repeat it in place for ever.
    const double oneSample = tempo_ / (60.0 * rate_);
    // At tempo 120 and 48000 samples a second, one sample is about 0.0000417 quarter notes. The
    // comparison is false for NaN, so a NaN interval becomes one sample too.
    interval_ = interval > oneSample ? interval : oneSample;
}

void MIDIEchoEngine::setMonoMode(bool on) {
    // A switch in either direction drops all voices and ends their sounding echoes at offset 0;
    // setting the same mode again changes nothing.
    if (on != mono_) {
        for (std::size_t k = 0; k < tableSize_; ++k) {
            Voice& v = voices_[table_[k]];
            closeVoice(v, 0);
            v.free = true;
        }
        tableSize_ = 0;
        if (on)
            monoRestart_ = true;
    }
    mono_ = on;
}

// The result is a position in table_, not a voice index, and holds only until the table changes.
std::int32_t MIDIEchoEngine::find(std::int32_t note, float cents) const {
    for (std::size_t k = 0; k < tableSize_; ++k) {
        const Voice& v = voices_[table_[k]];
        // NaN cents find their voice again, as the note monitor keys them.
        if (v.note == note && MIDINoteMonitor::sameCents(v.cents, cents))
            return static_cast<std::int32_t>(k);
    }
    return -1;
}

// Frees the voice and closes the gap, which keeps the table sorted. It queues no note-off; ending
// a sounding echo is left to closeVoice.
void MIDIEchoEngine::removeAt(std::size_t position) {
    voices_[table_[position]].free = true;
    std::copy(table_.begin() + static_cast<std::ptrdiff_t>(position + 1),
              table_.begin() + static_cast<std::ptrdiff_t>(tableSize_),
              table_.begin() + static_cast<std::ptrdiff_t>(position));
    --tableSize_;
}

bool MIDIEchoEngine::push(std::array<Record, kQueue>& queue, std::size_t& size, const Record& r) {
    // The ready queue takes what the pending one held (and the mono cuts),
    // so only the pending one needs to keep room for ends.
    const bool reserved = &queue == &pending_ && r.status != echo_engine::kOff;
    if (size >= (reserved ? kQueue - kEndRoom : kQueue))
        return false;
    queue[size++] = r;
    return true;
}

void MIDIEchoEngine::closeVoice(Voice& v, std::int32_t offset) {
    // Clearing echoSounding below means each echo's end is queued at most once.
    if (!v.echoSounding)
        return;
    Record r;
    r.note = v.note;
    r.velocity = 0.0f;
    r.status = echo_engine::kOff;
    r.offset = offset;
    r.cents = v.cents;
    push(pending_, pendingSize_, r);
    v.echoSounding = false;
}

bool MIDIEchoEngine::noteOn(std::int32_t note, std::int32_t offset, std::uint8_t channel, float velocity,
                            float cents) {
    // kVoices stands for no voice found. The search starts behind the last voice taken, so voices
    // are reused in turn.
    std::size_t slot = kVoices;
    for (std::size_t k = 0; k < kVoices && slot == kVoices; ++k) {
        const std::size_t i = (nextVoice_ + k) % kVoices;
        if (voices_[i].free)
            slot = i;
    }
    // The note is refused before anything is queued. The voice it might replace is not freed yet,
    // so a repeated note needs a free voice as well.
    if (slot == kVoices)
        return false;
    nextVoice_ = (slot + 1) % kVoices;
    // The same note and cents may have only one voice, or find could not tell them apart.
    if (const std::int32_t old = find(note, cents); old >= 0) {
        closeVoice(voices_[table_[static_cast<std::size_t>(old)]], offset);
        removeAt(static_cast<std::size_t>(old));
    }
    Voice& v = voices_[slot];
    v = Voice{};
    v.note = note;
    v.level = velocity;
    v.cents = cents;
    v.held = true;
    v.free = false;
    v.onTime = blockStart_ + static_cast<std::uint64_t>(std::max(offset, 0));

    Record r;
    r.note = note;
    r.velocity = velocity;
    r.status = echo_engine::kOn;
    r.channel = channel;
    r.offset = offset;
    r.cents = cents;  // the played note keeps its deviation
    push(pending_, pendingSize_, r);

    // Finds the place that keeps the table sorted by note, then cents. The table has one entry per
    // voice in use, and a free one was just found, so it holds fewer than kVoices here.
    std::size_t at = 0;
    while (at < tableSize_ &&
           (voices_[table_[at]].note < note ||
            (voices_[table_[at]].note == note && MIDINoteMonitor::centsBefore(voices_[table_[at]].cents, cents))))
        ++at;
    std::copy_backward(table_.begin() + static_cast<std::ptrdiff_t>(at),
                       table_.begin() + static_cast<std::ptrdiff_t>(tableSize_),
                       table_.begin() + static_cast<std::ptrdiff_t>(tableSize_ + 1));
    table_[at] = static_cast<std::uint16_t>(slot);
    ++tableSize_;
    return true;
}

bool MIDIEchoEngine::noteOff(std::int32_t note, std::int32_t offset, std::uint8_t channel, float cents) {
    const std::int32_t position = find(note, cents);
    // In mono mode the release of a note other than the sounding one is not passed on, and its
    // voice goes without echoing.
    if (mono_ && note != monoNote_.note) {
        if (position >= 0)
            removeAt(static_cast<std::size_t>(position));
        return false;
    }
    Record off;
    off.note = note;
    off.status = echo_engine::kOff;
    off.channel = channel;
    off.offset = offset;
    off.cents = cents;
    push(pending_, pendingSize_, off);
    if (position < 0)
        return false;
    Voice& v = voices_[table_[static_cast<std::size_t>(position)]];
    // A voice that is already echoing keeps its pattern; only the first release sets it.
    if (!v.held)
        return false;

    const std::uint64_t now = blockStart_ + static_cast<std::uint64_t>(std::max(offset, 0));
    // The held time in quarter notes: 22050 samples at tempo 120 and rate 44100 are 1. The min
    // keeps the unsigned difference from wrapping.
    const double length = static_cast<double>(now - std::min(now, v.onTime)) * tempo_ / 60.0 / rate_;
    const double d = interval_;
    // Swing delays every other echo by e. With interval 0.5, swing 0.5 and a note held for 0.2, e
    // is 0.125 and the echoes start 0.625, 1.0, 1.625 and 2.0 after the note.
    const double e = swing_ * 0.5 * d;
    double waits[4];
    double first = 0.0;
    if (length <= d) {
        const double rest = d - length;
        if (e <= rest) {
            waits[0] = length, waits[1] = rest - e, waits[2] = length, waits[3] = rest + e;
        } else {
            // The delayed echo would run into the next one, so it is shortened by e and the one
            // after it still starts on time.
            waits[0] = length - e, waits[1] = rest, waits[2] = length, waits[3] = rest + e;
        }
        first = rest + e;
    } else {
        // A note held longer than the interval leaves no gaps: the first echo starts at the
        // release and each next one where the last ends.
        waits[0] = d - e, waits[1] = 0.0, waits[2] = d + e, waits[3] = 0.0;
    }
    for (std::size_t k = 0; k < 4; ++k) {
        Record& r = v.pattern[k];
        r = Record{};
        r.note = echo_engine::kPatternNote;
        r.status = k % 2 == 0 ? echo_engine::kOn : echo_engine::kOff;
        r.velocity = k % 2 == 0 ? v.level : 0.0f;
        r.wait = waits[k];
        r.echo = true;
    }
    v.held = false;
    v.position = 0;
    // The wait counts from the start of the next advance, not from offset.
    v.untilNext = samplesOf(first);
    return true;
}

void MIDIEchoEngine::forceMonoOff(std::int32_t offset) {
    // Note 128 lies above the MIDI range and means that no mono note sounds.
    if (monoNote_.note == 128)
        return;
    Record off = monoNote_;
    off.status = echo_engine::kOff;
    off.velocity = 0.0f;
    // The end never goes before the last ready record: with that one at 40, an offset of 0 becomes
    // 40.
    off.offset = readySize_ > 0 ? std::max(offset, ready_[readySize_ - 1].offset) : offset;
    push(ready_, readySize_, off);
    monoNote_ = Record{};
}

void MIDIEchoEngine::monoNoteTo(const Record& r) {
    Record& m = monoNote_;
    // A change of note ends the old one first, at the same offset. The same note gets no extra
    // end, whether r repeats or stops it.
    if (r.note != m.note) {
        Record off = m;
        off.status = echo_engine::kOff;
        off.velocity = 0.0f;
        off.offset = r.offset;
        push(ready_, readySize_, off);
    }
    push(ready_, readySize_, r);
    m = r;
}

void MIDIEchoEngine::filter(const Record& r) {
    const bool on = r.status == echo_engine::kOn;
    if (!mono_) {
        push(ready_, readySize_, r);
        return;
    }
    Record& m = monoNote_;
    // In the first advance after mono mode comes on, records pass unfiltered, so the ends queued
    // by setMonoMode get out.
    if (monoRestart_) {
        forceMonoOff(r.offset);
        push(ready_, readySize_, r);
        if (on)
            m = r;
        return;
    }
    if (m.note == 128) {
        if (on) {
            push(ready_, readySize_, r);
            m = r;
        }
        return;
    }
    // A played note takes over from whatever sounds, however quiet it is.
    if (!r.echo) {
        monoNoteTo(r);
        if (!on)
            m = Record{};
        return;
    }
    // While a played note sounds, echoes are dropped.
    if (!m.echo)
        return;
    if (!on) {
        if (r.note == m.note) {
            push(ready_, readySize_, r);
            m = Record{};
        }
        return;
    }
    // Only a louder echo takes over: against 0.6, an echo of 0.6 is dropped and one of 0.7 gets
    // through.
    if (r.velocity > m.velocity)
        monoNoteTo(r);
}

void MIDIEchoEngine::sortPending() {
    // Insertion sort: stable, and the relation only orders records it can compare.
    for (std::size_t i = 1; i < pendingSize_; ++i) {
        const Record moving = pending_[i];
        std::size_t j = i;
        while (j > 0 && echo_engine::before(moving, pending_[j - 1]))
            --j;
        std::copy_backward(pending_.begin() + static_cast<std::ptrdiff_t>(j),
                           pending_.begin() + static_cast<std::ptrdiff_t>(i),
                           pending_.begin() + static_cast<std::ptrdiff_t>(i + 1));
        pending_[j] = moving;
    }
}

void MIDIEchoEngine::advance(std::int32_t count, std::int32_t start, std::int32_t blockSize) {
    const double end = static_cast<double>(start + count);
    for (std::size_t k = 0; k < tableSize_; ++k) {
        Voice& v = voices_[table_[k]];
        if (v.held)
            continue;
        double t = static_cast<double>(start) + v.untilNext;
        bool ended = false;
        // An echo within the slack of the end waits for the next run: with end at 64, a time of
        // 63.9999999 is left over and lands on sample 64.
        while (!ended && t + echo_engine::kDueSlack < end) {
            Record r = v.pattern[static_cast<std::size_t>(v.position)];
            const auto offset = static_cast<std::int32_t>(std::floor(t + echo_engine::kDueSlack));
            if (r.status == echo_engine::kOn) {
                // The level falls before every echo, the first included: 0.8 with a decay of 0.3
                // gives echoes at 0.5 and 0.2, and the next ends the voice.
                v.level -= decay_;
                if (v.level < 0.0f) {
                    closeVoice(v, offset);
                    // The voice is only listed here, as removing it now would shift the table
                    // under the loop.
                    if (endedSize_ < kVoices)
                        ended_[endedSize_++] = table_[k];
                    ended = true;
                    break;
                }
            }
            v.position = (v.position + 1) % 4;
            r.note = v.note;
            r.velocity = v.level;
            r.channel = 0;
            r.offset = offset;
            r.cents = v.cents;
            // An echo that found no room has no end to send.
            if (r.status == echo_engine::kOn)
                v.echoSounding = push(pending_, pendingSize_, r);
            else if (std::exchange(v.echoSounding, false))
                push(pending_, pendingSize_, r);
            t += samplesOf(r.wait);
        }
        // What remains is counted from the end of this run, where the next one is expected to
        // start.
        v.untilNext = t - end;
    }
    // filter compares each record with the one sounding before it, so the records must be in time
    // order first.
    sortPending();
    for (std::size_t k = 0; k < pendingSize_; ++k)
        filter(pending_[k]);
    pendingSize_ = 0;
    monoRestart_ = false;
    // Without voices nothing else would end a mono note that still sounds. Voices that ended in
    // this run are still counted, so after the last of them this waits for the next advance.
    if (tableSize_ == 0 && monoNote_.note != 128)
        forceMonoOff(start);
    for (std::size_t k = 0; k < endedSize_; ++k) {
        for (std::size_t p = 0; p < tableSize_; ++p) {
            // The list holds voice indices, because positions move with each removal.
            if (table_[p] == ended_[k]) {
                removeAt(p);
                break;
            }
        }
    }
    endedSize_ = 0;
    (void)blockSize;
}

void MIDIEchoEngine::drain(std::vector<MIDIEvent>& out, std::int32_t latest, std::size_t limit,
                           std::size_t endLimit) {
    for (std::size_t k = 0; k < readySize_; ++k) {
        const Record& r = ready_[k];
        // Both limits count what out already holds. Skipping instead of stopping lets later
        // note-offs in when endLimit is the larger; skipped records are lost, as the queue is
        // emptied below.
        if (out.size() >= (r.status == echo_engine::kOff ? endLimit : limit))
            continue;
        MIDIEvent e;
        e.status = static_cast<std::uint8_t>(r.status | (r.channel & 0x0F));
        e.data1 = static_cast<std::uint8_t>(r.note & 0x7F);
        // A velocity of 0.5 becomes 64.
        e.data2 = r.status == echo_engine::kOff
                      ? 0
                      : static_cast<std::uint8_t>(std::clamp(static_cast<int>(r.velocity * 127.0f + 0.5f), 0, 127));
        e.offset = std::min(r.offset, latest);
        e.cents = r.cents;
        out.push_back(e);
    }
    readySize_ = 0;
}

} // namespace kestro
