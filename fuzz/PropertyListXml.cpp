// Saved states and preset files arrive as XML property lists; the parameter
// block inside them is decoded too. Whatever reads must write back to text
// that reads again.

#include "platform/au/AUParameterState.h"
#include "platform/au/PropertyListXml.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace kestro::au;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    PropertyList value;
    std::string error;
    if (!PropertyListXml::read(std::string_view(reinterpret_cast<const char*>(data), size), value, error))
        return 0;
    PropertyList again;
    if (!PropertyListXml::read(PropertyListXml::write(value), again, error))
        std::abort();
    if (const PropertyList* block = value.find("data")) {
        std::vector<AUParameterState::Value> values;
        AUParameterState::decode(block->asData(), values);
    }
    return 0;
}
