/*
 * Turns held keys into a run of single notes, splitting each block at its incoming MIDI events so
 * that key changes and steps fall in time order. parameterChanged stores values in atomics and
 * marks them in pending_; process takes them over at the start of a block, before the engine
 * moves. In the timed variants the engine advances up to each event, its queue is written out, and
 * then the event is handled. The trigger variant instead scans its audio input between events and
 * steps the engine at each trigger. Played and passed-through events both leave through send.
 */
#include "modules/control/VorbelArpeggiator.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/sync/SyncInfo.h"
#include "modules/maths/IntegerConversion.h"

#include <algorithm>
#include <cmath>

namespace kestro {

namespace {
namespace arpeggiator {

constexpr const char* kModes[] = {"Up",
                                  "Down",
                                  "Up and Down Exclusive",
                                  "Up and Down Inclusive",
                                  "Down and Up Exclusive",
                                  "Down and Up Inclusive",
                                  "As Played",
                                  "Random Exclusive",
                                  "Random Inclusive"};
constexpr const char* kPlayModes[] = {"Looped", "One Shot", "One Shot and Sustain Last"};
constexpr const char* kDurations[] = {"1/4", "1/8", "1/16", "1/32", "1/48", "1/64", "1/96",
                                      "1/1", "1/2", "1/3", "1/6", "1/12", "1/24"};
constexpr const char* kOctaves[] = {"1 octave", "2 octaves", "3 octaves"};
constexpr const char* kVelocities[] = {"As Played", "Use First", "Normalized"};
// Quarter notes for the entry of kDurations at the same index, so both lists must keep the same
// order and length: "1/16" at index 2 is 0.25 and "1/1" at index 7 is 4.0.
constexpr double kDurationValues[] = {1.0, 0.5, 0.25, 0.125, 0.08333333333, 0.0625, 0.04166666667,
                                      4.0, 2.0, 4.0 / 3.0, 2.0 / 3.0, 1.0 / 3.0, 1.0 / 6.0};

constexpr const char* kBasicInput[] = {"Duration in PPQ, ]0.0, ...]"};
constexpr const char* kTriggerInput[] = {"Trigger for next event"};

// An unknown variant gets the full shape, and the constructor maps variant_ the same way. The two
// must agree, since the base class is built from the raw argument before variant_ exists.
ModuleShape shapeOf(int variant) {
    switch (variant) {
    case VorbelArpeggiator::Basic:
        return {.typeId = "com.kestro.Arpeggiator.basic", .typeName = "Arpeggiator (Basic)",
                .ports = {.sampleIn = 1, .midiIn = 1, .midiOut = 1}, .capabilitiesOn = CapSyncFollower,
                .inputNames = kBasicInput};
    case VorbelArpeggiator::Trigger:
        return {.typeId = "com.kestro.Arpeggiator.trigger", .typeName = "Arpeggiator (Trigger)",
                .ports = {.sampleIn = 1, .midiIn = 1, .midiOut = 1}, .inputNames = kTriggerInput};
    default:
        return {.typeId = "com.kestro.Arpeggiator", .typeName = "Arpeggiator",
                .ports = {.midiIn = 1, .midiOut = 1}, .capabilitiesOn = CapSyncFollower};
    }
}

// A stored choice index as the nearest entry of a list of count entries.
std::int32_t choiceIndex(double v, std::int32_t count) {
    // With 9 entries a stored 11 becomes 8 and a stored -3 becomes 0, so the result can index the
    // list directly.
    return std::clamp(saturatedInt32(v), 0, count - 1);
}

// Ids must lie in 0 to 31 to have a place in the mask. ParamAllChanged is never passed here; it
// sets the bit of each parameter by itself.
std::uint32_t bit(std::int32_t id) { return 1u << static_cast<std::uint32_t>(id); }

} // namespace arpeggiator
} // namespace

VorbelArpeggiator::VorbelArpeggiator(int variant)
    : KitModule(arpeggiator::shapeOf(variant)),
      variant_(variant == Basic || variant == Trigger ? variant : Full) {
    using namespace arpeggiator;
    declare(ModeId, ChoiceDecl{.name = "Arp Mode", .choices = kModes});
    declare(PlayModeId, ChoiceDecl{.name = "Arp Play Mode", .choices = kPlayModes});
    // Default index 2 is "1/16", a quarter of a quarter note, which matches the initial 0.25 of
    // duration_.
    if (variant_ == Full)
        declare(DurationId, ChoiceDecl{.name = "Duration", .choices = kDurations, .value = 2});
    declare(OctaveRangeId, ChoiceDecl{.name = "Octave Range", .choices = kOctaves});
    declare(VelocityId, ChoiceDecl{.name = "Velocity", .choices = kVelocities});
    if (variant_ != Trigger)
        declare(GateRatioId, NumberDecl{.name = "Gate Ratio", .value = 0.1, .min = 0.001, .max = 0.999,
                                        .precision = 8});
    declare(OneNoteRepeatId, FlagDecl{.name = "One Note Repeat", .value = true});
    if (variant_ != Trigger) {
        declare(ProportionalId, FlagDecl{.name = "Proportional Division"});
        declare(SwingId, NumberDecl{.name = "Swing", .value = 0.0, .min = 0.0, .max = 1.0, .precision = 8});
    } else {
        declare(NoteOffNotCountedId, FlagDecl{.name = "Note off output does not count as next event"});
        declare(NoteOffInputStepsId, FlagDecl{.name = "Note off input generates a next event", .value = true});
    }
}

double VorbelArpeggiator::durationOf(std::int32_t index) {
    // 12 is the last index of the table. An index outside falls back to one quarter note instead
    // of the nearest entry, unlike the other choices, which are clamped.
    if (index < 0 || index > 12)
        return 1.0;
    return arpeggiator::kDurationValues[index];
}

void VorbelArpeggiator::initDSP() {
    engine_.blockSize = static_cast<std::uint32_t>(std::max(1, dspInfo->bufferSize));
    engine_.sampleRate = dspInfo->sampleRate;
    engine_.notReady = false;
    // process returns before followTempo in this variant, and neither division nor swing is
    // declared for it, so the engine gets fixed values once here.
    if (variant_ == Trigger) {
        engine_.setTempo(120.0);
        engine_.proportionalDivision = false;
        engine_.swing = 0.0;
    }
}

void VorbelArpeggiator::dspInfoChanged() {
    engine_.blockSize = static_cast<std::uint32_t>(std::max(1, dspInfo->bufferSize));
    engine_.sampleRate = dspInfo->sampleRate;
}

void VorbelArpeggiator::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    using namespace arpeggiator;
    // A change of all parameters takes every branch the variant has; a single id takes at most
    // one.
    const bool all = id == ParamAllChanged;
    std::uint32_t changed = 0;
    if (all || id == ModeId) {
        mode_ = choiceIndex(value(ModeId, 0.0), 9);
        changed |= bit(ModeId);
    }
    if (all || id == PlayModeId) {
        playMode_ = choiceIndex(value(PlayModeId, 0.0), 3);
        changed |= bit(PlayModeId);
    }
    if ((all || id == DurationId) && variant_ == Full) {
        duration_ = durationOf(saturatedInt32(value(DurationId, 2.0)));
        changed |= bit(DurationId);
    }
    if (all || id == OctaveRangeId) {
        octaveRange_ = choiceIndex(value(OctaveRangeId, 0.0), 3);
        changed |= bit(OctaveRangeId);
    }
    if (all || id == VelocityId) {
        velocityMode_ = choiceIndex(value(VelocityId, 0.0), 3);
        changed |= bit(VelocityId);
    }
    if (all || id == OneNoteRepeatId) {
        oneNoteRepeat_ = value(OneNoteRepeatId, true);
        changed |= bit(OneNoteRepeatId);
    }
    if (variant_ != Trigger) {
        if (all || id == GateRatioId) {
            const double g = value(GateRatioId, 0.1);
            // The test for not-a-number comes first because std::clamp would let such a value
            // through: its comparisons are all false.
            gate_ = std::isnan(g) ? 0.1 : std::clamp(g, 0.001, 0.999);
            changed |= bit(GateRatioId);
        }
        if (all || id == ProportionalId) {
            proportional_ = value(ProportionalId, false);
            changed |= bit(ProportionalId);
        }
        if (all || id == SwingId) {
            const double s = value(SwingId, 0.0);
            swing_ = std::isnan(s) ? 0.0 : std::clamp(s, 0.0, 1.0);
            changed |= bit(SwingId);
        }
    } else {
        if (all || id == NoteOffNotCountedId) {
            noteOffNotCountedParam_ = value(NoteOffNotCountedId, false);
            changed |= bit(NoteOffNotCountedId);
        }
        if (all || id == NoteOffInputStepsId) {
            noteOffInputStepsParam_ = value(NoteOffInputStepsId, true);
            changed |= bit(NoteOffInputStepsId);
        }
    }
    // The bits are set after the values are stored. With the release here and the acquire in
    // applyPending, a block that sees a bit also sees the value stored before it, or a newer one.
    if (changed)
        pending_.fetch_or(changed, std::memory_order_acq_rel);
}

