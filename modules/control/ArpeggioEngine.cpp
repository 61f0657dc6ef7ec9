/*
 * Turns held keys into a timed stream of note-on and note-off events. noteOn puts a key and its
 * octave copies into list_; a step, run by advanceTime or triggerStep, starts the next entry or
 * ends the sounding one and queues the event for popEvent. eventState tells nextInterval what came
 * last: 2 after a note-on, 1 after a note-off or on a new chord, 0 with nothing to play. The
 * sounding note is remembered by serial, not by index, since entries move while it sounds. Code
 * that edits list_ has to keep stepIndex_, soundingSerial_ and the pool's free count in step with
 * it.
 */
#include "modules/control/ArpeggioEngine.h"

#include <algorithm>
#include <cmath>

namespace kestro {

namespace {
namespace arp {

constexpr std::uint32_t kSerialLimit = 1u << 24;
constexpr double kRandomScale = 4.656612875245797e-10;

// Whole samples for an event's offset: 12.9 gives 12. Negative input and NaN give 0 (the negated
// test catches NaN), and large values saturate, as casting a double beyond int's range is
// undefined.
int floorOffset(double x) {
    if (!(x > 0.0))
        return 0;
    if (x >= 2147483647.0)
        return 2147483647;
    return static_cast<int>(std::floor(x));
}

} // namespace arp
} // namespace

// list_ holds pool records, each at most once, so this capacity is never outgrown and no insert
// reallocates on the render thread.
ArpeggioEngine::ArpeggioEngine() { list_.reserve(kPoolSize); }

// ---------------------------------------------------------------- records

ArpNote* ArpeggioEngine::takeRecord() {
    for (std::size_t tries = 0; tries < kPoolSize; ++tries) {
        ArpNote& r = pool_[nextRecord_];
        nextRecord_ = (nextRecord_ + 1) % kPoolSize;
        if (r.note == 128) {
            --freeCount_;
            r.note = 0;  // taken; the caller fills it
            return &r;
        }
    }
    return nullptr;
}

void ArpeggioEngine::freeRecord(ArpNote* record) {
    if (!record || record->note == 128)
        return;
    *record = ArpNote{};
    ++freeCount_;
}

void ArpeggioEngine::queue(const ArpNote& record) {
    // A note-on is taken only with room left for its note-off: a ring that
    // kept the one and dropped the other would leave the note sounding.
    const std::size_t room = record.status == 0x90 ? 2 : 1;
    // With 1023 queued a note-on would need 1025 places and is dropped, while a note-off still
    // gets the last one.
    if (queueCount_ + room > kQueueSize)
        return;  // dropped, as the ring is full
    queue_[queueWrite_] = record;
    queueWrite_ = (queueWrite_ + 1) % kQueueSize;
    ++queueCount_;
}

bool ArpeggioEngine::popEvent(ArpNote& out) {
    if (queueCount_ == 0)
        return false;
    out = queue_[queueRead_];
    queueRead_ = (queueRead_ + 1) % kQueueSize;
    --queueCount_;
    return true;
}

void ArpeggioEngine::queueStepEvent(ArpNote event) {
    if (velocityOverride_ > 0.0f)
        event.velocity = velocityOverride_;
    // In runSteps the first step of a span still has its wait in remaining, with position at the
    // span's start; later steps have remaining at 0 and position at their own time. The sum is
    // right for both.
    event.offset = arp::floorOffset(remaining + position);
    queue(event);
}

void ArpeggioEngine::takeSerial(ArpNote& record) {
    record.serial = arrivalCounter_++;
    if (arrivalCounter_ == kNoSerial)
        ++arrivalCounter_;  // 1024 stands for "no note"
}

// ---------------------------------------------------------------- the list

void ArpeggioEngine::insertAt(std::size_t index, ArpNote* entry) {
    list_.insert(list_.begin() + static_cast<std::ptrdiff_t>(index), entry);
    // An insert before the step index shifts it, so the same entry stays next. An insert exactly
    // at the step index makes the new entry the next to play.
    if (static_cast<std::int32_t>(index) < stepIndex_)
        ++stepIndex_;
}

void ArpeggioEngine::insertSorted(ArpNote* entry, bool ascending) {
    for (std::size_t i = 0; i < list_.size(); ++i) {
        const ArpNote& e = *list_[i];
        const bool before = ascending
                                ? (entry->octave() < e.octave() || (entry->octave() == e.octave() && entry->note < e.note))
                                : (e.octave() < entry->octave() || (e.octave() == entry->octave() && e.note < entry->note));
        if (before) {
            insertAt(i, entry);
            return;
        }
    }
    list_.push_back(entry);
    // A lone note that has played leaves the step index at 0, on itself. Moving it to 1 lets the
    // added second note play next instead of the first one again.
    if (list_.size() == 2 && singleNote_ && playMode_ == 0 && (oneNoteRepeat_ || stepIndex_ > 0))
        stepIndex_ = 1;
}

void ArpeggioEngine::insertByArrival(ArpNote* entry) {
    for (std::size_t i = 0; i < list_.size(); ++i) {
        // A copy's octave sits in the high bits of its serial, so a new key goes before the octave
        // copies, and those follow octave by octave in arrival order.
        if (list_[i]->serial > entry->serial) {
            insertAt(i, entry);
            return;
        }
    }
    list_.push_back(entry);
    if (list_.size() == 2 && singleNote_)
        stepIndex_ = 1;
}

void ArpeggioEngine::place(ArpNote* record, bool newChord) {
    if (sortsAscending())
        insertSorted(record, true);
    else if (sortsDescending())
        insertSorted(record, false);
    else if (newChord)
        list_.push_back(record);
    else
        insertByArrival(record);
}

int ArpeggioEngine::findSerial(std::uint32_t serial) const {
    for (std::size_t i = 0; i < list_.size(); ++i)
        if (list_[i]->serial == serial)
            return static_cast<int>(i);
    return -1;
}

// Removes entry index after its note-off: the step index keeps pointing at
// the entry that moves into the place.
void ArpeggioEngine::removeAt(std::size_t index) {
    freeRecord(list_[index]);
    list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(index));
    // If the removed entry was the last and also the next to play, the index now equals the size;
    // nextStep brings it back into range.
    if (stepIndex_ > static_cast<std::int32_t>(index))
        --stepIndex_;
    if (list_.empty()) {
        stepIndex_ = -1;
        arrivalCounter_ = 0;
        singleNote_ = false;
    }
}

