#pragma once

#include "engine/dsp/ModuleRandom.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

namespace kestro {

// One note of the arpeggiator: a held key, an octave copy of one, or a
// queued output event. note 128 marks a free pool record.
struct ArpNote {
    std::int32_t note = 128;
    float velocity = 1.0f;
    std::int32_t status = 0x90;
    std::int32_t channel = 0;
    std::uint32_t serial = 0;  // bits 0-23 arrival number, 24-31 octave index
    std::int32_t offset = 0;
    bool released = false;
    bool silent = false;  // a queued note-off of a note already ended downstream: not sent

    std::uint32_t octave() const { return serial >> 24; }
};

// The held notes of an arpeggiator and the order it plays them in.
//
// Every held key (and its octave copies) is one record of a fixed pool, kept
// in one list ordered for the mode: by octave, then note (rising or falling)
// or by arrival. A step plays the entry at the step index and moves the
// index the mode's way (wrapping, bouncing with or without repeated ends, or
// at random). Looped play removes a released key's entry at its note-off;
// one-shot play removes every entry after it has played once. Output events
// go into a fixed ring the module drains; the timing (advanceTime,
// nextInterval) counts samples between events in doubles so that truncated
// offsets never drift.
//
// Render thread only: nothing here allocates after construction.
class ArpeggioEngine {
public:
    static constexpr std::size_t kPoolSize = 512;
    static constexpr std::size_t kQueueSize = 1024;
    static constexpr std::uint32_t kNoSerial = 1024;
    static constexpr std::uint32_t kOctaveStep = 1u << 24;

    ArpeggioEngine();

    // --- notes and steps ----------------------------------------------------
    void noteOn(int note, int channel, float velocity);
    void noteOff(int note, int offset, int channel);
    void releaseAll();
    void stepLooped();
    void stepOneShot();
    void triggerStep(int offset);
    // Parameter changes (the module applies them on the render thread).
    void setOctaveRange(int range);
    void sortForMode(int mode);

    // --- timing ---------------------------------------------------------------
    // Advances n samples from block position p, running the steps that fall
    // inside.
    void advanceTime(double n, double p);
    // Samples from the event just queued to the next one.
    double nextInterval();
    // A new tempo, keeping the next event's place in musical time.
    void setTempo(double bpm);

    // --- output ----------------------------------------------------------------
    bool popEvent(ArpNote& out);
    std::size_t queuedCount() const { return queueCount_; }

    // --- notes open downstream ---------------------------------------------------
    // By channel and note number, as the output's room keeps them.
    using Keys = std::bitset<16 * 128>;
    // The notes here that open no longer holds were ended downstream (a
    // mute or bypass): their ends are not sent again, and the one held
    // note that would sound for good starts again at the next block, the
    // sustained last note (also one in its gate) at restartEnded.
    void forgetEnded(const Keys& open);
    // The sustained last note a mute or bypass ended, in its gate or after
    // it, starts again at offset while its key is held; the module calls
    // it once the block's events at offset 0 are read, so a key let go or
    // a chord pressed meanwhile starts nothing.
    void restartEnded(int offset);

    // --- state read and set by the module ----------------------------------------
    std::size_t heldCount() const { return list_.size(); }
    const ArpNote& held(std::size_t i) const { return *list_[i]; }
    int mode() const { return mode_; }
    void setMode(int mode) { mode_ = mode; }
    int playMode() const { return playMode_; }
    void setPlayMode(int playMode);
    int octaveRange() const { return octaveRange_; }
    void setOneNoteRepeat(bool on) { oneNoteRepeat_ = on; }
    void setVelocityOverride(float v) { velocityOverride_ = v; }
    void setVelocityMode(int m) { velocityMode_ = m; }
    void seedRandom(std::uint64_t seed) { random_.seed(seed); }

    // Timing fields (the module's parameters and context write them).
    double tempo = 120.0;
    double sampleRate = 44100.0;
    std::uint32_t blockSize = 512;
    double stepDuration = 0.25;
    double gateRatio = 0.1;
    double gateRatioParameter = 0.1;
    bool proportionalDivision = false;
    double swing = 0.0;
    bool swingPhase = true;
    bool countdownArmed = false;
    bool oneShotRunning = false;
    double countdown = 0.0;
    double remaining = 0.0;
    double position = 0.0;
    double offTime = 0.0;
    std::int32_t eventState = 0;
    bool notReady = true;

private:
    ArpNote* takeRecord();
    void freeRecord(ArpNote* record);
    std::size_t freeCount() const { return freeCount_; }
    void queue(const ArpNote& record);
    void queueStepEvent(ArpNote event);
    void place(ArpNote* record, bool newChord);
    void insertSorted(ArpNote* entry, bool ascending);
    void insertByArrival(ArpNote* entry);
    void insertAt(std::size_t index, ArpNote* entry);
    void removeBySerial(std::uint32_t serial);
    void removeAt(std::size_t index);
    int findSerial(std::uint32_t serial) const;
    bool nextStep(ArpNote& out);
    bool noteOffOfSounding(ArpNote& event, bool oneShot);
    void addOctaveCopies(int k);
    void removeOctaveCopies(int k);
    void takeSerial(ArpNote& record);
    void runSteps(double n, double p, bool looped);
    bool stepDue(double n, bool looped) const;
    void restartCountdown() { countdown = sampleRate * 0.03125; }
    bool sustaining() const;
    // The sounding note is the pass's last and sustains once its gate ends.
    bool sustainsAfterItsGate() const;
    bool firstPass() const;
    void queueStartAgain(ArpNote on, int offset);
    bool sortsAscending() const { return mode_ == 0 || mode_ == 2 || mode_ == 3; }
    bool sortsDescending() const { return mode_ == 1 || mode_ == 4 || mode_ == 5; }

    std::array<ArpNote, kPoolSize> pool_{};
    std::size_t nextRecord_ = 0;
    std::size_t freeCount_ = kPoolSize;
    std::vector<ArpNote*> list_;
    std::array<ArpNote*, kPoolSize> scratch_{};
    std::array<ArpNote, kQueueSize> queue_{};
    std::size_t queueCount_ = 0;
    std::size_t queueRead_ = 0;
    std::size_t queueWrite_ = 0;
    ArpNote sustained_{};
    bool sustainedEnded_ = false;  // the sustained last note was ended downstream: not sounding
    std::int32_t stepIndex_ = -1;
    std::int32_t lastPlayed_ = 128;
    std::uint32_t soundingSerial_ = kNoSerial;
    bool soundingEnded_ = false;  // ended downstream: its note-off goes out silent
    int mode_ = 0;
    int playMode_ = 0;
    int octaveRange_ = 0;
    bool oneNoteRepeat_ = true;
    float velocityOverride_ = 0.0f;
    int velocityMode_ = 0;
    std::uint32_t arrivalCounter_ = 0;
    bool rising_ = true;
    bool singleNote_ = false;
    bool sustainArmed_ = true;
    std::int32_t playedCount_ = 0;
    ModuleRandom random_;
};

} // namespace kestro