// In the order a change of all parameters takes: mode, play mode, duration,
// octaves, velocity, repeat, then gate, division and swing (or the trigger
// options).
void VorbelArpeggiator::applyPending() {
    using arpeggiator::bit;
    // Reads and clears the mask in one step. A change arriving after this sets its bit again and
    // is taken by the next block, so none is lost.
    const std::uint32_t p = pending_.exchange(0, std::memory_order_acq_rel);
    if (p == 0)
        return;
    if (p & bit(ModeId)) {
        engine_.sortForMode(mode_);
        engine_.setMode(mode_);
    }
    if (p & bit(PlayModeId))
        engine_.setPlayMode(playMode_);
    if (p & bit(DurationId))
        engine_.stepDuration = duration_;
    if (p & bit(OctaveRangeId))
        engine_.setOctaveRange(octaveRange_);
    if (p & bit(VelocityId)) {
        // Mode 2 gives every note 0.8, and mode 1 takes the velocity of the first held note, or 0
        // with none held. That note is looked up only when this parameter is applied, not when a
        // key arrives.
        const std::int32_t v = velocityMode_;
        if (v == 2)
            engine_.setVelocityOverride(0.8f);
        else if (v == 1)
            engine_.setVelocityOverride(engine_.heldCount() > 0 ? engine_.held(0).velocity : 0.0f);
        else
            engine_.setVelocityOverride(0.0f);
        engine_.setVelocityMode(v);
    }
    if (p & bit(OneNoteRepeatId))
        engine_.setOneNoteRepeat(oneNoteRepeat_);
    if (p & bit(GateRatioId)) {
        // With notes held only gateRatioParameter is written here, and gateRatio keeps its value.
        engine_.gateRatioParameter = gate_;
        if (engine_.heldCount() == 0)
            engine_.gateRatio = gate_;
    }
    if (p & bit(ProportionalId))
        engine_.proportionalDivision = proportional_;
    if (p & bit(SwingId)) {
        // Read once, so the test and the stored value agree even if another thread writes in
        // between. The phase is set only when swing is turned on: 0 to 0.3 sets it, 0.3 to 0.5
        // leaves it alone.
        const double s = swing_;
        if (s > 0.0 && engine_.swing == 0.0)
            engine_.swingPhase = true;
        engine_.swing = s;
    }
    // The trigger options are copied into plain members so that they stay fixed for the whole
    // block.
    if (p & bit(NoteOffNotCountedId))
        noteOffNotCounted_ = noteOffNotCountedParam_;
    if (p & bit(NoteOffInputStepsId))
        noteOffInputSteps_ = noteOffInputStepsParam_;
}