void ArpeggioEngine::removeBySerial(std::uint32_t serial) {
    const int found = findSerial(serial);
    if (found < 0)
        return;
    const std::size_t index = static_cast<std::size_t>(found);
    ArpNote* entry = list_[index];
    // A sounding note already let go keeps its place until its note-off
    // goes out (an octave copy may go with the octave range meanwhile).
    if (entry->released && soundingSerial_ == serial)
        return;
    if (eventState == 2 && soundingSerial_ == serial) {
        // The sounding note ends at its own note-off.
        eventState = 1;
        entry->offset = arp::floorOffset(position);
        entry->released = true;
        // Alone in the list, the note may be waiting on a gate that isn't counting down (see
        // runSteps), so its note-off is made due now.
        if (list_.size() == 1)
            remaining = 0.0;
    } else {
        const std::size_t size = list_.size();
        freeRecord(entry);
        list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(index));
        if (stepIndex_ == static_cast<std::int32_t>(index)) {
            if (size == 1)
                stepIndex_ = -1;
            else if (index == size - 1)
                stepIndex_ = 0;
        } else if (stepIndex_ > static_cast<std::int32_t>(index)) {
            --stepIndex_;
        }
        if (list_.empty())
            singleNote_ = false;
    }
    if (list_.size() == 1 && list_[0]->released) {
        remaining = 0.0;
        offTime = 0.0;
    }
    if (list_.empty()) {
        arrivalCounter_ = 0;
        eventState = 0;
        remaining = 0.0;
        soundingSerial_ = kNoSerial;
        singleNote_ = false;
    }
}

// ---------------------------------------------------------------- keys

