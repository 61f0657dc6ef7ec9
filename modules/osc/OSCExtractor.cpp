#include "modules/osc/OSCExtractor.h"

namespace kestro {

OSCExtractor::OSCExtractor(unsigned values, int discrete)
    : OSCExtractorBase("com.kestro.OSCExtractor", "com.kestro.discrete.OSCExtractor", values, discrete, kMaxValues) {}

OSCExtractor::~OSCExtractor() { stopListening(); }

void OSCExtractor::extract(const std::vector<OSCArgument>& arguments, std::uint32_t limit, OSCValueRecord& record) {
    record.count = 0;
    for (const OSCArgument& a : arguments) {
        if (record.count == limit)
            break;
        if (a.type == OSCArgument::Int32)
            record.values[record.count++] = a.intValue;
        else if (a.type == OSCArgument::Float)
            record.values[record.count++] = a.floatValue;
    }
}

} // namespace kestro
