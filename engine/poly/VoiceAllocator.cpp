// Voice allocation. Every event of the block is routed on its own, in
// order. Notes are matched by number and deviation; a new note takes the
// voice at the back of the free stack while two or more are free, and with
// only one left it steals a held voice chosen by the protection and
// priority settings: the victim gets a note-off (and the pedal lifted, when
// it is down) and goes on through its release on its own group while the
// new note starts on the last free voice. A voice whose key went up while
// the pedal was down counts as held until the pedal lifts: it sounds on, so
// it may be stolen (it gets only the pedal lifted), or a pedalled run of
// more notes than voices would find none free. The last pitch bend and
// program change, and the sustain pedal while it is down, are replayed
// ahead of every note that (re)starts a voice, so a fresh voice plays in
// tune and is held by a pedal pressed before its note.

#include "engine/poly/VoiceAllocator.h"

#include "engine/module/MIDINoteMonitor.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kestro {

namespace {

constexpr std::uint8_t kNoteOff = 0x80;
constexpr std::uint8_t kNoteOn = 0x90;
constexpr std::uint8_t kPolyPressure = 0xA0;
constexpr std::uint8_t kControlChange = 0xB0;
constexpr std::uint8_t kProgramChange = 0xC0;
constexpr std::uint8_t kChannelPressure = 0xD0;
constexpr std::uint8_t kPitchBend = 0xE0;
constexpr std::uint8_t kSustain = 64;
constexpr std::uint8_t kAllSoundOff = 120;
constexpr std::uint8_t kResetAllControllers = 121;
constexpr std::uint8_t kAllNotesOff = 123;

std::array<float, 128> makeNoteTable() {
    std::array<float, 128> table{};
    for (std::size_t n = 0; n < table.size(); ++n)
        table[n] = static_cast<float>(8.175798915643709 * std::pow(2.0, static_cast<double>(n) / 12.0));
    return table;
}

const std::array<float, 128> kNoteTable = makeNoteTable();

float frequencyOf(std::int32_t note, float detune) {
    return std::pow(2.0f, detune * 0.00083333335f) * noteFrequency(note);
}

} // namespace

float noteFrequency(std::int32_t note) { return kNoteTable[static_cast<std::size_t>(note & 0x7F)]; }

// --- table (GUI thread) ---------------------------------------------------------------------------

void VoiceAllocator::build(std::size_t voiceCount, std::size_t eventPorts) {
    release();
    eventPorts_ = std::max<std::size_t>(eventPorts, 1);
    table_.resize(voiceCount);
    for (VoiceRecord& record : table_) {
        record.events = std::make_unique<std::vector<MIDIEvent>[]>(eventPorts_);
        // The first takes as much as a MIDI port does; the others stay empty.
        record.events[0].reserve(MIDINoteRoom::kPortRoom);
        for (std::size_t k = 1; k < eventPorts_; ++k)
            record.events[k].reserve(kInitialEventRoom);
    }
    freeVoices_.reserve(voiceCount);
    stealCandidates_.reserve(voiceCount);
    for (std::size_t i = 0; i < voiceCount; ++i)
        freeVoices_.push_back(static_cast<std::int32_t>(i));
    blockMono_ = monoRetrigger();
}

void VoiceAllocator::rebuild(std::size_t voiceCount, std::size_t eventPorts, std::size_t kept) {
    std::vector<VoiceRecord> old;
    old.swap(table_);
    build(voiceCount, eventPorts);
    for (std::size_t v = 0; v < std::min({kept, old.size(), table_.size()}); ++v) {
        const VoiceRecord& was = old[v];
        if (was.state == VoiceIdle && !was.endPending)
            continue;
        // An idle voice still owing an end from an earlier change keeps it.
        const bool sounded = was.state != VoiceIdle;
        VoiceRecord& record = table_[v];
        record.endPending = true;
        record.staleNote = sounded ? was.note : was.staleNote;
        record.staleDetune = sounded ? was.detune : was.staleDetune;
        record.staleChannel = sounded ? was.channel : was.staleChannel;
    }
}

