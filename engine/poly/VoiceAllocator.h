#pragma once

#include "engine/core/RelaxedAtomic.h"
#include "engine/core/Sample.h"
#include "engine/module/MIDIEvent.h"
#include "engine/module/MIDINoteRoom.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kestro {

enum VoiceState : std::int32_t {
    VoiceIdle = 0,      // on the free list, no note
    VoiceHeld = 1,      // key down; never freed by silence
    VoiceReleased = 2,  // key up, sound decaying; freed once its activity is zero
};

// What happens when a new note finds no free voice but the last one.
enum NoteProtection : std::int32_t {
    ProtectNone = 0,     // every held voice may be stolen
    ProtectAll = 1,      // nothing is stolen: the new note is dropped
    ProtectLowest = 2,   // the held voice with the lowest frequency is kept
    ProtectHighest = 3,  // the held voice with the highest frequency is kept
};

// Which held voice is stolen.
enum StealingPriority : std::int32_t {
    StealArbitrary = 0,  // the first in voice order
    StealQuietest = 1,   // the lowest note-on velocity
    StealClosest = 2,    // the frequency nearest to the new note's
    StealOldest = 3,     // started earliest
    StealNewest = 4,     // started last
};

// One voice of the table.
struct VoiceRecord {
    std::int32_t note = -1;    // 0..127, -1 when none
    float detune = 0.0f;       // cents of the note-on that started the voice
    float frequency = 0.0f;    // Hz
    std::uint8_t velocity = 0;
    std::uint8_t channel = 0;  // 0..15, of the note-on that started the voice
    // The voice's MIDI feed for the block: one vector per MIDI input of the
    // voice group; only the first is ever filled.
    std::unique_ptr<std::vector<MIDIEvent>[]> events;
    MIDINoteRoom room;  // the first feed vector's, kept while the voice runs
    std::int32_t state = VoiceIdle;
    // Released while the sustain pedal was down: the pedal still holds it.
    bool sustained = false;
    std::uint64_t startTime = 0;  // sample time of the note-on
    std::int32_t index = 0;       // written when gathered as a steal candidate
    float distance = 0.0f;        // written when gathered under StealClosest
    // The voice's group still holds what it played before the table was
    // made again (staleNote, -1 when not known): ended ahead of its next note.
    bool endPending = false;
    std::int32_t staleNote = -1;
    float staleDetune = 0.0f;
    std::uint8_t staleChannel = 0;
};

// Switches the sink modules of one voice on (a note starts it) and off (it
// fell idle). Render thread.
class VoiceSinkSwitch {
public:
    virtual ~VoiceSinkSwitch() = default;
    virtual void wakeVoice(std::size_t voice) = 0;
    virtual void sleepVoice(std::size_t voice) = 0;
};

// Hz of an equal-tempered MIDI note 0..127, single precision.
float noteFrequency(std::int32_t note);

// The note-handling core of the polyphonic container: the voice table, the
// stack of free voices and the routing of one block's MIDI events to the
// voices. A note-on takes a free voice (the back of the free stack), the
// voice already playing that note, or steals a held voice (held by its key
// or by the sustain pedal) when only one free voice is left; a note-off
// releases the voice that plays the note; other channel messages go to
// every sounding voice (the sustain pedal, while down, also reaches a voice
// a note starts later). A released voice goes back to the free stack when
// its activity signal ends a block at zero.
//
// build and release on the GUI thread while the render thread is kept out;
// everything else on the render thread, allocation-free once the event
// lists have grown to the block's event count (room for 32 to start with).
// The settings may be written from the GUI thread at any time; a block sees
// the old or the new value.
class VoiceAllocator {
public:
    static constexpr std::size_t kInitialEventRoom = 32;

    VoiceAllocator() = default;
    VoiceAllocator(const VoiceAllocator&) = delete;
    VoiceAllocator& operator=(const VoiceAllocator&) = delete;

    // GUI thread. voiceCount idle voices, pushed 0, 1, ... onto the free
    // stack; every voice gets eventPorts (at least one) event vectors.
    void build(std::size_t voiceCount, std::size_t eventPorts);
    // GUI thread, like build; voices below kept are the same groups as
    // before, and those of them that sounded get their notes ended ahead of
    // their next note.
    void rebuild(std::size_t voiceCount, std::size_t eventPorts, std::size_t kept);
    // GUI thread. No table afterwards.
    void release();
    // GUI thread while the render thread is kept out, allocation-free. Every
    // voice idle with its sinks asleep, the free stack as build left it and
    // the sustain pedal up: the voices were stopped and hold nothing.
    void endAllVoices();
    bool built() const { return !table_.empty(); }