void ArpeggioEngine::noteOn(int note, int channel, float velocity) {
    if (notReady)
        return;
    // A key pressed during a one-shot pass, or after one whose last note may still sustain, ends
    // what is there and opens a new chord window.
    if (oneShotRunning || (playMode_ == 2 && list_.empty() && sustainArmed_)) {
        releaseAll();
        countdownArmed = true;
        oneShotRunning = false;
        restartCountdown();
    }
    if (playMode_ == 2 && list_.empty())
        sustainArmed_ = true;
    const bool newChord = list_.empty();
    if (!newChord) {
        for (const ArpNote* e : list_)
            if (e->note == note && e->channel == channel && !e->released && e->octave() == 0)
                return;
    }
    // Room for the key and its copies, or the key is not taken (the pool is full).
    if (arrivalCounter_ >= arp::kSerialLimit || freeCount() < 1u + static_cast<unsigned>(octaveRange_))
        return;
    // The test above covers the copies too, so takeRecord can't return null here or in the loop
    // below.
    ArpNote* record = takeRecord();
    takeSerial(*record);
    record->status = 0x80;
    record->note = note & 0x7F;
    record->velocity = velocity;
    record->channel = channel;
    record->offset = 0;
    record->released = false;
    if (newChord) {
        stepIndex_ = 0;
        eventState = 1;
        swingPhase = true;
        if (velocityMode_ == 1)
            velocityOverride_ = velocity;
    }
    place(record, newChord);
    int copyNote = record->note;
    for (int k = 1; k <= octaveRange_; ++k) {
        ArpNote* copy = takeRecord();
        *copy = *record;
        // Near the top of the range a copy stays on the last note that fits: key 110 with two
        // octaves gives 122 and 122.
        copyNote = copyNote + 12 < 128 ? copyNote + 12 : copyNote;
        copy->note = copyNote;
        copy->serial = record->serial + static_cast<std::uint32_t>(k) * kOctaveStep;
        place(copy, false);
    }
    // Each further key restarts the window, so the pass begins 31.25 ms after the last key of the
    // chord (1378.125 samples at 44100 Hz), unless triggerStep starts it sooner.
    if (countdownArmed)
        restartCountdown();
}

void ArpeggioEngine::noteOff(int note, int offset, int channel) {
    if (notReady || playMode_ == 1)
        return;
    if (playMode_ == 2) {
        if (!sustainArmed_)
            return;
        if (!list_.empty())
            sustained_ = *list_.back();
        // Taking 12 per octave off a copy gives back the key it came from: 72 in octave 1 belongs
        // to key 60.
        if (sustained_.note != 128 && sustained_.note - 12 * static_cast<int>(sustained_.octave()) == note) {
            sustainArmed_ = false;
            // During a pass, clearing sustainArmed_ is enough: stepOneShot then sends the last
            // note-off itself.
            if (countdownArmed) {
                ArpNote off = sustained_;
                off.status = 0x80;
                off.offset = offset;
                if (!sustainedEnded_)
                    queue(off);
                sustained_ = ArpNote{};
                sustainedEnded_ = false;
            }
        }
        return;
    }
    const double saved = position;
    position = offset;
    for (const ArpNote* e : list_) {
        if (e->note == note && e->channel == channel && !e->released && e->octave() == 0) {
            // Copied because the removal can free the record. The break below is needed because it
            // can also shift list_ under the loop.
            const std::uint32_t serial = e->serial;
            removeBySerial(serial);
            removeBySerial(serial + kOctaveStep);
            if (octaveRange_ == 2)
                removeBySerial(serial + 2 * kOctaveStep);
            break;
        }
    }
    position = saved;
}

void ArpeggioEngine::releaseAll() {
    const int offset = arp::floorOffset(position);
    while (!list_.empty()) {
        ArpNote off = *list_.back();
        off.status = 0x80;
        off.offset = offset;
        // A sounding note a mute or bypass ended has had its end downstream.
        off.silent = soundingEnded_ && off.serial == soundingSerial_;
        queue(off);
        freeRecord(list_.back());
        list_.pop_back();
    }
    if (playMode_ == 2 && sustainArmed_ && sustained_.note != 128) {
        ArpNote off = sustained_;
        off.status = 0x80;
        off.offset = offset;
        if (!sustainedEnded_)
            queue(off);
        sustained_ = ArpNote{};
    }
    sustainedEnded_ = false;
    soundingSerial_ = kNoSerial;
    stepIndex_ = -1;
    arrivalCounter_ = 0;
    playedCount_ = 0;
    eventState = 0;
    swingPhase = true;
    // rising_ is the direction of the step index, not of pitch. Starting modes 4 and 5 at false
    // makes nextStep turn round at entry 0: with several entries, mode 4 goes straight on to entry
    // 1 and mode 5 plays entry 0 twice first.
    if (mode_ == 2 || mode_ == 3)
        rising_ = true;
    else if (mode_ == 4 || mode_ == 5)
        rising_ = false;
}

