#pragma once

#include <functional>
#include <string>

namespace kestro {

// The name with each of space # * , / ? [ ] { } replaced by '_', so that
// it can stand in an OSC address.
std::string oscSanitizedName(const std::string& name);

// `base` when it is free, else the first free of base_1, base_2, ...
std::string oscFreeName(const std::string& base, const std::function<bool(const std::string&)>& taken);

} // namespace kestro