void VorbelArpeggiator::followTempo() {
    const SyncInfo* info = getSyncSource() ? getSyncInfo() : nullptr;
    if (info) {
        linked_ = true;
        // An infinite or not-a-number tempo is passed over, and the engine keeps the one it had.
        if (info->tempo != lastSourceTempo_ && std::isfinite(info->tempo)) {
            engine_.setTempo(info->tempo);
            lastSourceTempo_ = info->tempo;
        }
    } else if (linked_) {
        // Clearing linked_ makes the return to 120 happen once, in the first block without sync
        // information.
        linked_ = false;
        engine_.setTempo(120.0);
    }
}

void VorbelArpeggiator::writeEvent(const ArpNote& record, int offset) {
    if (record.silent)
        return;
    MIDIEvent e;
    // The kind comes from the upper four bits of the record's status and the channel from its own
    // field.
    e.status = static_cast<std::uint8_t>((record.status & 0xF0) | (record.channel & 0x0F));
    e.data1 = static_cast<std::uint8_t>(record.note & 0x7F);
    if (record.status == 0x90) {
        // Rounds to the nearest of 0 to 127: a key struck at 100 is held as about 0.7874 and comes
        // out as 100 again, and a velocity of 0.8 gives 102.
        const float v = std::floor(record.velocity * 127.0f + 0.5f);
        e.data2 = static_cast<std::uint8_t>(std::clamp(v, 0.0f, 127.0f));
    }
    // Never below 0, so the clamp has a valid range even for an empty block.
    const std::int32_t last = std::max(0, dspInfo->bufferSize - 1);
    e.offset = std::clamp(offset, 0, last);
    // Steps of a sample or two in a long block could outgrow the room the
    // port took: what does not fit is dropped rather than allocated here. A
    // note-on goes out only with room left for its note-off, so no note
    // that went out is left sounding.
    send(e);
}

