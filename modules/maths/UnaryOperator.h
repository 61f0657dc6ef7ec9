#pragma once

#include "engine/module/TwinModule.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// Applies one of 26 one-argument operations, chosen by "Operator", to every
// sample (audio variant, also one sample at a time, with an optional clip
// to [-1, 1]) or to the value of every value event (discrete variant; other
// events pass whole). Choosing an operation renames the module after it.
//
// The forms differ in two places: CEIL one sample at a time works in single
// precision; ROUND in blocks rounds halves to even, one sample at a time and
// on events halves go up (2.5 gives 3, -2.5 gives -2).
//
// Results that pass through an integer never overflow it: FLOOR and the
// upward ROUND go through 64 bits, TRUNCATE and the block ROUND through 32;
// beyond the range they give its nearest limit, and NaN gives 0. The
// precision operations give TRUNCATE's result for values beyond 32 bits and
// for NaN. LOGICAL NOT gives 1 only for values of magnitude below 1, so NaN
// and infinities give 0.
//
// Type identifiers "com.kestro.UnaryOperator" and
// "com.kestro.discrete.UnaryOperator"; display name "Unary Operator".
class UnaryOperator : public TwinModule<UnaryOperator> {
public:
    enum Operation : std::int32_t {
        Inversion,
        Reciprocal,  // 0 for magnitudes up to 5e-10
        Abs,
        Floor,
        Ceil,
        Square,
        Cube,
        Sqrt,  // 0 for negative values
        Exp,
        Log,
        Log10,
        Sin,
        Cos,
        Tan,
        Asin,
        Acos,
        Atan,
        Sinh,
        Cosh,
        Tanh,
        LogicalNot,
        Round,
        Truncate,
        Precision1,  // to 1, 2 or 3 decimals, halves up
        Precision2,
        Precision3,
        OperationCount,
    };
    enum ParameterIds : std::int32_t { OperatorId = 0, ClipId = 1 };
    enum Inputs : std::uint32_t { ValueIn };
    enum Outputs : std::uint32_t { ValueOut };

    // GUI thread. A nonzero discrete flag builds the discrete variant; a
    // build without the discrete kind always builds the audio variant.
    explicit UnaryOperator(int discrete = 0);

    // Any thread that changes parameters. An operation index outside the
    // list is ignored: the module keeps its operation and its name.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;

private:
    friend class TwinModule<UnaryOperator>;

    // Render thread.
    void processAudio();
    void processAudioSample();
#if VORBEL_HAS_DISCRETE
    void processDiscrete();
    void processDiscreteSample();
#endif

    std::atomic<std::int32_t> operation{Inversion};
    std::atomic<bool> clipOutput{false};  // audio variant only
};

} // namespace kestro
