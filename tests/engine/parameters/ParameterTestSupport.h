#pragma once

#include "engine/parameters/Parameter.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kestro::test {

// Stand-alone parameters (no owner) for tests of the value model.
inline std::unique_ptr<Parameter> makeDouble(double value, double min = 0.0, double max = 10.0,
                                             ParameterCurve curve = CurveLinear, std::uint16_t precision = 0,
                                             double step = 1.0) {
    return std::make_unique<Parameter>(nullptr, 1, "d", GuiSlider, true, value, min, max, step, "", precision,
                                       curve);
}
inline std::unique_ptr<Parameter> makeInt(std::int32_t value, std::int32_t min = 0, std::int32_t max = 10) {
    return std::make_unique<Parameter>(nullptr, 2, "i", value, GuiSlider, true, "", min, max);
}
inline std::unique_ptr<Parameter> makeBool(bool value, bool strict = false) {
    auto p = std::make_unique<Parameter>(nullptr, 3, "b", value, GuiCheckbox, true);
    p->setStrict(strict);
    return p;
}
inline std::unique_ptr<Parameter> makeText(const std::string& value, const ChoiceList& choices = {}) {
    auto p = std::make_unique<Parameter>(nullptr, 4, "s", value, GuiChoice, true);
    if (!choices.empty())
        p->addChoices(choices);
    return p;
}

// The value in its save form, for comparing values of any type.
inline std::string saved(const Parameter& p) {
    std::string text;
    p.getValueAsString(text);
    return text;
}

// Makes parameters truncate instead of round while it lives.
class TruncatingBehaviour {
public:
    TruncatingBehaviour() {
        Parameter::setConfigIntReader(&readZero);
        Parameter::resetRoundBehaviour();
        makeBool(false); // the first constructor settles the behaviour
    }
    ~TruncatingBehaviour() {
        Parameter::setConfigIntReader(nullptr);
        Parameter::resetRoundBehaviour();
        makeBool(false);
    }

private:
    static bool readZero(const char* key, std::int32_t& value) {
        if (std::string(key) != "Parameter.useRoundBehavior")
            return false;
        value = 0;
        return true;
    }
};

} // namespace kestro::test