void ArpeggioEngine::setPlayMode(int playMode) {
    playMode_ = playMode;
    countdownArmed = playMode != 0;
    oneShotRunning = false;
    releaseAll();
    restartCountdown();
}

// ---------------------------------------------------------------- steps

bool ArpeggioEngine::nextStep(ArpNote& out) {
    const std::int32_t n = static_cast<std::int32_t>(list_.size());
    if (stepIndex_ >= n)
        stepIndex_ = n - 1;
    if (stepIndex_ < 0)
        return false;
    // The entry is copied out and the index moved on at once, so a removal at the note-off finds
    // the next step already chosen.
    const std::int32_t i = stepIndex_;
    out = *list_[static_cast<std::size_t>(i)];
    lastPlayed_ = out.note;
    soundingSerial_ = out.serial;
    soundingEnded_ = false;
    switch (mode_) {
    case 2:
    case 4:
        // The ends are played once: three entries give 0, 1, 2, 1, 0, 1.
        if (rising_) {
            stepIndex_ = i + 1;
            if (stepIndex_ == n) {
                stepIndex_ = n == 1 ? 0 : i - 1;
                rising_ = false;
            }
        } else if (i == 0) {
            stepIndex_ = n == 1 ? 0 : 1;
            rising_ = true;
        } else {
            stepIndex_ = i - 1;
        }
        break;
    case 3:
    case 5:
        // The ends are played twice, as the index stays put while the direction turns: 0, 1, 2, 2,
        // 1, 0, 0, 1.
        if (rising_) {
            if (i + 1 == n)
                rising_ = false;
            else
                stepIndex_ = i + 1;
        } else if (i == 0) {
            rising_ = true;
        } else {
            stepIndex_ = i - 1;
        }
        break;
    case 7:
    case 8: {
        std::int32_t r = static_cast<std::int32_t>(std::floor(random_.draw() * arp::kRandomScale * n));
        // Mode 7 avoids playing an entry twice running by taking a neighbour instead. With one
        // entry there is no neighbour, and the clamp gives 0 again.
        if (mode_ == 7 && r == i)
            r = i == 0 ? 1 : i - 1;
        stepIndex_ = std::clamp(r, 0, n - 1);
        break;
    }
    default:
        stepIndex_ = i + 1 == n ? 0 : i + 1;
        break;
    }
    if (n == 1)
        singleNote_ = true;
    return true;
}

// The note-off of the sounding entry; false when no entry holds it.
bool ArpeggioEngine::noteOffOfSounding(ArpNote& event, bool oneShot) {
    // Looked up by serial because the entry may have moved since its note-on. The serial is
    // cleared even if the entry is gone, so the next step starts a note.
    const int found = findSerial(soundingSerial_);
    soundingSerial_ = kNoSerial;
    if (found < 0)
        return false;
    const std::size_t index = static_cast<std::size_t>(found);
    event = *list_[index];
    event.status = 0x80;
    eventState = 1;
    if (!oneShot) {
        if (list_[index]->released)
            removeAt(index);
        return true;
    }
    if (firstPass())
        return true;
    // Copied before removeAt resets the record; noteOff and releaseAll send the withheld note-off
    // from this copy.
    if (playMode_ == 2 && list_.size() == 1)
        sustained_ = *list_[index];
    removeAt(index);
    if (list_.empty()) {
        eventState = 0;
        soundingSerial_ = kNoSerial;
    }
    return true;
}

// The bouncing modes keep the entries one-shot play played until they
// come back to them.
bool ArpeggioEngine::firstPass() const {
    const std::int32_t size = static_cast<std::int32_t>(list_.size());
    // playedCount_ includes the note now ending. With three entries, mode 2 keeps the entries of
    // the first two notes and removes from the third on, playing 0, 1, 2, 1, 0. Mode 3 keeps one
    // note longer and plays 0, 1, 2, 2, 1, 0.
    return ((mode_ == 2 || mode_ == 4) && playedCount_ < size) || ((mode_ == 3 || mode_ == 5) && playedCount_ <= size);
}

