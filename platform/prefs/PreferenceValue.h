#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace kestro {

// A stored preference: a number or a text (bytes, normally UTF-8).
using PreferenceValue = std::variant<std::int64_t, std::string>;

} // namespace kestro