void VoiceAllocator::release() {
    table_.clear();
    freeVoices_.clear();
    stealCandidates_.clear();
}

void VoiceAllocator::endAllVoices() {
    freeVoices_.clear();
    for (std::size_t v = 0; v < table_.size(); ++v) {
        VoiceRecord& record = table_[v];
        if (record.state != VoiceIdle)
            sleep(v);
        record.state = VoiceIdle;
        record.sustained = false;
        record.note = -1;
        record.endPending = false;
        for (std::size_t k = 0; k < eventPorts_; ++k)
            record.events[k].clear();
        record.room.clear();
        freeVoices_.push_back(static_cast<std::int32_t>(v));
    }
    // A pedal lifted while stopped is never heard.
    sustainDown_ = false;
}

// --- render thread ------------------------------------------------------------------------------

void VoiceAllocator::beginBlock() {
    for (VoiceRecord& record : table_)
        for (std::size_t k = 0; k < eventPorts_; ++k)
            record.events[k].clear();
    const bool mono = monoRetrigger();
    if (mono != blockMono_ && table_.size() == 2)
        endForModeChange(mono ? 1 : 0);
    blockMono_ = mono;
}

void VoiceAllocator::endForModeChange(std::size_t voice) {
    VoiceRecord& record = table_[voice];
    if (record.state == VoiceIdle)
        return;
    MIDIEvent allOff;
    allOff.status = static_cast<std::uint8_t>(kControlChange | record.channel);
    allOff.data1 = kAllNotesOff;
    deliver(voice, allOff);
    record.room.clear();
    record.state = VoiceReleased;
    record.sustained = false;
}

bool VoiceAllocator::runs(std::size_t voice) const {
    if (voice >= table_.size())
        return false;
    if (voice == 1 && blockMono_ && table_[1].state != VoiceReleased)
        return false;
    return table_[voice].state != VoiceIdle;
}

void VoiceAllocator::applyActivity(std::size_t voice, Sample lastActivity) {
    if (voice >= table_.size())
        return;
    VoiceRecord& record = table_[voice];
    if (record.state != VoiceReleased || lastActivity != Sample(0))
        return;
    // Voice 0 of mono-retrigger mode is released by every note, yet a key
    // it was given is still down: freed, it would not run for the note-off
    // and the note would stay on inside it, as a held voice's would.
    if (blockMono_ && voice == 0 && record.room.openNotes() > 0)
        return;
    pushFree(static_cast<std::int32_t>(voice));
    sleep(voice);
    record.state = VoiceIdle;
    record.sustained = false;
    record.note = -1;
    // Its inside sleeps: no note it was sent sounds any more.
    record.room.clear();
}

void VoiceAllocator::deliver(std::size_t voice, const MIDIEvent& event) {
    VoiceRecord& record = table_[voice];
    record.room.add(record.events[0], event);
}

void VoiceAllocator::deliverToSounding(const MIDIEvent& event) {
    for (std::size_t v = 0; v < table_.size(); ++v)
        if (table_[v].state != VoiceIdle)
            deliver(v, event);
}

