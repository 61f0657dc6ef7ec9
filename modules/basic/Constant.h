#pragma once

#include "engine/media/MediaPoolUser.h"
#include "engine/module/TwinModule.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

namespace kestro {

// Outputs one value: a number typed into "Value", or a value the system
// knows (rates and sizes of the audio context, mathematical constants, the
// number of media-pool files of a kind), chosen by "Value Type". It renames
// itself to show what it outputs and follows changes of the audio context
// and, as one of the media pool's users of every kind, of the pool.
// The audio variant fills its output with the value (and gives it one
// sample at a time); the discrete variant sends the value as one event at
// offset 0 of the first block after start, after a change, and after its
// output got a new consumer.
//
// Type identifiers "com.kestro.Constant" and "com.kestro.discrete.Constant";
// display name "Constant". OSC methods "constant_value_set" and
// "constant_type_set".
class Constant : public TwinModule<Constant>, public MediaPoolUser {
public:
    enum ValueType : std::int32_t {
        TypedValue,
        SampleRate,
        SamplePeriod,
        Nyquist,
        BufferSize,
        BufferSizeInverse,
        Pi,
        HalfPi,
        QuarterPi,
        TwoPi,
        SemitoneRatio,         // 12th root of 2
        InverseSemitoneRatio,
        Euler,
        FFTDelay,
        AudioFileCount,
        MIDIFileCount,
        PVOCFileCount,
        FFTSize,
        FFTOverlap,
        ValueTypeCount,
    };
    enum ParameterIds : std::int32_t { ValueTypeId = 0, ValueId = 1 };
    enum Outputs : std::uint32_t { ValueOut };

    // lastSentValue meaning "nothing sent since start or since the output
    // lost its consumer".
    static constexpr double kNothingSent = std::numeric_limits<double>::max();

    // GUI thread. A nonzero discrete flag builds the discrete variant; a
    // build without the discrete kind always builds the audio variant.
    explicit Constant(int discrete = 0);
    ~Constant() override;

    // GUI thread, processing held off.
    void dspInfoChanged() override;
    // Clears the outputs; the discrete variant sends its value again after
    // the next start.
    void stop() override;
    // Any thread that changes parameters (GUI, OSC, automation).
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // GUI thread, render thread kept out.
    void connectionStateChanged(int direction, std::uint32_t channelId, int disconnected) override;

    // Media-pool notifications: a file of kind 0 (audio), 1 (MIDI) or 2
    // (PVOC) entered or left the pool. Called on the thread that loads or
    // unloads; other kinds are ignored.
    virtual void fileAdded(const std::string& path, const std::string& shortcut, std::int32_t kind);
    virtual void fileRemoved(const std::string& path, const std::string& shortcut, std::int32_t kind);
    void mediaFileAdded(const std::string& path, const std::string& shortcut, int kind) override;
    void mediaFileRemoved(const std::string& path, const std::string& shortcut, int kind) override;

    // The latency of the spectral path for an FFT size and overlap, in
    // samples; 0 for combinations outside the table.
    static double fftDelay(std::uint32_t fftSize, std::uint32_t overlap);

    double getValue() const { return constant.load(std::memory_order_relaxed); }

private:
    friend class TwinModule<Constant>;

    // Render thread.
    void processAudio();
    void processAudioSample();
#if VORBEL_HAS_DISCRETE
    void processDiscrete();
    void processDiscreteSample();
    void sendIfChanged(std::uint32_t offset);
#endif
    double valueOfType(std::int32_t type);
    void announceValue();
    void countFile(std::int32_t kind, std::int32_t change);
    // Posts the rename to the number's text, as KDoubleToString writes it.
    void renameToNumber(double v);

    std::atomic<double> constant{0.0};
    std::atomic<double> lastSentValue{kNothingSent};
    std::atomic<double> outputValue{0.0};  // what the audio output carries
    std::atomic<std::int32_t> valueType{TypedValue};
    std::int32_t audioFileCount = 0;
    std::int32_t midiFileCount = 0;
    std::int32_t pvocFileCount = 0;
    // Samples of the audio output that hold the value, counted from the
    // first; render thread only.
    std::int32_t framesWritten_ = 0;
    // Render thread: the text of a number renamed to there, with room for
    // the longest KDoubleToString writes ("%f" of 1e12 - 1 and below, or
    // "%.16e"), so that writing it allocates nothing.
    static constexpr std::size_t kNameRoom = 128;
    std::string renderName_;
};

} // namespace kestro
