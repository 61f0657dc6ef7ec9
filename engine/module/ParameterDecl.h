#pragma once

#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterSource.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <span>

namespace kestro {

// Parameters declared by named fields rather than by a long positional
// constructor call, for example
//
//   declareParameter(*this, CoefficientId, NumberDecl{.name = "Allpass coefficient",
//                                                     .value = 0.5, .unit = "%"});
//
// Each decl builds the same Parameter its constructor would; fields left out
// take the defaults below. Designated initialisers must keep the order of
// the fields. GUI thread, like every parameter's creation.

// The widest range a typed number field offers: the float limits.
inline constexpr double kFloatRange = std::numeric_limits<float>::max();

// A user range narrower than the hard range, also made the default one.
struct UserRange {
    double min = 0.0;
    double max = 0.0;
};

// A double parameter.
struct NumberDecl {
    const char* name = "";
    double value = 0.0;
    double min = 0.0;
    double max = 1.0;
    double step = 0.01;
    const char* unit = "";
    std::uint16_t precision = 3;
    ParameterGuiKind gui = GuiSlider;
    bool exported = true;
    ParameterCurve curve = CurveLinear;
    const char* defaultText = "";
    std::optional<UserRange> userRange = std::nullopt;
    bool flagB = false;
};

// A double parameter shown as a list of choices, valued by the index of the
// chosen one (0 to the number of choices - 1, step 1, no decimals).
struct ChoiceDecl {
    const char* name = "";
    std::span<const char* const> choices = {};
    double value = 0.0;
    bool exported = true;
};

// An int parameter.
struct IntDecl {
    const char* name = "";
    std::int32_t value = 0;
    std::int32_t min = 0;
    std::int32_t max = 1;
    const char* unit = "";
    ParameterGuiKind gui = GuiSlider;
    bool exported = true;
    ParameterCurve curve = CurveLinear;
};

// A truth-value parameter.
struct FlagDecl {
    const char* name = "";
    bool value = false;
    ParameterGuiKind gui = GuiCheckbox;
    bool exported = true;
    ParameterCurve curve = CurveLinear;
};

// A text parameter.
struct TextDecl {
    const char* name = "";
    const char* value = "";
    ParameterGuiKind gui = GuiTextBox;
    bool exported = true;  // both export flags
};

// Builds the parameter and hands it to owner.addParameter; answers what
// addParameter answers (null for an id already taken).
Parameter* declareParameter(ParameterSource& owner, std::int32_t id, const NumberDecl& decl);
Parameter* declareParameter(ParameterSource& owner, std::int32_t id, const ChoiceDecl& decl);
Parameter* declareParameter(ParameterSource& owner, std::int32_t id, const IntDecl& decl);
Parameter* declareParameter(ParameterSource& owner, std::int32_t id, const FlagDecl& decl);
Parameter* declareParameter(ParameterSource& owner, std::int32_t id, const TextDecl& decl);

// The value of parameter id read as T (std::int32_t, float, double or bool
// through the parameter's own conversions); fallback when the owner has no
// such parameter. Any thread for numbers and truth values: it neither
// allocates nor locks.
template <class T>
T parameterValue(ParameterSource& owner, std::int32_t id, T fallback = T{}) {
    T v = fallback;
    if (Parameter* p = owner.getParameter(id))
        p->getValue(v);
    return v;
}

} // namespace kestro