void VoiceAllocator::routeEvent(const MIDIEvent& event, std::uint64_t blockStart) {
    if (table_.empty() || event.status < 0x80)
        return;
    switch (event.status & 0xF0) {
    case kControlChange:
        if (event.data1 == kAllSoundOff || event.data1 == kAllNotesOff) {
            for (std::size_t v = 0; v < table_.size(); ++v) {
                VoiceRecord& record = table_[v];
                // All Notes Off leaves what the pedal holds sounding.
                if (event.data1 == kAllSoundOff)
                    record.sustained = false;
                else if (record.state == VoiceHeld)
                    record.sustained = sustainDown_;
                record.state = VoiceReleased;
                deliver(v, event);
                // No key the voice was given is down any more.
                record.room.clear();
            }
        } else {
            if (event.data1 == kSustain) {
                lastSustain_ = event;
                sustainDown_ = event.data2 >= 64;
                if (!sustainDown_)
                    liftPedal();
            } else if (event.data1 == kResetAllControllers) {
                // The sounding voices centre their wheel and lift the pedal.
                sustainDown_ = false;
                hasPitchBend_ = false;
                liftPedal();
            }
            deliverToSounding(event);
        }
        break;
    case kProgramChange:
        lastProgramChange_ = event;
        hasProgramChange_ = true;
        deliverToSounding(event);
        break;
    case kChannelPressure:
        deliverToSounding(event);
        break;
    case kPitchBend:
        lastPitchBend_ = event;
        hasPitchBend_ = true;
        deliverToSounding(event);
        break;
    case kPolyPressure: {
        if (blockMono_) {
            // Voice 0 plays every key; the table keeps no note for it.
            if (table_[0].state != VoiceIdle)
                deliver(0, event);
            break;
        }
        const std::int32_t note = event.data1 & 0x7F;
        for (std::size_t v = 0; v < table_.size(); ++v)
            if (table_[v].state != VoiceIdle && table_[v].note == note)
                deliver(v, event);
        break;
    }
    case kNoteOff:
    case kNoteOn:
        routeNote(event, blockStart);
        break;
    default:
        // System messages go nowhere.
        break;
    }
}

void VoiceAllocator::endNotesNotIn(const MIDINoteRoom::Keys& open, std::uint64_t blockStart) {
    for (std::size_t v = 0; v < table_.size(); ++v) {
        const VoiceRecord& record = table_[v];
        if (record.state == VoiceIdle || record.room.openNotes() == 0)
            continue;
        const MIDINoteRoom::Keys gone = record.room.openKeys() & ~open;
        for (std::size_t key = 0, left = gone.count(); left > 0; ++key) {
            if (!gone.test(key))
                continue;
            --left;
            const auto note = static_cast<std::int32_t>(key % 128);
            MIDIEvent off = makeMIDIEvent(static_cast<std::uint8_t>(kNoteOff | key / 128),
                                          static_cast<std::uint8_t>(note), 0, 0);
            // The voice is found by its note and cents.
            if (note == record.note)
                off.cents = record.detune;
            routeEvent(off, blockStart);
        }
    }
}

void VoiceAllocator::endStale(std::size_t voice, std::int32_t offset) {
    VoiceRecord& record = table_[voice];
    if (!record.endPending)
        return;
    record.endPending = false;
    MIDIEvent allOff;
    allOff.status = static_cast<std::uint8_t>(kControlChange | record.staleChannel);
    allOff.data1 = kAllNotesOff;
    allOff.offset = offset;
    deliver(voice, allOff);
    if (record.staleNote >= 0) {
        // Not every group ends a note on All Notes Off.
        MIDIEvent off = allOff;
        off.status = static_cast<std::uint8_t>(kNoteOff | record.staleChannel);
        off.data1 = static_cast<std::uint8_t>(record.staleNote);
        off.cents = record.staleDetune;
        deliver(voice, off);
    }
}

void VoiceAllocator::routeEvents(const std::vector<MIDIEvent>& events, std::uint64_t blockStart) {
    for (std::size_t i = 0; i < events.size(); ++i) {
        eventsLeft_ = events.size() - 1 - i;
        routeEvent(events[i], blockStart);
    }
    eventsLeft_ = 0;
}

bool VoiceAllocator::replaysFit(std::size_t voice, std::size_t replays) const {
    // Each event still to come may bring the voice one event, two more
    // places go to the ends a voice may owe (stolen, or kept through a
    // change), two to the note-on itself and its note-off.
    const VoiceRecord& record = table_[voice];
    const std::size_t used = record.events[0].size() + record.room.openNotes();
    return used + replays + 2 + 2 + eventsLeft_ <= MIDINoteRoom::kPortRoom;
}