void ArpeggioEngine::stepLooped() {
    if (eventState == 0)
        return;
    ArpNote event;
    if (soundingSerial_ == kNoSerial) {
        eventState = 2;
        if (!nextStep(event))
            return;
        event.status = 0x90;
    } else {
        const bool ended = soundingEnded_;
        if (!noteOffOfSounding(event, false))
            return;
        event.silent = ended;
    }
    queueStepEvent(event);
}

void ArpeggioEngine::stepOneShot() {
    ArpNote event;
    bool produced = false;
    bool noteOn = false;
    if (soundingSerial_ == kNoSerial) {
        eventState = 2;
        if (nextStep(event)) {
            event.status = 0x90;
            produced = noteOn = true;
        }
    } else {
        const bool ended = soundingEnded_;
        produced = noteOffOfSounding(event, true);
        event.silent = ended;
        // The last note sustains no more once it was ended downstream.
        if (ended && playMode_ == 2 && list_.empty())
            sustained_ = ArpNote{};
    }
    // In play mode 2 the pass's last note-off is withheld while sustainArmed_ is set, so the note
    // sounds on until noteOff or releaseAll ends it.
    if (produced && !(playMode_ == 2 && list_.empty() && sustainArmed_))
        queueStepEvent(event);
    if (noteOn)
        ++playedCount_;
    if (list_.empty()) {
        countdownArmed = true;
        oneShotRunning = false;
        playedCount_ = 0;
    }
}

void ArpeggioEngine::triggerStep(int offset) {
    if (notReady)
        return;
    position = offset;
    // A trigger starts the collected chord without waiting for the countdown to run out; with no
    // keys held it only restarts the countdown.
    if (countdownArmed) {
        if (list_.empty()) {
            singleNote_ = false;
            restartCountdown();
            remaining = 0.0;
            return;
        }
        countdownArmed = false;
        oneShotRunning = true;
        remaining = 0.0;
        stepOneShot();
        return;
    }
    if (oneShotRunning) {
        stepOneShot();
        return;
    }
    if (list_.empty()) {
        remaining = 0.0;
        singleNote_ = false;
        sustainArmed_ = true;
        return;
    }
    if (!oneNoteRepeat_ && list_.size() == 1 && eventState == 2)
        return;
    stepLooped();
    if (!oneNoteRepeat_ && list_.size() == 1 && eventState == 2)
        swingPhase = false;
}

// ---------------------------------------------------------------- notes open downstream

namespace {
// Channel 1, note 60 is bit 188. The masks keep the result below the 2048 bits of Keys.
std::size_t keyOf(const ArpNote& n) { return static_cast<std::size_t>(n.channel & 0x0F) * 128 + (n.note & 0x7F); }
} // namespace

bool ArpeggioEngine::sustaining() const {
    return playMode_ == 2 && list_.empty() && sustainArmed_ && sustained_.note != 128;
}

void ArpeggioEngine::forgetEnded(const Keys& open) {
    const int found = soundingSerial_ == kNoSerial || soundingEnded_ ? -1 : findSerial(soundingSerial_);
    if (found >= 0 && !open.test(keyOf(*list_[static_cast<std::size_t>(found)]))) {
        if (!countdownArmed && !oneShotRunning && !oneNoteRepeat_ && list_.size() == 1 && eventState == 2) {
            // The one held note waits for its key: it starts again at once.
            soundingSerial_ = kNoSerial;
            eventState = 1;
            remaining = 0.0;
        } else {
            // The steps keep their times; the note's end is not sent twice.
            soundingEnded_ = true;
        }
    }
    if (sustaining() && !sustainedEnded_ && !open.test(keyOf(sustained_)))
        sustainedEnded_ = true;
}

bool ArpeggioEngine::sustainsAfterItsGate() const {
    // The conditions under which stepOneShot will withhold the note-off, put as they stand
    // beforehand: the note is still the list's one entry.
    return playMode_ == 2 && sustainArmed_ && oneShotRunning && list_.size() == 1 &&
           soundingSerial_ == list_[0]->serial && !firstPass();
}

void ArpeggioEngine::restartEnded(int offset) {
    if (soundingEnded_ && sustainsAfterItsGate()) {
        // Its gate's end sends nothing: the note sounds on from here.
        soundingEnded_ = false;
        queueStartAgain(*list_[0], offset);
    }
    if (!sustainedEnded_)
        return;
    sustainedEnded_ = false;
    if (sustaining())
        queueStartAgain(sustained_, offset);
}