// Every event out, the passed-through ones too, shares the port's room.
void VorbelArpeggiator::send(const MIDIEvent& e) {
    std::vector<MIDIEvent>& out = midiOut[0];
    room_.add(out, e, std::max(out.capacity(), MIDINoteRoom::kPortRoom));
}

// Drains the engine's queue: at each record's own offset, or at the trigger
// sample (triggerOffset >= 0) in the trigger variant.
void VorbelArpeggiator::writeQueued(int triggerOffset) {
    ArpNote record;
    while (engine_.popEvent(record)) {
        if (triggerOffset < 0) {
            writeEvent(record, record.offset);
            continue;
        }
        writeEvent(record, triggerOffset);
        lastNoteOn_ = record.status == 0x90 ? record.note : -1;
        // With the option on, a note-off does not use up the trigger: the engine steps again at
        // the same sample, so the next note can start right where the last one ended. The record
        // taken here causes no further step of its own, even if it is another note-off.
        if (record.status != 0x90 && noteOffNotCounted_) {
            engine_.triggerStep(triggerOffset);
            ArpNote next;
            if (engine_.popEvent(next)) {
                writeEvent(next, triggerOffset);
                lastNoteOn_ = next.status == 0x90 ? next.note : -1;
            }
        }
    }
}

// Note numbers are read as seven bits, as the engine keeps them, so a key's
// note-off finds it whatever its top bit.
void VorbelArpeggiator::handleEvent(const MIDIEvent& event) {
    const std::uint8_t kind = event.status & 0xF0;
    const int channel = event.status & 0x0F;
    const int note = event.data1 & 0x7F;
    if (kind == 0xB0) {
        // Controllers 120 and 123 are all sound off and all notes off. They release the held keys
        // and are still passed on, like every other controller.
        if (event.data1 == 120 || event.data1 == 123)
            engine_.releaseAll();
        send(event);
    } else if (kind == 0x90 && event.data2 > 0) {
        // The factor is about 1/127, so velocities 1 to 127 map onto a range ending at 1.0. A
        // note-on with velocity 0 fails the test above and is treated as a note-off below.
        engine_.noteOn(note, channel, static_cast<float>(event.data2) * 0.007874016f);
    } else if (kind == 0x80 || kind == 0x90) {
        engine_.noteOff(note, event.offset, channel);
    } else {
        send(event);
    }
}

// Tells whether the released key is the one behind the last note played, which may sound one or
// two octaves higher. With three octaves (range 2) and 84 playing, releasing 84, 72 or 60 steps;
// with one octave only 84 does. Nothing steps after a note-off, when lastNoteOn_ is -1.
bool VorbelArpeggiator::stepsOnRelease(int note) const {
    if (!noteOffInputSteps_ || lastNoteOn_ < 0)
        return false;
    const int range = engine_.octaveRange();
    return note == lastNoteOn_ || (note == lastNoteOn_ - 12 && range >= 1) || (note == lastNoteOn_ - 24 && range == 2);
}