    void setSinkSwitch(VoiceSinkSwitch* sinks) { sinks_ = sinks; }

    // --- settings -----------------------------------------------------------------
    std::int32_t noteProtection() const { return noteProtection_; }
    void setNoteProtection(std::int32_t value) { noteProtection_ = value; }
    std::int32_t stealingPriority() const { return stealingPriority_; }
    void setStealingPriority(std::int32_t value) { stealingPriority_ = value; }
    bool retrigger() const { return retrigger_ != 0; }
    void setRetrigger(bool on) { retrigger_ = on ? 1 : 0; }
    // Polyphony 1 with retrigger: every note goes to voice 0, voice 1 only
    // runs to end a note it held when retrigger was switched on.
    bool monoRetrigger() const { return table_.size() == 2 && retrigger_; }

    // --- render thread ---------------------------------------------------------------
    // Empties every voice's event lists and takes the retrigger setting for
    // the block. When it changed mono-retrigger mode, the voice that no
    // longer receives the notes (voice 1 going mono, voice 0 leaving it) is
    // sent All Notes Off and released: the note-offs of what it holds would
    // go elsewhere.
    void beginBlock();
    // Routes one event of the block that starts at blockStart.
    void routeEvent(const MIDIEvent& event, std::uint64_t blockStart);
    // Routes the block's events in order. A replay ahead of a note takes
    // only the room of a voice's feed that the events still to come leave,
    // so a flood of notes cannot crowd out a later pedal lift or All Notes
    // Off that the input let through.
    void routeEvents(const std::vector<MIDIEvent>& events, std::uint64_t blockStart);
    // After blocks whose events were never routed (the container muted or
    // bypassed): each note a voice was given that open, the notes the
    // input let through, no longer holds is routed its note-off at offset 0.
    void endNotesNotIn(const MIDINoteRoom::Keys& open, std::uint64_t blockStart);
    // Whether the voice runs in this block (not idle; in mono-retrigger
    // mode voice 1 only while it ends a note from before).
    bool runs(std::size_t voice) const;
    // The freeing rule for a voice that ran: a released voice whose activity
    // ended the block at exactly zero becomes idle (voice 0 of mono-retrigger
    // mode only once no key it was given is down).
    void applyActivity(std::size_t voice, Sample lastActivity);

    // --- state (tests, the container) --------------------------------------------------
    std::size_t voiceCount() const { return table_.size(); }
    const VoiceRecord& voice(std::size_t i) const { return table_[i]; }
    std::vector<MIDIEvent>* events(std::size_t i) { return table_[i].events.get(); }
    const std::vector<std::int32_t>& freeVoices() const { return freeVoices_; }

private:
    void deliver(std::size_t voice, const MIDIEvent& event);
    void deliverToSounding(const MIDIEvent& event);
    void replayAndDeliver(std::size_t voice, const MIDIEvent& noteOn);
    bool replaysFit(std::size_t voice, std::size_t replays) const;
    void startVoice(std::size_t voice, const MIDIEvent& noteOn, std::int32_t note, float detune,
                    std::uint8_t velocity, float frequency, std::uint64_t blockStart);
    void routeNote(const MIDIEvent& event, std::uint64_t blockStart);
    void endForModeChange(std::size_t voice);
    void endStale(std::size_t voice, std::int32_t offset);
    void steal(const MIDIEvent& noteOn, std::int32_t note, float detune, std::uint8_t velocity,
               std::uint64_t blockStart);
    VoiceRecord* chooseVictim();
    void liftPedal();
    void pushFree(std::int32_t voice);
    void wake(std::size_t voice);
    void sleep(std::size_t voice);

    std::vector<VoiceRecord> table_;
    std::size_t eventPorts_ = 1;
    std::vector<std::int32_t> freeVoices_;
    std::vector<VoiceRecord*> stealCandidates_;
    RelaxedAtomic<std::int32_t> noteProtection_{ProtectLowest};
    RelaxedAtomic<std::int32_t> stealingPriority_{StealQuietest};
    RelaxedAtomic<std::uint8_t> retrigger_{0};
    MIDIEvent lastPitchBend_;
    bool hasPitchBend_ = false;
    MIDIEvent lastProgramChange_;
    bool hasProgramChange_ = false;
    MIDIEvent lastSustain_;
    bool sustainDown_ = false;
    VoiceSinkSwitch* sinks_ = nullptr;
    bool blockMono_ = false;  // monoRetrigger() as the block began
    // Events of the block routeEvents has still to route after this one.
    std::size_t eventsLeft_ = 0;
};

} // namespace kestro
