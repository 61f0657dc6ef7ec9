#pragma once

#include "engine/module/TwinModule.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// Converts between units with one of 16 conversions chosen by "Operator":
// milliseconds and samples at the current sample rate, periods and
// frequencies, decibels and gain, MIDI notes and frequencies, cents and
// frequency ratios, MIDI value ranges and normalised ranges. The audio
// variant converts every sample (also one sample at a time), the discrete
// variant the value of every value event (other events pass whole).
// Choosing a conversion renames the module after it.
//
// The forms differ where the table of each conversion says so: "dB to
// linear" (block: power of 10; others: exp10), "linear to dB" (block: IEEE
// results for 0 and below; others: the most negative double), "MIDI note to
// freq" (events: notes 0 to 11 give 0), "cent to freq ratio" (block and one
// sample in single precision, events in double) and "Normalized [0,1] to
// MIDI 7bit" (one sample: the low 8 bits as a signed byte).
//
// Results that pass through an integer never overflow it: "MIDI note to
// freq" gives 0 for NaN and any value outside its note range; "Normalized
// [0,1] to MIDI 7bit" saturates at the 32-bit limits and gives 0 for NaN;
// "freq to MIDI note" gives 0 for NaN.
//
// Type identifiers "com.kestro.UnitConverter" and
// "com.kestro.discrete.UnitConverter"; display name "Unit Converter".
class UnitConverter : public TwinModule<UnitConverter> {
public:
    enum Conversion : std::int32_t {
        MsToSamples,
        SamplesToMs,
        PeriodToMs,      // 1000 / abs(x); 0 for 0
        MsToPeriod,      // the same formula
        DbToLinear,
        LinearToDb,
        NoteToFrequency,
        FrequencyToNote, // nearest note, halves up, clamped to 0..127
        CentsToRatio,
        RatioToCents,
        Midi7ToUnit,
        UnitToMidi7,
        Midi14ToUnit,
        Midi14ToBipolar,
        UnitToMidi14,
        BipolarToMidi14,
        ConversionCount,
    };
    enum ParameterIds : std::int32_t { OperatorId = 0 };
    enum Inputs : std::uint32_t { ValueIn };
    enum Outputs : std::uint32_t { ValueOut };

    // GUI thread. A nonzero discrete flag builds the discrete variant; a
    // build without the discrete kind always builds the audio variant.
    explicit UnitConverter(int discrete = 0);

    // Any thread that changes parameters. A conversion index outside the
    // list is ignored: the module keeps its conversion and its name.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;

private:
    friend class TwinModule<UnitConverter>;

    // Render thread. The sample rate is read from the DSP context, so a new
    // context takes effect from the next block.
    void processAudio();
    void processAudioSample();
#if VORBEL_HAS_DISCRETE
    void processDiscrete();
    void processDiscreteSample();
#endif

    std::atomic<std::int32_t> conversion{MsToSamples};
};

} // namespace kestro
