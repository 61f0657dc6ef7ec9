#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestro {

struct MIDIEvent;

// The echo of released notes: each note becomes a voice that, once
// released, repeats it on a tempo grid (interval D quarter notes, odd
// repeats late by the swing) with its level falling by the decay at every
// repeat. A mono mode lets one note sound at a time. All storage is fixed:
// kVoices voices, queues of kQueue records; an exhausted pool drops the new
// voice (the caller passes the input on), a full queue drops the record.
// The last kEndRoom places of the pending queue take only note-offs, so a
// note that found room always finds room for its end.
class MIDIEchoEngine {
public:
    static constexpr std::size_t kVoices = 128;
    static constexpr std::size_t kQueue = 1024;
    static constexpr std::size_t kEndRoom = 2 * kVoices;

    struct Record {
        std::int32_t note = 128;
        float velocity = 1.0f;
        std::uint8_t status = 0x90;
        std::uint8_t channel = 0;
        std::int32_t offset = 0;
        double wait = 0.0;
        float cents = 0.0f;
        bool echo = false;
    };

    // Render thread, at the start of a block. An interval (quarter notes)
    // below one sample counts as one sample.
    void setTiming(double tempo, double sampleRate, double interval);
    void setShape(double swing, double decay) { swing_ = swing; decay_ = static_cast<float>(decay); }
    void setMonoMode(bool on);
    bool monoMode() const { return mono_; }

    // Render thread. noteOn answers false when no voice was free (the
    // caller passes the event on); noteOff whether it consumed the event.
    bool noteOn(std::int32_t note, std::int32_t offset, std::uint8_t channel, float velocity, float cents);
    bool noteOff(std::int32_t note, std::int32_t offset, std::uint8_t channel, float cents);
    void advance(std::int32_t count, std::int32_t start, std::int32_t blockSize);
    // Moves the ready records into out, each at the smaller of its offset
    // and latest: note-offs while out holds fewer than endLimit events, the
    // others while it holds fewer than limit.
    void drain(std::vector<MIDIEvent>& out, std::int32_t latest, std::size_t limit, std::size_t endLimit);
    // After each block.
    void endBlock(std::int32_t blockSize) { blockStart_ += static_cast<std::uint64_t>(blockSize); }

    std::size_t voicesInUse() const { return tableSize_; }

private:
    struct Voice {
        std::int32_t note = 0;
        float level = 0.0f;
        float cents = 0.0f;
        double untilNext = 0.0;  // samples from the current position
        std::int32_t position = 0;
        bool held = true;
        bool free = true;
        bool echoSounding = false;
        std::uint64_t onTime = 0;
        std::array<Record, 4> pattern{};
    };

    std::int32_t find(std::int32_t note, float cents) const;  // table position or -1
    void removeAt(std::size_t position);
    void closeVoice(Voice& v, std::int32_t offset);
    // False when the record found no room.
    bool push(std::array<Record, kQueue>& queue, std::size_t& size, const Record& r);
    void sortPending();
    void filter(const Record& r);
    void forceMonoOff(std::int32_t offset);
    // Mono: r sounds instead of the note sounding, which a different note
    // ends first at r's offset.
    void monoNoteTo(const Record& r);
    double samplesOf(double quarterNotes) const { return quarterNotes * rate_ * 60.0 / tempo_; }

    double tempo_ = 120.0;
    double rate_ = 44100.0;
    double interval_ = 0.5;
    double swing_ = 0.0;
    float decay_ = 0.3f;
    bool mono_ = true;
    bool monoRestart_ = false;
    std::uint64_t blockStart_ = 0;

    std::array<Voice, kVoices> voices_{};
    std::size_t nextVoice_ = 0;
    // Table of voices in use, sorted by note, then cents.
    std::array<std::uint16_t, kVoices> table_{};
    std::size_t tableSize_ = 0;
    std::array<Record, kQueue> pending_{};
    std::size_t pendingSize_ = 0;
    std::array<Record, kQueue> ready_{};
    std::size_t readySize_ = 0;
    std::array<std::uint16_t, kVoices> ended_{};
    std::size_t endedSize_ = 0;
    Record monoNote_{};
};

} // namespace kestro
