#pragma once

#include <array>
#include <string>

namespace kestro {

// The status row's load texts: label, ": " and the load (a fraction) in
// percent as "%5.2f %%", e.g. "dsp:  3.12 %".
std::string loadText(const std::string& label, float load);
// The mean of the disk thread's recent loads.
float meanLoad(const std::array<float, 4>& loads);

} // namespace kestro
