/*
 * Formats a port name through a string stream; a null info gives "[0, 0]" as the range.
 */
#include "modules/filters/FilterInputs.h"

#include "engine/dsp/DSPInfo.h"

#include <sstream>

namespace kestro {

std::string frequencyInputName(const char* stem, const DSPInfo* info) {
    std::ostringstream name;
    name << stem << " [0, " << (info ? info->nyquist : 0.0) << "]";
    return name.str();
}

} // namespace kestro
