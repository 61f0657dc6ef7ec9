#pragma once

#include "engine/module/TwinModule.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kestro {

// Combines two signals with one of eleven arithmetic operators chosen by the
// "Operator" parameter; the first input is the left operand. The audio
// variant works sample by sample (and one sample at a time inside a
// one-sample group); the discrete variant answers every instant at which
// either input receives an event, using the other input's latest value.
//
// Type identifiers "com.kestro.BinaryOperator" and, for the discrete variant,
// "com.kestro.discrete.BinaryOperator"; display name "Binary Operator".
class BinaryOperator : public TwinModule<BinaryOperator> {
public:
    enum Operator : std::int32_t {
        Add,
        Subtract,
        Multiply,
        Divide,     // 1.0 (audio) or no event (discrete) for a zero or NaN divisor
        Remainder,  // fmod: takes the sign of the left operand
        Power,
        Minimum,
        Maximum,
        Loudest,    // ties give the right operand
        Quietest,   // ties give the left operand
        Atan2,      // 0 (audio) or no event (discrete) when an operand is zero
        OperatorCount,
    };
    enum ParameterIds : std::int32_t { OperatorId = 0, ClipId = 1 };
    enum Inputs : std::uint32_t { LeftIn, RightIn };
    enum Outputs : std::uint32_t { ResultOut };

    // GUI thread. A nonzero discrete flag builds the discrete variant; a
    // build without the discrete kind always builds the audio variant.
    explicit BinaryOperator(int discrete = 0);

    // Any thread that changes parameters; caches them and renames the module
    // after the chosen operator.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;

    // Tests only, while no module renders: runs the block loops built for
    // AVX2 (wide) or the plain ones, so that one process checks both give
    // the same bits. The processor's features pick otherwise. Wide is taken
    // only where the processor has AVX2; answers whether the choice holds.
    // Takes effect in modules whose operator is set afterwards.
    static bool useWideLoopsForTests(bool wide);
    // Tests only: back to the processor's pick.
    static void resetLoopsForTests();

private:
    friend class TwinModule<BinaryOperator>;

    // Render thread.
    void processAudio();
    static void processBlocks(Vorbel& module, const Sample* const* in, Sample* const* out, std::size_t frames);
    void processAudioSample();
#if VORBEL_HAS_DISCRETE
    void processDiscrete();
#endif
    void updateOutputSharing();
    void updateKernel();

    std::atomic<std::int32_t> operatorIndex{Add};
    std::atomic<bool> clip{false};  // audio variant: clamp the result to [-1, 1]
};

} // namespace kestro
