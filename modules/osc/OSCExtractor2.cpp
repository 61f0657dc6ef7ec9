#include "modules/osc/OSCExtractor2.h"

#include "engine/parameters/Parameter.h"
#include "engine/util/StringUtils.h"
#include "modules/osc/OSCModuleParts.h"

#include <cstdio>

namespace kestro {

namespace {
namespace oscextractor2 {

constexpr const char* kModes[] = {"As is", "Format string with float output", "Format string with int output",
                                  "Index from string list"};

} // namespace oscextractor2
} // namespace

OSCExtractor2::OSCExtractor2(unsigned values, int discrete)
    : OSCExtractorBase("com.kestro.OSCExtractor2", "com.kestro.discrete.OSCExtractor2", values, discrete, kMaxValues) {
    osc_parts::declareArguments(*this, valueCount(), oscextractor2::kModes, &OSCExtractor2::typeId, &OSCExtractor2::valueId);
    arguments_.resize(valueCount());
}

OSCExtractor2::~OSCExtractor2() { stopListening(); }

void OSCExtractor2::initDSP() {
    OSCExtractorBase::initDSP();
    std::lock_guard<std::mutex> lock(settingsLock_);
    for (Argument& a : arguments_)
        a = Argument{};
}

// Parses the argument's settings outside the lock, then swaps them in
// whole, so a message is never extracted with half of them.
void OSCExtractor2::refreshArgument(std::uint32_t k) {
    Argument fresh;
    fresh.mode = value<std::int32_t>(typeId(k), AsIs);
    const std::string text = osc_parts::text(*this, valueId(k));
    if (fresh.mode == ScanFloat || fresh.mode == ScanInt)
        fresh.formatUsable = OSCFormatText::parse(text, fresh.mode == ScanFloat ? OSCFormatText::Kind::Float
                                                                                : OSCFormatText::Kind::Int,
                                                  OSCFormatText::Use::Scan, fresh.format);
    if (fresh.mode == IndexFromList) {
        std::string trimmed;
        trimString(text, trimmed);
        splitString(trimmed, ";", fresh.list);
    }
    std::lock_guard<std::mutex> lock(settingsLock_);
    arguments_[k - 1] = std::move(fresh);
}

void OSCExtractor2::parameterChanged(std::int32_t id, Parameter* parameter) {
    OSCExtractorBase::parameterChanged(id, parameter);
    if (id == ParamAllChanged) {
        for (std::uint32_t k = 1; k <= valueCount(); ++k)
            refreshArgument(k);
        return;
    }
    if (id >= typeId(1) && id <= valueId(valueCount()))
        refreshArgument(static_cast<std::uint32_t>(id / 2));
}

double OSCExtractor2::valueOf(const Argument& setting, const OSCArgument& a) const {
    const bool text = a.type == OSCArgument::String;
    switch (setting.mode) {
    case AsIs:
        return a.type == OSCArgument::Int32 ? a.intValue : a.type == OSCArgument::Float ? a.floatValue : 0.0;
    case ScanFloat: {
        float v = 0.0f;
        return text && setting.formatUsable && setting.format.scan(a.stringValue.c_str(), v) ? v : 0.0;
    }
    case ScanInt: {
        std::int32_t v = 0;
        return text && setting.formatUsable && setting.format.scan(a.stringValue.c_str(), v) ? v : 0.0;
    }
    case IndexFromList:
        if (!text)
            return 0.0;
        for (std::size_t i = 0; i < setting.list.size(); ++i)
            if (setting.list[i] == a.stringValue)
                return static_cast<double>(i);
        return -1.0;
    default:
        return 0.0;
    }
}

void OSCExtractor2::extract(const std::vector<OSCArgument>& arguments, std::uint32_t limit, OSCValueRecord& record) {
    const std::size_t used = std::min<std::size_t>({arguments.size(), limit, arguments_.size()});
    record.values.fill(0.0);
    for (std::size_t j = 0; j < used; ++j)
        record.values[j] = valueOf(arguments_[j], arguments[j]);
    record.count = static_cast<std::uint32_t>(used);
}

} // namespace kestro
