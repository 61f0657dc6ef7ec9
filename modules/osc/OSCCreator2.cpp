#include "modules/osc/OSCCreator2.h"

#include "engine/parameters/Parameter.h"
#include "engine/util/StringUtils.h"
#include "modules/maths/IntegerConversion.h"
#include "modules/osc/OSCModuleParts.h"

#include <cmath>
#include <cstdio>

namespace kestro {

namespace {
namespace osccreator2 {

constexpr const char* kModes[] = {"Float from input", "Int from input", "String", "Format string with float input",
                                  "Format string with int input", "Indexed String"};
constexpr OSCHandledMethod kMethods[] = {
    OSCCreatorBase::kAddressSetMethod,
    {.name = "osc_parameter_set", .help = "Set OSC parameter N (1 through 8) to:\n [int] [string|int|float]",
     .id = OSCCreatorBase::ParameterSetMethod},
};

} // namespace osccreator2
} // namespace

OSCCreator2::OSCCreator2(unsigned values, int discrete)
    : OSCCreatorBase("com.kestro.OSCCreator2", "com.kestro.discrete.OSCCreator2",
                     discrete ? "OSC Creator2" : "OSC Creator", values, discrete, kMaxValues,
                     osccreator2::kMethods) {
    osc_parts::declareArguments(*this, valueCount(), osccreator2::kModes, &OSCCreator2::typeId, &OSCCreator2::valueId);
}

void OSCCreator2::readSettings(Settings& settings) {
    OSCCreatorBase::readSettings(settings);
    settings.arguments.resize(valueCount());
    for (std::uint32_t k = 1; k <= valueCount(); ++k) {
        ArgumentSetting& a = settings.arguments[k - 1];
        a.mode = value<std::int32_t>(typeId(k), FloatIn);
        a.text = osc_parts::text(*this, valueId(k));
        if (a.mode == FormatFloat || a.mode == FormatInt)
            a.formatUsable = OSCFormatText::parse(
                a.text, a.mode == FormatFloat ? OSCFormatText::Kind::Float : OSCFormatText::Kind::Int,
                OSCFormatText::Use::Format, a.format);
        if (a.mode == IndexedText) {
            std::string trimmed;
            trimString(a.text, trimmed);
            splitString(trimmed, ";", a.list);
        }
    }
}

void OSCCreator2::buildArguments(const Settings& settings, const bool* present, const double* inputs) {
    const std::uint32_t count = std::min<std::uint32_t>(valueCount(), static_cast<std::uint32_t>(settings.arguments.size()));
    for (std::uint32_t k = 0; k < count; ++k) {
        const ArgumentSetting& a = settings.arguments[k];
        if (!present[k]) {
            if (a.mode == Text)
                append(OSCSendArgument::ofText(a.text.c_str()));
            continue;
        }
        const double x = inputs[k];
        switch (a.mode) {
        case FloatIn:
            append(OSCSendArgument::ofFloat(static_cast<float>(x)));
            break;
        case IntIn:
            append(OSCSendArgument::ofInt(saturatedInt32(x)));
            break;
        case Text:
            append(OSCSendArgument::ofText(a.text.c_str()));
            break;
        case FormatFloat:
        case FormatInt:
            if (!a.formatUsable)
                break;
            if (a.mode == FormatFloat)
                a.format.format(x, textBuffer(k), kTextSize);
            else
                a.format.format(saturatedInt32(x), textBuffer(k), kTextSize);
            append(OSCSendArgument::ofText(textBuffer(k)));
            break;
        case IndexedText: {
            // NaN names no text, as an index past the list does.
            const std::int64_t index = std::isnan(x) ? -1 : saturatedInt64(x);
            if (index >= 0 && static_cast<std::size_t>(index) < a.list.size())
                append(OSCSendArgument::ofText(a.list[static_cast<std::size_t>(index)].c_str()));
            break;
        }
        default:
            break;
        }
    }
}

void OSCCreator2::handleOSCMethod(std::int32_t id, const std::vector<OSCArgument>& arguments) {
    if (id != ParameterSetMethod) {
        OSCCreatorBase::handleOSCMethod(id, arguments);
        return;
    }
    if (arguments.size() < 2 || arguments[0].type != OSCArgument::Int32 || arguments[0].intValue < 1 ||
        static_cast<std::uint32_t>(arguments[0].intValue) > valueCount())
        return;
    std::string text;
    const OSCArgument& v = arguments[1];
    if (v.type == OSCArgument::Int32)
        text = std::to_string(v.intValue);
    else if (v.type == OSCArgument::Float)
        KDoubleToSavedString(text, v.floatValue);  // six decimals would lose a small value
    else
        text = v.stringValue;
    Parameter* p = getParameter(valueId(static_cast<std::uint32_t>(arguments[0].intValue)));
    if (p && setParameter(p, text))
        fireParameterUpdate(p, true);
}

} // namespace kestro