void VoiceAllocator::replayAndDeliver(std::size_t voice, const MIDIEvent& noteOn) {
    const std::size_t replays = (hasPitchBend_ ? 1 : 0) + (hasProgramChange_ ? 1 : 0) + (sustainDown_ ? 1 : 0);
    // A replay repeats what the voice could do without; the input's own
    // events could not be given back once crowded out.
    if (replays > 0 && !replaysFit(voice, replays)) {
        deliver(voice, noteOn);
        return;
    }
    if (hasPitchBend_) {
        MIDIEvent bend = lastPitchBend_;
        bend.offset = noteOn.offset;
        deliver(voice, bend);
    }
    if (hasProgramChange_) {
        MIDIEvent program = lastProgramChange_;
        program.offset = noteOn.offset;
        deliver(voice, program);
    }
    if (sustainDown_) {
        MIDIEvent sustain = lastSustain_;
        sustain.offset = noteOn.offset;
        deliver(voice, sustain);
    }
    deliver(voice, noteOn);
}

void VoiceAllocator::startVoice(std::size_t voice, const MIDIEvent& noteOn, std::int32_t note, float detune,
                                std::uint8_t velocity, float frequency, std::uint64_t blockStart) {
    VoiceRecord& record = table_[voice];
    record.state = VoiceHeld;
    record.sustained = false;
    wake(voice);
    record.startTime = blockStart + static_cast<std::uint64_t>(static_cast<std::int64_t>(noteOn.offset));
    record.velocity = velocity;
    record.channel = static_cast<std::uint8_t>(noteOn.status & 0x0F);
    record.note = note;
    record.detune = detune;
    record.frequency = frequency;
    endStale(voice, noteOn.offset);
    replayAndDeliver(voice, noteOn);
}

void VoiceAllocator::routeNote(const MIDIEvent& event, std::uint64_t blockStart) {
    const std::int32_t note = event.data1 & 0x7F;
    const std::uint8_t velocity = (event.status & 0xF0) == kNoteOff ? 0 : (event.data2 & 0x7F);
    const float detune = event.cents;

    if (blockMono_) {
        if (velocity > 0) {
            // Restarted by every note: its sinks wake as for any start.
            wake(0);
            table_[0].channel = static_cast<std::uint8_t>(event.status & 0x0F);
            endStale(0, event.offset);
            replayAndDeliver(0, event);
            table_[0].state = VoiceReleased;
        } else {
            deliver(0, event);
        }
        return;
    }

    std::size_t playing = table_.size();
    for (std::size_t v = 0; v < table_.size(); ++v) {
        // Deviations compare as the note monitor's: a note whose cents are
        // NaN is found again at its note-off instead of sounding for good.
        if (table_[v].note == note && MIDINoteMonitor::sameCents(table_[v].detune, detune)) {
            playing = v;
            break;
        }
    }

    if (velocity == 0) {
        if (playing == table_.size() || table_[playing].state == VoiceIdle)
            return;
        // A voice already released (stolen, or ended by a controller) is
        // not taken up by the pedal again.
        if (table_[playing].state == VoiceHeld)
            table_[playing].sustained = sustainDown_;
        table_[playing].state = VoiceReleased;
        deliver(playing, event);
        return;
    }

    if (playing != table_.size()) {
        // The same note again, held or still releasing: the voice restarts
        // with its original velocity and tuning.
        VoiceRecord& record = table_[playing];
        record.state = VoiceHeld;
        record.sustained = false;
        wake(playing);
        record.startTime = blockStart + static_cast<std::uint64_t>(static_cast<std::int64_t>(event.offset));
        replayAndDeliver(playing, event);
        return;
    }

    const std::size_t free = freeVoices_.size();
    if (free >= 2) {
        const std::int32_t v = freeVoices_.back();
        freeVoices_.pop_back();
        startVoice(static_cast<std::size_t>(v), event, note, detune, velocity, frequencyOf(note, detune), blockStart);
    } else if (free == 1) {
        steal(event, note, detune, velocity, blockStart);
    }
}