void VorbelArpeggiator::handleTriggerEvent(const MIDIEvent& event) {
    const std::uint8_t kind = event.status & 0xF0;
    const int channel = event.status & 0x0F;
    const int note = event.data1 & 0x7F;
    const int o = event.offset;
    if (kind == 0x80 || (kind == 0x90 && event.data2 == 0)) {
        // The key leaves the held list before the step, so the step already works without it.
        engine_.noteOff(note, o, channel);
        if (stepsOnRelease(note)) {
            engine_.triggerStep(o);
            writeQueued(o);
        }
    } else if (kind == 0xB0) {
        const bool allOff = event.data1 == 120 || event.data1 == 123;
        if (allOff)
            engine_.releaseAll();
        send(event);
        // The step comes after the release and after the controller was sent, so what it queues
        // follows the controller in the output, at the same offset.
        if (allOff) {
            engine_.triggerStep(o);
            writeQueued(o);
        }
    } else if (kind == 0x90) {
        // A new key only joins the held notes here; it is heard at a later step.
        engine_.noteOn(note, channel, static_cast<float>(event.data2) * 0.007874016f);
    } else {
        send(event);
    }
}

void VorbelArpeggiator::scanTriggers(int from, int to) {
    const Sample* in = sampleIn[0];
    for (int i = from; i < to; ++i) {
        // Only a sample of exactly 1.0 is a trigger; 0.99 or 2.0 is not. Each such sample steps
        // once, so two in a row give two steps.
        if (static_cast<double>(in[i]) == 1.0) {
            engine_.triggerStep(i);
            writeQueued(i);
        }
    }
}

void VorbelArpeggiator::process() {
    // A mute or bypass ended the sounding note downstream (the engine ends
    // the notes an emptied output left open).
    if (const MIDINoteRoom* open = outputNotes(0))
        engine_.forgetEnded(open->openKeys());
    applyPending();
    const int block = dspInfo->bufferSize;
    // The engine's position wraps at this block's end, which a short host
    // block brings before the context's block size.
    engine_.blockSize = static_cast<std::uint32_t>(std::max(1, block));
    int reached = 0;
    if (variant_ == Trigger) {
        // Notes go out at triggers only: a sustained last note a mute ended
        // is not started again here.
        for (const MIDIEvent& event : midiIn[0]) {
            // Offsets are held between the point already reached and the last sample, so time
            // never runs backwards: in a block of 64 with 20 reached, 5 becomes 20 and 90 becomes
            // 63.
            const int o = std::clamp(event.offset, reached, block - 1);
            // Stops just before the event's own sample, which is scanned after the event is
            // handled. A key arriving at the same sample as a trigger is therefore already held
            // when that trigger steps.
            scanTriggers(reached, o);
            MIDIEvent e = event;
            e.offset = o;
            handleTriggerEvent(e);
            reached = o;
        }
        scanTriggers(reached, block);
        return;
    }
    auto durationAt = [this](int i) {
        const double d = static_cast<double>(sampleIn[0][i]);
        return d > 0.0 ? d : 1.0;  // not a number counts as 1 too
    };
    // The duration input is read at sample 0 and at each event, not at every sample, so a change
    // between two events waits for the next read.
    if (variant_ == Basic)
        engine_.stepDuration = durationAt(0);
    followTempo();
    for (const MIDIEvent& event : midiIn[0]) {
        const int o = std::clamp(event.offset, reached, block - 1);
        if (variant_ == Basic)
            engine_.stepDuration = durationAt(o);
        if (o != reached) {
            // Past the events at offset 0: a key let go during a mute
            // arrives there and starts nothing.
            engine_.restartEnded(reached);
            engine_.advanceTime(o - reached, reached);
            reached = o;
        }
        // Steps that fall before the event are written first, so a controller passed on by
        // handleEvent cannot overtake them in the output.
        writeQueued(-1);
        MIDIEvent e = event;
        e.offset = o;
        handleEvent(e);
    }
    // The stretch after the last event, or the whole block if there was none. The final
    // writeQueued also takes out what the last event queued.
    engine_.restartEnded(reached);
    engine_.advanceTime(block - reached, reached);
    writeQueued(-1);
}

} // namespace kestro
