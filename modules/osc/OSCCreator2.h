#pragma once

#include "modules/osc/OSCCreatorBase.h"

namespace kestro {

// Like OSCCreator, with a mode per argument: a float or int from the
// input, a fixed text, a text formatted from the input, or a text picked
// from a ";"-separated list by the input. Formats come from parameters
// OSC may set ("osc_parameter_set"), so they are parsed into literal text
// and one conversion with width and precision of at most 511
// (OSCFormatText) and never handed to printf; an unusable one leaves the
// argument out. 1 to 32 values at audio rate; 8 discrete.
class OSCCreator2 : public OSCCreatorBase {
public:
    static constexpr std::uint32_t kMaxValues = 32;
    enum Mode : std::int32_t { FloatIn = 0, IntIn = 1, Text = 2, FormatFloat = 3, FormatInt = 4, IndexedText = 5 };

    explicit OSCCreator2(unsigned values = 8, int discrete = 0);

    static std::int32_t typeId(std::uint32_t k) { return static_cast<std::int32_t>(2 * k - 1); }
    static std::int32_t valueId(std::uint32_t k) { return static_cast<std::int32_t>(2 * k); }

protected:
    void readSettings(Settings& settings) override;
    void buildArguments(const Settings& settings, const bool* present, const double* inputs) override;
    // OSC receive thread: "osc_parameter_set" sets argument N's text.
    void handleOSCMethod(std::int32_t id, const std::vector<OSCArgument>& arguments) override;
};

} // namespace kestro
