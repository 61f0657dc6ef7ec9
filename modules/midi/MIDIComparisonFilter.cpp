/*
 * Splits events between two outputs by comparing one of their fields with the audio input at the
 * event's offset. For each event, process gets the field from fieldOf, tests it with compare and
 * picks an output, which notes then pass through routes_ to settle. The field and operator are
 * read once per block.
 */
#include "modules/midi/MIDIComparisonFilter.h"

namespace kestro {

namespace {
namespace comparison_filter {

constexpr const char* kInputNames[] = {"Value to use for comparison"};
// Differs from the -1 that fieldOf gives for a status below 0x80, which does take part in the
// comparison.
constexpr std::int32_t kNoField = -2;

const std::vector<std::string> kFields = {"Number", "Value", "Channel"};
const std::vector<std::string> kOperators = {"Less than",    "Less than or equal", "Greater than",
                                             "Greater than or equal", "Equal", "Different"};

} // namespace comparison_filter
} // namespace

MIDIComparisonFilter::MIDIComparisonFilter()
    : MIDIModule({.typeId = "com.kestro.MIDIComparisonFilter", .typeName = "Comparison Filter",
                  .ports = {.sampleIn = 1, .midiIn = 1, .midiOut = 2},
                  .inputNames = comparison_filter::kInputNames, .outputNames = kFilterOutputNames}) {
    declareChoices(FieldId, "Comparison value", comparison_filter::kFields, 0.0, nullptr);
    declareChoices(OperatorId, "Comparison operator", comparison_filter::kOperators, 0.0, nullptr);
}

void MIDIComparisonFilter::parameterChanged(std::int32_t id, Parameter* parameter) {
    MIDIModule::parameterChanged(id, parameter);
    if (id == FieldId || id == ParamAllChanged)
        field_ = intInRange(FieldId, Number, Channel);
    if (id == OperatorId || id == ParamAllChanged)
        operator_ = intInRange(OperatorId, Less, Different);
}

std::int32_t MIDIComparisonFilter::fieldOf(const MIDIEvent& e, std::int32_t field) {
    if (e.status < 0x80)
        return -1;
    // Channel is answered before the kind is looked at, so it also works for kinds that lack a
    // number or a value.
    if (field == Channel)
        return channelOf(e);
    switch (kindOf(e)) {
    case 0x80:
    case 0x90:
    case 0xA0:
    case 0xB0: return field == Number ? e.data1 & 0x7F : e.data2 & 0x7F;
    case 0xC0: return field == Number ? e.data1 & 0x7F : comparison_filter::kNoField;
    case 0xD0: return field == Value ? e.data1 & 0x7F : comparison_filter::kNoField;
    // Pitch bend joins its two data bytes into 14 bits: data2 64 and data1 0 give 8192.
    case 0xE0: return field == Value ? e.data2 * 128 + e.data1 : comparison_filter::kNoField;
    default: return comparison_filter::kNoField;
    }
}

// The event's field is the left operand: 60 with Less passes against a sample of 64. Equality is
// exact, so a sample of 64.5 equals no field.
bool MIDIComparisonFilter::compare(double value, std::int32_t op, double sample) {
    switch (op) {
    case Less: return value < sample;
    case LessOrEqual: return value <= sample;
    case Greater: return value > sample;
    case GreaterOrEqual: return value >= sample;
    case Equal: return value == sample;
    default: return value != sample;
    }
}

void MIDIComparisonFilter::process() {
    const std::int32_t field = field_;
    const std::int32_t op = operator_;
    for (const MIDIEvent& e : input()) {
        const std::int32_t v = fieldOf(e, field);
        // An event without the chosen field is rejected whatever the operator, even Different.
        const bool pass = v != comparison_filter::kNoField &&
                          compare(static_cast<double>(v), op, static_cast<double>(audioAt(ComparisonIn, e.offset)));
        std::uint8_t output = pass ? FilteredOut : RejectedOut;
        if (isNote(e))
            output = routes_.follow(e, isNoteOn(e), output);
        send(output, e);
    }
}

} // namespace kestro
