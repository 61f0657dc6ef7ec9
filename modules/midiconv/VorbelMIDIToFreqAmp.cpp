/*
 * Turns note, pitch bend and controller events into four sample streams held by one voice. process
 * walks the block as alternating events and runs of samples: handleEvent changes the voice's
 * targets, gate and trigger, and advance renders the run from that state, moving any glide along.
 * makeCurrent and retarget set the steps that advance adds per sample. Parameter changes arrive
 * through atomics, so the voice itself is touched by the render thread while it processes.
 */
#include "modules/midiconv/VorbelMIDIToFreqAmp.h"

#include "engine/dsp/DSPInfo.h"
#include "modules/midiconv/NoteRules.h"

#include <algorithm>
#include <cmath>

namespace kestro {

namespace {
namespace note_extractor {

constexpr const char* kOutputNames[] = {"Frequency Output (Hz) [7.943, 12911.417]", "Amplitude Output [0, 1]",
                                        "Gate", "Trigger"};
constexpr const char* kModes[] = {"Always Steal", "Use Lowest", "Use Highest", "Use Newest"};
constexpr OSCParameterMethod kOSCMethods[] = {
    {.name = "wheel_range_set", .help = "Set the Wheel Range value:\n[float]",
     .parameterId = VorbelMIDIToFreqAmp::WheelRangeId, .accepts = OSCParameterMethod::AcceptFloat},
};
constexpr double kMaxGlideMs = 60000.0;
constexpr double kMaxWheelCents = 14400.0;
// The frequency put out before any note has been played, and again after a reset.
const double kRestFrequency = static_cast<double>(7.943f);

// A NaN fails both comparisons in std::clamp and would come back as it is, so it is replaced
// first.
double clampedOr(double v, double lo, double hi, double fallback) {
    return std::isnan(v) ? fallback : std::clamp(v, lo, hi);
}

} // namespace note_extractor
} // namespace

VorbelMIDIToFreqAmp::VorbelMIDIToFreqAmp()
    : KitModule({.typeId = "com.kestro.MIDINoteExtractor", .typeName = "Note Extractor",
                 .ports = {.sampleOut = 4, .midiIn = 1}, .outputNames = note_extractor::kOutputNames,
                 .oscMethods = note_extractor::kOSCMethods}),
      frequency_(note_extractor::kRestFrequency) {
    declare(StealingModeId, ChoiceDecl{.name = "Stealing Mode", .choices = note_extractor::kModes});
    declare(GlideTimeId, NumberDecl{.name = "Glide Time", .value = 1.0, .min = 0.0, .max = note_extractor::kMaxGlideMs,
                                    .step = 0.0, .unit = "ms", .precision = 3});
    declare(WheelRangeId, NumberDecl{.name = "Wheel Range", .value = 1200.0, .min = 0.0,
                                     .max = note_extractor::kMaxWheelCents, .step = 0.01, .unit = "cents",
                                     .precision = 5, .gui = GuiTextBox});
    declare(AlwaysRetrigId, FlagDecl{.name = "Always Retrig", .value = false});
    declare(SmoothId, FlagDecl{.name = "Smooth amplitude changes", .value = true});
    // Room for 32 steps up front, so blocks within that need no allocation on the render thread.
    steps_.reserve(32);
}

void VorbelMIDIToFreqAmp::readGlide() {
    const double ms = note_extractor::clampedOr(value<double>(GlideTimeId, 1.0), 0.0, note_extractor::kMaxGlideMs, 1.0);
    // Without a context yet the length is 0, which makes frequency changes jump; dspInfoChanged
    // calls this again once the rate is known. The product is cut to whole samples: 44.1 samples
    // per ms and 1 ms give 44.
    const double perMs = dspInfo ? dspInfo->samplesPerMs : 0.0;
    glideLength_ = static_cast<std::int32_t>(perMs * ms);
}

void VorbelMIDIToFreqAmp::parameterChanged(std::int32_t id, Parameter* parameter) {
    KitModule::parameterChanged(id, parameter);
    const bool all = id == ParamAllChanged;
    if (all || id == StealingModeId) {
        // Out of range (a layout, OSC) is held to the four modes; the render
        // thread picks the change up, with its note reset, at the next block.
        const std::int32_t mode = std::clamp(value<std::int32_t>(StealingModeId, 0), 0, 3);
        modeSetting_ = mode;
        // Always Steal retriggers on each note-on whatever this flag says, so the flag is editable
        // in the other modes alone.
        if (Parameter* retrig = getParameter(AlwaysRetrigId))
            setParameterEditable(retrig, mode != AlwaysSteal);
    }
    if (all || id == GlideTimeId)
        readGlide();
    if (all || id == WheelRangeId)
        wheelRange_ = note_extractor::clampedOr(value<double>(WheelRangeId, 1200.0), 0.0, note_extractor::kMaxWheelCents,
                                                1200.0);
    if (all || id == AlwaysRetrigId)
        alwaysRetrig_ = value<bool>(AlwaysRetrigId, false) ? 1 : 0;
    if (all || id == SmoothId)
        smooth_ = value<bool>(SmoothId, true) ? 1 : 0;
    if (id == ParamMode) {
        const std::int32_t mode = value<std::int32_t>(ParamMode, ModeProcess);
        // Only a flag is left here, because the voice belongs to the render thread; process turns
        // it into an All Notes Off.
        if (mode == ModeMute || mode == ModeBypass)
            pendingAllNotesOff_ = 1;
    }
}

void VorbelMIDIToFreqAmp::dspInfoChanged() {
    KitModule::dspInfoChanged();
    readGlide();
}

void VorbelMIDIToFreqAmp::initDSP() {
    KitModule::initDSP();
    held_.fill(0);
    heldCents_.fill(0.0f);
}

// Run at both start and stop, so no glide, wheel position or held note carries over from one run
// to the next.
void VorbelMIDIToFreqAmp::reset() {
    // Comes before noNote() below, whose value depends on mode_.
    mode_ = modeSetting_;
    frequency_ = note_extractor::kRestFrequency;
    targetFrequency_ = 0.0;
    frequencyStep_ = 0.0;
    amplitudeStep_ = 0.0;
    wheelFactor_ = 1.0;
    amplitude_ = 0.0;
    targetAmplitude_ = 0.0;
    gate_ = 0.0;
    pendingTrigger_ = 0.0;
    currentNote_ = noNote();
    held_.fill(0);
    heldCents_.fill(0.0f);
    // The list's old contents can stay, since the count alone says which entries are valid.
    newestCount_ = 0;
}

void VorbelMIDIToFreqAmp::start() {
    KitModule::start();
    reset();
}

void VorbelMIDIToFreqAmp::stop() {
    if (buffersReady) {
        for (std::uint32_t k = 0; k < sampleOutCount; ++k)
            std::fill_n(sampleOut[k], dspInfo->blockSize, Sample(0));
    }
    reset();
    KitModule::stop();
}

// Aims the glide at the current note from wherever the frequency is now. A change during a glide
// therefore starts from the value reached and takes the full glide time again. The cents come from
// heldCents_, which must be written before this call.
void VorbelMIDIToFreqAmp::retarget() {
    const std::int32_t k = currentNote_;
    // Both "no note" values, -1 and 129, lie outside the arrays and stop here.
    if (k < 0 || k > 127)
        return;
    targetFrequency_ = note_rules::noteFrequency(k, heldCents_[static_cast<std::size_t>(k)]);
    frequencyRising_ = targetFrequency_ > frequency_;
    // Read once, so the test and the division see the same value even if a parameter change lands
    // between them; a 0 in the divisor is ruled out.
    const std::int32_t glide = glideLength_;
    if (glide > 0) {
        // Going from 440 to 880 Hz over 44 samples gives a step of 10 Hz per sample. Equal
        // frequencies give a step of 0, which advance takes as no glide.
        frequencyStep_ = (targetFrequency_ - frequency_) / static_cast<double>(static_cast<float>(glide));
    } else {
        frequency_ = targetFrequency_;
        frequencyStep_ = 0.0;
    }
}

void VorbelMIDIToFreqAmp::makeCurrent(std::int32_t n, bool retrigger, std::uint8_t velocity) {
    currentNote_ = n;
    // Tested before the gate is opened below: a note from silence triggers even without retrigger,
    // while one played over an open gate changes pitch with no trigger.
    if (gate_ == 0.0 || retrigger)
        pendingTrigger_ = 1.0;
    gate_ = 1.0;
    targetAmplitude_ = static_cast<double>(static_cast<float>(velocity) * note_rules::kInv127);
    if (smooth_) {
        // At least one sample, so a fade length of 0 does not divide by zero. The ramp starts at
        // the present amplitude, so a new note during a ramp causes no jump.
        const double ramp = std::max(dspInfo->fadeLength, 1);
        amplitudeStep_ = (targetAmplitude_ - amplitude_) / ramp;
        amplitudeRising_ = targetAmplitude_ > amplitude_;
    } else {
        amplitude_ = targetAmplitude_;
        amplitudeStep_ = 0.0;
    }
    retarget();
}

void VorbelMIDIToFreqAmp::noteOn(std::int32_t n, float cents, std::uint8_t velocity) {
    held_[static_cast<std::size_t>(n)] = 1;
    // Stored before makeCurrent, since retarget reads the cents from here.
    heldCents_[static_cast<std::size_t>(n)] = cents;
    const bool none = currentNote_ < 0 || currentNote_ > 127;
    const bool retrig = alwaysRetrig_ != 0;
    switch (mode_) {
    case AlwaysSteal:
        return makeCurrent(n, true, velocity);
    case UseLowest:
        // A higher note is only remembered as held. With 60 sounding, 64 changes nothing until 60
        // ends, when noteEnd finds it.
        if (none || n < currentNote_)
            return makeCurrent(n, retrig, velocity);
        break;
    case UseHighest:
        if (none || n > currentNote_)
            return makeCurrent(n, retrig, velocity);
        break;
    default:
        // A full list drops its front entry, the oldest, and moves the rest down, so the newest
        // stays last and the write below stays in bounds.
        if (newestCount_ == kNewestCapacity) {
            std::copy(newest_.begin() + 1, newest_.end(), newest_.begin());
            --newestCount_;
        }
        newest_[newestCount_++] = n;
        return makeCurrent(n, retrig, velocity);
    }
    if (gate_ == 0.0)
        pendingTrigger_ = 1.0;
}

void VorbelMIDIToFreqAmp::removeNewest(std::int32_t n) {
    auto end = newest_.begin() + static_cast<std::ptrdiff_t>(newestCount_);
    // Finds the oldest entry of the note and removes that one alone: 60, 64, 60 becomes 64, 60
    // when 60 ends, so each end cancels one strike.
    auto it = std::find(newest_.begin(), end, n);
    if (it == end)
        return;
    std::copy(it + 1, end, it);
    --newestCount_;
}

// Ends a note and, outside Always Steal, falls back to another one still held. The fallback glides
// to its pitch but leaves amplitude and trigger alone, so it sounds at the level already reached.
void VorbelMIDIToFreqAmp::noteEnd(std::int32_t n) {
    held_[static_cast<std::size_t>(n)] = 0;
    heldCents_[static_cast<std::size_t>(n)] = 0.0f;
    std::int32_t next = -1;
    switch (mode_) {
    // This mode keeps no order among held notes: the gate closes and the current note stays as it
    // was.
    case AlwaysSteal:
        gate_ = 0.0;
        return;
    case UseLowest:
        // Stops at the first held key from the bottom; Use Highest makes the same search from the
        // top.
        for (std::int32_t k = 0; k < 128 && next < 0; ++k)
            next = held_[static_cast<std::size_t>(k)] ? k : -1;
        break;
    case UseHighest:
        for (std::int32_t k = 127; k >= 0 && next < 0; --k)
            next = held_[static_cast<std::size_t>(k)] ? k : -1;
        break;
    default:
        removeNewest(n);
        if (newestCount_ > 0)
            next = newest_[newestCount_ - 1];
        break;
    }
    // Closing the gate leaves frequency and amplitude as they are, so both outputs hold their
    // values after the release and a glide under way still runs to its target.
    if (next < 0) {
        gate_ = 0.0;
        currentNote_ = noNote();
        return;
    }
    currentNote_ = next;
    retarget();
}

void VorbelMIDIToFreqAmp::handleEvent(const MIDIEvent& e) {
    pendingTrigger_ = 0.0;
    const std::uint8_t kind = note_rules::kindOf(e);
    if (kind == note_rules::kControlChange) {
        const std::uint8_t c = note_rules::low7(e.data1);
        if (c == note_rules::kAllSoundOff || c == note_rules::kAllNotesOff) {
            gate_ = 0.0;
            currentNote_ = noNote();
        }
    } else if (kind == note_rules::kPitchBend) {
        // data2 carries the upper seven bits. The centre, 64 and 0, gives 8192 and so an amount of
        // 0 and a factor of 1.
        const std::int32_t bend = note_rules::low7(e.data2) * 128 + note_rules::low7(e.data1);
        const float amount = static_cast<float>(bend - 8192) / 8192.0f;
        // With a range of 1200 cents, a bend of 0 gives an exponent of -1 and halves the
        // frequency. The range is read here, so a changed range takes effect at the next bend
        // message.
        const float exponent = amount * static_cast<float>(static_cast<double>(wheelRange_)) / 1200.0f;
        wheelFactor_ = static_cast<double>(std::pow(2.0f, exponent));
    } else if (note_rules::isNoteOn(e)) {
        noteOn(note_rules::low7(e.data1), e.cents, note_rules::low7(e.data2));
    } else if (note_rules::isNoteEnd(e)) {
        noteEnd(note_rules::low7(e.data1));
    }
}

// Renders count samples from the voice's present state and keeps what the next call needs to go
// on. The caller makes sure that from + count stays within the buffer.
void VorbelMIDIToFreqAmp::advance(std::int32_t from, std::int32_t count) {
    Sample* f = sampleOut[FrequencyOut] + from;
    Sample* a = sampleOut[AmplitudeOut] + from;
    Sample* g = sampleOut[GateOut] + from;
    Sample* t = sampleOut[TriggerOut] + from;
    // The state in locals: the output blocks could alias the members,
    // which would make every sample load and store them.
    double amplitude = amplitude_, amplitudeStep = amplitudeStep_;
    double frequency = frequency_, frequencyStep = frequencyStep_;
    const double targetAmplitude = targetAmplitude_, targetFrequency = targetFrequency_;
    const bool amplitudeRising = amplitudeRising_, frequencyRising = frequencyRising_;
    const double wheel = wheelFactor_, gate = gate_, trigger = pendingTrigger_;
    // No glide under way, as most of the time: four fills.
    if (amplitudeStep == 0.0 && frequencyStep == 0.0) {
        // The wheel multiplies the output alone and never enters frequency_, so glides run between
        // unbent pitches and a bend acts at once.
        const auto fv = static_cast<Sample>(frequency * wheel), av = static_cast<Sample>(amplitude),
                   gv = static_cast<Sample>(gate);
        for (std::int32_t i = 0; i < count; ++i) {
            f[i] = fv;
            a[i] = av;
            g[i] = gv;
            t[i] = Sample(0);
        }
        // The trigger lasts one sample, the first of the run, and is then cleared so the next run
        // does not repeat it.
        if (count > 0)
            t[0] = static_cast<Sample>(trigger);
        pendingTrigger_ = 0.0;
        return;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        if (amplitudeStep != 0.0) {
            amplitude += amplitudeStep;
            // The direction chosen when the step was set tells which side counts as arrived.
            // Landing exactly on the target removes the rounding error of the repeated additions
            // and any overshoot, and the zero step ends the ramp.
            if (amplitudeRising ? amplitude >= targetAmplitude : amplitude <= targetAmplitude) {
                amplitude = targetAmplitude;
                amplitudeStep = 0.0;
            }
        }
        if (frequencyStep != 0.0) {
            frequency += frequencyStep;
            if (frequencyRising ? frequency >= targetFrequency : frequency <= targetFrequency) {
                frequency = targetFrequency;
                frequencyStep = 0.0;
            }
        }
        f[i] = static_cast<Sample>(frequency * wheel);
        a[i] = static_cast<Sample>(amplitude);
        g[i] = static_cast<Sample>(gate);
        t[i] = static_cast<Sample>(i == 0 ? trigger : 0.0);
    }
    // Written back so a ramp longer than this run continues in the next one, across events and
    // blocks.
    amplitude_ = amplitude;
    amplitudeStep_ = amplitudeStep;
    frequency_ = frequency;
    frequencyStep_ = frequencyStep;
    pendingTrigger_ = 0.0;
}

void VorbelMIDIToFreqAmp::process() {
    if (const std::int32_t mode = modeSetting_; mode != mode_) {
        // Set before noNote(), which gives -1 for Use Highest and 129 otherwise. Clearing the
        // current note lets the next note-on take the voice under the new mode, whatever was
        // sounding.
        mode_ = mode;
        currentNote_ = noNote();
    }
    bool allNotesOff = pendingAllNotesOff_ != 0;
    pendingAllNotesOff_ = 0;
    // Goes through handleEvent like a received message, so muting closes the gate by the same
    // path.
    const MIDIEvent allOff = makeMIDIEvent(note_rules::kControlChange, note_rules::kAllNotesOff, 0, 0);

    buildMIDIEventSteps(midiIn[0], steps_, static_cast<std::uint32_t>(dspInfo->bufferSize), 1);
    std::int32_t position = 0;
    for (const MIDIEventStep& step : steps_) {
        if (step.kind == MIDIEventStep::kEvent) {
            // The inserted All Notes Off follows the events already at offset 0.
            if (allNotesOff && step.event.offset > 0) {
                handleEvent(allOff);
                allNotesOff = false;
            }
            handleEvent(step.event);
            continue;
        }
        // Without events at offset 0 the pending All Notes Off is handled ahead of the first
        // samples, so the gate is closed from the block's start.
        if (allNotesOff) {
            handleEvent(allOff);
            allNotesOff = false;
        }
        // Held to what is left of the block, so a step that is too long cannot write past the
        // output buffers.
        const std::int32_t count = std::min(step.samples, dspInfo->bufferSize - position);
        if (count > 0)
            advance(position, count);
        position += std::max(count, 0);
    }
    // With no step to carry it, the message is still handled before the remaining samples are
    // rendered.
    if (allNotesOff)
        handleEvent(allOff);
    // A walk cut short (events out of order) holds the last values.
    if (position < dspInfo->bufferSize)
        advance(position, dspInfo->bufferSize - position);
}

} // namespace kestro