VoiceRecord* VoiceAllocator::chooseVictim() {
    if (stealCandidates_.empty())
        return nullptr;
    if (stealCandidates_.size() == 1)
        return stealCandidates_.front();
    VoiceRecord* best = stealCandidates_.front();
    switch (static_cast<std::int32_t>(stealingPriority_)) {
    case StealArbitrary:
        return best;
    case StealQuietest:
        for (VoiceRecord* r : stealCandidates_)
            if (r->velocity < best->velocity)
                best = r;
        return best;
    case StealClosest:
        for (VoiceRecord* r : stealCandidates_)
            if (r->distance < best->distance)
                best = r;
        return best;
    case StealOldest:
        for (VoiceRecord* r : stealCandidates_)
            if (r->startTime < best->startTime)
                best = r;
        return best;
    case StealNewest:
        for (VoiceRecord* r : stealCandidates_)
            if (r->startTime > best->startTime)
                best = r;
        return best;
    default:
        return nullptr;
    }
}

void VoiceAllocator::steal(const MIDIEvent& noteOn, std::int32_t note, float detune, std::uint8_t velocity,
                           std::uint64_t blockStart) {
    const std::int32_t protection = noteProtection_;
    if (protection == ProtectAll)
        return;
    const float f = frequencyOf(note, detune);
    const bool closest = stealingPriority_ == StealClosest;
    stealCandidates_.clear();
    for (std::size_t v = 0; v < table_.size(); ++v) {
        VoiceRecord& record = table_[v];
        const bool held = record.state == VoiceHeld || (record.state == VoiceReleased && record.sustained);
        if (record.note == -1 || !held)
            continue;
        record.index = static_cast<std::int32_t>(v);
        if (closest)
            record.distance = std::fabs(record.frequency - f);
        stealCandidates_.push_back(&record);
    }
    if ((protection == ProtectLowest || protection == ProtectHighest) && !stealCandidates_.empty()) {
        auto kept = stealCandidates_.begin();
        for (auto it = stealCandidates_.begin(); it != stealCandidates_.end(); ++it) {
            const bool better = protection == ProtectLowest ? (*it)->frequency < (*kept)->frequency
                                                            : (*it)->frequency > (*kept)->frequency;
            if (better)
                kept = it;
        }
        stealCandidates_.erase(kept);
    }
    VoiceRecord* victim = chooseVictim();
    if (!victim)
        return;

    const std::int32_t v = freeVoices_.back();
    freeVoices_.pop_back();

    // On the victim's own channel: a voice that listens to one channel
    // would not hear it on the new note's and sound on. One the pedal holds
    // had its note-off already.
    if (victim->state == VoiceHeld) {
        MIDIEvent off = noteOn;
        off.status = static_cast<std::uint8_t>(kNoteOff | victim->channel);
        off.data1 = static_cast<std::uint8_t>(victim->note);
        off.cents = victim->detune;
        victim->state = VoiceReleased;
        deliver(static_cast<std::size_t>(victim->index), off);
    }
    victim->sustained = false;
    if (sustainDown_) {
        // Held by the pedal the victim would never get free again, and
        // with it every further note would be dropped until the pedal lifts.
        MIDIEvent up = lastSustain_;
        up.data2 = 0;
        up.offset = noteOn.offset;
        deliver(static_cast<std::size_t>(victim->index), up);
    }

    startVoice(static_cast<std::size_t>(v), noteOn, note, detune, velocity, f, blockStart);
}

void VoiceAllocator::liftPedal() {
    for (VoiceRecord& record : table_)
        record.sustained = false;
}

void VoiceAllocator::pushFree(std::int32_t voice) {
    if (std::find(freeVoices_.begin(), freeVoices_.end(), voice) == freeVoices_.end())
        freeVoices_.push_back(voice);
}

void VoiceAllocator::wake(std::size_t voice) {
    if (sinks_)
        sinks_->wakeVoice(voice);
}

void VoiceAllocator::sleep(std::size_t voice) {
    if (sinks_)
        sinks_->sleepVoice(voice);
}

} // namespace kestro