// As the step that started it: the override, if any, for the key's velocity.
void ArpeggioEngine::queueStartAgain(ArpNote on, int offset) {
    on.status = 0x90;
    on.offset = offset;
    if (velocityOverride_ > 0.0f)
        on.velocity = velocityOverride_;
    queue(on);
}

// ---------------------------------------------------------------- octaves and order

void ArpeggioEngine::setOctaveRange(int range) {
    const int old = octaveRange_;
    octaveRange_ = range;
    const int d = range - old;
    if (d == 1)
        addOctaveCopies(old + 1);
    else if (d == 2) {
        addOctaveCopies(1);
        addOctaveCopies(2);
    } else if (d == -1)
        removeOctaveCopies(old);
    else if (d == -2) {
        removeOctaveCopies(2);
        removeOctaveCopies(1);
    }
}

void ArpeggioEngine::addOctaveCopies(int k) {
    std::size_t count = 0;
    // Collected first, because place() inserts into list_ and would upset a loop over it.
    for (ArpNote* e : list_)
        if (e->octave() == 0 && count < scratch_.size())
            scratch_[count++] = e;
    for (std::size_t i = 0; i < count; ++i) {
        ArpNote* copy = takeRecord();
        if (!copy)
            return;
        *copy = *scratch_[i];
        // A note over 127 drops by octaves until it fits: 110 with k = 2 is 134, then 122, the
        // same as noteOn gives.
        int note = copy->note + 12 * k;
        while (note > 127)
            note -= 12;
        copy->note = note;
        copy->serial += static_cast<std::uint32_t>(k) * kOctaveStep;
        copy->status = 0x80;
        place(copy, false);
    }
}

void ArpeggioEngine::removeOctaveCopies(int k) {
    std::size_t count = 0;
    // Serials are kept rather than indexes or pointers, because a removal can shift the list and
    // free a record. A copy still sounding is only marked released and goes at its note-off.
    std::array<std::uint32_t, kPoolSize> serials{};
    for (const ArpNote* e : list_)
        if (e->octave() == static_cast<std::uint32_t>(k))
            serials[count++] = e->serial;
    for (std::size_t i = 0; i < count; ++i)
        removeBySerial(serials[i]);
    if (stepIndex_ >= static_cast<std::int32_t>(list_.size()))
        stepIndex_ = static_cast<std::int32_t>(list_.size()) - 1;
}

// stepIndex_ keeps its position rather than following its entry, so a different entry may be next
// after sorting.
void ArpeggioEngine::sortForMode(int mode) {
    if (mode == 7 || mode == 8)
        return;
    auto before = [mode](const ArpNote* a, const ArpNote* b) {
        if (mode == 6)
            return a->serial < b->serial;
        const bool ascending = mode == 0 || mode == 2 || mode == 3;
        if (a->octave() != b->octave())
            return ascending ? a->octave() < b->octave() : a->octave() > b->octave();
        return ascending ? a->note < b->note : a->note > b->note;
    };
    // Insertion sort: stable and without allocation.
    for (std::size_t i = 1; i < list_.size(); ++i) {
        ArpNote* e = list_[i];
        std::size_t j = i;
        while (j > 0 && before(e, list_[j - 1])) {
            list_[j] = list_[j - 1];
            --j;
        }
        list_[j] = e;
    }
}

// ---------------------------------------------------------------- timing

