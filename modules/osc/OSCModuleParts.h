#pragma once

#include "engine/module/ChannelInfo.h"
#include "engine/osc/OSCCallback.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kestro {

class Parameter;
class ParameterSource;

// What the OSC creators and extractors share: how many values a variant
// carries, its type id, the "OSC Address" parameter and its "address_set"
// method, the names of the value ports, and the type/value parameter pair
// of the second versions. GUI thread unless said otherwise.
namespace osc_parts {

inline constexpr char kAddressSet[] = "address_set";

// The number of values: discreteValues for the discrete variant, else
// values within 1..maxValues.
std::uint32_t valueCount(std::uint32_t values, bool discrete, std::uint32_t maxValues, std::uint32_t discreteValues);

// base for 8 values, base + "_V" for another count, discreteId for the
// discrete variant.
std::string variantTypeId(const char* base, const char* discreteId, std::uint32_t values, bool discrete);

// The "OSC Address" text parameter, in a large text box.
Parameter* declareAddress(ParameterSource& owner, std::int32_t id);

// "OSC Parameter K Type" (a choice of modes) and "OSC Parameter K Value"
// (a text), for k = 1..count at ids typeId(k) and valueId(k).
void declareArguments(ParameterSource& owner, std::uint32_t count, std::span<const char* const> modes,
                      std::int32_t (*typeId)(std::uint32_t), std::int32_t (*valueId)(std::uint32_t));

// "Parameter 1".."Parameter N" and the trigger's name on the last port.
void nameValuePorts(std::vector<ChannelInfo>& ports, const char* triggerName);

// OSC receive thread: "address_set [string]" sets parameter id and
// propagates it; other arguments change nothing.
void setAddressFromMessage(ParameterSource& owner, std::int32_t id, const std::vector<OSCArgument>& arguments);

// The text of parameter id, whole; empty when there is none.
std::string text(ParameterSource& owner, std::int32_t id);

} // namespace osc_parts
} // namespace kestro