double ArpeggioEngine::nextInterval() {
    // Durations here are in beats. With D 0.25, gate ratio 0.1, no swing, 120 bpm and 44100 Hz, on
    // is 0.225 (4961.25 samples) and off is 0.025 (551.25), together the 5512.5 samples of one
    // step. The gate ratio is thus the silent share.
    const double D = stepDuration;
    const double g = gateRatio;
    const double s = swing;
    const std::size_t m = list_.size();
    const double step = proportionalDivision && m > 0 ? D / static_cast<double>(m) : D;
    double on;
    double off;
    double gated;
    if (s == 0.0) {
        on = step * (1 - g);
        off = D - on;  // as written, not D * g: the two differ in their last bit
        gated = on;
    } else {
        // Swing lengthens one step and shortens the next by the same amount: s = 0.5 and D = 0.25
        // give w = 0.0625 and steps of 0.3125 and 0.1875, still 0.5 for the pair.
        const double w = s * 0.5 * D;
        const double t = swingPhase ? step + w : step - w;
        on = t - g * t;
        off = g * t + (D - step);
        gated = step;
    }
    // Seconds per beat, 0.5 at 120 bpm; the sample rate is multiplied in below.
    const double samplesPerBeat = 60 / tempo;
    // After a note-off, the pause worked out at the note-on is returned. A new gate ratio and the
    // other half of the swing are taken up here, so neither changes between a note-on and its
    // note-off.
    if (eventState == 1) {
        gateRatio = gateRatioParameter;
        swingPhase = !swingPhase;
        return std::max(0.0, offTime);
    }
    // A note-on lasts at least one sample, so stepping always moves on.
    const double onSamples = std::max(1.0, on * sampleRate * 60 / tempo);
    if (eventState == 2) {
        if (proportionalDivision) {
            const double lm = m > 0 ? static_cast<double>(m) : 1.0;
            offTime = samplesPerBeat * sampleRate * (D / lm - gated);
        } else {
            offTime = off * sampleRate * 60 / tempo;
        }
        if (!(offTime > 0.0))
            offTime = 0.0;  // negative or not a number
    }
    return onSamples;
}

void ArpeggioEngine::setTempo(double bpm) {
    if (!std::isfinite(bpm))
        return;
    const double t = std::clamp(bpm, 10.0, 500.0);
    if (t == tempo)
        return;
    // Waiting times shrink as the tempo rises: from 120 to 240 bpm, 1000 samples left become 500.
    if (!list_.empty() && remaining >= 0.0001) {
        remaining *= tempo / t;
        offTime *= tempo / t;
    }
    tempo = t;
}

bool ArpeggioEngine::stepDue(double n, bool looped) const {
    // The two differ only for an empty span with nothing left to wait: looped play steps then,
    // one-shot play doesn't.
    return looped ? (remaining < n || remaining == 0.0) : n > remaining;
}

// The stepping loop: events at the span's due times, each followed by its
// interval; what is left of the last interval carries into the next span.
void ArpeggioEngine::runSteps(double n, double p, bool looped) {
    if (!stepDue(n, looped)) {
        remaining -= n;
        return;
    }
    // t is the event's place in the block, left the samples of the span after it. With p = 0, n =
    // 512 and remaining = 100, left is 412; an interval of 300 puts the next event at 400 with 112
    // left, and an interval of 200 from there carries 88 into the next span.
    double t = p + remaining;
    double left = n - remaining;
    looped ? stepLooped() : stepOneShot();
    double i = nextInterval();
    // A lone note without repeat gets no note-off yet: its gate waits in remaining, which
    // advanceTime doesn't count down while the note stays alone and held.
    if (looped && !oneNoteRepeat_ && list_.size() == 1 && eventState == 2) {
        remaining = i;
        swingPhase = false;
        position = p;
        return;
    }
    while (i < left) {
        t += i;
        left -= i;
        position = t;
        remaining = 0.0;
        looped ? stepLooped() : stepOneShot();
        i = nextInterval();
    }
    remaining = i - left;
    position = p;
}

void ArpeggioEngine::advanceTime(double n, double p) {
    if (notReady)
        return;
    position = p;
    if (countdownArmed) {
        // The window runs out only when the span goes beyond it. The first step then falls at the
        // span's start, as remaining is set to 0.
        if (n <= countdown) {
            countdown -= n;
        } else {
            if (list_.empty()) {
                restartCountdown();
                singleNote_ = false;
            } else {
                countdownArmed = false;
                oneShotRunning = true;
            }
            remaining = 0.0;
        }
        if (oneShotRunning)
            runSteps(n, p, false);
    } else if (!oneShotRunning) {
        if (list_.empty()) {
            remaining = 0.0;
            singleNote_ = false;
            sustainArmed_ = true;
        } else if (!(!oneNoteRepeat_ && list_.size() == 1 && eventState == 2)) {
            runSteps(n, p, true);
        }
    } else {
        runSteps(n, p, false);
    }
    position = p + n;
    if (position >= blockSize)
        position -= blockSize;
}

} // namespace kestro
